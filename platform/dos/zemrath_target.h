#pragma once

#include "dos_widths.h"

namespace zemrath {

// MS-DOS ends a line with CR LF.
inline constexpr char line_end[] = {0x0D, 0x0A};

// A far address as the DOS services take and give it.
struct DiskTransferAddress {
    Word segment;
    Word offset;
};

} // namespace zemrath
