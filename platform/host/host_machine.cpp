// Memory, ports, processor and clock as Linux shows them.
#include "../../console/services.h"

namespace zemrath {

void get_memory_size(Word& kilobytes) { kilobytes = 640; }
void get_equipment_list(Word& equipment) { equipment = 0; }
void get_extended_memory_size(Word& kilobytes) { kilobytes = 0; }
void get_interrupt_vector(Byte, Word& segment, Word& offset) {
    segment = 0;
    offset = 0;
}
// Zeroes the whole buffer, whatever address is asked for, so the caller does not look at unset
// bytes.
void read_far_bytes(Word, Word, Byte* bytes, Size count) {
    for (Size i = 0; i < count; ++i) {
        bytes[i] = 0;
    }
}
void get_unallocated_page_count(Byte& status, Word& total_pages, Word& free_pages) {
    status = 0x80;
    total_pages = 0;
    free_pages = 0;
}
void observe_pushed_stack_pointer(bool& equal) { equal = true; }
void observe_shift_by_33_carry(bool& carry) { carry = true; }
void observe_flags_bits_12_to_14(Word& bits) { bits = 0x7000; }
void observe_control_word_after_init(Word& exchange) { exchange = 0x037F; }
// Hands the caller's own control word back, so a comparison of the two finds no change.
void observe_control_word_after_fdisi(Word control, Word& exchange) { exchange = control; }
void observe_status_after_infinity_compare(Word& exchange) { exchange = 0; }
void enable_interrupts() {}
// Ticks stand still at 0: the difference of two readings is 0, and a loop that waits for a change
// would not end.
void read_tick_word(Word& ticks) { ticks = 0; }
void run_speed_loop(Word) {}
void measure_clock_directly(bool& measured, ShortFigure& mhz) {
    measured = true;
    mhz = 0;
}

} // namespace zemrath
