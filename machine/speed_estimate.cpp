#include "../console/services.h"
#include "machine_survey.h"
#include "speed_arithmetic.h"

namespace zemrath {

namespace {

struct SpeedLoop {
    Word aam_count;       // AAMs per pass of the 65,536-pass loop
    uint16_t calibration; // a hundred times the ticks the loop lasts at 1 MHz
};

// One row per processor type, 1 to 4.
constexpr SpeedLoop speed_loops[] = {
    {2, 21588},
    {7, 17459},
    {10, 19936},
    {20, 41524},
};
constexpr ShortFigure speed_loop_count = sizeof speed_loops / sizeof speed_loops[0];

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
    if (processor_type < 1 || processor_type > speed_loop_count) {
        mhz = 0;
        return mhz;
    }
    const SpeedLoop& loop = speed_loops[processor_type - 1];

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
    run_speed_loop(loop.aam_count);
    read_tick_word(end);
    mhz = mhz_from_elapsed(loop.calibration, static_cast<uint16_t>(end - start));
    return mhz;
}

} // namespace zemrath
