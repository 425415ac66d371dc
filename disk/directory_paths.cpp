#include "directory_paths.h"

#include "../console/services.h"

namespace zemrath {

Size directory_path_length(const DirectoryTable& table, Text root, Size index) {
    Size length = root.length;
    while (index != 0) {
        const DirectoryEntry& entry = table.entries[index];
        length += entry.name_length + (entry.parent != 0 ? 1 : 0);
        index = entry.parent;
    }
    return length;
}

void write_directory_path(const DirectoryTable& table, Text root, Size index, char* bytes) {
    // Filled from the back: each step up the parent links puts one name in front.
    Size end = directory_path_length(table, root, index);
    while (index != 0) {
        const DirectoryEntry& entry = table.entries[index];
        end -= entry.name_length;
        copy_bytes(bytes + end, table.names + entry.name_offset, entry.name_length);
        if (entry.parent != 0) {
            bytes[--end] = '\\';
        }
        index = entry.parent;
    }
    copy_bytes(bytes, root.bytes, root.length);
}

Text directory_path(const DirectoryTable& table, Text root, Size index, TextUse use) {
    const Size length = directory_path_length(table, root, index);
    char* buffer = nullptr;
    reserve_text_buffer(use, length, buffer);
    if (buffer == nullptr) {
        return empty_text;
    }
    write_directory_path(table, root, index, buffer);
    return Text{buffer, length};
}

} // namespace zemrath
