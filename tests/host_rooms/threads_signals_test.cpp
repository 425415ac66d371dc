// The program's own threads take no asynchronous signal, so the handlers that keep the
// terminal's key mode run on the main thread alone; the thread that starts one keeps
// the signals it had.
#include "platform/host/threads/threads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace zemrath::host {
namespace {

sigset_t current_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

TEST(ThreadsWithoutSignals, NewThreadBlocksEverySignalAndTheStarterKeepsItsOwn) {
    // The signals a user or the terminal sends, and the ending ones a handler catches.
    const int signals[] = {SIGINT,   SIGTERM, SIGHUP,  SIGQUIT, SIGTSTP, SIGCONT,
                           SIGWINCH, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD};
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int number : signals) {
        sigaddset(&unblocked, number);
    }
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &unblocked, &before), 0);

    sigset_t seen{};
    std::thread thread = thread_without_signals([&seen] { seen = current_mask(); });
    thread.join();
    const sigset_t after = current_mask();

    for (const int number : signals) {
        SCOPED_TRACE(number);
        EXPECT_EQ(sigismember(&seen, number), 1);
        EXPECT_EQ(sigismember(&after, number), 0);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace
} // namespace zemrath::host
