// The figures, limits and find-area layout of MS-DOS. The real DOS target and the
// scripted test machine share them, so unit tests see the 16- and 32-bit figures,
// 12-character names, 79-character patterns and the 501-entry table of the real thing.
#pragma once

#include <stdint.h>

namespace zemrath {

using Byte = uint8_t;
using Word = uint16_t;           // a register of a DOS or BIOS service
using Figure = int32_t;          // the user-file count
using UnsignedFigure = uint32_t; // byte figures, and wrapping arithmetic
using ShortFigure = int16_t;     // the 16-bit counts and machine figures
using UnsignedShortFigure = uint16_t;
using Size = uint16_t; // text lengths, positions and table indices

// MS-DOS ends a line with CR LF.
inline constexpr char line_end[] = {0x0D, 0x0A};

inline constexpr Size entry_name_limit = 12;
inline constexpr Size pattern_limit = 79;
inline constexpr Size directory_table_capacity = 501;
// DOS names are printed as they are; the PC character set has no escape sequences.
inline constexpr bool mask_control_bytes_in_names = false;
// A byte figure is unsigned 32-bit: a FAT16 drive of 64 KB clusters or a FAT32 one can
// pass 2 GB, and a sum or product that would pass 4 GB stops there rather than wrap.
inline constexpr UnsignedFigure byte_figure_limit = UINT32_MAX;
// What the run ends with when the report leaves directories out: DOS batch files know
// this program's ends as 0, and the report itself says what is missing.
inline constexpr Byte incomplete_report_exit_code = 0;

// The operating system's 43-byte find data block.
struct FindArea {
    Byte bytes[43];
};

inline constexpr Size find_area_attribute_offset = 0x15;
inline constexpr Size find_area_size_offset = 0x1A;
inline constexpr Size find_area_name_offset = 0x1E;

inline Byte find_area_attribute(const FindArea& area) {
    return area.bytes[find_area_attribute_offset];
}

inline UnsignedFigure find_area_size(const FindArea& area) {
    const Byte* size = area.bytes + find_area_size_offset;
    return UnsignedFigure(size[0]) | UnsignedFigure(size[1]) << 8 | UnsignedFigure(size[2]) << 16 |
           UnsignedFigure(size[3]) << 24;
}

inline const char* find_area_name(const FindArea& area) {
    return reinterpret_cast<const char*>(area.bytes + find_area_name_offset);
}

inline Size find_area_name_capacity() {
    return entry_name_limit;
}

} // namespace zemrath
