// The machine survey's services on Linux: memory, the equipment word and the clock,
// each from what the kernel shows of the live machine. A figure whose files could not
// be read (no descriptor left) is said so on standard error: the report then holds the
// figure of a machine without those files, which is not this one's.
#include "console/services.h"
#include "platform/host/machine/machine.h"

namespace zemrath {

void get_memory_size(Word& kilobytes) {
    host::KernelFileFault fault;
    kilobytes = host::conventional_memory_kb_under("", fault);
    host::note_unread_figure("conventional memory", fault);
}

// The wide figure itself; the kernel always has it.
void get_extended_memory_size(Word& kilobytes, bool& carry) {
    host::KernelFileFault fault;
    kilobytes = host::extended_memory_kb_under("", fault);
    host::note_unread_figure("extended memory", fault);
    carry = false;
}

void get_equipment_list(Word& equipment) {
    host::KernelFileFault fault;
    equipment = host::equipment_word_under("", fault);
    host::note_unread_figure("the ports", fault);
}

void measure_clock_directly(bool& measured, ShortFigure& mhz) {
    measured = true;
    mhz = static_cast<ShortFigure>(host::clock_mhz());
}

} // namespace zemrath
