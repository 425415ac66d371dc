/*
 * Turns the argument vector into one Arguments value, and that value into the DOS-style command
 * tail. Reading takes two passes: the first looks only for help and version requests, the second
 * sorts what remains into switch, drive or path and stops at the first argument it can't accept.
 * Both passes treat "--" as the end of options. No state is kept between calls.
 */
#include "platform/host/main/arguments.h"

#include <cstring>

namespace zemrath::host {

namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_help(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "/?") == 0;
}

bool is_list_switch(const char* argument) {
    return std::strcmp(argument, "/s") == 0 || std::strcmp(argument, "/S") == 0;
}

// "d:", and "d:/s" as DOS users type it.
bool is_drive(const char* argument, bool& with_switch) {
    if (!is_letter(argument[0]) || argument[1] != ':') {
        return false;
    }
    // Set for "d:foo" too, which is then no drive, so the flag counts only when the result is
    // true.
    with_switch = argument[2] != 0;
    return argument[2] == 0 || is_list_switch(argument + 2);
}

// Anything that looks like an option rather than a path: "-x", "--x", "-", and a slash
// with one character ("/x"), which is how DOS writes a switch. "/" itself is a path.
bool looks_like_option(const char* argument) {
    // The tests run left to right, so an empty argument or a lone "/" is never read past its
    // terminating zero.
    return argument[0] == '-' || (argument[0] == '/' && argument[1] != 0 && argument[2] == 0);
}

Arguments usage_error(const std::string& first_line) {
    Arguments wrong;
    wrong.answer = Arguments::Answer::usage_error;
    wrong.error = "zemrath: " + first_line + "\nTry 'zemrath --help'.\n";
    return wrong;
}

} // namespace

Arguments read_arguments(int count, const char* const* arguments) {
    // The two questions are answered whatever else stands beside them; the first asked
    // is the one answered.
    bool options_ended = false;
    // A pass of its own, since the one below returns at the first error: "c: d: --help" gets the
    // help text, not a complaint about "d:".
    for (int i = 1; i < count; ++i) {
        if (options_ended || std::strcmp(arguments[i], "--") == 0) {
            options_ended = true;
            continue;
        }
        if (is_help(arguments[i])) {
            Arguments help;
            help.answer = Arguments::Answer::help;
            return help;
        }
        if (std::strcmp(arguments[i], "--version") == 0) {
            Arguments version;
            version.answer = Arguments::Answer::version;
            return version;
        }
    }
    Arguments read;
    options_ended = false;
    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i];
        bool with_switch = false;
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (!options_ended && is_list_switch(argument)) {
            read.list = true;
            continue;
        }
        if (!options_ended && looks_like_option(argument)) {
            return usage_error(std::string("unknown option '") + argument + "'");
        }
        // After "--" even "c:" is taken as a path.
        const bool drive = !options_ended && is_drive(argument, with_switch);
        if (read.drive != 0 || read.path_given) {
            return usage_error(std::string("one drive or path only: '") + argument + "'");
        }
        if (drive) {
            read.drive = upper(argument[0]);
            // The or keeps a "/s" that came before the drive, as in "/s d:".
            read.list = read.list || with_switch;
        } else {
            read.path = argument;
            // An empty argument also ends up here, so an empty path alone can't tell that none was
            // given.
            read.path_given = true;
        }
    }
    return read;
}

std::string command_tail_of(const Arguments& arguments) {
    std::string tail;
    // A path takes precedence and goes out as its letter: a directory with "/s" gives "Z: /S".
    const char letter = arguments.path_given ? path_drive_letter : arguments.drive;
    if (letter != 0) {
        tail += letter;
        tail += ':';
    }
    if (arguments.list) {
        tail += tail.empty() ? "/S" : " /S";
    }
    return tail;
}

} // namespace zemrath::host
