// Every byte of output, the number formats, the two cursor operations and the key poll.
#pragma once

#include "text.h"

namespace zemrath {

void print_text(Text text);
void print_line(Text text);
// Text that stands on the screen only until the report writes over it.
void print_progress_text(Text text);
// Prints a text that came from outside (a name or a label); where the target asks for
// it, control bytes are shown as "?" so that they cannot move the cursor or break lines.
void print_outside_text(Text text);
void print_outside_line(Text text);
// A line that says what the report leaves out; it goes where the target keeps such
// notes (after the report, or on a stream of their own).
void print_note_line(Text text);

// Longest number text: a sign and the digits of the widest figure.
inline constexpr Size number_text_capacity = 21;

struct NumberText {
    char bytes[number_text_capacity];
    Size length;

    Text text() const { return Text{bytes, length}; }
};

NumberText number_text(Figure value);
// The digits of a figure that has no sign: byte figures and other sizes.
NumberText unsigned_number_text(UnsignedFigure value);
void print_number(ShortFigure value);
// The number text right-justified in a field of number_field_width columns, or whole
// when it is longer.
void print_number_field(Figure value);
void print_unsigned_number_field(UnsignedFigure value);
inline constexpr Size number_field_width = 9;

// A text of count blanks; the empty text for 0 or less. The longest is blanks_capacity.
inline constexpr Size blanks_capacity = 80;
Text blanks(ShortFigure count);

void show_cursor();
void cursor_to_column_one();

struct KeyText {
    char bytes[2];
    Size length;

    Text text() const { return Text{bytes, length}; }
};

KeyText poll_key();
inline constexpr char escape_key = 0x1B;
bool is_escape(const KeyText& key);
// Waits for one key and drops it; returns at once when no key can ever come.
void wait_for_any_key();

} // namespace zemrath
