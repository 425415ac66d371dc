// The machine survey's services on Linux: memory, the equipment word and the clock,
// each from what the kernel shows of the live machine.
#include "console/services.h"
#include "platform/host/machine/machine.h"

namespace zemrath {

void get_memory_size(Word& kilobytes) {
    kilobytes = host::conventional_memory_kb_under("");
}

// The wide figure itself; the kernel always has it.
void get_extended_memory_size(Word& kilobytes, bool& carry) {
    kilobytes = host::extended_memory_kb_under("");
    carry = false;
}

void get_equipment_list(Word& equipment) {
    equipment = host::equipment_word_under("");
}

void measure_clock_directly(bool& measured, ShortFigure& mhz) {
    measured = true;
    mhz = static_cast<ShortFigure>(host::clock_mhz());
}

} // namespace zemrath
