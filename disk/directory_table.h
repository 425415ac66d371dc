// The table of every directory found: the root at index 0, then the subdirectories
// in breadth-first order. Each entry keeps its parent's index and its own name, so
// a path costs no more than its last name; the path text is formed when it is
// searched, printed or compared. Its storage comes from the target, which may be
// able to grow it. The drive's one table, `directory_table`, is declared with the
// drive's figures in disk_figures.h.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

struct DirectoryEntry {
    Size parent;      // index of the parent directory; the root names itself
    Size name_offset; // first byte of the name in the table's name storage
    Size name_length;
    UnsignedFigure bytes; // whole-cluster bytes of the files directly inside
    // Set by link_directory_entry, so that deep trees are climbed in few steps; an entry
    // of depth 0 other than the root is climbed one parent at a time.
    Size depth;       // names from the root down to here; 0 for the root and unlinked ones
    Size path_length; // bytes of the path below the root: its names and the "\" between
    Size jump;        // an ancestor, often far above the parent
};

// An index that names no entry.
inline constexpr Size no_entry = ~Size(0);

struct DirectoryTable {
    DirectoryEntry* entries;
    Size entry_capacity;
    char* names;
    Size name_capacity;
    Size name_bytes_used;
};

} // namespace zemrath
