// The working values of the walk over the drive.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

struct WalkState {
    // Table index of the directory being searched; its files' bytes go there.
    ShortFigure scan_index;
    // The first and last table index of the level being searched.
    ShortFigure level_start;
    ShortFigure level_end;
    ShortFigure find_result;
};

} // namespace zemrath
