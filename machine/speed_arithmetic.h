// The arithmetic of the clock estimate, apart from the timing.
#pragma once

#include <stdint.h>
#include <zemrath_target.h>

namespace zemrath {

// Whole MHz from a loop's calibration (a hundred times the ticks it lasts at 1 MHz) and
// the ticks it lasted: 0 when the ticks cannot be a measurement.
ShortFigure mhz_from_elapsed(uint16_t calibration, uint16_t elapsed);

} // namespace zemrath
