#include "directory_paths.h"

#include "../console/services.h"
#include "directory_links.h"

namespace zemrath {

Size directory_path_length(const DirectoryTable& table, Text root, Size index) {
    // The root's path is the root's alone: a walk whose table got no storage still
    // searches it for the volume's name.
    if (index == 0) {
        return root.length;
    }
    if (is_linked(table, index)) {
        return root.length + table.entries[index].path_length;
    }
    Size length = root.length;
    while (index != 0) {
        const DirectoryEntry& entry = table.entries[index];
        length += entry.name_length + (entry.parent != 0 ? 1 : 0);
        index = entry.parent;
    }
    return length;
}

namespace {

// Fills the path of `index` from the back, one name in front at each step up the
// parent links, until `stop`, whose own path is in place already.
void write_names_up_to(const DirectoryTable& table, Text root, Size index, Size stop, char* bytes,
                       char separator) {
    Size end = directory_path_length(table, root, index);
    while (index != stop) {
        const DirectoryEntry& entry = table.entries[index];
        // Links that no longer match the names (an entry rewritten after it was linked)
        // leave the path short rather than a write before the buffer.
        if (entry.name_length + (entry.parent != 0 ? 1 : 0) > end - root.length) {
            return;
        }
        end -= entry.name_length;
        copy_bytes(bytes + end, table.names + entry.name_offset, entry.name_length);
        if (entry.parent != 0) {
            bytes[--end] = separator;
        }
        index = entry.parent;
    }
}

} // namespace

void write_directory_path_after(const DirectoryTable& table, Text root, Size index, Size& held,
                                char* bytes) {
    if (index == 0) {
        copy_bytes(bytes, root.bytes, root.length);
        held = index;
        return;
    }
    Size ancestor = 0;
    Size below_index = 0;
    Size below_held = 0;
    // A child of the held entry, or one of its siblings, as most of a run are: the names
    // down to its parent are in place without a climb.
    const Size parent = table.entries[index].parent;
    if (held != no_entry && (parent == held || parent == table.entries[held].parent)) {
        write_names_up_to(table, root, index, parent, bytes, '\\');
    } else if (held != no_entry &&
               find_common_ancestor(table, index, held, ancestor, below_index, below_held)) {
        write_names_up_to(table, root, index, ancestor, bytes, '\\');
    } else {
        write_directory_path(table, root, index, bytes);
    }
    held = index;
}

void write_directory_path(const DirectoryTable& table, Text root, Size index, char* bytes,
                          char separator) {
    write_names_up_to(table, root, index, 0, bytes, separator);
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
