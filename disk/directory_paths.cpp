#include "directory_paths.h"

#include "../console/services.h"

namespace zemrath {

Text directory_name(const DirectoryTable& table, Size index) {
    if (index == 0) {
        return empty_text;
    }
    const DirectoryEntry& entry = table.entries[index];
    return Text{table.names + entry.name_offset, entry.name_length};
}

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
        for (Size i = 0; i < entry.name_length; ++i) {
            bytes[end + i] = table.names[entry.name_offset + i];
        }
        if (entry.parent != 0) {
            bytes[--end] = '\\';
        }
        index = entry.parent;
    }
    for (Size i = 0; i < root.length; ++i) {
        bytes[i] = root.bytes[i];
    }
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
