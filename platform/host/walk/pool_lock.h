// The lock of the read-ahead's pool. It is held for a few dozen instructions at a time:
// a thread that finds it taken spins briefly before sleeping, so that letting go of it
// seldom has to wake a sleeper.
#pragma once

#include "platform/host/walk/thread_safety.h"

#include <atomic>
#include <mutex>
#include <pthread.h>

namespace zemrath::host {

class CAPABILITY("mutex") PoolLock {
  public:
    void lock() ACQUIRE() {
        // Spinning reads the flag and tries the lock only when it looks free: trying it
        // writes its cache line, which would slow the holder's own letting go.
        for (int spin = 0; spin < 400; ++spin) {
            if (!taken_.load(std::memory_order_relaxed) && held_.try_lock()) {
                taken_.store(true, std::memory_order_relaxed);
                held_here_ = true;
                return;
            }
            relax();
        }
        held_.lock();
        taken_.store(true, std::memory_order_relaxed);
        held_here_ = true;
    }
    void unlock() RELEASE() {
        held_here_ = false;
        taken_.store(false, std::memory_order_relaxed);
        held_.unlock();
    }
    // Whether the calling thread holds the lock: a run that ends while it does (memory
    // so short that not even an exception could be made) must not wait for it.
    static bool held_here() { return held_here_; }
    // For PoolCondition's wait, which lets go of the lock and takes it again.
    pthread_mutex_t* native() { return held_.native_handle(); }
    void marked_free() { taken_.store(false, std::memory_order_relaxed); }
    void marked_taken() { taken_.store(true, std::memory_order_relaxed); }

    // A processor's pause while spinning.
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

  private:
    std::mutex held_;
    std::atomic<bool> taken_{false};
    static thread_local bool held_here_;
};
inline thread_local bool PoolLock::held_here_ = false;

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

// A condition to wait for with the pool's lock held. pthread's own: it is made without
// memory, where std::condition_variable_any takes some from the heap as the program
// starts, and a start with too little memory must not end in an abort.
class PoolCondition {
  public:
    PoolCondition() = default;
    ~PoolCondition() { pthread_cond_destroy(&condition_); }
    PoolCondition(const PoolCondition&) = delete;
    PoolCondition& operator=(const PoolCondition&) = delete;
    void wait(PoolLock& lock) REQUIRES(lock) {
        lock.marked_free();
        pthread_cond_wait(&condition_, lock.native());
        lock.marked_taken();
    }
    void notify_one() { pthread_cond_signal(&condition_); }
    void notify_all() { pthread_cond_broadcast(&condition_); }

  private:
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

} // namespace zemrath::host
