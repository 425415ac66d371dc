// Sums and products of byte figures. They stop at the target's largest byte figure
// instead of wrapping: a figure that wrapped would read as a small or negative one, while
// the largest figure shows at once that the drive holds at least that much.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

constexpr UnsignedFigure limited_bytes(UnsignedFigure bytes) {
    return bytes < byte_figure_limit ? bytes : byte_figure_limit;
}

constexpr UnsignedFigure byte_sum(UnsignedFigure a, UnsignedFigure b) {
    a = limited_bytes(a);
    b = limited_bytes(b);
    return b > byte_figure_limit - a ? byte_figure_limit : a + b;
}

constexpr UnsignedFigure byte_product(UnsignedFigure a, UnsignedFigure b) {
    a = limited_bytes(a);
    b = limited_bytes(b);
    return a != 0 && b > byte_figure_limit / a ? byte_figure_limit : a * b;
}

} // namespace zemrath
