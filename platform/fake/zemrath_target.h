#pragma once

#include "../dos/dos_widths.h"

namespace zemrath {

// The scripted machine keeps transfer areas as plain pointers.
struct DiskTransferAddress {
    void* area;
};

} // namespace zemrath
