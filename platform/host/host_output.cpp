// Standard output and the screen cursor. Output is handed to write(2) at once; the
// cursor is moved on the controlling terminal, whatever stdout is connected to.
#include "host_output.h"
#include "../../console/services.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zemrath {

namespace {

int terminal_fd = -2; // not yet opened

int terminal() {
    if (terminal_fd == -2) {
        terminal_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    return terminal_fd;
}

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // a full disk or a closed pipe is not the program's concern
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void write_to_terminal(const char* sequence, size_t count) {
    if (terminal() >= 0) {
        write_all(terminal(), sequence, count);
    }
}

} // namespace

namespace host {

void flush_standard_output() {}

} // namespace host

void write_to_standard_output(const char* bytes, Size count) {
    write_all(1, bytes, count);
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
    if (column == 0) {
        write_to_terminal("\r", 1);
    }
}

void set_cursor_type(Byte start_line, Byte) {
    if ((start_line & 0x20) == 0) {
        static const char show[] = "\x1b[?25h";
        write_to_terminal(show, sizeof show - 1);
    }
}

} // namespace zemrath
