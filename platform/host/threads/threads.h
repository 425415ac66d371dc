// The program's own threads (the directory readers, the clock measurement) take no
// asynchronous signal: the handlers that keep the terminal's key mode then always run
// on the main thread, never on two threads at once.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

namespace zemrath::host {

// Blocks every signal on the calling thread while it lives; a thread started meanwhile
// inherits that mask.
class SignalsBlockedForNewThreads {
  public:
    SignalsBlockedForNewThreads() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsBlockedForNewThreads() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
    SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) = delete;

  private:
    sigset_t before_{};
};

template <typename Function> std::thread thread_without_signals(Function&& function) {
    const SignalsBlockedForNewThreads blocked;
    return std::thread(std::forward<Function>(function));
}

} // namespace zemrath::host
