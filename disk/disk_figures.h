// The drive's figures and its table of directories: the capacity survey (capacity.cpp)
// fills the byte figures of the drive, the walk (walk.cpp, file_accounting.cpp) the
// volume name, the file figures and the table; the report only reads them.
#pragma once

#include "directory_table.h"
#include <zemrath_target.h>

namespace zemrath {

struct DiskFigures {
    Figure bytes_per_cluster;
    Figure total_bytes;
    Figure free_bytes;
    char volume_name[entry_name_limit + 1];
    Size volume_name_length;
    ShortFigure directory_count;
    ShortFigure hidden_file_count;
    Figure hidden_bytes;
    Figure user_file_count;
    Figure user_bytes;
};

extern DiskFigures disk_figures;
extern DirectoryTable directory_table;

} // namespace zemrath
