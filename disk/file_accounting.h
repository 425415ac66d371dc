// What each entry the walk finds adds to the table and to the drive's figures.
#pragma once

#include "../console/text.h"
#include "disk_figures.h"
#include "walk_state.h"

namespace zemrath {

// The volume name becomes `name`, cut to the longest name an entry can have.
void take_volume_name(Text name);

// One more directory that the walk found but could not read, for `reason`.
void count_left_out(LeftOutReason reason);

// The bytes a file of `size` occupies: whole clusters, so 0 bytes occupy none. Without
// a known cluster size the exact size is counted.
UnsignedFigure rounded_file_bytes(UnsignedFigure size);

// Takes the entry of the find area: a label becomes the volume name, a subdirectory is
// appended to the table, a file is counted.
void classify_entry(const WalkState& state);

} // namespace zemrath
