// The figures and limits of the Linux build: every figure is 64 bits wide, so a
// 2 TB disk or a 24 GB machine is reported exactly, and nothing has a fixed cap.
#pragma once

#include <stdint.h>

namespace zemrath {

using Byte = uint8_t;
using Word = uint64_t;
using Figure = int64_t;
using UnsignedFigure = uint64_t;
using ShortFigure = int64_t;
using UnsignedShortFigure = uint64_t;
using Size = uint64_t;

// A Linux line ends with LF alone; the terminal driver moves to column one by itself.
inline constexpr char line_end[] = {0x0A};

inline constexpr Size host_name_max = 255;
inline constexpr Size entry_name_limit = host_name_max;
inline constexpr Size pattern_limit = UINT64_MAX;
inline constexpr Size directory_table_capacity = UINT64_MAX;
// Host names come from anyone who can create a file: never let them reach the
// terminal as control sequences or broken lines.
inline constexpr bool mask_control_bytes_in_names = true;
// A sparse file may claim up to 2^63 - 1 bytes, so two of them pass even 64 bits: the
// byte figures stop at the largest signed 64-bit figure rather than wrap.
inline constexpr UnsignedFigure byte_figure_limit = INT64_MAX;
// A report that leaves directories out ends with status 1, so scripts cannot take it
// for a whole one.
inline constexpr Byte incomplete_report_exit_code = 1;

struct FindArea {
    Byte attribute;
    UnsignedFigure size;
    char name[host_name_max + 1]; // zero-terminated
};

inline Byte find_area_attribute(const FindArea& area) {
    return area.attribute;
}
inline UnsignedFigure find_area_size(const FindArea& area) {
    return area.size;
}
inline const char* find_area_name(const FindArea& area) {
    return area.name;
}
inline Size find_area_name_capacity() {
    return host_name_max;
}

struct DiskTransferAddress {
    void* area;
};

} // namespace zemrath
