#include "../console/services.h"
#include "machine_survey.h"
#include "processor_codes.h"

namespace zemrath {

namespace {

// Precision control 11b, rounding 00b, infinity control 0: the high byte of every
// freshly initialised control word.
constexpr Word initialised_control_high_byte = 0x03;
// On the 8087 the interrupt-enable mask, which only its FDISI sets.
constexpr Word interrupt_mask_bit = 0x0080;
// Condition code C3 of the status word.
constexpr Word condition_c3 = 0x4000;

} // namespace

ShortFigure identify_coprocessor(ShortFigure& coprocessor_type) {
    bool x86 = false;
    observe_x86_instructions(x86);
    if (!x86) {
        coprocessor_type = coprocessor_not_x87;
        return coprocessor_type;
    }
    coprocessor_type = no_coprocessor;

    // Without a coprocessor the store never happens and the word keeps its zero.
    Word exchange = 0;
    observe_control_word_after_init(exchange);
    if (((exchange >> 8) & 0xFF) != initialised_control_high_byte) {
        return coprocessor_type;
    }

    coprocessor_type = coprocessor_8087;
    const Word control = static_cast<Word>(exchange & 0xFF7F);
    observe_control_word_after_fdisi(control, exchange);
    if ((exchange & interrupt_mask_bit) != 0) {
        return coprocessor_type;
    }

    // The 8087 and 80287 start in projective closure, where the two infinities are
    // equal; the 80387 knows only the affine one.
    coprocessor_type = coprocessor_80287;
    observe_status_after_infinity_compare(exchange);
    if ((exchange & condition_c3) != 0) {
        return coprocessor_type;
    }
    coprocessor_type = coprocessor_80387;
    return coprocessor_type;
}

} // namespace zemrath
