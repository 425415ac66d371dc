// The lock of the read-ahead's pool. It is held for a few dozen instructions at a time:
// a thread that finds it taken spins briefly before sleeping, so that letting go of it
// seldom has to wake a sleeper.
#pragma once

#include "platform/host/walk/thread_safety.h"

#include <mutex>

namespace zemrath::host {

class CAPABILITY("mutex") PoolLock {
  public:
    void lock() ACQUIRE() {
        for (int spin = 0; spin < 400; ++spin) {
            if (held_.try_lock()) {
                return;
            }
            relax();
        }
        held_.lock();
    }
    void unlock() RELEASE() { held_.unlock(); }

  private:
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::mutex held_;
};

// Holds the lock for its scope; let go of it with unlock() and taken again with lock()
// around a system call.
class SCOPED_CAPABILITY PoolGuard {
  public:
    explicit PoolGuard(PoolLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~PoolGuard() RELEASE() {
        if (held_) {
            lock_.unlock();
        }
    }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;
    void lock() ACQUIRE() {
        lock_.lock();
        held_ = true;
    }
    void unlock() RELEASE() {
        lock_.unlock();
        held_ = false;
    }

  private:
    PoolLock& lock_;
    bool held_ = true;
};

} // namespace zemrath::host
