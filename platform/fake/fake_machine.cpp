/*
 * Answers the console, disk, BIOS and processor services from one in-memory machine, so the
 * program can run and be examined without DOS. A test calls reset, then arranges drives, keys and
 * processor answers, and then calls run or run_part; reset has to come first because it discards
 * earlier arrangements. The services read and change the shared machine, gather the output in one
 * string and record many of their calls in its log. Ending the process jumps back into run or
 * run_part instead of leaving the host program.
 */
#include "fake_machine.h"

#include "../../console/services.h"
#include "../../driver/run.h"

#include <csetjmp>
#include <cstring>

namespace zemrath::fake {

FakeMachine machine;

namespace {

// Filled by run or run_part and usable only while that call is still active, which run_in_progress
// records.
std::jmp_buf end_of_run;
bool run_in_progress = false;

// One search per find area, as DOS keeps its state in the area itself.
struct Search {
    // A copy of the matches made when the search starts, so later changes to the directory do not
    // alter a search under way.
    std::vector<FakeEntry> entries;
    // Index of the entry to deliver next; once it equals the number of entries the search is
    // exhausted.
    size_t next = 0;
};
// A search's index here is the id kept in its find area. Searches are dropped only by reset, so
// the ids of outer searches stay valid while inner ones are started.
std::vector<Search> searches;

// Null after reset. The find services write through it, so set_disk_transfer_address must have
// given an area before a search starts.
FindArea* transfer_area = nullptr;

void log(std::string entry) {
    machine.log.push_back(std::move(entry));
}

// Digits come out lowest first and are put in front. Nothing is padded, so 0x67 gives "67h", and
// the loop runs once even for 0, giving "0h".
std::string hex_word(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text + "h";
}

char upper(char letter) {
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
}

FakeDrive* find_drive(char letter) {
    for (FakeDrive& candidate : machine.drives) {
        if (candidate.letter == upper(letter)) {
            return &candidate;
        }
    }
    return nullptr;
}

// Counts from 0 for A:. Numbers from 26 up are refused before they can turn into characters beyond
// Z.
FakeDrive* drive_by_number(Byte number) {
    return number < 26 ? find_drive(static_cast<char>('A' + number)) : nullptr;
}

// The match is exact, including case: a full path with its drive, and no trailing backslash except
// for the root.
FakeDirectory* find_directory(FakeDrive& where, const std::string& path) {
    for (FakeDirectory& candidate : where.directories) {
        if (candidate.path == path) {
            return &candidate;
        }
    }
    return nullptr;
}

// A last backslash at index 2 belongs to the root and is kept: "C:\A" gives "C:\", while "C:\A\B"
// gives "C:\A".
std::string parent_of(const std::string& path) {
    const size_t last = path.rfind('\\');
    return last == 2 ? path.substr(0, 3) : path.substr(0, last);
}

void write_entry(FindArea& area, const FakeEntry& entry) {
    area.bytes[find_area_attribute_offset] = entry.attribute;
    // The size is stored lowest byte first, the order find_area_size reads: 0x1234 becomes 34h,
    // 12h, 0, 0.
    for (int i = 0; i < 4; ++i) {
        area.bytes[find_area_size_offset + i] = static_cast<Byte>(entry.size >> (8 * i));
    }
    // Cut at 12 characters so that the closing zero still fits: the name starts at 1Eh, and its
    // thirteenth byte is the last of the 43.
    const size_t length = entry.name.size() < 12 ? entry.name.size() : 12;
    std::memcpy(area.bytes + find_area_name_offset, entry.name.data(), length);
    area.bytes[find_area_name_offset + length] = 0;
}

// The id in the area selects the search, so several areas can be advanced in turn. At the end the
// result is 18, the DOS code for no more files, and the area keeps its last entry.
void advance_search(FindArea& area, Word& result) {
    uint32_t id = 0;
    std::memcpy(&id, area.bytes, sizeof id);
    Search& search = searches.at(id);
    if (search.next >= search.entries.size()) {
        result = 18;
        return;
    }
    write_entry(area, search.entries[search.next++]);
    result = 0;
}

void start_search(FindArea& area, std::vector<FakeEntry> entries, Word& result) {
    searches.push_back(Search{std::move(entries), 0});
    const uint32_t id = static_cast<uint32_t>(searches.size() - 1);
    // The id takes the first four bytes, which write_entry leaves alone because its fields begin
    // at 15h.
    std::memcpy(area.bytes, &id, sizeof id);
    advance_search(area, result);
}

} // namespace

void reset() {
    // Replacing the machine must come first, since the calls below write their drive and processor
    // answers into it.
    machine = FakeMachine{};
    add_drive('C');
    set_processor(processor_80386);
    set_coprocessor(coprocessor_80387);
    searches.clear();
    transfer_area = nullptr;
}

// The first setjmp returns 0 and starts the program. When terminate_with_return_code jumps back,
// it returns 1, the block is skipped and the stored exit code is handed over.
int run() {
    if (setjmp(end_of_run) == 0) {
        run_in_progress = true;
        run_zemrath();
    }
    run_in_progress = false;
    return machine.exit_code;
}

// Runs just one piece of the program: true when the body ended the process, false when it simply
// returned.
bool run_part(void (*body)()) {
    if (setjmp(end_of_run) == 0) {
        run_in_progress = true;
        body();
        run_in_progress = false;
        return false;
    }
    run_in_progress = false;
    return true;
}

FakeDrive& add_drive(char letter) {
    FakeDrive added;
    added.letter = upper(letter);
    // Every drive starts with an empty root directory, so files can be added to it at once.
    added.directories.push_back(FakeDirectory{std::string(1, added.letter) + ":\\", {}, 0});
    machine.drives.push_back(added);
    return machine.drives.back();
}

FakeDrive& drive(char letter) {
    return *find_drive(letter);
}

// A directory is recorded twice: as an entry its parent's listing shows, and as a directory that
// can itself be searched. The parent must exist already, so "C:\A" is added before "C:\A\B".
FakeDirectory& add_directory(const std::string& path, Byte attribute) {
    FakeDrive& where = drive(path[0]);
    const std::string parent = parent_of(path);
    FakeDirectory* parent_directory = find_directory(where, parent);
    const std::string name = path.substr(path.rfind('\\') + 1);
    parent_directory->entries.push_back(FakeEntry{name, attribute, 0});
    where.directories.push_back(FakeDirectory{path, {}, 0});
    return where.directories.back();
}

FakeDirectory& directory(const std::string& path) {
    return *find_directory(drive(path[0]), path);
}

void add_file(const std::string& directory_path, const std::string& name, uint32_t size,
              Byte attribute) {
    directory(directory_path).entries.push_back(FakeEntry{name, attribute, size});
}

// Sets the answers identify_processor tells the types apart by. An 80186, for example, pushes an
// unequal stack pointer but sets the carry, which yields code 2. Whether x86 instructions run at
// all is a separate field, left alone here.
void set_processor(ProcessorCode processor) {
    machine.pushed_stack_pointer_equal = processor >= processor_80286;
    machine.shift_by_33_carry = processor != processor_8088;
    machine.flags_bits_12_to_14 = processor == processor_80386 ? 0x7000 : 0;
}

void set_coprocessor(CoprocessorCode coprocessor) {
    machine.control_word_after_init = coprocessor == no_coprocessor ? 0 : 0x037F;
    // Only the 8087 acts on FDISI by setting its interrupt mask, bit 7; later coprocessors ignore
    // the instruction.
    machine.fdisi_sets_bit_7 = coprocessor == coprocessor_8087;
    machine.infinities_compare_equal = coprocessor != coprocessor_80387;
}

void set_ems_driver(const char (&name)[9], Byte status, Word total_pages, Word free_pages) {
    // Copies the eight characters without the closing zero, as a device header holds its name;
    // shorter names must be padded to eight.
    std::memcpy(machine.ems_device_name.data(), name, 8);
    machine.ems_status = status;
    machine.ems_total_pages = total_pages;
    machine.ems_free_pages = free_pages;
}

// Counts entries that begin with the prefix, so "21h/4" takes in every INT 21h service logged from
// 40h to 4Fh.
int log_count(const std::string& prefix) {
    int count = 0;
    for (const std::string& entry : machine.log) {
        count += entry.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace zemrath::fake

namespace zemrath {

using namespace fake;

void read_command_tail(const char*& bytes, Size& length) {
    bytes = machine.command_tail.data();
    length = static_cast<Size>(machine.command_tail.size());
}

void resize_memory_block() {
    log("21h/4Ah");
}

void terminate_with_return_code(Byte code) {
    log("21h/4Ch " + std::to_string(code));
    // Stored before the jump, because run reads it afterwards. Outside a run there is nowhere to
    // jump to, and returning is not allowed, so the host program aborts.
    machine.exit_code = code;
    if (run_in_progress) {
        std::longjmp(end_of_run, 1);
    }
    std::abort();
}

void get_current_default_drive(Byte& drive_number) {
    log("21h/19h");
    drive_number = machine.default_drive;
}

void select_disk(Byte drive_number) {
    log("21h/0Eh " + std::to_string(drive_number));
    // A drive that does not exist leaves the default as it was, and nothing reports it except the
    // next get_current_default_drive.
    if (drive_by_number(drive_number) != nullptr) {
        machine.default_drive = drive_number;
    }
}

void get_current_directory(char (&buffer)[current_directory_buffer_size], Word& result) {
    log("21h/47h");
    FakeDrive* current = drive_by_number(machine.default_drive);
    if (current == nullptr || current->current_directory_error != 0) {
        // 15 is the DOS code for an invalid drive. On either failure the buffer is left unwritten.
        result = current == nullptr ? 15 : current->current_directory_error;
        return;
    }
    std::strncpy(buffer, current->current_directory.c_str(), current_directory_buffer_size - 1);
    buffer[current_directory_buffer_size - 1] = 0;
    result = 0;
}

void change_current_directory(const char* path, bool& changed) {
    log(std::string("21h/3Bh ") + path);
    changed = false;
    std::string wanted = path;
    FakeDrive* where = drive_by_number(machine.default_drive);
    // A drive prefix picks the drive to change without making it the default. What follows must
    // start with a backslash, since relative paths are refused.
    if (wanted.size() >= 2 && wanted[1] == ':') {
        where = find_drive(wanted[0]);
        wanted = wanted.substr(2);
    }
    if (where == nullptr || wanted.empty() || wanted[0] != '\\') {
        return;
    }
    if (wanted == "\\" && !where->root_can_be_entered) {
        return;
    }
    std::string full = std::string(1, where->letter) + ":" + wanted;
    // The root keeps its backslash as the third character; longer paths lose a trailing one to
    // match the stored form.
    if (full.size() > 3 && full.back() == '\\') {
        full.pop_back();
    }
    if (find_directory(*where, full) == nullptr) {
        return;
    }
    where->current_directory = wanted.substr(1);
    changed = true;
}

void get_disk_free_space(Byte drive_number, Word& free_clusters, Word& total_clusters,
                         Word& bytes_per_sector, Word& sectors_per_cluster) {
    log("21h/36h " + std::to_string(drive_number));
    // 0 is the default drive and 1 is A:, hence the subtraction. For a missing drive only
    // sectors_per_cluster is set, to FFFFh.
    FakeDrive* where = drive_number == 0 ? drive_by_number(machine.default_drive)
                                         : drive_by_number(static_cast<Byte>(drive_number - 1));
    if (where == nullptr) {
        sectors_per_cluster = 0xFFFF;
        return;
    }
    sectors_per_cluster = where->sectors_per_cluster;
    free_clusters = where->free_clusters;
    bytes_per_sector = where->bytes_per_sector;
    total_clusters = where->total_clusters;
}

void get_disk_transfer_address(DiskTransferAddress& address) {
    log("21h/2Fh");
    address.area = transfer_area;
}

void set_disk_transfer_address(DiskTransferAddress address) {
    log("21h/1Ah");
    transfer_area = static_cast<FindArea*>(address.area);
}

DiskTransferAddress disk_transfer_address_of(FindArea& area) {
    return DiskTransferAddress{&area};
}

void find_first_matching_file(const char* pattern, Word attributes, const DirectoryTable&, Size,
                              Word& result) {
    log(std::string("21h/4Eh ") + pattern + " " + std::to_string(attributes));
    const std::string text = pattern;
    FakeDrive* where = text.size() >= 2 && text[1] == ':' ? find_drive(text[0]) : nullptr;
    const std::string wildcard = "\\*.*";
    // Only patterns such as "C:\A\*.*" are understood; others get 3, the DOS code for path not
    // found.
    if (where == nullptr || text.size() < 2 + wildcard.size() ||
        text.compare(text.size() - wildcard.size(), wildcard.size(), wildcard) != 0) {
        result = 3;
        return;
    }
    // Dropping the three wildcard characters turns "C:\A\*.*" into "C:\A\", which then loses its
    // backslash, and "C:\*.*" into "C:\", which keeps it.
    std::string path = text.substr(0, text.size() - 3);
    if (path.size() > 3) {
        path.pop_back();
    }
    FakeDirectory* searched = find_directory(*where, path);
    if (searched == nullptr) {
        result = 3;
        return;
    }
    const bool is_root = path.size() == 3;
    std::vector<FakeEntry> found;
    // A search for the label alone is answered before search_error is looked at, so a root that
    // cannot be listed still gives its label. Below the root, or without a label, the empty list
    // ends in 18.
    if (attributes == attribute_volume_label) {
        if (is_root && !where->label.empty()) {
            found.push_back(FakeEntry{where->label, attribute_volume_label, 0});
        }
        start_search(*transfer_area, std::move(found), result);
        return;
    }
    if (searched->search_error != 0) {
        result = searched->search_error;
        return;
    }
    if (!is_root) {
        found.push_back(FakeEntry{".", attribute_directory, 0});
        found.push_back(FakeEntry{"..", attribute_directory, 0});
    }
    // With this switch an ordinary root search returns the label among the entries, and the caller
    // has to recognise it by its attribute.
    if (is_root && where->label_in_directory_search && !where->label.empty()) {
        found.push_back(FakeEntry{where->label, attribute_volume_label, 0});
    }
    for (const FakeEntry& entry : searched->entries) {
        found.push_back(entry);
    }
    start_search(*transfer_area, std::move(found), result);
}

void find_next_matching_file(Word& result) {
    log("21h/4Fh");
    // Continues whichever search the current transfer area holds, so a caller returning from an
    // inner search must set its own area again first.
    advance_search(*transfer_area, result);
}

void write_to_standard_output(const char* bytes, Size count) {
    machine.output.append(bytes, count);
}

void write_progress_text(const char* bytes, Size count) {
    machine.output.append(bytes, count);
}

void write_note_line(const char* bytes, Size count) {
    // The text joins the ordinary output; this log entry is what distinguishes a note.
    log("note");
    machine.output.append(bytes, count);
    machine.output.append(line_end, sizeof line_end);
}

void check_standard_output_is_screen(bool& screen) {
    screen = machine.output_is_screen;
}

void read_screen_size(Word& rows, Word& columns) {
    log("screen size");
    std::vector<std::pair<Word, Word>>& sizes = machine.screen_sizes;
    rows = sizes.empty() ? 0 : sizes.front().first;
    columns = sizes.empty() ? 0 : sizes.front().second;
    // Each call uses up one size, but the last stays: with 25 and then 50 rows, the first call
    // gives 25 and all later ones 50.
    if (sizes.size() > 1) {
        sizes.erase(sizes.begin());
    }
}

void check_standard_input_status(bool& waiting) {
    waiting = !machine.keys.empty();
}

void character_input_without_echo(Byte& character) {
    log("21h/08h");
    if (machine.keys.empty()) {
        // With no key left this returns 0 at once, where DOS would wait.
        character = 0;
        return;
    }
    character = machine.keys.front();
    machine.keys.pop_front();
}

void idle_while_waiting_for_key(bool& key_can_come) {
    log("idle");
    // A script with no key left would wait for ever: end the wait instead.
    key_can_come = !machine.keys.empty();
}

void get_current_video_mode(Byte& active_page) {
    active_page = machine.video_page;
}

void read_cursor_position_and_size(Byte page, Byte& row, Byte& column, Byte& start_line,
                                   Byte& end_line) {
    (void)page;
    row = machine.cursor_row;
    column = machine.cursor_column;
    start_line = machine.cursor_start_line;
    end_line = machine.cursor_end_line;
}

void set_cursor_position(Byte page, Byte row, Byte column) {
    log("10h/02h " + std::to_string(page) + " " + std::to_string(row) + " " +
        std::to_string(column));
    machine.cursor_row = row;
    machine.cursor_column = column;
}

void set_cursor_type(Byte start_line, Byte end_line) {
    log("10h/01h " + hex_word(start_line) + " " + hex_word(end_line));
    machine.cursor_start_line = start_line;
    machine.cursor_end_line = end_line;
}

void get_memory_size(Word& kilobytes) {
    log("12h");
    kilobytes = machine.conventional_memory_kb;
}

void get_equipment_list(Word& equipment) {
    log("11h");
    equipment = machine.equipment;
}

void get_extended_memory_size(Word& kilobytes, bool& carry) {
    log("15h/88h");
    kilobytes = machine.extended_memory_ax;
    carry = machine.extended_memory_carry;
}

void get_interrupt_vector(Byte number, Word& segment, Word& offset) {
    log("21h/35h " + hex_word(number));
    segment = number == 0x67 ? machine.ems_vector_segment : 0;
    offset = 0;
}

void read_far_bytes(Word segment, Word offset, Byte* bytes, Size count) {
    for (Size i = 0; i < count; ++i) {
        // The driver name appears at 0Ah to 11h of the segment get_interrupt_vector gives for 67h,
        // its place in a device header; every other address reads as 0.
        const unsigned at = offset + i;
        bytes[i] = segment == machine.ems_vector_segment && at >= 0x0A && at < 0x12
                       ? machine.ems_device_name[at - 0x0A]
                       : 0;
    }
}

void get_unallocated_page_count(Byte& status, Word& total_pages, Word& free_pages) {
    log("67h/42h");
    status = machine.ems_status;
    total_pages = machine.ems_total_pages;
    free_pages = machine.ems_free_pages;
}

void observe_x86_instructions(bool& present) {
    present = machine.x86_instructions;
}

void observe_pushed_stack_pointer(bool& equal) {
    log("probe push sp");
    equal = machine.pushed_stack_pointer_equal;
}

void observe_shift_by_33_carry(bool& carry) {
    log("probe shift");
    carry = machine.shift_by_33_carry;
}

void observe_flags_bits_12_to_14(Word& bits) {
    log("probe flags");
    bits = machine.flags_bits_12_to_14;
}

void observe_control_word_after_init(Word& exchange) {
    log("probe fninit");
    exchange = machine.control_word_after_init;
}

void observe_control_word_after_fdisi(Word control, Word& exchange) {
    log("probe fdisi");
    // With a control word of 0, an 8087 gives back 80h and the others 0.
    exchange = static_cast<Word>(control | (machine.fdisi_sets_bit_7 ? 0x80 : 0));
}

void observe_status_after_infinity_compare(Word& exchange) {
    log("probe infinity");
    // 4000h is condition bit C3, for equal; 0100h is C0, for minus infinity being below plus
    // infinity.
    exchange = machine.infinities_compare_equal ? 0x4000 : 0x0100;
}

void enable_interrupts() {
    log("sti");
}

void read_tick_word(Word& ticks) {
    log("tick");
    if (machine.ticks.empty()) {
        ticks = 0;
        return;
    }
    // The call above has already logged this read, so one less than the count is its index. Ticks
    // of 100 and 152 make 52 elapsed, which mhz_from_elapsed turns into 8 MHz for an 80386: 41524
    // / 52 is 798, and (798 + 50) / 100 is 8. Reads past the end repeat the last value.
    const size_t reads = static_cast<size_t>(log_count("tick")) - 1;
    ticks = machine.ticks[reads < machine.ticks.size() ? reads : machine.ticks.size() - 1];
}

// Takes no scripted time itself; the elapsed ticks come solely from the values read_tick_word
// hands out around it.
void run_speed_loop(Word aam_count) {
    log("speed loop " + std::to_string(aam_count));
}

void measure_clock_directly(bool& measured, ShortFigure& mhz) {
    measured = machine.clock_measured_directly;
    // When this is not measured directly, estimate_mhz goes on to the tick reads and the loop.
    mhz = measured ? machine.directly_measured_mhz : ShortFigure(0);
}

} // namespace zemrath
