#include "directory_tree_order.h"

namespace zemrath {

namespace {

// The path of a child is its parent's path, "\" and its name. With no backslash in any
// name, the paths below a child x all begin with "x\", which no other child's path
// does; so among the children of one parent, x's whole subtree sorts as one block at
// the place of the text "x\". That place is right after x when no other child's name
// runs on from x's name with a byte below the backslash ("a", then "a\..."), and after
// those children's own blocks otherwise ("a", "a!", "a!\...", "a\...", "a_").

// Storage for one ordering, carved out of the caller's work: three runs of table
// indices, one per table position (plus one for `first`).
struct TreeWork {
    const DirectoryTable& table;
    Size count;   // the subdirectories: table entries 1 to count
    Size* sorted; // by table position: each parent's children, sorted by name
    Size* first;  // sorted[first[p]] to sorted[first[p + 1] - 1]: the children of p
    Size* keys;   // while sorting, the first bytes of each name; then the pending blocks
};

const unsigned char* name_bytes(const DirectoryTable& table, Size index) {
    return reinterpret_cast<const unsigned char*>(table.names + table.entries[index].name_offset);
}

// How many first bytes the names of a and b share.
Size shared_prefix(const DirectoryTable& table, Size a, Size b) {
    const Size length_a = table.entries[a].name_length;
    const Size length_b = table.entries[b].name_length;
    const unsigned char* bytes_a = name_bytes(table, a);
    const unsigned char* bytes_b = name_bytes(table, b);
    const Size shorter = length_a < length_b ? length_a : length_b;
    Size i = 0;
    while (i < shorter && bytes_a[i] == bytes_b[i]) {
        ++i;
    }
    return i;
}

// Negative, 0 or positive as name a sorts before, equal to or after name b.
int compare_names(const DirectoryTable& table, Size a, Size b) {
    const Size length_a = table.entries[a].name_length;
    const Size length_b = table.entries[b].name_length;
    const Size i = shared_prefix(table, a, b);
    if (i < length_a && i < length_b) {
        return name_bytes(table, a)[i] < name_bytes(table, b)[i] ? -1 : 1;
    }
    return length_a == length_b ? 0 : (length_a < length_b ? -1 : 1);
}

// The first bytes of a name, as many as a Size holds, the first in the highest byte and
// zeros past the end: keys that differ are in the order of their names, equal keys
// leave the names to be compared.
constexpr Size key_bytes = sizeof(Size);

Size name_key(const DirectoryTable& table, Size index) {
    const Size length = table.entries[index].name_length;
    const unsigned char* bytes = name_bytes(table, index);
    Size key = 0;
    for (Size i = 0; i < key_bytes; ++i) {
        key = static_cast<Size>(static_cast<Size>(key << 8) | (i < length ? bytes[i] : 0));
    }
    return key;
}

bool name_sorts_before(const TreeWork& work, Size a, Size b) {
    if (work.keys[a] != work.keys[b]) {
        return work.keys[a] < work.keys[b];
    }
    return compare_names(work.table, a, b) < 0;
}

bool holds_backslash(const DirectoryTable& table, Size index) {
    const Size length = table.entries[index].name_length;
    const unsigned char* bytes = name_bytes(table, index);
    for (Size i = 0; i < length; ++i) {
        if (bytes[i] == '\\') {
            return true;
        }
    }
    return false;
}

// Every parent before its children and the parents in rising order; the first child of
// each parent found on the way. False for a table laid out otherwise.
bool find_children(TreeWork& work) {
    Size parent = 0; // the next parent whose first child is not found yet
    for (Size index = 1; index <= work.count; ++index) {
        const Size of = work.table.entries[index].parent;
        if (of >= index || of + 1 < parent) {
            return false;
        }
        while (parent <= of) {
            work.first[parent++] = index;
        }
    }
    while (parent <= work.count + 1) {
        work.first[parent++] = work.count + 1;
    }
    return true;
}

// Short runs are sorted in place; longer ones are merged run by run.
constexpr Size insertion_run = 8;

void insertion_sort(const TreeWork& work, Size* run, Size length) {
    for (Size i = 1; i < length; ++i) {
        const Size held = run[i];
        Size j = i;
        while (j > 0 && name_sorts_before(work, held, run[j - 1])) {
            run[j] = run[j - 1];
            --j;
        }
        run[j] = held;
    }
}

// Merges from[0..middle) and from[middle..end), each sorted, into `to`.
void merge(const TreeWork& work, const Size* from, Size middle, Size end, Size* to) {
    Size left = 0;
    Size right = middle;
    for (Size out = 0; out < end; ++out) {
        if (right == end || (left < middle && !name_sorts_before(work, from[right], from[left]))) {
            to[out] = from[left++];
        } else {
            to[out] = from[right++];
        }
    }
}

// Sorts the `length` indices at `run` by name, `spare` holding as many again.
void sort_by_name(const TreeWork& work, Size* run, Size length, Size* spare) {
    for (Size start = 0; start < length; start += insertion_run) {
        const Size left = length - start;
        insertion_sort(work, run + start, left < insertion_run ? left : insertion_run);
    }
    Size* from = run;
    Size* to = spare;
    for (Size width = insertion_run; width < length; width += width) {
        for (Size start = 0; start < length; start += width + width) {
            const Size left = length - start;
            const Size middle = left < width ? left : width;
            const Size end = left - middle < width ? left : middle + width;
            merge(work, from + start, middle, end, to + start);
        }
        Size* const swapped = from;
        from = to;
        to = swapped;
    }
    if (from != run) {
        for (Size i = 0; i < length; ++i) {
            run[i] = from[i];
        }
    }
}

// Sorts each parent's children by name; false when a name holds a backslash or two
// children of one parent share a name.
bool sort_children(TreeWork& work, Size* spare) {
    for (Size index = 1; index <= work.count; ++index) {
        if (holds_backslash(work.table, index)) {
            return false;
        }
        work.keys[index] = name_key(work.table, index);
        work.sorted[index] = index;
    }
    for (Size parent = 0; parent <= work.count; ++parent) {
        const Size start = work.first[parent];
        const Size end = work.first[parent + 1];
        sort_by_name(work, work.sorted + start, end - start, spare + start);
        for (Size at = start + 1; at < end; ++at) {
            const Size before = work.sorted[at - 1];
            const Size after = work.sorted[at];
            if (work.keys[before] == work.keys[after] &&
                compare_names(work.table, before, after) == 0) {
                return false;
            }
        }
    }
    return true;
}

// Whether the block of x's subtree, "x\", sorts before y, a child of the same parent
// whose name sorts after x's.
bool block_sorts_before(const DirectoryTable& table, Size x, Size y) {
    const Size length_x = table.entries[x].name_length;
    const Size length_y = table.entries[y].name_length;
    const Size i = shared_prefix(table, x, y);
    if (i < length_x && i < length_y) {
        return name_bytes(table, x)[i] < name_bytes(table, y)[i];
    }
    return length_x < length_y && '\\' < name_bytes(table, y)[length_x];
}

// Reads the tree in path order into order[1..count]. Within one parent's children, in
// name order, each child is written and its block kept pending until a later child sorts
// after it, or the children end. The pending blocks stand on a stack whose top sorts
// first (a child kept pending past another runs on from its name below the backslash),
// so only the top is ever compared. Opening a block saves the place among its parent's
// children on the stack in its stead, as a mark above count; every stack entry stands
// for a different child that has children, so the stack never outgrows the table.
void read_in_path_order(const TreeWork& work, Size* order) {
    Size* const stack = work.keys;
    const Size mark = work.count + 1;
    Size height = 0;
    Size written = 1;
    Size next = work.first[0]; // position in `sorted` of the next child to write
    Size end = work.first[1];  // and the end of its parent's children
    for (;;) {
        if (height != 0 && stack[height - 1] < mark &&
            (next == end || block_sorts_before(work.table, stack[height - 1], work.sorted[next]))) {
            const Size opened = stack[height - 1];
            stack[height - 1] = mark + next;
            next = work.first[opened];
            end = work.first[opened + 1];
        } else if (next != end) {
            const Size child = work.sorted[next++];
            order[written++] = child;
            if (work.first[child] != work.first[child + 1]) {
                stack[height++] = child;
            }
        } else if (height != 0) {
            next = stack[--height] - mark;
            end = work.first[work.table.entries[work.sorted[next - 1]].parent + 1];
        } else {
            return;
        }
    }
}

} // namespace

Size tree_order_work_words(Size entries) {
    constexpr Size most = ~Size(0);
    if (entries > (most - 1) / 3) {
        return 0;
    }
    return entries + (entries + 1) + entries;
}

bool order_by_tree(const DirectoryTable& table, Size* order, Size entries, Size* work) {
    if (entries == 0) {
        return false;
    }
    const Size count = entries - 1;
    for (Size position = 1; position <= count; ++position) {
        if (order[position] != position) {
            return false;
        }
    }
    TreeWork tree{table, count, work, work + entries, work + entries + entries + 1};
    if (!find_children(tree)) {
        return false;
    }
    // The order's own positions are the merge's spare room until the tree is read.
    const bool sorted = sort_children(tree, order);
    if (sorted) {
        read_in_path_order(tree, order);
        return true;
    }
    for (Size position = 1; position <= count; ++position) {
        order[position] = position;
    }
    return false;
}

} // namespace zemrath
