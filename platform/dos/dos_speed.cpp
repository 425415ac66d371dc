// The AAM loop timed against the BIOS tick count.
#include "../../console/services.h"

namespace zemrath {

namespace {

// 65,536 passes: CX starts at 0 and LOOP decrements before it tests. The body holds
// the AAMs and nothing else, so the calibration constants apply.
template <int aams> void run_aam_loop() {
    asm volatile("xorw %%cx, %%cx\n"
                 "1:\n\t"
                 ".rept %c0\n\t"
                 "aam\n\t"
                 ".endr\n\t"
                 "loopw 1b"
                 :
                 : "i"(aams)
                 : "ax", "cx", "cc");
}

} // namespace

void enable_interrupts() {
    asm volatile("sti");
}

// One 16-bit read, which the timer interrupt cannot split.
void read_tick_word(Word& ticks) {
    Word value = 0;
    asm volatile("pushw %%es\n\t"
                 "movw $0x0040, %0\n\t"
                 "movw %0, %%es\n\t"
                 "movw %%es:0x006C, %0\n\t"
                 "popw %%es"
                 : "=r"(value)
                 :
                 : "memory");
    ticks = value;
}

void run_speed_loop(Word aam_count) {
    switch (aam_count) {
    case 2:
        run_aam_loop<2>();
        break;
    case 7:
        run_aam_loop<7>();
        break;
    case 10:
        run_aam_loop<10>();
        break;
    case 20:
        run_aam_loop<20>();
        break;
    default:
        break;
    }
}

// DOS has the BIOS tick, so the loop is the measurement.
void measure_clock_directly(bool& measured, ShortFigure& mhz) {
    measured = false;
    mhz = 0;
}

} // namespace zemrath
