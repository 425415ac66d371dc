// How a run ends when standard output can no longer take the report: a pipe or socket
// nobody reads any more ends it at once and quietly, as a finished run; anything else
// (a terminal that hung up) is written to until the write fails, and that failure is
// a failed run, said on standard error. Each case runs in a process of its own, whose
// standard output it makes.
#include "platform/host/terminal/output_sinks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zemrath::host {
namespace {

// A terminal whose other side has gone: it polls as hung up, and writes fail with EIO.
int hung_up_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    close(master);
    return terminal;
}

int pipe_without_reader() {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    close(ends[0]);
    return ends[1];
}

int socket_without_peer() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return -1;
    }
    close(ends[1]);
    return ends[0];
}

int null_device() {
    return open("/dev/null", O_WRONLY);
}

// The run's check between directories, then a line of the report; status 5 when both
// pass.
void check_then_write(int (*make_output)()) {
    const int output = make_output();
    if (output < 0 || dup2(output, 1) != 1) {
        _exit(70);
    }
    end_if_reader_gone();
    append_to_standard_output("line\r\n", 6);
    flush_standard_output();
    _exit(5);
}

TEST(ReportEnd, GoneReaderEndsQuietlyAndOtherWriteErrorsAreSaid) {
    // Forked, not run again from the start: an emulator (qemu-user) cannot run the test
    // program again. Each test has a process of its own, so no other thread is there.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(check_then_write(hung_up_terminal), ::testing::ExitedWithCode(1),
                ::testing::Eq(std::string("zemrath: write error: Input/output error\n")));
    EXPECT_EXIT(check_then_write(pipe_without_reader), ::testing::ExitedWithCode(0),
                ::testing::Eq(std::string()));
    EXPECT_EXIT(check_then_write(socket_without_peer), ::testing::ExitedWithCode(0),
                ::testing::Eq(std::string()));
    EXPECT_EXIT(check_then_write(null_device), ::testing::ExitedWithCode(5),
                ::testing::Eq(std::string()));
}

} // namespace
} // namespace zemrath::host
