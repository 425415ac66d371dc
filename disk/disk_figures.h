// The drive's figures and its table of directories: the capacity survey (capacity.cpp)
// fills the byte figures of the drive, the walk (walk.cpp, file_accounting.cpp) the
// volume name, the file figures and the table; the report only reads them.
#pragma once

#include "directory_table.h"
#include <zemrath_target.h>

namespace zemrath {

// Why the walk left a directory unread. Each one it found but could not read is counted
// under its reason; what lies below it is never seen, so it is in no count.
enum class LeftOutReason : Byte {
    table_full,    // the target's fixed table holds no more
    path_too_long, // its search pattern is longer than the target takes
    no_storage,    // the target could not give room for it
    count
};

struct DirectoriesLeftOut {
    UnsignedFigure count[static_cast<int>(LeftOutReason::count)];
};

struct DiskFigures {
    UnsignedFigure bytes_per_cluster;
    UnsignedFigure total_bytes;
    UnsignedFigure free_bytes;
    char volume_name[entry_name_limit + 1];
    Size volume_name_length;
    ShortFigure directory_count;
    ShortFigure hidden_file_count;
    UnsignedFigure hidden_bytes;
    Figure user_file_count;
    UnsignedFigure user_bytes;
    DirectoriesLeftOut left_out;
};

extern DiskFigures disk_figures;
extern DirectoryTable directory_table;

} // namespace zemrath
