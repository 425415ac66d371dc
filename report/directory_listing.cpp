#include "directory_listing.h"

#include "../console/console.h"
#include "../console/services.h"
#include "../disk/directory_paths.h"
#include "../disk/disk_figures.h"
#include "../driver/run_options.h"
#include "directory_order.h"
#include "listing_pages.h"

namespace zemrath {

namespace {

constexpr Text continue_prompt = text_of("Press any key to continue ...");
constexpr Text bytes_label = text_of(" bytes in ");

// The count line and the rows above it take part of the first screen; after a pause
// the blanked prompt's row is the first of the page.
constexpr ShortFigure first_screen_rows = 4;
constexpr ShortFigure rows_after_pause = 1;
// Wider than the prompt, so nothing of it is left on the row; never wider than the
// screen, where it would run onto the next row.
constexpr ShortFigure prompt_blanking = 40;

void wait_behind_prompt() {
    print_text(continue_prompt);
    wait_for_any_key();
}

// The pause between two pages: the prompt, a key, and the prompt blanked out so that
// the next page begins on its row.
void pause_between_pages(ListingPage& page) {
    wait_behind_prompt();
    cursor_to_column_one();
    const auto columns = static_cast<ShortFigure>(page.columns);
    print_text(blanks(columns < prompt_blanking ? columns : prompt_blanking));
    cursor_to_column_one();
    page = start_listing_page(rows_after_pause);
}

// The columns of a listing line: the bytes figure in its field, " bytes in " and the
// path.
Size line_columns(UnsignedFigure bytes, Size path_length) {
    const Size figure = unsigned_number_text(bytes).length;
    return static_cast<Size>((figure > number_field_width ? figure : number_field_width) +
                             bytes_label.length + path_length);
}

// " bytes in " and the path as one text, so the line goes out in one piece. `held`:
// whose path the line's buffer holds from the line before.
void print_path_line(Size index, Size path_length, Size& held) {
    const Text root = root_path();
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
    // Into a file the listing runs on: nobody sees a prompt there.
    bool pauses = true;
    check_standard_output_is_screen(pauses);
    ListingPage page{};
    if (pauses) {
        page = start_listing_page(first_screen_rows);
    }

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
        const UnsignedFigure bytes = directory_table.entries[index].bytes;
        const Size path_length = directory_path_length(directory_table, root_path(), index);
        if (pauses) {
            const ShortFigure rows = rows_of_line(line_columns(bytes, path_length), page.columns);
            if (pause_before_line(page, rows)) {
                pause_between_pages(page);
            }
            count_listing_line(page, rows);
        }
        print_unsigned_number_field(bytes);
        print_path_line(index, path_length, held);
        if (pauses && page_is_full(page)) {
            pause_between_pages(page);
        }
    }
    print_line(empty_text);
    if (pauses && final_pause_due(page)) {
        wait_behind_prompt();
    }
}

} // namespace zemrath
