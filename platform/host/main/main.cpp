// Start-up of the Linux build: sane standard descriptors, no death by SIGPIPE, the
// arguments read (help, version and usage errors answered before any drive is looked
// at), a path mapped to its drive letter, a DOS-style command tail, then the run.
#include "console/services.h"
#include "driver/banner.h"
#include "driver/run.h"
#include "platform/host/drives/drives.h"
#include "platform/host/ending/ending.h"
#include "platform/host/machine/machine.h"
#include "platform/host/main/arguments.h"
#include "platform/host/main/process.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/walk/walk.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

#ifndef ZEMRATH_VERSION
#define ZEMRATH_VERSION "unknown"
#endif

namespace zemrath::host {

namespace {

constexpr char help_text[] =
    "Usage: zemrath [d: | PATH] [/s]\n"
    "       zemrath --help | --version\n"
    "\n"
    "Shows how a drive is used: its volume name, total and free space, and the\n"
    "hidden and user files it holds, each counted in whole clusters; then the\n"
    "machine's memory, processor, coprocessor and ports.\n"
    "\n"
    "  d:         the drive to examine (default: the drive of the working directory)\n"
    "  PATH       a directory, whose tree is examined as drive Z:, or a FAT disk\n"
    "             image or device, read as DOS reads it (PATH@N: partition N)\n"
    "  /s         also list every directory of the drive, sorted by path, with the\n"
    "             bytes of the files directly in it, a screenful at a time\n"
    "  --help     show this help and exit (also -h, and /? as DOS users type it)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Drives: C: is the file system mounted at /, and D:, E:, ... the other mounted\n"
    "disks in mount-point order; A: and B: are refused. ZEMRATH_DRIVE_<L>=PATH\n"
    "maps the letter L as a PATH argument maps Z:, as in\n"
    "ZEMRATH_DRIVE_T=$HOME/photos zemrath t: /s\n"
    "\n"
    "Keys: Esc while the drive is read stops the run; any key goes on from a paused\n"
    "listing, whose pages fit the terminal. Into a file or a pipe it never pauses.\n"
    "The reference is the manual page: man zemrath\n";

constexpr char version_line[] = "zemrath " ZEMRATH_VERSION "\n";

void reopen_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != -1 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

void write_help() {
    write_to_standard_output(help_text, sizeof help_text - 1);
    flush_standard_output();
}

void write_version() {
    write_to_standard_output(version_line, sizeof version_line - 1);
    write_to_standard_output(notice_line.bytes, notice_line.length);
    write_to_standard_output(line_end, sizeof line_end);
    flush_standard_output();
}

// Memory that runs out where no part of the program can do with less (a text of the
// machine survey), or so short that not even the exception saying so can be made: the
// run ends with a reason and a failing status, not an abort. Any other exception is a
// fault of the program's own and aborts as before.
[[noreturn]] void end_on_uncaught_exception() {
    constexpr char line[] = "zemrath: out of memory\n";
    // Entered again only if the run's end itself fails so: then no step is left to try.
    static bool entered = false;
    if (entered) {
        write_to_standard_error(line, sizeof line - 1);
        _exit(1);
    }
    entered = true;
    bool memory = true;
    if (std::current_exception()) {
        // Rethrown as it is: a copy of it (std::rethrow_exception) would need memory.
        try {
            throw;
        } catch (const std::bad_alloc&) {
        } catch (...) {
            memory = false;
        }
    }
    if (!memory) {
        std::abort();
    }
    flush_standard_output();
    write_to_standard_error(line, sizeof line - 1);
    end_process(1, RunEndCause::finished);
}

} // namespace

} // namespace zemrath::host

int main(int argc, char** argv) {
    using namespace zemrath::host;
    reopen_closed_standard_descriptors();
    std::set_terminate(end_on_uncaught_exception);
    std::signal(SIGPIPE, SIG_IGN);
    const Arguments arguments = read_arguments(argc, argv);
    switch (arguments.answer) {
    case Arguments::Answer::help:
        write_help();
        return 0;
    case Arguments::Answer::version:
        write_version();
        return 0;
    case Arguments::Answer::usage_error:
        write_to_standard_error(arguments.error.data(), arguments.error.size());
        return 1;
    case Arguments::Answer::run:
        break;
    }
    set_command_tail(command_tail_of(arguments));
    size_descriptor_table();
    start_clock_measurement();
    discover_drives();
    if (arguments.path_given) {
        map_drive(path_drive_letter, arguments.path);
    }
    prepare_terminal();
    zemrath::run_zemrath();
}
