#include "directory_order.h"

#include "../console/services.h"
#include "../disk/directory_links.h"
#include "../disk/directory_paths.h"
#include "directory_tree_order.h"

namespace zemrath {

namespace {

// The bytes of a path below a common ancestor, from the first name under the ancestor
// down to `target`, one at a time: names joined by "\\", read from the table in place.
struct PathBytes {
    const DirectoryTable& table;
    Size target;
    Size entry; // whose name is being read; no_entry past the end
    Size offset;
};

// The child of `ancestor` on the way down to `target`.
Size child_toward(const DirectoryTable& table, Size ancestor, Size target) {
    Size at = target;
    Size below = target;
    climb_to_index(table, at, ancestor, below);
    return below;
}

// The next byte, or -1 at the end.
int next_byte(PathBytes& path) {
    if (path.entry == no_entry) {
        return -1;
    }
    const DirectoryEntry& entry = path.table.entries[path.entry];
    if (path.offset < entry.name_length) {
        return static_cast<unsigned char>(path.table.names[entry.name_offset + path.offset++]);
    }
    if (path.entry == path.target) {
        path.entry = no_entry;
        return -1;
    }
    path.entry = child_toward(path.table, path.entry, path.target);
    path.offset = 0;
    return '\\';
}

// A table whose parents do not all come before their children (no walk makes one) is
// compared by its whole path texts.
bool whole_paths_sort_before(const DirectoryTable& table, Text root, Size first, Size second) {
    const Text a = directory_path(table, root, first, TextUse::compared_path_first);
    const Text b = directory_path(table, root, second, TextUse::compared_path_second);
    const Size shorter = a.length < b.length ? a.length : b.length;
    for (Size i = 0; i < shorter; ++i) {
        const auto byte_a = static_cast<unsigned char>(a.bytes[i]);
        const auto byte_b = static_cast<unsigned char>(b.bytes[i]);
        if (byte_a != byte_b) {
            return byte_a < byte_b;
        }
    }
    return a.length < b.length;
}

} // namespace

bool path_sorts_before(const DirectoryTable& table, Text root, Size first, Size second) {
    if (first == second) {
        return false;
    }
    // Up from both to their closest common ancestor, always from the later-found of the
    // two: both paths are the same bytes down to there, so only what lies below counts.
    Size ancestor = 0;
    Size below_a = no_entry;
    Size below_b = no_entry;
    if (!find_common_ancestor(table, first, second, ancestor, below_a, below_b)) {
        return whole_paths_sort_before(table, root, first, second);
    }
    PathBytes path_a{table, first, below_a, 0};
    PathBytes path_b{table, second, below_b, 0};
    for (;;) {
        const int byte_a = next_byte(path_a);
        const int byte_b = next_byte(path_b);
        if (byte_a != byte_b) {
            return byte_a < byte_b; // the end, -1, comes before every byte
        }
        if (byte_a < 0) {
            return false;
        }
    }
}

void sort_directory_order(const DirectoryTable& table, Text root, Size* order, Size entries) {
    if (entries < 3) {
        return;
    }
    // The tree the walk built is ordered without sorting where there is room for it;
    // where paths could tie, the heap sort below decides as it always has.
    const Size words = tree_order_work_words(entries);
    Size* work = nullptr;
    if (words != 0) {
        reserve_directory_order_work(words, work);
    }
    if (work != nullptr && order_by_tree(table, order, entries, work)) {
        return;
    }
    // Positions count from 1 here, as the heap's do: the children of i are 2i and 2i + 1.
    const Size n = entries - 1;
    Size l = n / 2 + 1;
    Size r = n;
    for (;;) {
        Size held = 0;
        if (l != 1) {
            --l;
            held = order[l];
        } else {
            held = order[r];
            order[r] = order[1];
            --r;
            if (r == 1) {
                order[1] = held;
                return;
            }
        }
        Size i = l;
        Size j = l + l;
        while (j <= r) {
            if (j < r && path_sorts_before(table, root, order[j], order[j + 1])) {
                ++j;
            }
            if (!path_sorts_before(table, root, held, order[j])) {
                break;
            }
            order[i] = order[j];
            i = j;
            j = j + j;
        }
        order[i] = held;
    }
}

} // namespace zemrath
