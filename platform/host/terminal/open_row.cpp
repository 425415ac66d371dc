#include "platform/host/terminal/open_row.h"

#include "platform/host/terminal/key_mode.h"
#include "platform/host/terminal/output_sinks.h"

#include <string>

namespace zemrath::host {

namespace {

std::string row;

} // namespace

void row_written(const char* bytes, size_t count) {
    for (size_t i = count; i > 0; --i) {
        if (bytes[i - 1] == '\n') {
            row.assign(bytes + i, count - i);
            return;
        }
    }
    row.append(bytes, count);
}

void row_left_at_column_one() {
    row.clear();
}

bool continued_in_foreground() {
    // Continued in the background, the job keeps it for when it is brought back.
    return terminal_is_ours() && take_continued();
}

void write_open_row_again() {
    const std::string again = "\r" + row;
    write_to_terminal(again.data(), again.size());
}

} // namespace zemrath::host
