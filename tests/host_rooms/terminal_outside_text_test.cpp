// Names as the Linux program prints them: every control byte (below 20h, and 7Fh)
// becomes "?", every other byte goes out as it is, wherever it stands in a long path.
#include "console/console.h"
#include "platform/host/terminal/output_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zemrath {
namespace {

// Standard output of a child process that prints `texts` as lines.
std::string printed_lines(const std::vector<std::string>& texts) {
    char name[] = "/tmp/zemrath-outside-XXXXXX";
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(file, 1);
        for (const std::string& text : texts) {
            // Each text on its own in storage of its size: a read past its end is one
            // the sanitizers see.
            const std::vector<char> bytes(text.begin(), text.end());
            print_outside_line(Text{bytes.data(), bytes.size()});
        }
        host::flush_standard_output();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string output;
    char block[4096];
    ssize_t got = 0;
    while ((got = pread(file, block, sizeof block, static_cast<off_t>(output.size()))) > 0) {
        output.append(block, static_cast<size_t>(got));
    }
    close(file);
    unlink(name);
    return output;
}

std::string masked(const std::string& text) {
    std::string shown = text;
    for (char& byte : shown) {
        const auto code = static_cast<unsigned char>(byte);
        byte = code < 0x20 || code == 0x7F ? '?' : byte;
    }
    return shown;
}

TEST(OutsideText, ControlBytesAloneAreMaskedWhereverTheyStand) {
    // Every byte value once, in runs that start at each place of an eight-byte word.
    std::string every_byte;
    for (int code = 0; code < 256; ++code) {
        every_byte += static_cast<char>(code);
    }
    std::vector<std::string> texts{"", "C:\\plain", std::string(1, '\0'), "\x1f\x20\x7e\x7f\x80",
                                   std::string(100, 'a')};
    for (size_t at = 0; at < 24; ++at) {
        for (const char control : {'\0', '\n', '\x1b', '\x1f', '\x7f'}) {
            std::string text(24, 'x');
            text[at] = control;
            texts.push_back(text);
        }
        texts.push_back(every_byte.substr(at));
        // Bytes beside the edges of the control range, which must go out as they are.
        texts.push_back(std::string(at, ' ') + "\x20\x7e\x80\xff\x9f\xa0 ~~~~~~~~");
    }
    std::string expected;
    for (const std::string& text : texts) {
        expected += masked(text) + "\n";
    }
    EXPECT_EQ(printed_lines(texts), expected);
}

} // namespace
} // namespace zemrath
