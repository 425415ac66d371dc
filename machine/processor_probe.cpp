#include "../console/services.h"
#include "machine_survey.h"

namespace zemrath {

namespace {

constexpr ShortFigure i8088 = 1;
constexpr ShortFigure i80186 = 2;
constexpr ShortFigure i80286 = 3;
constexpr ShortFigure i80386 = 4;

constexpr Word flags_bits_12_to_14 = 0x7000;

} // namespace

ShortFigure identify_processor(ShortFigure& processor_type) {
    // The 8086 family pushes the lowered stack pointer. Only there is the shift test
    // meaningful, and only from the 80286 on does the FLAGS test mean anything: an
    // 8086 always reads bits 12 to 15 back as set.
    bool pushed_equal = false;
    observe_pushed_stack_pointer(pushed_equal);
    if (!pushed_equal) {
        bool carry = false;
        observe_shift_by_33_carry(carry);
        processor_type = carry ? i80186 : i8088;
        return processor_type;
    }
    Word bits = 0;
    observe_flags_bits_12_to_14(bits);
    processor_type = (bits & flags_bits_12_to_14) == 0 ? i80286 : i80386;
    return processor_type;
}

} // namespace zemrath
