// The host grows the directory table, the working texts and the listing's order as the
// drive needs them: a tree has no fixed number of directories here.
#include "console/services.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace zemrath {

namespace {

// The drive's one table lives in these; the table itself points into them.
std::vector<DirectoryEntry> table_entries;
std::vector<char> table_names;
std::vector<char> text_buffers[static_cast<int>(TextUse::count)];
std::vector<Size> order_positions;
std::vector<Size> order_work;

// Doubling keeps the number of moves small as a table grows entry by entry.
Size grown_capacity(Size current, Size wanted) {
    Size capacity = current < 64 ? 64 : current;
    while (capacity < wanted) {
        if (capacity > SIZE_MAX / 2) {
            return wanted;
        }
        capacity *= 2;
    }
    return capacity;
}

// Tables and texts grow a little at a time, the order once to its full size.
enum class Growth { doubling, exact };

// Makes `storage` hold at least `wanted` elements, keeping its contents; false when the
// machine cannot give that much.
template <typename Element>
bool hold_at_least(std::vector<Element>& storage, Size wanted, Growth growth) {
    if (wanted <= storage.size()) {
        return true;
    }
    try {
        storage.resize(growth == Growth::doubling ? grown_capacity(storage.size(), wanted)
                                                  : wanted);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

void grow_directory_table(DirectoryTable& table, Size entries, Size name_bytes, bool& grown) {
    grown = hold_at_least(table_entries, entries, Growth::doubling) &&
            hold_at_least(table_names, name_bytes, Growth::doubling);
    table.entries = table_entries.data();
    table.entry_capacity = table_entries.size();
    table.names = table_names.data();
    table.name_capacity = table_names.size();
}

void reserve_text_buffer(TextUse use, Size bytes, char*& buffer) {
    std::vector<char>& held = text_buffers[static_cast<int>(use)];
    buffer = hold_at_least(held, bytes, Growth::doubling) ? held.data() : nullptr;
}

void reserve_directory_order(Size entries, Size*& order) {
    order =
        hold_at_least(order_positions, entries, Growth::exact) ? order_positions.data() : nullptr;
}

void reserve_directory_order_work(Size words, Size*& work) {
    work = hold_at_least(order_work, words, Growth::exact) ? order_work.data() : nullptr;
}

} // namespace zemrath
