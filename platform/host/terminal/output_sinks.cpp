// The sinks of the Linux program's text: standard output through one buffer in front of
// write(2), handed over in large pieces (before every wait for a key, before the cursor
// moves, when the walk begins, at the end, and on a terminal at every line end), the
// controlling terminal, and standard error.
#include "platform/host/terminal/output_sinks.h"
#include "platform/host/ending/ending.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemrath::host {

namespace {

constexpr size_t buffer_capacity = size_t{64} * 1024;
char buffer[buffer_capacity];
size_t buffered = 0;

enum class Answer : signed char { unknown, no, yes };
Answer output_is_terminal = Answer::unknown;
Answer output_is_stream = Answer::unknown; // a pipe or a socket, whose reader may go

int terminal_fd = -2; // not yet opened

// The screen: standard output when it is a terminal, else the controlling terminal.
int terminal() {
    if (terminal_fd == -2) {
        terminal_fd =
            standard_output_is_terminal() ? 1 : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    return terminal_fd;
}

// Writes the bytes whole; 0 when they all went out, otherwise the error that stopped it.
int write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by the caller: wait until it takes more.
            pollfd watched{fd, POLLOUT, 0};
            poll(&watched, 1, -1);
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return 0;
}

// A report that cannot be written is a failed run; one that nobody reads any more is a
// finished one.
[[noreturn]] void end_on_write_error(int error) {
    buffered = 0;
    if (error == EPIPE) {
        end_process(0, RunEndCause::reader_gone);
    }
    run_end_steps(RunEndCause::write_error);
    const std::string line = std::string("zemrath: write error: ") + strerror(error) + "\n";
    write_to_standard_error(line.data(), line.size());
    _exit(1);
}

} // namespace

void append_to_standard_output(const char* bytes, size_t count) {
    while (count > 0) {
        if (buffered == buffer_capacity) {
            flush_standard_output();
        }
        size_t room = buffer_capacity - buffered;
        const size_t taken = count < room ? count : room;
        memcpy(buffer + buffered, bytes, taken);
        buffered += taken;
        bytes += taken;
        count -= taken;
    }
}

bool standard_output_is_stream() {
    if (output_is_stream == Answer::unknown) {
        struct stat status {};
        const bool stream =
            fstat(1, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
        output_is_stream = stream ? Answer::yes : Answer::no;
    }
    return output_is_stream == Answer::yes;
}

void write_to_standard_error(const char* bytes, size_t count) {
    (void)write_all(2, bytes, count);
}

bool standard_output_is_terminal() {
    if (output_is_terminal == Answer::unknown) {
        output_is_terminal = isatty(1) == 1 ? Answer::yes : Answer::no;
    }
    return output_is_terminal == Answer::yes;
}

void flush_standard_output() {
    if (buffered == 0) {
        return;
    }
    const int error = write_all(1, buffer, buffered);
    buffered = 0;
    if (error != 0) {
        end_on_write_error(error);
    }
}

void end_if_reader_gone() {
    if (!standard_output_is_stream()) {
        return;
    }
    // The write side of a pipe without a reader polls as an error; a socket whose peer
    // has gone as a hang-up.
    pollfd watched{1, 0, 0};
    if (poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0) {
        end_on_write_error(EPIPE);
    }
}

void write_to_terminal(const char* bytes, size_t count) {
    flush_standard_output();
    if (terminal() < 0) {
        return;
    }
    // A run in the background with its report in a file keeps off the user's screen.
    if (!standard_output_is_terminal() && tcgetpgrp(terminal()) != getpgrp()) {
        return;
    }
    (void)write_all(terminal(), bytes, count);
}

size_t terminal_columns() {
    size_t rows = 0;
    size_t columns = 0;
    terminal_size(rows, columns);
    return columns;
}

void terminal_size(size_t& rows, size_t& columns) {
    winsize size{};
    if (terminal() < 0 || ioctl(terminal(), TIOCGWINSZ, &size) != 0) {
        rows = 0;
        columns = 0;
        return;
    }
    rows = size.ws_row;
    columns = size.ws_col;
}

} // namespace zemrath::host
