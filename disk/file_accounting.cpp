/*
 * Sorts each found entry into label, subdirectory or file and books it in the shared figures.
 * Subdirectories go to the end of the table, where the walk's next level picks them up, while a
 * file's bytes go both to its directory's entry and to either the hidden or the user totals. File
 * sizes are rounded by the surveyed cluster size, so the capacity survey has to come before the
 * walk.
 */
#include "file_accounting.h"

#include "../console/services.h"
#include "byte_figures.h"
#include "directory_links.h"
#include "directory_search.h"
#include "disk_figures.h"

namespace zemrath {

namespace {

bool is_dot_entry(Text name) {
    return (name.length == 1 && name.bytes[0] == '.') ||
           (name.length == 2 && name.bytes[0] == '.' && name.bytes[1] == '.');
}

// A full table takes no more directories: the walk goes on with the ones it holds, and
// the report names how many it could not take.
void append_directory(Size parent, Text name) {
    // The count leaves out the root at index 0, so it is also the last index in use: with a count
    // of 0 the first subdirectory takes index 1.
    const Size index = static_cast<Size>(disk_figures.directory_count) + 1;
    bool grown = false;
    if (index < directory_table_capacity) {
        grow_directory_table(directory_table, index + 1,
                             directory_table.name_bytes_used + name.length, grown);
    }
    if (!grown) {
        count_left_out(index < directory_table_capacity ? LeftOutReason::no_storage
                                                        : LeftOutReason::table_full);
        return;
    }
    DirectoryEntry& entry = directory_table.entries[index];
    entry.parent = parent;
    entry.name_offset = directory_table.name_bytes_used;
    entry.name_length = name.length;
    entry.bytes = 0;
    copy_bytes(directory_table.names + entry.name_offset, name.bytes, name.length);
    directory_table.name_bytes_used += name.length;
    link_directory_entry(directory_table, index);
    // The count rises only once the entry is complete. A refused directory returned earlier,
    // leaving the count and the name bytes as they were.
    disk_figures.directory_count = static_cast<ShortFigure>(index);
}

// Counts stop at their largest figure rather than turn negative.
Figure one_more(Figure count) {
    // Halving the all-ones unsigned value gives the largest signed one; in 16 bits, 65535 becomes
    // 32767.
    constexpr auto largest = static_cast<Figure>(~UnsignedFigure(0) >> 1);
    return count < largest ? count + 1 : count;
}

void count_file(Size directory, Word attribute) {
    const UnsignedFigure bytes = rounded_file_bytes(entry_size());
    DirectoryEntry& entry = directory_table.entries[directory];
    entry.bytes = byte_sum(entry.bytes, bytes);
    // Either bit is enough to book the file as hidden; it then stays out of the user figures.
    if ((attribute & (attribute_hidden | attribute_system)) != 0) {
        disk_figures.hidden_bytes = byte_sum(disk_figures.hidden_bytes, bytes);
        disk_figures.hidden_file_count = static_cast<ShortFigure>(
            static_cast<UnsignedShortFigure>(disk_figures.hidden_file_count) + 1);
    } else {
        disk_figures.user_bytes = byte_sum(disk_figures.user_bytes, bytes);
        disk_figures.user_file_count = one_more(disk_figures.user_file_count);
    }
}

} // namespace

void take_volume_name(Text name) {
    const Size length = name.length < entry_name_limit ? name.length : entry_name_limit;
    copy_bytes(disk_figures.volume_name, name.bytes, length);
    // The name's storage is one byte longer than the longest name, so this zero fits even after a
    // cut.
    disk_figures.volume_name[length] = 0;
    disk_figures.volume_name_length = length;
}

void count_left_out(LeftOutReason reason) {
    UnsignedFigure& count = disk_figures.left_out.count[static_cast<int>(reason)];
    if (count != ~UnsignedFigure(0)) {
        ++count;
    }
}

UnsignedFigure rounded_file_bytes(UnsignedFigure size) {
    const UnsignedFigure cluster = disk_figures.bytes_per_cluster;
    const UnsignedFigure part = cluster == 0 ? 0 : size % cluster;
    // With 2048-byte clusters, a size of 5000 leaves a part of 904, so 1144 is added to give 6144.
    // An exact multiple is left as it is.
    return part == 0 ? limited_bytes(size) : byte_sum(size, cluster - part);
}

void classify_entry(const WalkState& state) {
    char name_bytes[entry_name_limit];
    const ShortFigure length = entry_name(name_bytes, entry_name_limit);
    // A failed read gives -1, which becomes an empty name here instead of a huge length.
    const Text name{name_bytes, length > 0 ? static_cast<Size>(length) : Size(0)};
    const Word attribute = entry_attribute();
    if ((attribute & attribute_volume_label) != 0) {
        take_volume_name(name);
        return;
    }
    if ((attribute & attribute_directory) != 0) {
        // The dot entries name the directory itself and its parent; appending them would make the
        // walk search the same directories again and again.
        if (!is_dot_entry(name)) {
            append_directory(static_cast<Size>(state.scan_index), name);
        }
        return;
    }
    count_file(static_cast<Size>(state.scan_index), attribute);
}

} // namespace zemrath
