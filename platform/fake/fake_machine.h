// A scripted PC for unit tests: a test fills in the drives, the BIOS words, the keys and
// the processor's behaviour, runs the program, and reads back the bytes written and the
// services called. It has the limits and widths of MS-DOS.
#pragma once

#include "../../console/services.h"
#include "../../machine/processor_codes.h"
#include <zemrath_target.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace zemrath::fake {

struct FakeEntry {
    std::string name; // at most 12 characters, as DOS gives them
    Byte attribute;
    uint32_t size;
};

struct FakeDirectory {
    std::string path; // "D:\" for the root, otherwise "D:\A\X" with no closing backslash
    std::vector<FakeEntry> entries; // in the order the search returns them
    Word search_error = 0;          // non-zero: Find First fails with this code
};

struct FakeDrive {
    char letter = 'C';
    bool root_can_be_entered = true; // false: Change Current Directory to it fails
    Word sectors_per_cluster = 4;
    Word bytes_per_sector = 512;
    Word total_clusters = 40000;
    Word free_clusters = 12345;
    std::string label;                      // empty: no volume label
    bool label_in_directory_search = false; // the walk's own root search returns it too
    std::string current_directory;          // without drive and leading backslash
    Word current_directory_error = 0;       // non-zero: Get Current Directory fails
    std::vector<FakeDirectory> directories;
};

struct FakeMachine {
    // Start-up
    std::string command_tail;
    Byte default_drive = 2; // C
    std::vector<FakeDrive> drives;

    // Keyboard: the bytes Character Input Without Echo returns, extended keys as 0
    // and their scan code.
    std::deque<Byte> keys;

    // BIOS
    Word conventional_memory_kb = 640;
    Word equipment = 0;
    Word extended_memory_ax = 0;        // AX as INT 15h, 88h leaves it
    bool extended_memory_carry = false; // set: the BIOS has no such service
    Word ems_vector_segment = 0xC000;
    std::array<Byte, 8> ems_device_name{}; // the bytes at the vector's segment:000Ah
    Byte ems_status = 0;
    Word ems_total_pages = 0;
    Word ems_free_pages = 0;

    // Processor and coprocessor observations
    bool x86_instructions = true; // false: a processor of another kind, never probed
    bool pushed_stack_pointer_equal = true;
    bool shift_by_33_carry = true;
    Word flags_bits_12_to_14 = 0x7000;
    Word control_word_after_init = 0x037F; // 0 without a coprocessor
    bool fdisi_sets_bit_7 = false;
    bool infinities_compare_equal = false;

    // Successive values of the tick word; the last repeats when they run out.
    std::vector<Word> ticks;
    // A machine that times its clock without the tick word (as the Linux build does).
    bool clock_measured_directly = false;
    ShortFigure directly_measured_mhz = 0;

    // Video
    Byte video_page = 0;
    Byte cursor_row = 5;
    Byte cursor_column = 0;
    Byte cursor_start_line = 0x26; // hidden (bit 5), lines 6 to 7
    Byte cursor_end_line = 0x07;

    // Console: false when standard output goes to a file, where the listing never pauses.
    bool output_is_screen = true;
    // Rows and columns of the screen, one pair for each look in turn; the last repeats.
    std::vector<std::pair<Word, Word>> screen_sizes{{25, 80}};

    // What the run left
    std::string output;
    std::vector<std::string> log;
    int exit_code = -1;
};

extern FakeMachine machine;

// A fresh machine: drive C with an empty root, 640 KB, an 80386 with an 80387.
void reset();
// Runs the program until it ends; returns its exit code.
int run();
// Runs only `body` with the program's end caught; returns true when it ended the run.
bool run_part(void (*body)());

FakeDrive& add_drive(char letter);
FakeDrive& drive(char letter);
// Adds a directory by its full path ("D:\A\X"); its parent must exist. The directory is
// also entered in its parent's entries, in the order of the calls.
FakeDirectory& add_directory(const std::string& path, Byte attribute = attribute_directory);
FakeDirectory& directory(const std::string& path);
void add_file(const std::string& directory_path, const std::string& name, uint32_t size,
              Byte attribute = attribute_archive);

// The observations the probes make of that generation.
void set_processor(ProcessorCode processor);
void set_coprocessor(CoprocessorCode coprocessor);
void set_ems_driver(const char (&name)[9], Byte status, Word total_pages, Word free_pages);

// How many times the log holds an entry that begins with `prefix`.
int log_count(const std::string& prefix);

} // namespace zemrath::fake
