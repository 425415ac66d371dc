// Path texts of directory-table entries, formed on demand from the parent links:
// entry 0 is the root path ("C:\"), a subdirectory of the root is the root path and its
// name, a deeper one its parent's path, "\" and its name.
#pragma once

#include "../console/services.h"
#include "../console/text.h"
#include "directory_table.h"

namespace zemrath {

// Length of the path text of entry `index`.
Size directory_path_length(const DirectoryTable& table, Text root, Size index);
// Writes the path of entry `index` into `bytes` (at least directory_path_length bytes),
// its names joined by `separator`.
void write_directory_path(const DirectoryTable& table, Text root, Size index, char* bytes,
                          char separator = '\\');

// write_directory_path for a buffer that holds, from an earlier call, the path of entry
// `held` (no_entry when it holds none yet): only the names below the two entries'
// closest common ancestor are written.
// Made for a run of paths that share most of their names, as the walk's and the
// listing's do. `held` becomes `index`; a caller whose buffer lost its bytes sets it
// back to no_entry.
void write_directory_path_after(const DirectoryTable& table, Text root, Size index, Size& held,
                                char* bytes);
// The path of entry `index` in the buffer of `use`; the empty text when the target has
// no room for it.
Text directory_path(const DirectoryTable& table, Text root, Size index, TextUse use);

} // namespace zemrath
