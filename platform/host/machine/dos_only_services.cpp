// The services of the machine survey that have no Linux counterpart.
#include "console/services.h"

namespace zemrath {

// No expanded-memory driver exists on Linux: the vector's segment holds no driver
// name, so the survey never asks for pages.
void get_interrupt_vector(Byte, Word& segment, Word& offset) {
    segment = 0;
    offset = 0;
}

void read_far_bytes(Word, Word, Byte* bytes, Size count) {
    for (Size i = 0; i < count; ++i) {
        bytes[i] = 0;
    }
}

void get_unallocated_page_count(Byte& status, Word& total_pages, Word& free_pages) {
    status = 0x80; // the driver's "internal error"
    total_pages = 0;
    free_pages = 0;
}

// The clock is measured directly (host_clock.cpp), so the tick-timed loop never runs.
void enable_interrupts() {}
void read_tick_word(Word& ticks) {
    ticks = 0;
}
void run_speed_loop(Word) {}

} // namespace zemrath
