// The one memory block ZEMRATH.EXE lives in: the PSP, then code, data, bss and stack,
// all in one 64 KB segment. zemrath.ld enforces the same figure when it links.
#pragma once

#include "dos_widths.h"

namespace zemrath::dos {

inline constexpr Word program_block_paragraphs = 0x0B70; // 46,848 bytes with the PSP

} // namespace zemrath::dos
