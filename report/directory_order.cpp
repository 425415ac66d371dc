#include "directory_order.h"

#include "../disk/directory_paths.h"

namespace zemrath {

bool path_sorts_before(const DirectoryTable& table, Text root, Size first, Size second) {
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

void sort_directory_order(const DirectoryTable& table, Text root, Size* order, Size entries) {
    if (entries < 3) {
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
