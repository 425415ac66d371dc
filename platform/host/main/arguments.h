// The Linux command line: `zemrath [d: | PATH] [/s]`, --help (also -h and /?) and
// --version. A path names a directory, a FAT image or a block device (PATH@N for
// partition N); main maps it to the path drive's letter and hands the core a DOS-style
// command tail that names that letter.
#pragma once

#include <string>

namespace zemrath::host {

// The letter a path on the command line is shown under: the last of the alphabet, as
// far as it can be from the letters the mounted file systems take from C: upwards.
inline constexpr char path_drive_letter = 'Z';

struct Arguments {
    enum class Answer { run, help, version, usage_error };
    Answer answer = Answer::run;
    char drive = 0;   // the letter of "d:", upper case; 0 when none was given
    std::string path; // the path given; empty when none was
    bool path_given = false;
    bool list = false; // "/s"
    std::string error; // for a usage error: what stands on standard error
};

Arguments read_arguments(int count, const char* const* arguments);

// The command tail the core reads for these arguments: "D: /S", "/S" or empty.
std::string command_tail_of(const Arguments& arguments);

} // namespace zemrath::host
