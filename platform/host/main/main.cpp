// Start-up of the Linux build: sane standard descriptors, no death by SIGPIPE, --help
// and --version, the arguments joined into a DOS-style command tail, then the run.
#include "console/services.h"
#include "driver/banner.h"
#include "driver/run.h"
#include "platform/host/drives/drives.h"
#include "platform/host/ending/ending.h"
#include "platform/host/machine/machine.h"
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
    "Usage: zemrath [d:] [/s]\n"
    "       zemrath --help | --version\n"
    "\n"
    "Shows how a drive is used: its volume name, total and free space, and the\n"
    "hidden and user files it holds, each counted in whole clusters; then the\n"
    "machine's memory, processor, coprocessor and ports.\n"
    "\n"
    "  d:         the drive to examine (default: the drive of the working directory)\n"
    "  /s         also list every directory of the drive, sorted by path, with the\n"
    "             bytes of the files directly in it, a screenful at a time\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Drives: C: is the file system mounted at /, and D:, E:, ... the other mounted\n"
    "disks in mount-point order; A: and B: are refused. ZEMRATH_DRIVE_<L>=<path>\n"
    "maps the letter L to a directory, or to a FAT disk image or device, read as\n"
    "DOS reads it (<path>@N picks partition N), as in\n"
    "ZEMRATH_DRIVE_T=$HOME/photos zemrath t: /s\n"
    "\n"
    "Keys: Esc while the drive is read stops the run; any key goes on from a paused\n"
    "listing. Into a file or a pipe the listing never pauses.\n"
    "\n"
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

// The two questions a Linux user asks of any program, answered without a drive.
bool answered_question(int argc, char** argv) {
    if (argc != 2) {
        return false;
    }
    if (strcmp(argv[1], "--help") == 0) {
        write_to_standard_output(help_text, sizeof help_text - 1);
    } else if (strcmp(argv[1], "--version") == 0) {
        write_to_standard_output(version_line, sizeof version_line - 1);
        write_to_standard_output(notice_line.bytes, notice_line.length);
        write_to_standard_output(line_end, sizeof line_end);
    } else {
        return false;
    }
    flush_standard_output();
    return true;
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
    if (answered_question(argc, argv)) {
        return 0;
    }
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    set_command_tail(tail);
    size_descriptor_table();
    start_clock_measurement();
    discover_drives();
    prepare_terminal();
    zemrath::run_zemrath();
}
