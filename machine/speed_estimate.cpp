#include "../console/services.h"
#include "machine_survey.h"
#include "processor_codes.h"
#include "speed_arithmetic.h"

namespace zemrath {

namespace {

struct SpeedLoop {
    ShortFigure processor_type;
    Word aam_count;       // AAMs per pass of the 65,536-pass loop
    uint16_t calibration; // a hundred times the ticks the loop lasts at 1 MHz
};

constexpr SpeedLoop speed_loops[] = {
    {processor_8088, 2, 21588},
    {processor_80186, 7, 17459},
    {processor_80286, 10, 19936},
    {processor_80386, 20, 41524},
};

// The loop of a processor type; null for a type the survey does not know.
const SpeedLoop* speed_loop_for(ShortFigure processor_type) {
    for (const SpeedLoop& loop : speed_loops) {
        if (loop.processor_type == processor_type) {
            return &loop;
        }
    }
    return nullptr;
}

} // namespace

// Elapsed ticks not below the calibration cannot come from a working clock: this also
// catches a tick count that went back, whose 16-bit difference is huge. The rounded
// quotient is kept whole: on the fastest type one tick gives 415, which does not fit
// the byte the calibration was once divided into.
ShortFigure mhz_from_elapsed(uint16_t calibration, uint16_t elapsed) {
    if (elapsed == 0 || elapsed >= calibration) {
        return 0;
    }
    const uint16_t hundredths = static_cast<uint16_t>(calibration / elapsed);
    return static_cast<ShortFigure>(static_cast<uint16_t>(hundredths + 50) / 100);
}

ShortFigure estimate_mhz(const ShortFigure& processor_type, ShortFigure& mhz) {
    // The tick count only moves while the timer interrupt is served, and the
    // processor probe may have left interrupts disabled.
    enable_interrupts();
    const SpeedLoop* const loop = speed_loop_for(processor_type);
    if (loop == nullptr) {
        mhz = 0;
        return mhz;
    }

    // A target without the BIOS tick times its own clock; the type still has to be
    // one the survey knows.
    bool measured = false;
    ShortFigure measured_mhz = 0;
    measure_clock_directly(measured, measured_mhz);
    if (measured) {
        mhz = measured_mhz;
        return mhz;
    }

    Word start = 0;
    Word end = 0;
    read_tick_word(start);
    run_speed_loop(loop->aam_count);
    read_tick_word(end);
    mhz = mhz_from_elapsed(loop->calibration, static_cast<uint16_t>(end - start));
    return mhz;
}

} // namespace zemrath
