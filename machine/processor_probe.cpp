#include "../console/services.h"
#include "machine_survey.h"
#include "processor_codes.h"

namespace zemrath {

namespace {

constexpr Word flags_bits_12_to_14 = 0x7000;

} // namespace

ShortFigure identify_processor(ShortFigure& processor_type) {
    bool x86 = false;
    observe_x86_instructions(x86);
    if (!x86) {
        processor_type = processor_not_x86;
        return processor_type;
    }
    // The 8086 family pushes the lowered stack pointer. Only there is the shift test
    // meaningful, and only from the 80286 on does the FLAGS test mean anything: an
    // 8086 always reads bits 12 to 15 back as set.
    bool pushed_equal = false;
    observe_pushed_stack_pointer(pushed_equal);
    if (!pushed_equal) {
        bool carry = false;
        observe_shift_by_33_carry(carry);
        processor_type = carry ? processor_80186 : processor_8088;
        return processor_type;
    }
    Word bits = 0;
    observe_flags_bits_12_to_14(bits);
    processor_type = (bits & flags_bits_12_to_14) == 0 ? processor_80286 : processor_80386;
    return processor_type;
}

} // namespace zemrath
