// The listing's order read off the tree the walk built, instead of sorted path against
// path: each parent's children are sorted once by name, and the tree is then read in the
// order of whole paths. On a tree of many directories this costs little more than
// reading the table, where the sort costs many climbs through the tree per comparison.
#pragma once

#include "../disk/directory_table.h"

namespace zemrath {

// Working storage order_by_tree needs for `entries` entries (the root counted), in table
// indices; 0 when that is more than a Size can count.
Size tree_order_work_words(Size entries);

// Puts positions 1 to entries - 1 of `order` in the order of the entries' paths, as
// sort_directory_order does, when that order follows from the tree alone: `order` holds
// its own positions, every parent comes before its children, the children of one parent
// stand together and in their parents' order, no name holds a backslash and no two
// children of one parent share a name (only then can no two paths be equal). `work`
// holds tree_order_work_words(entries) indices. False, with `order` as it was given,
// when the table is not such a tree, or when there is not even the root.
bool order_by_tree(const DirectoryTable& table, Size* order, Size entries, Size* work);

} // namespace zemrath
