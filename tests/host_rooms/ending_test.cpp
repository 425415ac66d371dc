// The end-of-run list: every step registered runs once, in the fixed order of the steps
// whatever the order of registration, with the cause of the end; a later registration
// replaces an earlier one; a second end runs nothing again.
#include "platform/host/ending/ending.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zemrath::host {
namespace {

std::string ran;

void note(char step, RunEndCause cause) {
    ran += step;
    ran += cause == RunEndCause::finished ? 'f' : cause == RunEndCause::write_error ? 'w' : 'r';
}

// Each case runs in a child process: the list is the process's own, set once.
int in_child(void (*body)()) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(90);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(RunEnd, StepsRunOnceInTheirOrderWithTheCause) {
    struct Case {
        RunEndCause cause;
        const char* expected;
    };
    for (const Case& c :
         {Case{RunEndCause::finished, "pftfrfuf"}, Case{RunEndCause::write_error, "pwtwrwuw"},
          Case{RunEndCause::reader_gone, "prtrrrur"}}) {
        const pid_t child = fork();
        if (child == 0) {
            at_run_end(RunEndStep::unreadable_note, [](RunEndCause why) { note('u', why); });
            at_run_end(RunEndStep::readers, [](RunEndCause why) { note('x', why); });
            at_run_end(RunEndStep::readers, [](RunEndCause why) { note('r', why); });
            at_run_end(RunEndStep::terminal, [](RunEndCause why) { note('t', why); });
            at_run_end(RunEndStep::progress_row, [](RunEndCause why) { note('p', why); });
            run_end_steps(c.cause);
            const bool first = ran == c.expected;
            run_end_steps(RunEndCause::finished);
            _exit(first && ran == c.expected ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.expected;
    }
}

TEST(RunEnd, EndProcessRunsTheStepsThenExitsWithTheStatus) {
    const int status = in_child([] {
        at_run_end(RunEndStep::terminal, [](RunEndCause) {
            // The status tells the test the step ran before the end.
            _exit(ran.empty() ? 42 : 43);
        });
        end_process(7, RunEndCause::finished);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    const int plain = in_child([] { end_process(7, RunEndCause::finished); });
    ASSERT_TRUE(WIFEXITED(plain));
    EXPECT_EQ(WEXITSTATUS(plain), 7);
}

TEST(RunEnd, ExitRunsTheList) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        static int write_end = pipe_ends[1];
        at_run_end(RunEndStep::readers, [](RunEndCause why) {
            const char said = why == RunEndCause::finished ? 'f' : '?';
            (void)!write(write_end, &said, 1);
        });
        exit(0);
    }
    close(pipe_ends[1]);
    char said = 0;
    EXPECT_EQ(read(pipe_ends[0], &said, 1), 1);
    EXPECT_EQ(said, 'f');
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace
} // namespace zemrath::host
