// The one memory block ZEMRATH.EXE lives in: the PSP, then code, data, bss and stack,
// all in one 64 KB segment. zemrath.ld holds the same figure, lays the program out
// within it and fails the link when it does not fit.
#pragma once

#include "dos_widths.h"

namespace zemrath::dos {

inline constexpr Word program_block_paragraphs = 0x0B70; // 46,848 bytes with the PSP

} // namespace zemrath::dos
