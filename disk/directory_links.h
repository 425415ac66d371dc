// Climbing a directory table from an entry towards the root in few steps. Each linked
// entry keeps its depth and a jump to an ancestor, laid out so that any climb that
// stops at the first ancestor found at or before a given index takes a number of steps
// that grows with the logarithm of the depth, not with the depth: deep trees are
// compared and their paths formed without walking every parent.
#pragma once

#include "directory_table.h"

namespace zemrath {

// Fills the depth, path length and jump of entry `index` from its parent's. Called
// once the entry's parent and name are set, after its parent was linked. An entry
// whose parent does not come before it, or whose parent is not linked, is left
// unlinked and is climbed one parent at a time.
void link_directory_entry(DirectoryTable& table, Size index);

// True when entry `index` was linked (the root always is).
bool is_linked(const DirectoryTable& table, Size index);

// Climbs from `at` to its closest ancestor whose index is at most `limit`, leaving in
// `below` the entry it stepped up from last (untouched when `at` is there already).
// False when a parent on the way does not come before its child.
bool climb_to_index(const DirectoryTable& table, Size& at, Size limit, Size& below);

// Finds the closest common ancestor of `a` and `b`, climbing always from the later
// found of the two. `below_a` and `below_b` take the ancestor's children on the way to
// each (untouched for the one that is the ancestor itself). False when a parent on the
// way does not come before its child.
bool find_common_ancestor(const DirectoryTable& table, Size a, Size b, Size& ancestor,
                          Size& below_a, Size& below_b);

} // namespace zemrath
