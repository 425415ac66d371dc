// The working values of the walk over the drive.
#pragma once

#include "../console/text.h"

namespace zemrath {

struct WalkState {
    // Put before every name of the directory being searched: the root path, or the
    // directory's path and "\". Every search pattern starts with it.
    Text scan_prefix;
    // Table index of the directory being searched; its files' bytes go there.
    ShortFigure scan_index;
    // The first and last table index of the level being searched.
    ShortFigure level_start;
    ShortFigure level_end;
    ShortFigure find_result;
};

} // namespace zemrath
