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

DirectoryTable directory_table;

namespace {

constexpr Text every_entry = text_of("*.*");

// Sets the scan prefix of table entry `index` and gives the pattern that searches it:
// the prefix and "*.*", in the same buffer. The empty text when there is no room.
Text begin_scan(WalkState& state, Size index) {
    const Size separator = index == 0 ? 0 : 1;
    Size length = directory_path_length(directory_table, root_path(), index);
    char* bytes = nullptr;
    reserve_text_buffer(TextUse::scan_prefix, length + separator + every_entry.length, bytes);
    if (bytes == nullptr) {
        state.scan_prefix = empty_text;
        return empty_text;
    }
    write_directory_path(directory_table, root_path(), index, bytes);
    if (separator != 0) {
        bytes[length++] = '\\';
    }
    state.scan_prefix = Text{bytes, length};
    for (Size i = 0; i < every_entry.length; ++i) {
        bytes[length++] = every_entry.bytes[i];
    }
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

    bool grown = false;
    grow_directory_table(directory_table, 1, 0, grown);
    if (!grown) {
        return false;
    }
    directory_table.entries[0] = DirectoryEntry{0, 0, 0, 0};
    directory_table.name_bytes_used = 0;
    return true;
}

void read_volume_name(WalkState& state) {
    const Text pattern = begin_scan(state, 0);
    state.find_result = find_first_entry(pattern, attribute_volume_label, directory_table, 0);
    if (state.find_result == 0) {
        classify_entry(state);
    }
    if (disk_figures.volume_name_length == 0) {
        const Text none = text_of("<NONE>");
        for (Size i = 0; i < none.length; ++i) {
            disk_figures.volume_name[i] = none.bytes[i];
        }
        disk_figures.volume_name[none.length] = 0;
        disk_figures.volume_name_length = none.length;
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

void run_entry_loop(WalkState& state) {
    do {
        classify_entry(state);
        state.find_result = find_next_entry();
    } while (state.find_result == 0);
}

void scan_directory(WalkState& state) {
    ++state.scan_index;
    const Size index = static_cast<Size>(state.scan_index);
    const Text pattern = begin_scan(state, index);
    state.find_result = find_first_entry(pattern, walk_attributes, directory_table, index);
    if (state.find_result == 0) {
        run_entry_loop(state);
    }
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

    state.scan_index = 0;
    const Text pattern = begin_scan(state, 0);
    state.find_result = find_first_entry(pattern, walk_attributes, directory_table, 0);
    if (state.find_result != 0) {
        return;
    }
    run_entry_loop(state);

    state.level_start = 1;
    for (;;) {
        state.level_end = disk_figures.directory_count;
        for (ShortFigure i = state.level_start; i <= state.level_end; ++i) {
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
