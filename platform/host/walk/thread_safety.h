// The read-ahead's lock contract, written where the compiler can check it: clang's
// thread-safety analysis (-Wthread-safety) reads these attributes; other compilers see
// nothing.
#pragma once

#if defined(__clang__)
#define ZEMRATH_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZEMRATH_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) ZEMRATH_THREAD_ATTRIBUTE(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY ZEMRATH_THREAD_ATTRIBUTE(scoped_lockable)
// A field read and written only with the lock held.
#define GUARDED_BY(lock) ZEMRATH_THREAD_ATTRIBUTE(guarded_by(lock))
// A function called only with the lock held (it may let go of it meanwhile, but holds it
// again when it returns).
#define REQUIRES(...) ZEMRATH_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function called only without the lock (it takes it itself).
#define EXCLUDES(...) ZEMRATH_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ZEMRATH_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZEMRATH_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZEMRATH_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// A function the analysis cannot follow (a condition variable's wait), checked by hand.
#define NO_THREAD_SAFETY_ANALYSIS ZEMRATH_THREAD_ATTRIBUTE(no_thread_safety_analysis)
