#pragma once

#include "dos_widths.h"

namespace zemrath {

// A far address as the DOS services take and give it.
struct DiskTransferAddress {
    Word segment;
    Word offset;
};

} // namespace zemrath
