// Fixed storage for the core: DOS gives a program no heap worth the name, and the whole
// program has to fit its one memory block, so every table has its final size here. The
// scripted test machine uses this same storage, so tests meet the same limits.
#include "../../console/services.h"

namespace zemrath {

namespace {

DirectoryEntry table_entries[directory_table_capacity];
char table_names[directory_table_capacity * entry_name_limit];

// Enough for the longest tail DOS records (127 bytes) and for any path the walk can
// reach: it searches no pattern longer than 79 characters, so no table path is longer
// than 79 minus "\*.*" plus a backslash and a name.
constexpr Size text_buffer_capacity = 128;
char text_buffers[static_cast<int>(TextUse::count)][text_buffer_capacity];

Size order_positions[directory_table_capacity];

} // namespace

void grow_directory_table(DirectoryTable& table, Size entries, Size name_bytes, bool& grown) {
    if (table.entries == nullptr) {
        table.entries = table_entries;
        table.entry_capacity = directory_table_capacity;
        table.names = table_names;
        table.name_capacity = sizeof table_names;
    }
    grown = entries <= table.entry_capacity && name_bytes <= table.name_capacity;
}

void reserve_text_buffer(TextUse use, Size bytes, char*& buffer) {
    buffer = bytes <= text_buffer_capacity ? text_buffers[static_cast<int>(use)] : nullptr;
}

void reserve_directory_order(Size entries, Size*& order) {
    order = entries <= directory_table_capacity ? order_positions : nullptr;
}

// Nothing beyond the fixed tables, so the program needs no more memory than they take:
// its 500 paths are sorted in place.
void reserve_directory_order_work(Size, Size*& work) {
    work = nullptr;
}

} // namespace zemrath
