// The search wrappers: the own find area is the transfer area only during each call,
// patterns the target cannot take are never searched, names are copied whole.
#include "console/services.h"
#include "disk/directory_search.h"
#include "disk/disk_figures.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace zemrath {
namespace {

// Stands for a transfer area set before the search; the tests look only at its address.
FindArea callers_area;

void use_callers_area() {
    set_disk_transfer_address(disk_transfer_address_of(callers_area));
}

void* area_in_force() {
    DiskTransferAddress address{};
    get_disk_transfer_address(address);
    return address.area;
}

// The sizes are read while the caller's area is in force again, so they must come from the
// search's own area. The last call fails with 18, the DOS code for no more files, and still has to
// put the area back.
TEST(DirectorySearch, TransferAreaIsPutBackAfterEachCall) {
    fake::reset();
    fake::add_file("C:\\", "A.TXT", 7);
    fake::add_file("C:\\", "B.TXT", 9);
    use_callers_area();

    EXPECT_EQ(find_first_entry(text_of("C:\\*.*"), walk_attributes, directory_table, 0), 0);
    EXPECT_EQ(area_in_force(), &callers_area);
    EXPECT_EQ(entry_size(), 7u);
    EXPECT_EQ(find_next_entry(), 0);
    EXPECT_EQ(area_in_force(), &callers_area);
    EXPECT_EQ(entry_size(), 9u);
    EXPECT_EQ(find_next_entry(), 18);
    EXPECT_EQ(area_in_force(), &callers_area);
}

struct PatternCase {
    const char* what;
    std::string pattern;
    ShortFigure result;
    const char* searched; // the pattern the service saw, or null when none was made
};

class SearchPattern : public ::testing::TestWithParam<PatternCase> {};

// The result alone does not prove that a search was made: the longest pattern taken and the one a
// character longer both give 3, the first from the service and the second without calling it. The
// log tells them apart.
TEST_P(SearchPattern, IsSearchedWholeOrNotAtAll) {
    const PatternCase& c = GetParam();
    fake::reset();
    fake::add_directory("C:\\" + std::string(8, 'N'));

    const Text pattern{c.pattern.data(), static_cast<Size>(c.pattern.size())};
    EXPECT_EQ(find_first_entry(pattern, walk_attributes, directory_table, 0), c.result);

    if (c.searched == nullptr) {
        EXPECT_EQ(fake::log_count("21h/4Eh"), 0);
    } else {
        EXPECT_EQ(fake::log_count(std::string("21h/4Eh ") + c.searched + " 30"), 1);
    }
}

// 3 characters of root, 72 of name and 4 of "\*.*" make 79. The string has static storage because
// a case keeps only a pointer to its characters.
const std::string long_directory = "C:\\" + std::string(72, 'L') + "\\*.*"; // 79 characters

// The pattern with the zero byte is 11 bytes long, given explicitly so that "junk" is really
// passed; the search sees only the 6 bytes before the zero.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SearchPattern,
    ::testing::Values(
        PatternCase{"empty", "", -1, nullptr},
        PatternCase{"stops_at_zero_byte", std::string("C:\\*.*\0junk", 11), 0, "C:\\*.*"},
        PatternCase{"longest_taken", long_directory, 3, long_directory.c_str()},
        PatternCase{"one_too_long", "C:\\" + std::string(73, 'L') + "\\*.*", 3, nullptr}),
    [](const ::testing::TestParamInfo<PatternCase>& param_info) { return param_info.param.what; });

// The short target is one byte below the limit, so the call gives -1 and leaves its first byte
// alone. In the larger one the 12 characters of the name are followed by the blanks put there
// before: no zero is written after the name.
TEST(DirectorySearch, EntryNameNeedsRoomForTheLongestName) {
    fake::reset();
    fake::add_file("C:\\", "LONGNAME.TXT", 1);
    ASSERT_EQ(find_first_entry(text_of("C:\\*.*"), walk_attributes, directory_table, 0), 0);

    char short_target[entry_name_limit - 1] = {'-', '-'};
    EXPECT_EQ(entry_name(short_target, sizeof short_target), -1);
    EXPECT_EQ(short_target[0], '-');

    char target[entry_name_limit + 4];
    std::fill(std::begin(target), std::end(target), ' ');
    EXPECT_EQ(entry_name(target, sizeof target), 12);
    EXPECT_EQ(std::string(target, sizeof target), "LONGNAME.TXT    ");
}

} // namespace
} // namespace zemrath
