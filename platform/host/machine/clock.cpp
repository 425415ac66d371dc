// The clock, measured as the rate of a chain of dependent additions, each of which
// must wait for the one before and takes one cycle: the chain's rate is the clock the
// core runs at now, whatever the processor's name or nominal speed says.
#include "console/services.h"
#include "platform/host/machine/machine.h"
#include "platform/host/threads/threads.h"

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

namespace zemrath::host {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 200,000 additions, a few dozen microseconds: the clock read between blocks costs
// well under a thousandth of the time.
constexpr Word passes_per_block = 2000;
// Short windows, so that one of them escapes the interrupts and preemptions that
// slow the others; the best one stands. A quarter of a millisecond is still thousands
// of times the clock read, and the whole budget is about what the walk of a small tree
// takes, so the report of a small drive waits for the clock a few milliseconds at most.
constexpr auto window_length = 250us;
constexpr int window_count = 8;
constexpr auto budget = 2500us;

// Taken beside the walk where the machine has processors to spare: the measurement
// then costs the run no time of its own. The thread is detached, so a run that ends
// before it asks for the clock (a refusal, a closed pipe) ends without waiting for it.
bool early_measurement_started = false;
std::atomic<bool> early_measurement_done{false};
std::atomic<Word> early_measurement_mhz{0};
// Started with the program, the measurement runs on a second processor while the
// program starts up and reads the drive's root on one: its first windows, which are the
// best unless a reader took their processor, come before the readers start.
constexpr unsigned processors_to_measure_early = 2;
// The measurement needs next to no stack: a small one leaves the address space to the
// walk where it is limited (ulimit -v), as the default of several megabytes would not.
constexpr size_t measurement_stack_bytes = size_t{64} * 1024;

void* measure_early(void*) {
    early_measurement_mhz.store(estimate_clock_mhz());
    early_measurement_done.store(true);
    early_measurement_done.notify_all();
    return nullptr;
}

} // namespace

void start_clock_measurement() {
    // Only an x86 has a speed line to fill: elsewhere the report asks for no clock.
    bool x86 = false;
    observe_x86_instructions(x86);
    if (!x86 || usable_processors() < processors_to_measure_early) {
        return;
    }
    // Started with pthread_create rather than std::thread, whose start needs memory and
    // throws when there is none: without a thread, the clock is measured when the
    // report asks for it.
    pthread_attr_t small_stack;
    pthread_attr_init(&small_stack);
    pthread_attr_setstacksize(&small_stack, measurement_stack_bytes);
    pthread_attr_setdetachstate(&small_stack, PTHREAD_CREATE_DETACHED);
    const SignalsBlockedForNewThreads blocked;
    pthread_t thread{};
    early_measurement_started = pthread_create(&thread, &small_stack, measure_early, nullptr) == 0;
    pthread_attr_destroy(&small_stack);
}

void run_dependent_chain(Word passes) {
    if (passes == 0) {
        return;
    }
#if defined(__x86_64__)
    // The loop count is a chain of its own, which runs beside the additions.
    uint64_t value = 0;
    asm volatile("1:\n\t"
                 ".rept 100\n\t"
                 "addq $1, %0\n\t"
                 ".endr\n\t"
                 "decq %1\n\t"
                 "jnz 1b"
                 : "+r"(value), "+r"(passes)
                 :
                 : "cc");
    static_assert(chain_adds_per_pass == 100);
#else
    // Unrolled, so that no loop branch stands between two additions; the empty asm
    // keeps each addition from being folded into the next.
    uint64_t value = 0;
    for (Word pass = 0; pass < passes; ++pass) {
#pragma GCC unroll 100
        for (Word add = 0; add < chain_adds_per_pass; ++add) {
            ++value;
            asm volatile("" : "+r"(value));
        }
    }
#endif
}

namespace {

// The processor time this thread has had, in nanoseconds: a window timed by it does
// not count the time the thread waited for a processor, so a busy machine slows the
// measurement but does not lower the estimate.
Word thread_time_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<Word>(now.tv_sec) * 1000000000 + static_cast<Word>(now.tv_nsec);
}

} // namespace

Word estimate_clock_mhz() {
    const Clock::time_point began = Clock::now();
    const Word window_ns = static_cast<Word>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(window_length).count());
    Word best = 0;
    for (int window = 0; window < window_count; ++window) {
        if (window > 0 && Clock::now() - began + window_length > budget) {
            break;
        }
        const Word start = thread_time_ns();
        Word additions = 0;
        Word ns = 0;
        do {
            run_dependent_chain(passes_per_block);
            additions += passes_per_block * chain_adds_per_pass;
            ns = thread_time_ns() - start;
        } while (ns < window_ns);
        const Word mhz = (additions * 1000 + ns / 2) / ns;
        best = mhz > best ? mhz : best;
    }
    return best;
}

Word clock_mhz() {
    if (early_measurement_started) {
        early_measurement_done.wait(false);
        return early_measurement_mhz.load();
    }
    return estimate_clock_mhz();
}

} // namespace zemrath::host
