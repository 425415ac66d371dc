/*
 * Searches, cuts and upper-cases text held as a pointer and a length, so no terminating zero is
 * needed. The cutting functions copy nothing: their results point into the caller's bytes and last
 * only as long as those do. Only upper_case_ascii writes, and it does so in place.
 */
#include "text_operations.h"

#include "../console/services.h"

namespace zemrath {

namespace {

constexpr char tab = 0x09;
constexpr char blank = 0x20;

struct ByteValues {
    char bytes[256];
};

constexpr ByteValues make_byte_values() {
    ByteValues values{};
    for (int code = 0; code < 256; ++code) {
        values.bytes[code] = static_cast<char>(code);
    }
    return values;
}

// Static storage lets char_text return a pointer that stays valid after the call.
constexpr ByteValues byte_values = make_byte_values();

} // namespace

Text command_tail() {
    const char* bytes = nullptr;
    Size length = 0;
    read_command_tail(bytes, length);
    // The length is tested first, so a tail of blanks alone is not read past its end.
    while (length > 0 && (*bytes == blank || *bytes == tab)) {
        ++bytes;
        --length;
    }
    if (length == 0) {
        return empty_text;
    }
    return Text{bytes, length};
}

Size find_text(Text text, Text pattern) {
    if (pattern.length == 0) {
        return 1;
    }
    for (Size hit = 0; hit < text.length; ++hit) {
        if (text.bytes[hit] != pattern.bytes[0]) {
            continue;
        }
        // Later hits would leave even less room, so the search ends here.
        if (text.length - hit < pattern.length) {
            return 0;
        }
        Size matched = 1;
        while (matched < pattern.length && text.bytes[hit + matched] == pattern.bytes[matched]) {
            ++matched;
        }
        if (matched == pattern.length) {
            return hit + 1;
        }
    }
    return 0;
}

Text middle_text(Text text, Size start, Size count) {
    if (start == 0 || start > text.length || count == 0) {
        return empty_text;
    }
    // With length 5 and start 4, available is 2, so a count of 9 gives 2 bytes.
    const Size available = text.length - (start - 1);
    return Text{text.bytes + (start - 1), count < available ? count : available};
}

Text left_text(Text text, Size count) {
    if (count >= text.length) {
        return text;
    }
    return Text{text.bytes, count};
}

Size text_length(Text text) {
    return text.length;
}

Text char_text(Word code) {
    // The mask keeps the index inside the table: 0x141 gives entry 0x41.
    return Text{byte_values.bytes + (code & 0xFF), 1};
}

void upper_case_ascii(char* bytes, Size length) {
    for (Size i = 0; i < length; ++i) {
        if (bytes[i] >= 'a' && bytes[i] <= 'z') {
            bytes[i] = static_cast<char>(bytes[i] - ('a' - 'A'));
        }
    }
}

} // namespace zemrath
