#include "platform/host/ending/ending.h"

#include <cstdlib>
#include <unistd.h>

namespace zemrath::host {

namespace {

RunEndAction actions[static_cast<int>(RunEndStep::count)] = {};
bool ran = false;
bool exit_hooked = false;

void at_exit() {
    run_end_steps(RunEndCause::finished);
}

} // namespace

void at_run_end(RunEndStep step, RunEndAction action) {
    actions[static_cast<int>(step)] = action;
    if (!exit_hooked) {
        exit_hooked = true;
        atexit(at_exit);
    }
}

void run_end_steps(RunEndCause cause) {
    // A step that fails and ends the run itself must not run the list a second time.
    if (ran) {
        return;
    }
    ran = true;
    for (RunEndAction action : actions) {
        if (action != nullptr) {
            action(cause);
        }
    }
}

void end_process(int status, RunEndCause cause) {
    run_end_steps(cause);
    _exit(status);
}

} // namespace zemrath::host
