// Standard output and input through INT 21h; the screen cursor through the video BIOS.
#include "../../console/services.h"

namespace zemrath {

void write_to_standard_output(const char* bytes, Size count) {
    // A write of no bytes would truncate a redirected file at its position instead.
    if (count == 0) {
        return;
    }
    Word ax = 0x4000;
    asm volatile("int $0x21" : "+a"(ax) : "b"(Word(1)), "c"(count), "d"(bytes) : "cc", "memory");
}

// The progress text goes where all output goes, as on the screen it is written over.
void write_progress_text(const char* bytes, Size count) {
    write_to_standard_output(bytes, count);
}

// DOS gives no stream of its own for messages that a redirection keeps apart: the note
// follows the report, where a file of it keeps it too.
void write_note_line(const char* bytes, Size count) {
    write_to_standard_output(bytes, count);
    write_to_standard_output(line_end, sizeof line_end);
}

// The listing pauses whatever standard output is connected to.
void check_standard_output_is_screen(bool& screen) {
    screen = true;
}

// Columns from the video BIOS; rows from the byte the EGA and later BIOSes keep at
// 0040:0084h (rows less one). Older BIOSes leave it 0 and have 25 rows.
void read_screen_size(Word& rows, Word& columns) {
    Word ax = 0x0F00;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 :
                 : "bx", "cc");
    columns = static_cast<Byte>(ax >> 8);
    Byte last_row = 0;
    read_far_bytes(0x0040, 0x0084, &last_row, 1);
    rows = last_row != 0 ? static_cast<Word>(last_row + 1) : Word(25);
}

void check_standard_input_status(bool& waiting) {
    Word ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    waiting = static_cast<Byte>(ax) != 0;
}

void character_input_without_echo(Byte& character) {
    Word ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    character = static_cast<Byte>(ax);
}

// Under DOS a key can always still come; the caller simply polls again.
void idle_while_waiting_for_key(bool& key_can_come) {
    key_can_come = true;
}

// Some video BIOSes do not keep BP, so it is saved around every call.
void get_current_video_mode(Byte& active_page) {
    Word ax = 0x0F00;
    Word bx = 0;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=b"(bx)
                 :
                 : "cc");
    active_page = static_cast<Byte>(bx >> 8);
}

void read_cursor_position_and_size(Byte page, Byte& row, Byte& column, Byte& start_line,
                                   Byte& end_line) {
    Word ax = 0x0300;
    Word cx = 0;
    Word dx = 0;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "=c"(cx), "=d"(dx)
                 : "b"(Word(page << 8))
                 : "cc");
    row = static_cast<Byte>(dx >> 8);
    column = static_cast<Byte>(dx);
    start_line = static_cast<Byte>(cx >> 8);
    end_line = static_cast<Byte>(cx);
}

void set_cursor_position(Byte page, Byte row, Byte column) {
    Word ax = 0x0200;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 : "b"(Word(page << 8)), "d"(Word(row << 8 | column))
                 : "cc");
}

void set_cursor_type(Byte start_line, Byte end_line) {
    Word ax = 0x0100;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax)
                 : "c"(Word(start_line << 8 | end_line))
                 : "cc");
}

} // namespace zemrath
