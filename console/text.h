// A text is a run of bytes of the PC character set that the program does not own:
// a view into a literal, a find area, a table or a buffer.
#pragma once

#include <zemrath_target.h>

namespace zemrath {

struct Text {
    const char* bytes;
    Size length;
};

// The number of bytes before the first zero byte, looking at no more than `limit`.
constexpr Size length_before_zero(const char* bytes, Size limit) {
    Size length = 0;
    while (length < limit && bytes[length] != 0) {
        ++length;
    }
    return length;
}

// Copies `count` bytes between buffers that do not overlap. The core links no library,
// so this is the one copy it has.
constexpr void copy_bytes(char* to, const char* from, Size count) {
    for (Size i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

// The text of a zero-terminated literal, without its zero.
constexpr Text text_of(const char* zero_terminated) {
    return Text{zero_terminated, length_before_zero(zero_terminated, static_cast<Size>(-1))};
}

inline constexpr Text empty_text{"", 0};

} // namespace zemrath
