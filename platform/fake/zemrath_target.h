#pragma once

#include "../dos/dos_widths.h"

namespace zemrath {

// Lines end as on MS-DOS, with CR LF.
inline constexpr char line_end[] = {0x0D, 0x0A};

// The scripted machine keeps transfer areas as plain pointers.
struct DiskTransferAddress {
    void* area;
};

} // namespace zemrath
