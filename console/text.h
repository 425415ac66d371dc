// A text is a run of bytes of the PC character set that the program does not own:
// a view into a literal, a find area, a table or a buffer.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

struct Text {
    const char* bytes;
    Size length;
};

constexpr Size literal_length(const char* bytes) {
    Size length = 0;
    while (bytes[length] != 0) {
        ++length;
    }
    return length;
}

constexpr Text text_of(const char* zero_terminated) {
    return Text{zero_terminated, literal_length(zero_terminated)};
}

inline constexpr Text empty_text{"", 0};

} // namespace zemrath
