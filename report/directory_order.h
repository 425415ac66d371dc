// The listing's order of directories: by the bytes of their whole path texts.
#pragma once

#include "../console/text.h"
#include "../disk/directory_table.h"

namespace zemrath {

// True when the path of entry `first` sorts before the path of entry `second`: the
// first differing byte decides, unsigned; a path that is a prefix of the other comes
// first; equal paths sort before neither. The two are compared through their parent
// links, from their closest common ancestor down, without forming either path text.
bool path_sorts_before(const DirectoryTable& table, Text root, Size first, Size second);

// Sorts positions 1 to entries - 1 of `order` (table indices) by path. Position 0 holds
// the root, which always stays first. `entries` counts the root. The result is the heap
// sort's, ties included; with the target's room, a tree the walk built is ordered from
// its parent links without sorting (order_by_tree).
void sort_directory_order(const DirectoryTable& table, Text root, Size* order, Size entries);

} // namespace zemrath
