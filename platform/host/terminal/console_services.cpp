// The console services of the Linux program: the report's text into standard output,
// the progress text onto the screen, and the cursor on the controlling terminal,
// whatever standard output is connected to.
#include "console/services.h"
#include "platform/host/terminal/open_row.h"
#include "platform/host/terminal/output_sinks.h"
#include "platform/host/terminal/progress.h"

#include <algorithm>
#include <cstring>

namespace zemrath {

void write_to_standard_output(const char* bytes, Size count) {
    host::append_to_standard_output(bytes, count);
    if (!host::standard_output_is_terminal()) {
        return;
    }
    host::row_written(bytes, count);
    // On a terminal each line is seen as soon as it is whole.
    if (count > 0 && bytes[count - 1] == line_end[sizeof line_end - 1]) {
        host::flush_standard_output();
    }
}

void write_progress_text(const char* bytes, Size count) {
    // The walk may take long: what comes before it is out first, and a standard output
    // that cannot be written ends the run before the walk instead of after it.
    host::flush_standard_output();
    // The progress is for a screen that shows the report; the report's own reader, a
    // file, a pipe or a pager, gets whole report lines only.
    if (!host::standard_output_is_terminal()) {
        return;
    }
    host::append_to_standard_output(bytes, count);
    host::flush_standard_output();
    host::row_written(bytes, count);
    host::progress_text_shown(count);
}

// A note is a message, not part of the report: on standard error, after the report
// lines before it, in the form of the program's other messages. It is formed without
// the heap, as it may tell of a machine whose memory has run out.
void write_note_line(const char* bytes, Size count) {
    host::flush_standard_output();
    constexpr char prefix[] = "zemrath: ";
    char line[256];
    const size_t taken = std::min<size_t>(count, sizeof line - sizeof prefix);
    std::memcpy(line, prefix, sizeof prefix - 1);
    std::memcpy(line + sizeof prefix - 1, bytes, taken);
    line[sizeof prefix - 1 + taken] = '\n';
    host::write_to_standard_error(line, sizeof prefix + taken);
}

void check_standard_output_is_screen(bool& screen) {
    screen = host::standard_output_is_terminal();
}

void read_screen_size(Word& rows, Word& columns) {
    size_t terminal_rows = 0;
    size_t terminal_columns = 0;
    host::terminal_size(terminal_rows, terminal_columns);
    rows = terminal_rows;
    columns = terminal_columns;
}

void get_current_video_mode(Byte& active_page) {
    active_page = 0;
}

void read_cursor_position_and_size(Byte, Byte& row, Byte& column, Byte& start_line,
                                   Byte& end_line) {
    row = 0;
    column = 0;
    start_line = 0x06;
    end_line = 0x07;
}

void set_cursor_position(Byte, Byte, Byte column) {
    host::end_progress_row();
    if (column == 0) {
        host::write_to_terminal("\r", 1);
        host::row_left_at_column_one();
    }
}

void set_cursor_type(Byte start_line, Byte) {
    if ((start_line & 0x20) == 0) {
        static const char show[] = "\x1b[?25h";
        host::write_to_terminal(show, sizeof show - 1);
    }
}

} // namespace zemrath
