// Key mode on a terminal that is not the process's controlling one (a terminal handed
// in as standard input by a program that opened it itself): there is no job control on
// it, so the run is in its foreground and takes the mode, and puts the user's settings
// back as it ends. Run in a process of its own, whose standard input it makes.
#include "platform/host/terminal/key_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace zemrath::host {
namespace {

// "1" while standard input reads lines, "0" in key mode, "?" when it cannot be told.
char line_mode() {
    termios settings{};
    if (tcgetattr(0, &settings) != 0) {
        return '?';
    }
    return (settings.c_lflag & ICANON) != 0 ? '1' : '0';
}

void take_then_give_back() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        _exit(70);
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    const int report = open("/dev/null", O_WRONLY);
    if (terminal < 0 || report < 0 || dup2(terminal, 0) != 0 || dup2(report, 1) != 1) {
        _exit(71);
    }
    const std::string before(1, line_mode());
    prepare_terminal();
    const std::string during(1, line_mode());
    const bool ours = terminal_is_ours();
    restore_terminal();
    const std::string line = "before " + before + ", during " + during + ", after " + line_mode() +
                             (ours ? ", ours" : ", not ours") + "\n";
    std::fputs(line.c_str(), stderr);
    _exit(0);
}

TEST(KeyMode, TerminalWithoutJobControlIsTakenAndGivenBack) {
    // Forked, not run again from the start: an emulator (qemu-user) cannot run the test
    // program again. Each test has a process of its own, so no other thread is there.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(take_then_give_back(), ::testing::ExitedWithCode(0),
                ::testing::Eq(std::string("before 1, during 0, after 1, ours\n")));
}

} // namespace
} // namespace zemrath::host
