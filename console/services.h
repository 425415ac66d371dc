// The one list of operating-system and BIOS services the program calls. Each is a
// small wrapper that gives its results through out-parameters. Every target (host,
// dos, fake) implements all of them in its own folder; the core never reaches the
// world any other way.
#pragma once

#include "../disk/directory_table.h"
#include "text.h"
#include <zemrath_target.h>

namespace zemrath {

// --- Process -----------------------------------------------------------------------

// The command tail as the operating system recorded it (without the closing CR).
void read_command_tail(const char*& bytes, Size& length);
// Resize Memory Block: give back all memory beyond the program's own.
void resize_memory_block();
// Terminate with Return Code.
[[noreturn]] void terminate_with_return_code(Byte code);

// --- Drives and directories ----------------------------------------------------------

// Get Current Default Drive (0 = A).
void get_current_default_drive(Byte& drive_number);
// Select Disk (0 = A); a number that names no drive changes nothing.
void select_disk(Byte drive_number);
// The Select Disk number of a drive letter of either case ("A" and "a" give 0).
constexpr Byte select_disk_number(char drive_letter) {
    return static_cast<Byte>((static_cast<Byte>(drive_letter) & 0x1F) - 1);
}
// Get Current Directory of the default drive: the zero-terminated path without drive
// and leading backslash. result is 0, or the service's error code when the buffer was
// left untouched.
inline constexpr Size current_directory_buffer_size = 64;
void get_current_directory(char (&buffer)[current_directory_buffer_size], Word& result);
// Change Current Directory; changed is false when nothing changed.
void change_current_directory(const char* path, bool& changed);

// Get Disk Free Space (drive 1 = A, 0 = the default drive): BX, DX, CX and AX, in the
// order the capacity survey takes them.
void get_disk_free_space(Byte drive_number, Word& free_clusters, Word& total_clusters,
                         Word& bytes_per_sector, Word& sectors_per_cluster);
// The Get Disk Free Space number of a drive letter of either case ("A" and "a" give 1):
// one more than its Select Disk number, as the services count from different bases.
constexpr Byte free_space_drive_number(char drive_letter) {
    return static_cast<Byte>(static_cast<Byte>(drive_letter) & 0x1F);
}

// --- Directory searches ----------------------------------------------------------------

// Attribute bits of a directory entry, as the search services give and take them.
inline constexpr Byte attribute_read_only = 0x01;
inline constexpr Byte attribute_hidden = 0x02;
inline constexpr Byte attribute_system = 0x04;
inline constexpr Byte attribute_volume_label = 0x08;
inline constexpr Byte attribute_directory = 0x10;
inline constexpr Byte attribute_archive = 0x20;

void get_disk_transfer_address(DiskTransferAddress& address);
void set_disk_transfer_address(DiskTransferAddress address);
DiskTransferAddress disk_transfer_address_of(FindArea& area);

// Find First Matching File into the transfer area in force. The pattern is the
// zero-terminated search text; table and directory name the same directory without
// any parsing, for targets whose names may hold any byte. result is 0 when an entry
// was found, otherwise the service's error code.
void find_first_matching_file(const char* pattern, Word attributes, const DirectoryTable& table,
                              Size directory, Word& result);
// Find Next Matching File, continuing the search recorded in the transfer area.
void find_next_matching_file(Word& result);

// --- Storage the target supplies -------------------------------------------------------

// Makes room for at least `entries` entries and `name_bytes` name bytes, keeping what
// the table holds; grown is false when the target cannot give that much.
void grow_directory_table(DirectoryTable& table, Size entries, Size name_bytes, bool& grown);

// Working texts of the core, each of its own use.
enum class TextUse : Byte {
    upper_case_tail,
    scan_pattern,
    search_pattern,
    printed_path,
    compared_path_first,
    compared_path_second,
    count
};
// A buffer of at least `bytes` bytes for that use (its earlier contents kept), or null.
void reserve_text_buffer(TextUse use, Size bytes, char*& buffer);

// Room for the listing's order: `entries` directory-table indices, or null when the
// target cannot give that many.
void reserve_directory_order(Size entries, Size*& order);
// Working room for ordering the listing from the tree the walk built: `words` table
// indices, or null, where the order is then sorted path against path in place.
void reserve_directory_order_work(Size words, Size*& work);

// --- Console ---------------------------------------------------------------------------

// Write to File or Device, handle 1. The core does not act on the outcome; a target may
// end the run when its output cannot be written. A line ends with the target's own
// `line_end` bytes, written as one call of their own.
void write_to_standard_output(const char* bytes, Size count);
// The same for the walk's progress text, which the report later writes over. A target
// whose standard output may be a file shows it on the terminal instead.
void write_progress_text(const char* bytes, Size count);
// A line that says what the report leaves out, without its line end: where the target
// has a stream for messages it goes there, otherwise it follows the report on standard
// output as a line of its own.
void write_note_line(const char* bytes, Size count);
// Whether standard output reaches the screen the user reads, so that the listing may
// stop behind a prompt until a key comes.
void check_standard_output_is_screen(bool& screen);
// The size of the text screen the user reads, in rows and columns, as it is now; 0 for
// a figure the target cannot tell.
void read_screen_size(Word& rows, Word& columns);
// Check Standard Input Status: waiting is true when a character waits.
void check_standard_input_status(bool& waiting);
// Character Input Without Echo; 0 announces an extended key.
void character_input_without_echo(Byte& character);
// Gives the processor back while a caller waits for a key; key_can_come is false
// when no key can ever arrive (the input has ended).
void idle_while_waiting_for_key(bool& key_can_come);

// Video BIOS (INT 10h); rows and columns from 0.
void get_current_video_mode(Byte& active_page);
void read_cursor_position_and_size(Byte page, Byte& row, Byte& column, Byte& start_line,
                                   Byte& end_line);
void set_cursor_position(Byte page, Byte row, Byte column);
void set_cursor_type(Byte start_line, Byte end_line);

// --- Machine ---------------------------------------------------------------------------

// Get Memory Size (INT 12h): KB of conventional memory.
void get_memory_size(Word& kilobytes);
// Get Equipment List (INT 11h).
void get_equipment_list(Word& equipment);
// Get Extended Memory Size (INT 15h, 88h): AX and the carry flag as the service leaves
// them; carry set when the BIOS has no such service.
void get_extended_memory_size(Word& kilobytes, bool& carry);
// Get Interrupt Vector (INT 21h, 35h).
void get_interrupt_vector(Byte number, Word& segment, Word& offset);
// Copies `count` bytes from segment:offset.
void read_far_bytes(Word segment, Word offset, Byte* bytes, Size count);
// Get Unallocated Page Count (INT 67h, 42h).
void get_unallocated_page_count(Byte& status, Word& total_pages, Word& free_pages);

// Whether the processor runs x86 instructions at all. Where it does not, none of the
// observations below can be made, and the probes ask for none of them.
void observe_x86_instructions(bool& present);
// Processor observations, each one instruction sequence.
void observe_pushed_stack_pointer(bool& equal); // PUSH SP, POP, compare with SP
void observe_shift_by_33_carry(bool& carry);    // SHL of FFFFh by CL = 33
void observe_flags_bits_12_to_14(Word& bits);   // POPF of 7000h, PUSHF, AND 7000h
// Coprocessor observations.
void observe_control_word_after_init(Word& exchange);                // FNINIT, 0, FNSTCW
void observe_control_word_after_fdisi(Word control, Word& exchange); // FLDCW, FDISI, FSTCW
void observe_status_after_infinity_compare(Word& exchange);          // -inf vs +inf, FSTSW

// Speed: STI, then the timed loop of the given number of AAMs per pass.
void enable_interrupts();
void read_tick_word(Word& ticks);
void run_speed_loop(Word aam_count);
// Targets that cannot time the loop against the BIOS tick measure the clock their own
// way; measured is false where the tick-timed loop is the measurement.
void measure_clock_directly(bool& measured, ShortFigure& mhz);

} // namespace zemrath
