// What the directory searches of both kinds of drive answer with: the codes, as DOS
// numbers them, and the entry found, put in the caller's find area.
#pragma once

#include "console/services.h"

namespace zemrath::host {

inline constexpr Word result_path_not_found = 3;
inline constexpr Word result_access_denied = 5;
inline constexpr Word result_invalid_drive = 15;
inline constexpr Word result_no_more_files = 18;

// Puts one entry in `found`; a name longer than the area holds is cut.
void give_entry(FindArea& found, const char* name, Byte attribute, UnsignedFigure size);

} // namespace zemrath::host
