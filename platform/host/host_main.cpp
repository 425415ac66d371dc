// Start-up of the Linux build: sane standard descriptors, no death by SIGPIPE, the
// arguments joined into a DOS-style command tail, then the run.
#include "../../console/services.h"
#include "../../driver/run.h"
#include "host_drives.h"
#include "host_output.h"
#include "host_terminal.h"
#include "host_tree_search.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zemrath::host {

namespace {

std::string tail;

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

} // namespace

} // namespace zemrath::host

namespace zemrath {

void read_command_tail(const char*& bytes, Size& length) {
    bytes = host::tail.data();
    length = host::tail.size();
}

// Linux gives memory back by itself; there is nothing to resize.
void resize_memory_block() {}

void terminate_with_return_code(Byte code) {
    host::flush_standard_output();
    host::restore_terminal();
    host::note_unreadable_directories();
    _exit(code);
}

} // namespace zemrath

int main(int argc, char** argv) {
    using namespace zemrath::host;
    reopen_closed_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    discover_drives();
    prepare_terminal();
    zemrath::run_zemrath();
}
