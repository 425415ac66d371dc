// The count is written behind the progress text and the cursor is backed up over it,
// so it stands where DOS leaves the cursor: just behind "Reading Disk Information ...".
#include "platform/host/terminal/progress.h"

#include "platform/host/ending/ending.h"
#include "platform/host/terminal/open_row.h"
#include "platform/host/terminal/output_sinks.h"

#include <chrono>
#include <string>

namespace zemrath::host {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A few updates a second: enough to show that the walk moves, few enough to cost
// nothing.
constexpr auto update_interval = 250ms;
// The row ends before column 55, so the summary's first line (55 characters at the
// least) would cover it; the listing's count line is shorter, so the count is erased
// before the report all the same. It must also fit on the terminal's row.
constexpr size_t row_limit = 54;

enum class Row { not_yet, open, ended };
Row row = Row::not_yet;
size_t progress_length = 0;
size_t count_length = 0; // bytes of the count on the screen behind the progress text
unsigned long long searched = 0;
Clock::time_point last_look;

void show_count() {
    std::string count = " ";
    count += std::to_string(searched);
    count += " directories";
    const size_t columns = terminal_columns();
    if (progress_length + count.size() > row_limit ||
        (columns != 0 && progress_length + count.size() >= columns)) {
        return;
    }
    // Backed up over at once, so the cursor stays behind the progress text.
    const std::string text = count + std::string(count.size(), '\b');
    write_to_terminal(text.data(), text.size());
    count_length = count.size();
}

// A run that ends during the walk (Esc) ends the progress line, so that the shell's
// prompt starts on a row of its own.
void end_progress_line(RunEndCause) {
    if (row != Row::open) {
        return;
    }
    end_progress_row();
    write_to_terminal("\n", 1);
}

} // namespace

void progress_text_shown(size_t length) {
    at_run_end(RunEndStep::progress_row, end_progress_line);
    row = Row::open;
    progress_length = length;
    count_length = 0;
    searched = 0;
    last_look = Clock::now();
}

void note_directory_searched() {
    ++searched;
    // Stopped and continued: the row is written again whole, count and all.
    if (row == Row::open && continued_in_foreground()) {
        write_open_row_again();
        count_length = 0;
        show_count();
    }
    const Clock::time_point now = Clock::now();
    if (now - last_look < update_interval) {
        return;
    }
    last_look = now;
    // Whether anyone sees the progress or not, a reader that has gone ends the walk.
    end_if_reader_gone();
    if (row == Row::open) {
        show_count();
    }
}

void end_progress_row() {
    if (row != Row::open) {
        return;
    }
    row = Row::ended;
    if (count_length > 0) {
        static const char clear_behind[] = "\x1b[K";
        write_to_terminal(clear_behind, sizeof clear_behind - 1);
    }
    count_length = 0;
}

} // namespace zemrath::host
