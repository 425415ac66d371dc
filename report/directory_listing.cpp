#include "directory_listing.h"

#include "../console/console.h"
#include "../console/services.h"
#include "../disk/directory_paths.h"
#include "../disk/disk_figures.h"
#include "../driver/run_options.h"
#include "directory_order.h"

namespace zemrath {

namespace {

constexpr Text continue_prompt = text_of("Press any key to continue ...");
constexpr Text bytes_label = text_of(" bytes in ");

// The count line and the rows above it take part of the first screen: it holds 19
// listing lines, every later screen 22.
constexpr ShortFigure first_screen_line_count = 4;
constexpr ShortFigure page_end_line_count = 23;
constexpr ShortFigure final_pause_line_count = 10;
// Wider than the prompt, so nothing of it is left on the row.
constexpr ShortFigure prompt_blanking = 40;

void wait_behind_prompt() {
    print_text(continue_prompt);
    wait_for_any_key();
}

// " bytes in " and the path as one text, so the line goes out in one piece. `held`:
// whose path the line's buffer holds from the line before.
void print_path_line(Size index, Size& held) {
    const Text root = root_path();
    const Size path_length = directory_path_length(directory_table, root, index);
    char* line = nullptr;
    const Size line_length = static_cast<Size>(bytes_label.length + path_length);
    reserve_text_buffer(TextUse::printed_path, line_length, line);
    if (line == nullptr) {
        held = no_entry;
        print_line(bytes_label);
        return;
    }
    copy_bytes(line, bytes_label.bytes, bytes_label.length);
    write_directory_path_after(directory_table, root, index, held, line + bytes_label.length);
    print_outside_line(Text{line, line_length});
}

} // namespace

void print_directory_listing() {
    cursor_to_column_one();
    print_text(number_text(disk_figures.directory_count).text());
    print_line(text_of(" Disk Subdirectories plus Root Follow"));
    print_line(empty_text);
    ShortFigure line_count = first_screen_line_count;
    // Into a file the listing runs on: nobody sees a prompt there.
    bool pauses = true;
    check_standard_output_is_screen(pauses);

    const Size entries = static_cast<Size>(disk_figures.directory_count) + 1;
    Size* order = nullptr;
    reserve_directory_order(entries, order);
    if (order != nullptr) {
        for (Size position = 0; position < entries; ++position) {
            order[position] = position;
        }
        sort_directory_order(directory_table, root_path(), order, entries);
    }

    Size held = no_entry;
    for (Size position = 0; position < entries; ++position) {
        // Without room for the order the directories still appear, in the walk's order.
        const Size index = order != nullptr ? order[position] : position;
        print_unsigned_number_field(directory_table.entries[index].bytes);
        print_path_line(index, held);
        ++line_count;
        if (line_count == page_end_line_count) {
            if (pauses) {
                wait_behind_prompt();
                cursor_to_column_one();
                print_text(blanks(prompt_blanking));
                cursor_to_column_one();
            }
            line_count = 1;
        }
    }
    print_line(empty_text);
    if (pauses && line_count >= final_pause_line_count) {
        wait_behind_prompt();
    }
}

} // namespace zemrath
