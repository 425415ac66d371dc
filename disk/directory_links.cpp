#include "directory_links.h"

namespace zemrath {

bool is_linked(const DirectoryTable& table, Size index) {
    return index == 0 || table.entries[index].depth != 0;
}

void link_directory_entry(DirectoryTable& table, Size index) {
    DirectoryEntry& entry = table.entries[index];
    entry.depth = 0;
    entry.path_length = 0;
    entry.jump = 0;
    if (index == 0 || entry.parent >= index || !is_linked(table, entry.parent)) {
        return;
    }
    const DirectoryEntry& parent = table.entries[entry.parent];
    entry.depth = parent.depth + 1;
    entry.path_length = parent.path_length + (entry.parent != 0 ? 1 : 0) + entry.name_length;
    // Skew-binary jumps: when the parent's jump and its jump's jump span equal heights,
    // this entry jumps over both; otherwise it jumps to its parent.
    const DirectoryEntry& first = table.entries[parent.jump];
    const Size first_span = parent.depth - first.depth;
    const Size second_span = first.depth - table.entries[first.jump].depth;
    entry.jump = entry.parent != 0 && first_span == second_span ? first.jump : entry.parent;
}

bool climb_to_index(const DirectoryTable& table, Size& at, Size limit, Size& below) {
    while (at > limit) {
        const DirectoryEntry& entry = table.entries[at];
        if (entry.parent >= at) {
            return false;
        }
        // Every entry a jump passes over lies between `at` and the jump's end, so after
        // `limit` too: none of them is the one sought.
        if (entry.depth != 0 && entry.jump > limit) {
            at = entry.jump;
        } else {
            below = at;
            at = entry.parent;
        }
    }
    return true;
}

bool find_common_ancestor(const DirectoryTable& table, Size a, Size b, Size& ancestor,
                          Size& below_a, Size& below_b) {
    while (a != b) {
        if (!climb_to_index(table, a, b, below_a) || !climb_to_index(table, b, a, below_b)) {
            return false;
        }
    }
    ancestor = a;
    return true;
}

} // namespace zemrath
