#include "platform/host/terminal/key_sequences.h"

namespace zemrath::host {

namespace {

constexpr uint8_t escape = 0x1B;
// No key a terminal sends is longer; anything longer is noise and ends here.
constexpr size_t longest_sequence = 32;

namespace scan {
constexpr uint8_t f1 = 0x3B;
constexpr uint8_t f6 = 0x40;
constexpr uint8_t f11 = 0x85;
constexpr uint8_t f12 = 0x86;
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t page_up = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t page_down = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;
// Ctrl-@ sends a zero byte; the PC keyboard gives it as an extended key.
constexpr uint8_t ctrl_at = 0x03;
} // namespace scan

TerminalKey one_byte(uint8_t byte) {
    return TerminalKey{true, 1, {byte, 0}, 1};
}

TerminalKey extended(size_t consumed, uint8_t scan_code) {
    return TerminalKey{true, consumed, {0, scan_code}, 2};
}

TerminalKey swallowed(size_t consumed) {
    return TerminalKey{true, consumed, {0, 0}, 0};
}

TerminalKey unfinished(size_t count, bool more_may_follow) {
    if (more_may_follow) {
        return TerminalKey{false, 0, {0, 0}, 0};
    }
    return swallowed(count);
}

bool is_parameter(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// The scan code of a final letter shared by the CSI and SS3 forms; 0 for none.
uint8_t scan_of_letter(uint8_t letter) {
    switch (letter) {
    case 'A':
        return scan::up;
    case 'B':
        return scan::down;
    case 'C':
        return scan::right;
    case 'D':
        return scan::left;
    case 'H':
        return scan::home;
    case 'F':
        return scan::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<uint8_t>(scan::f1 + (letter - 'P'));
    default:
        return 0;
    }
}

// The scan code of "CSI number ~" (VT220 editing and function keys); 0 for none.
uint8_t scan_of_number(unsigned number) {
    switch (number) {
    case 1:
    case 7:
        return scan::home;
    case 2:
        return scan::insert;
    case 3:
        return scan::del;
    case 4:
    case 8:
        return scan::end;
    case 5:
        return scan::page_up;
    case 6:
        return scan::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return static_cast<uint8_t>(scan::f1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return static_cast<uint8_t>(scan::f6 + (number - 17));
    case 23:
        return scan::f11;
    case 24:
        return scan::f12;
    default:
        return 0;
    }
}

// A key's parameters are decimal numbers split by ';' (the first names the key, the
// second its modifiers, which the PC key text has no room for). Anything else (private
// markers, mouse reports) is no key.
bool plain_parameters(const uint8_t* bytes, size_t count, unsigned& first) {
    first = 0;
    bool in_first = true;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == ';') {
            in_first = false;
        } else if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (in_first && first < 1000) {
                first = first * 10 + (bytes[i] - '0');
            }
        } else {
            return false;
        }
    }
    return true;
}

// bytes[0..start) is the introducer ("ESC [" or "ESC O"); then parameters, intermediates
// and one final byte.
TerminalKey read_sequence(const uint8_t* bytes, size_t count, size_t start, bool more_may_follow,
                          bool tilde_numbers) {
    size_t i = start;
    while (i < count && i < longest_sequence && is_parameter(bytes[i])) {
        ++i;
    }
    const size_t parameters_end = i;
    while (i < count && i < longest_sequence && is_intermediate(bytes[i])) {
        ++i;
    }
    if (i == longest_sequence) {
        return swallowed(i);
    }
    if (i == count) {
        return unfinished(count, more_may_follow);
    }
    if (!is_final(bytes[i])) {
        // Broken off by a byte that no sequence holds: that byte begins the next key.
        return swallowed(i);
    }
    const size_t consumed = i + 1;
    unsigned number = 0;
    if (parameters_end != i || !plain_parameters(bytes + start, parameters_end - start, number)) {
        return swallowed(consumed);
    }
    const uint8_t final_byte = bytes[i];
    uint8_t scan_code = 0;
    if (final_byte == '~') {
        scan_code = tilde_numbers ? scan_of_number(number) : 0;
    } else {
        scan_code = scan_of_letter(final_byte);
    }
    return scan_code != 0 ? extended(consumed, scan_code) : swallowed(consumed);
}

TerminalKey read_escape(const uint8_t* bytes, size_t count, bool more_may_follow) {
    if (count == 1) {
        return more_may_follow ? TerminalKey{false, 0, {0, 0}, 0} : one_byte(escape);
    }
    switch (bytes[1]) {
    case escape:
        // Esc pressed twice: the first stands alone, the second starts anew.
        return one_byte(escape);
    case '[':
        if (count > 2 && bytes[2] == '[') {
            // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
            if (count == 3) {
                return unfinished(count, more_may_follow);
            }
            if (bytes[3] >= 'A' && bytes[3] <= 'E') {
                return extended(4, static_cast<uint8_t>(scan::f1 + (bytes[3] - 'A')));
            }
            return swallowed(is_final(bytes[3]) ? 4 : 3);
        }
        return read_sequence(bytes, count, 2, more_may_follow, true);
    case 'O':
        return read_sequence(bytes, count, 2, more_may_follow, false);
    default:
        // Alt with a key: no PC key text stands for it.
        return swallowed(2);
    }
}

} // namespace

TerminalKey read_terminal_key(const uint8_t* bytes, size_t count, bool more_may_follow) {
    if (count == 0) {
        return TerminalKey{false, 0, {0, 0}, 0};
    }
    if (bytes[0] == escape) {
        return read_escape(bytes, count, more_may_follow);
    }
    if (bytes[0] == 0) {
        return extended(1, scan::ctrl_at);
    }
    return one_byte(bytes[0]);
}

} // namespace zemrath::host
