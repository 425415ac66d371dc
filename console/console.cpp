/*
 * Turns texts, figures, cursor requests and key polls into calls on the target's services, keeping
 * no state between calls. Texts for standard output go through print_text, which drops empty ones;
 * names from outside are first split around their control bytes. Numbers are built in a NumberText
 * returned by value and printed as a view of it. The cursor functions read the present cursor
 * before they change it.
 */
#include "console.h"

#include "services.h"

namespace zemrath {

namespace {

constexpr char blank_run[] = "                                        "
                             "                                        ";
// sizeof counts the closing zero, hence the 1 taken off. blanks() hands out up to blanks_capacity
// bytes of this array, so a shorter literal would let it run past the end.
static_assert(sizeof(blank_run) - 1 == blanks_capacity);

bool is_control_byte(char byte) {
    // Where char is signed, bytes from 80h up are negative and would pass as below 20h without
    // this cast.
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

// Not 0 when any of the eight bytes from `bytes` is a control byte, tested all at once:
// a byte below 20h, or one that is 7Fh (zero once flipped against 7Fh), borrows into its
// own high bit. A borrow that runs on into the next byte starts only at a byte that
// counts already, so the answer is exact.
uint64_t control_bits(const char* bytes) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) {
        word |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = ones * 0x80;
    const uint64_t flipped = word ^ (ones * 0x7F);
    // 1Fh less 20h wraps to FFh and keeps its high bit. C1h gives A1h, but `& ~word` clears that
    // bit, as it was set to begin with.
    const uint64_t below_blank = (word - ones * 0x20) & ~word;
    const uint64_t delete_byte = (flipped - ones) & ~flipped;
    return (below_blank | delete_byte) & high_bits;
}

} // namespace

void print_text(Text text) {
    if (text.length > 0) {
        write_to_standard_output(text.bytes, text.length);
    }
}

void print_line(Text text) {
    print_text(text);
    write_to_standard_output(line_end, sizeof line_end);
}

void print_progress_text(Text text) {
    if (text.length > 0) {
        write_progress_text(text.bytes, text.length);
    }
}

void print_outside_text(Text text) {
    if (!mask_control_bytes_in_names) {
        print_text(text);
        return;
    }
    // The text goes out as it is between its control bytes, as names almost never hold
    // one: a long path is not copied byte by byte.
    Size start = 0;
    Size i = 0;
    while (i < text.length) {
        const char* const at = text.bytes + i;
        // The length tests come first so that no block read passes the end of the text. A block
        // holding a control byte falls through to the single-byte step until that byte is behind.
        if (text.length - i >= 32 && (control_bits(at) | control_bits(at + 8) |
                                      control_bits(at + 16) | control_bits(at + 24)) == 0) {
            i += 32;
            continue;
        }
        if (text.length - i >= 8 && control_bits(at) == 0) {
            i += 8;
            continue;
        }
        if (is_control_byte(text.bytes[i])) {
            // The bytes from start up to i hold no control byte and go out together: `ab`, a tab
            // and `cd` are written as `ab`, `?` and `cd`.
            print_text(Text{text.bytes + start, static_cast<Size>(i - start)});
            write_to_standard_output("?", 1);
            start = i + 1;
        }
        ++i;
    }
    print_text(Text{text.bytes + start, static_cast<Size>(text.length - start)});
}

void print_outside_line(Text text) {
    print_outside_text(text);
    write_to_standard_output(line_end, sizeof line_end);
}

void print_note_line(Text text) {
    write_note_line(text.bytes, text.length);
}

namespace {

NumberText signed_number_text(bool negative, UnsignedFigure magnitude) {
    char reversed[number_text_capacity];
    Size digits = 0;
    // Digits come lowest first, so 407 is stored as 7, 0, 4 and copied back in reverse below.
    // Testing after the first digit makes 0 print as `0`.
    do {
        reversed[digits++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    NumberText result{};
    if (negative) {
        result.bytes[result.length++] = '-';
    }
    while (digits > 0) {
        result.bytes[result.length++] = reversed[--digits];
    }
    return result;
}

void print_in_field(const NumberText& number) {
    if (number.length < number_field_width) {
        print_text(blanks(static_cast<ShortFigure>(number_field_width - number.length)));
    }
    print_text(number.text());
}

} // namespace

NumberText number_text(Figure value) {
    // Work on the magnitude unsigned, so the most negative figure prints correctly.
    const bool negative = value < 0;
    UnsignedFigure magnitude = static_cast<UnsignedFigure>(value);
    if (negative) {
        // Unsigned arithmetic wraps, so -5 becomes 5 here, whereas negating the lowest signed
        // figure would overflow.
        magnitude = UnsignedFigure(0) - magnitude;
    }
    return signed_number_text(negative, magnitude);
}

NumberText unsigned_number_text(UnsignedFigure value) {
    return signed_number_text(false, value);
}

void print_number(ShortFigure value) {
    print_text(number_text(value).text());
    print_text(Text{" ", 1});
}

void print_number_field(Figure value) {
    print_in_field(number_text(value));
}

void print_unsigned_number_field(UnsignedFigure value) {
    print_in_field(unsigned_number_text(value));
}

Text blanks(ShortFigure count) {
    // Tested before the cast to Size, which would turn a negative count into a huge one.
    if (count <= 0) {
        return empty_text;
    }
    const Size length =
        static_cast<Size>(count) < blanks_capacity ? static_cast<Size>(count) : blanks_capacity;
    return Text{blank_run, length};
}

namespace {

struct CursorPlace {
    Byte page;
    Byte row;
    Byte start_line;
    Byte end_line;
};

CursorPlace read_cursor() {
    CursorPlace place{};
    get_current_video_mode(place.page);
    Byte column = 0;
    read_cursor_position_and_size(place.page, place.row, column, place.start_line, place.end_line);
    return place;
}

} // namespace

void show_cursor() {
    const CursorPlace cursor = read_cursor();
    // Clears bit 5, which hides the cursor in the video BIOS, and keeps the scan line in the low
    // five bits: 2Dh becomes 0Dh.
    set_cursor_type(static_cast<Byte>(cursor.start_line & 0x1F), cursor.end_line);
}

void cursor_to_column_one() {
    const CursorPlace cursor = read_cursor();
    set_cursor_position(cursor.page, cursor.row, 0);
}

KeyText poll_key() {
    KeyText key{};
    bool waiting = false;
    check_standard_input_status(waiting);
    if (!waiting) {
        return key;
    }
    Byte character = 0;
    character_input_without_echo(character);
    key.bytes[key.length++] = static_cast<char>(character);
    // A 0 announces an extended key whose code is the next character. Taking both in one poll
    // keeps that code from being read later as a key of its own.
    if (character == 0) {
        character_input_without_echo(character);
        key.bytes[key.length++] = static_cast<char>(character);
    }
    return key;
}

bool is_escape(const KeyText& key) {
    return key.length == 1 && key.bytes[0] == escape_key;
}

void wait_for_any_key() {
    for (;;) {
        // The poll comes first, so a key already waiting ends the wait before the target idles or
        // reports the end of input.
        if (poll_key().length != 0) {
            return;
        }
        bool key_can_come = true;
        idle_while_waiting_for_key(key_can_come);
        if (!key_can_come) {
            return;
        }
    }
}

} // namespace zemrath
