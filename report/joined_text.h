// Pieces of one report line gathered into one text, so that the line goes out with a
// single print_line.
#pragma once

#include "../console/text.h"

namespace zemrath {

// The longest summary line: a label with a number of the widest figure inside.
inline constexpr Size joined_text_capacity = 96;

struct JoinedText {
    char bytes[joined_text_capacity];
    Size length;

    JoinedText& operator<<(Text piece) {
        const Size room = joined_text_capacity - length;
        const Size taken = piece.length < room ? piece.length : room;
        copy_bytes(bytes + length, piece.bytes, taken);
        length += taken;
        return *this;
    }
    Text text() const { return Text{bytes, length}; }
};

} // namespace zemrath
