// The command line as main reads it: what each form asks for, the usage errors'
// words, and the DOS-style command tail the core is handed. Every argument is stored
// with zero bytes behind it, so that a look past an argument's end reads a zero, as it
// may on a real command line.
#include "platform/host/main/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemrath::host {
namespace {

// The last field serves two answers: it is compared with the error text for a usage error and with
// the command tail for a run. For help and version nothing past the answer is compared, so the
// other values in those rows only fill the fields.
struct ArgumentsCase {
    std::vector<std::string> given;
    Arguments::Answer answer;
    char drive;
    const char* path; // null: no path given
    bool list;
    std::string error_or_tail; // the usage error's text, or else the command tail
};

// Slot 0 holds the program name, as in main, so the arguments under test start at index 1. The
// pointers are gathered in a second loop, once the vector has stopped growing: growth may move the
// strings and leave earlier pointers dangling.
Arguments read(const std::vector<std::string>& given) {
    std::vector<std::string> stored{"zemrath"};
    for (const std::string& argument : given) {
        // The zeros count towards the string's size, but a C string ends at the first of them, so
        // the argument still reads as given.
        stored.push_back(argument + std::string(4, '\0'));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : stored) {
        pointers.push_back(argument.c_str());
    }
    // The strings behind the pointers end with this call, while the callers look at the result
    // afterwards.
    return read_arguments(static_cast<int>(pointers.size()), pointers.data());
}

std::string usage(const std::string& first_line) {
    return "zemrath: " + first_line + "\nTry 'zemrath --help'.\n";
}

using Answer = Arguments::Answer;

TEST(CommandLine, FormsAnswersAndTails) {
    // The tail has a fixed order, drive before switch, whatever order was typed: "/S" then "e:"
    // gives "E: /S". A path is not passed on in the tail, which names Z: in its place. Only a
    // letter and a colon make a drive, so "1:" and "d:x" are paths, and after "--" even "/s" is
    // one. Of help and version, the first given wins.
    const ArgumentsCase cases[] = {
        {{}, Answer::run, 0, nullptr, false, ""},
        {{"/s"}, Answer::run, 0, nullptr, true, "/S"},
        {{"/S"}, Answer::run, 0, nullptr, true, "/S"},
        {{"d:"}, Answer::run, 'D', nullptr, false, "D:"},
        {{"d:", "/s"}, Answer::run, 'D', nullptr, true, "D: /S"},
        {{"/S", "e:"}, Answer::run, 'E', nullptr, true, "E: /S"},
        {{"d:/s"}, Answer::run, 'D', nullptr, true, "D: /S"},
        {{"D:/S"}, Answer::run, 'D', nullptr, true, "D: /S"},
        {{"/"}, Answer::run, 0, "/", false, "Z:"},
        {{"/", "/s"}, Answer::run, 0, "/", true, "Z: /S"},
        {{"photos"}, Answer::run, 0, "photos", false, "Z:"},
        {{"/tmp/x", "/s"}, Answer::run, 0, "/tmp/x", true, "Z: /S"},
        {{"--", "-x"}, Answer::run, 0, "-x", false, "Z:"},
        {{"--", "/s"}, Answer::run, 0, "/s", false, "Z:"},
        {{"--", "d:"}, Answer::run, 0, "d:", false, "Z:"},
        {{"d:x"}, Answer::run, 0, "d:x", false, "Z:"},
        {{"1:"}, Answer::run, 0, "1:", false, "Z:"},
        {{"d:", "--help"}, Answer::help, 0, nullptr, false, ""},
        {{"/?"}, Answer::help, 0, nullptr, false, ""},
        {{"-h", "--version"}, Answer::help, 0, nullptr, false, ""},
        {{"--version", "-h"}, Answer::version, 0, nullptr, false, ""},
        {{"--", "--help"}, Answer::run, 0, "--help", false, "Z:"},
        {{"-x"}, Answer::usage_error, 0, nullptr, false, usage("unknown option '-x'")},
        {{"-"}, Answer::usage_error, 0, nullptr, false, usage("unknown option '-'")},
        {{"/x"}, Answer::usage_error, 0, nullptr, false, usage("unknown option '/x'")},
        {{"d:", "e:"},
         Answer::usage_error,
         0,
         nullptr,
         false,
         usage("one drive or path only: 'e:'")},
        {{"d:", "photos"},
         Answer::usage_error,
         0,
         nullptr,
         false,
         usage("one drive or path only: 'photos'")},
        {{"photos", "e:"},
         Answer::usage_error,
         0,
         nullptr,
         false,
         usage("one drive or path only: 'e:'")},
        {{"a", "b"}, Answer::usage_error, 0, nullptr, false, usage("one drive or path only: 'b'")},
    };
    for (const ArgumentsCase& c : cases) {
        std::string shown;
        for (const std::string& argument : c.given) {
            shown += "[" + argument + "]";
        }
        SCOPED_TRACE(shown);
        const Arguments read_back = read(c.given);
        // A wrong answer ends the whole test here, since the fields below have meaning only for
        // the expected one.
        ASSERT_EQ(read_back.answer, c.answer);
        if (c.answer == Answer::usage_error) {
            EXPECT_EQ(read_back.error, c.error_or_tail);
            continue;
        }
        if (c.answer != Answer::run) {
            continue;
        }
        EXPECT_EQ(read_back.drive, c.drive);
        EXPECT_EQ(read_back.path_given, c.path != nullptr);
        // Without a path the text must be empty; the flag checked above is what tells no path from
        // a path.
        EXPECT_EQ(read_back.path, c.path != nullptr ? c.path : "");
        EXPECT_EQ(read_back.list, c.list);
        EXPECT_EQ(command_tail_of(read_back), c.error_or_tail);
    }
}

} // namespace
} // namespace zemrath::host
