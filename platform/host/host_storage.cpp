// The host grows the directory table and the working texts as the drive needs them.
#include "../../console/services.h"

#include <cstdlib>
#include <cstring>

namespace zemrath {

namespace {

struct Buffer {
    char* bytes;
    Size capacity;
};

// Static storage starts as null with capacity 0, and realloc on null allocates, so the first use
// needs no set-up.
Buffer text_buffers[static_cast<int>(TextUse::count)];

// Doubles from at least 64, so repeated small growth seldom reallocates: 0 held and 200 wanted
// goes 64, 128, 256.
Size grown_capacity(Size current, Size wanted) {
    Size capacity = current < 64 ? 64 : current;
    while (capacity < wanted) {
        capacity *= 2;
    }
    return capacity;
}

} // namespace

void grow_directory_table(DirectoryTable& table, Size entries, Size name_bytes, bool& grown) {
    grown = false;
    if (entries > table.entry_capacity) {
        const Size capacity = grown_capacity(table.entry_capacity, entries);
        void* moved = std::realloc(table.entries, capacity * sizeof(DirectoryEntry));
        if (moved == nullptr) {
            return;
        }
        // Stored at once, because the old block is gone: if the names then fail to grow, the table
        // still holds valid pointers and capacities while grown stays false.
        table.entries = static_cast<DirectoryEntry*>(moved);
        table.entry_capacity = capacity;
    }
    if (name_bytes > table.name_capacity) {
        const Size capacity = grown_capacity(table.name_capacity, name_bytes);
        void* moved = std::realloc(table.names, capacity);
        if (moved == nullptr) {
            return;
        }
        table.names = static_cast<char*>(moved);
        table.name_capacity = capacity;
    }
    grown = true;
}

// One buffer per use, kept between calls. A larger request may move it, so earlier pointers for
// that use go stale; on failure the caller gets null and the old block stays held.
void reserve_text_buffer(TextUse use, Size bytes, char*& buffer) {
    Buffer& held = text_buffers[static_cast<int>(use)];
    if (bytes > held.capacity) {
        const Size capacity = grown_capacity(held.capacity, bytes);
        void* moved = std::realloc(held.bytes, capacity);
        if (moved == nullptr) {
            buffer = nullptr;
            return;
        }
        held.bytes = static_cast<char*>(moved);
        held.capacity = capacity;
    }
    buffer = held.bytes;
}

} // namespace zemrath
