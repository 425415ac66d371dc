#include "walk.h"

#include "../console/console.h"
#include "../console/services.h"
#include "../driver/end_run.h"
#include "../driver/run_options.h"
#include "directory_paths.h"
#include "directory_search.h"
#include "disk_figures.h"
#include "file_accounting.h"
#include "walk_state.h"

namespace zemrath {

namespace {

constexpr Text every_entry = text_of("*.*");

// Whose path the scan pattern's buffer holds: the walk's directories come in an order
// in which each shares most of its path with the one before.
Size scan_pattern_path = no_entry;

// Length of the pattern that searches table entry `index`: its scan prefix (the root
// path, or the directory's path and "\") and "*.*".
Size scan_pattern_length(Size index) {
    const Size separator = index == 0 ? 0 : 1;
    return directory_path_length(directory_table, root_path(), index) + separator +
           every_entry.length;
}

// That pattern itself, a zero after it; the empty text when there is no room for it. No
// name in the table and no root path holds a zero byte (each was measured up to its
// first), so the pattern can be searched where it lies.
Text scan_pattern(Size index) {
    const Size length = scan_pattern_length(index);
    char* bytes = nullptr;
    reserve_text_buffer(TextUse::scan_pattern, length + 1, bytes);
    if (bytes == nullptr) {
        scan_pattern_path = no_entry;
        return empty_text;
    }
    write_directory_path_after(directory_table, root_path(), index, scan_pattern_path, bytes);
    const Size at = length - every_entry.length;
    if (index != 0) {
        bytes[at - 1] = '\\';
    }
    copy_bytes(bytes + at, every_entry.bytes, every_entry.length);
    bytes[length] = 0;
    return Text{bytes, length};
}

bool start_walk() {
    disk_figures.volume_name[0] = 0;
    disk_figures.volume_name_length = 0;
    disk_figures.directory_count = 0;
    // Counted from 0: a drive with two hidden files holds two.
    disk_figures.hidden_file_count = 0;
    disk_figures.hidden_bytes = 0;
    disk_figures.user_file_count = 0;
    disk_figures.user_bytes = 0;
    disk_figures.left_out = DirectoriesLeftOut{};
    // The pattern buffer's path is of an earlier table, even when this walk gets none.
    scan_pattern_path = no_entry;

    bool grown = false;
    grow_directory_table(directory_table, 1, 0, grown);
    if (!grown) {
        count_left_out(LeftOutReason::no_storage);
        return false;
    }
    directory_table.entries[0] = DirectoryEntry{};
    directory_table.name_bytes_used = 0;
    return true;
}

void read_volume_name(WalkState& state) {
    state.find_result =
        find_first_entry_in_place(scan_pattern(0), attribute_volume_label, directory_table, 0);
    if (state.find_result == 0) {
        classify_entry(state);
    }
    if (disk_figures.volume_name_length == 0) {
        take_volume_name(text_of("<NONE>"));
    }
}

void print_volume_line() {
    print_text(text_of("Volume Name of Drive "));
    print_text(Text{&run_options.drive_letter, 1});
    print_text(text_of(":  "));
    print_outside_line(Text{disk_figures.volume_name, disk_figures.volume_name_length});
    print_line(empty_text);
    print_progress_text(text_of("Reading Disk Information ..."));
}

// Searches table entry `scan_index` and takes every entry it finds; false when the
// search found nothing at all. A directory that cannot be searched is counted as left
// out: one whose pattern the target would refuse, or one without room for its pattern.
bool scan_directory(WalkState& state) {
    const Size index = static_cast<Size>(state.scan_index);
    if (scan_pattern_length(index) > pattern_limit) {
        count_left_out(LeftOutReason::path_too_long);
        return false;
    }
    const Text pattern = scan_pattern(index);
    if (pattern.length == 0) {
        count_left_out(LeftOutReason::no_storage);
        return false;
    }
    state.find_result = find_first_entry_in_place(pattern, walk_attributes, directory_table, index);
    if (state.find_result != 0) {
        return false;
    }
    do {
        classify_entry(state);
        state.find_result = find_next_entry();
    } while (state.find_result == 0);
    return true;
}

// One waiting key per level: Esc ends the run at once, any other key is dropped.
void take_key_between_levels() {
    if (is_escape(poll_key())) {
        end_run();
    }
}

} // namespace

void survey_directories() {
    WalkState state{};
    const bool have_table = start_walk();
    read_volume_name(state);
    print_volume_line();
    if (!have_table) {
        return;
    }

    // A root that cannot be searched ends the walk before any level, and before any key.
    state.scan_index = 0;
    if (!scan_directory(state)) {
        return;
    }

    state.level_start = 1;
    for (;;) {
        state.level_end = disk_figures.directory_count;
        for (state.scan_index = state.level_start; state.scan_index <= state.level_end;
             ++state.scan_index) {
            scan_directory(state);
        }
        take_key_between_levels();
        if (disk_figures.directory_count == state.level_end) {
            return;
        }
        state.level_start = static_cast<ShortFigure>(state.level_end + 1);
    }
}

} // namespace zemrath
