// Whole runs with the listing switch on the scripted machine, read back byte for byte:
// the count line, the root first and the rest in path order, the page pauses and the
// final pause where they fall, and the keys they take.
#include "expected_output.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zemrath {
namespace {

const std::string& banner = expected_banner;
const std::string prompt = "Press any key to continue ...";
const std::string forty_blanks(40, ' ');
const std::string machine_lines = "\r\n" + expected_default_machine_lines;

std::string progress(char drive) {
    return std::string("Volume Name of Drive ") + drive +
           ":  <NONE>\r\n\r\nReading Disk Information ...";
}

std::string field(int64_t figure) {
    const std::string digits = std::to_string(figure);
    return std::string(digits.size() < 9 ? 9 - digits.size() : 0, ' ') + digits;
}

// Lines 1 to 4 of the summary for drive C of a fresh machine holding user files only.
std::string drive_c_lines(int64_t user_files, int64_t user_bytes) {
    return " 81920000 bytes total disk space  (2048 bytes per cluster)\r\n"
           "        0 bytes in 0 hidden files\r\n" +
           field(user_bytes) + " bytes in " + std::to_string(user_files) +
           " user files\r\n"
           " 25282560 bytes available on disk\r\n";
}

struct Listed {
    int64_t bytes;
    std::string path;
};

// The bytes the listing writes: each page pause after the listing line it follows
// (counted from 1), the prompt and its forty blanks; the final pause leaves its prompt.
std::string listing(int subdirectories, const std::vector<Listed>& lines,
                    const std::set<int>& page_pauses, bool final_pause,
                    const std::string& blanking = forty_blanks) {
    std::string text = std::to_string(subdirectories) + " Disk Subdirectories plus Root Follow\r\n"
                                                        "\r\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += field(lines[i].bytes) + " bytes in " + lines[i].path + "\r\n";
        if (page_pauses.count(static_cast<int>(i + 1)) != 0) {
            text += prompt + blanking;
        }
    }
    text += "\r\n";
    if (final_pause) {
        text += prompt;
    }
    return text;
}

std::string numbered_name(int k) {
    std::string digits = std::to_string(k);
    return "D" + std::string(3 - digits.size(), '0') + digits;
}

struct PagingCase {
    int subdirectories;
    std::set<int> page_pauses; // after these listing lines
    bool final_pause;
};

void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << c.subdirectories << " subdirectories";
}

class ListingPages : public ::testing::TestWithParam<PagingCase> {};

// Directories D001 to Dn, made in falling order so that the walk's order is the reverse
// of the listing's; Dk holds k clusters of files, the root 1,000.
TEST_P(ListingPages, PausesAfterTheLinesItShould) {
    const PagingCase& c = GetParam();
    fake::reset();
    fake::machine.command_tail = "/s";
    fake::add_file("C:\\", "ROOT.DAT", 1000 * 2048 - 1);
    for (int k = c.subdirectories; k >= 1; --k) {
        const std::string path = "C:\\" + numbered_name(k);
        fake::add_directory(path);
        fake::add_file(path, "FILE.DAT", static_cast<uint32_t>(k * 2048 - 1));
    }
    const int pauses = static_cast<int>(c.page_pauses.size()) + (c.final_pause ? 1 : 0);
    // One key for the walk's single level, then one per pause.
    fake::machine.keys.assign(static_cast<size_t>(1 + pauses), 'k');

    EXPECT_EQ(fake::run(), 0);

    std::vector<Listed> lines{{1000 * 2048, "C:\\"}};
    for (int k = 1; k <= c.subdirectories; ++k) {
        lines.push_back({k * 2048, "C:\\" + numbered_name(k)});
    }
    const int64_t user_bytes =
        2048 * (1000 + int64_t(c.subdirectories) * (c.subdirectories + 1) / 2);
    EXPECT_EQ(fake::machine.output,
              banner + progress('C') +
                  listing(c.subdirectories, lines, c.page_pauses, c.final_pause) +
                  drive_c_lines(c.subdirectories + 1, user_bytes) + machine_lines);
    // Each pause took its key and none waited on an empty keyboard.
    EXPECT_TRUE(fake::machine.keys.empty());
    EXPECT_EQ(fake::log_count("idle"), 0);
    // After the banner, before the count line, twice per page pause, before the summary.
    EXPECT_EQ(fake::log_count("10h/02h 0 5 0"), 3 + 2 * static_cast<int>(c.page_pauses.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ListingPages,
    ::testing::Values(PagingCase{0, {}, false}, PagingCase{1, {}, false}, PagingCase{4, {}, false},
                      PagingCase{5, {}, true}, PagingCase{17, {}, true},
                      PagingCase{18, {19}, false}, PagingCase{26, {19}, false},
                      PagingCase{27, {19}, true}, PagingCase{40, {19, 41}, false},
                      PagingCase{500,
                                 {19,  41,  63,  85,  107, 129, 151, 173, 195, 217, 239,
                                  261, 283, 305, 327, 349, 371, 393, 415, 437, 459, 481},
                                 true}),
    [](const ::testing::TestParamInfo<PagingCase>& param) {
        return std::to_string(param.param.subdirectories) + "Subdirectories";
    });

struct ScreenCase {
    const char* name;
    // Screen sizes (rows, columns) for the listing's start and each page after it.
    std::vector<std::pair<Word, Word>> sizes;
    int short_directories; // C:\D001 and on: lines of 26 columns
    int last_name_length;  // 0: no chain; else the deepest name of a chain of five
    std::set<int> page_pauses;
    bool final_pause;
    int blanking;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.name;
}

class ListingScreens : public ::testing::TestWithParam<ScreenCase> {};

// The pauses by screen rows: a line wider than the screen counts the rows it takes, the
// size is read again for each page, and a page never shows fewer rows than it could.
// The chain's paths sort after the short ones; its deepest line is 74 columns plus the
// last name's length.
TEST_P(ListingScreens, PausesBeforeAnyLineLeavesTheScreen) {
    const ScreenCase& c = GetParam();
    fake::reset();
    fake::machine.command_tail = "/s";
    fake::machine.screen_sizes = c.sizes;
    std::vector<Listed> lines{{0, "C:\\"}};
    for (int k = c.short_directories; k >= 1; --k) {
        fake::add_directory("C:\\" + numbered_name(k));
    }
    for (int k = 1; k <= c.short_directories; ++k) {
        lines.push_back({0, "C:\\" + numbered_name(k)});
    }
    int levels = 1; // the walk takes a key after each level that found directories
    if (c.last_name_length > 0) {
        std::string path = "C:";
        for (const char letter : std::string("ZYXWV")) {
            const size_t length = letter == 'V' ? size_t(c.last_name_length) : 12;
            path += "\\" + std::string(length, letter);
            fake::add_directory(path);
            lines.push_back({0, path});
        }
        levels = 5;
    }
    const int pauses = static_cast<int>(c.page_pauses.size()) + (c.final_pause ? 1 : 0);
    fake::machine.keys.assign(static_cast<size_t>(levels + pauses), 'k');

    EXPECT_EQ(fake::run(), 0);

    const int subdirectories = static_cast<int>(lines.size()) - 1;
    EXPECT_EQ(fake::machine.output, banner + progress('C') +
                                        listing(subdirectories, lines, c.page_pauses, c.final_pause,
                                                std::string(static_cast<size_t>(c.blanking), ' ')) +
                                        drive_c_lines(0, 0) + machine_lines);
    EXPECT_TRUE(fake::machine.keys.empty());
    EXPECT_EQ(fake::log_count("idle"), 0);
    // Once for the first page and once after every page pause.
    EXPECT_EQ(fake::log_count("screen size"), 1 + static_cast<int>(c.page_pauses.size()));
}

const std::vector<std::pair<Word, Word>> screen_80x25{{25, 80}};

INSTANTIATE_TEST_SUITE_P(
    Sizes, ListingScreens,
    ::testing::Values(
        // 19 lines on the first screen, the 19th of 80 columns: one row, as ever.
        ScreenCase{"Exactly80ColumnsIsOneRow", screen_80x25, 13, 6, {19}, false, 40},
        // The same 19th line of 81 columns takes two rows: the pause comes before it.
        ScreenCase{"Of81ColumnsIsTwoRows", screen_80x25, 13, 7, {18}, false, 40},
        // One row short of the page with the wide line last: it still fits.
        ScreenCase{"TwoRowsThatJustFit", screen_80x25, 12, 7, {18}, false, 40},
        // A screen that tells no size is counted as 25 rows of 80 columns.
        ScreenCase{"UnknownSizeIs80x25", {{0, 0}}, 13, 7, {18}, false, 40},
        // At 40 columns the chain's lines take one, two, two, two and three rows: the
        // last would end on row 24, so the pause comes before it.
        ScreenCase{"NarrowScreen", {{25, 40}}, 9, 7, {14}, false, 40},
        // Narrower than the blanks: they stop at the screen's edge.
        ScreenCase{"NarrowerThanTheBlanks", {{25, 30}}, 18, 0, {19}, false, 30},
        // A taller screen: 34 lines first, then 37; the final pause from 25 rows filled.
        ScreenCase{"TallScreen", {{40, 120}}, 70, 0, {34, 71}, false, 40},
        ScreenCase{"TallScreenFinalPause", {{40, 120}}, 59, 0, {34}, true, 40},
        // Made smaller at the first pause: 9 lines a page from then on, and with the
        // summary taller than the screen the last page always pauses.
        ScreenCase{"ShrunkBetweenPauses", {{25, 80}, {12, 80}}, 40, 0, {19, 28, 37}, true, 40},
        // Made taller at the first pause: 37 lines on the next page.
        ScreenCase{"GrownBetweenPauses", {{25, 80}, {40, 80}}, 60, 0, {19, 56}, false, 40},
        // A screen of three rows still shows one line a page.
        ScreenCase{"TinyScreen", {{3, 80}}, 2, 0, {1, 2, 3}, false, 40}),
    [](const ::testing::TestParamInfo<ScreenCase>& param) { return param.param.name; });

// Byte order of whole paths on drive D: "-" (2Dh), "A" (41h), "\" (5Ch), "_" (5Fh), so
// DOS\SUB stands between its parent's neighbours. Six lines bring the final pause.
TEST(ListingOrder, FollowsTheBytesOfWholePaths) {
    fake::reset();
    fake::add_drive('D');
    fake::machine.command_tail = "d: /s";
    fake::add_directory("D:\\DOS_X");
    fake::add_directory("D:\\DOSA");
    fake::add_directory("D:\\DOS");
    fake::add_directory("D:\\DOS-2");
    fake::add_directory("D:\\DOS\\SUB");
    fake::add_file("D:\\DOS", "COMMAND.COM", 1);
    fake::add_file("D:\\DOS\\SUB", "A.TXT", 5000);
    fake::add_file("D:\\DOS_X", "B.TXT", 2048);
    fake::machine.keys = {'1', '2', '3'}; // two levels, then the final pause

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output, banner + progress('D') +
                                        "5 Disk Subdirectories plus Root Follow\r\n"
                                        "\r\n"
                                        "        0 bytes in D:\\\r\n"
                                        "     2048 bytes in D:\\DOS\r\n"
                                        "        0 bytes in D:\\DOS-2\r\n"
                                        "        0 bytes in D:\\DOSA\r\n"
                                        "     6144 bytes in D:\\DOS\\SUB\r\n"
                                        "     2048 bytes in D:\\DOS_X\r\n"
                                        "\r\n"
                                        "Press any key to continue ..."
                                        " 81920000 bytes total disk space  (2048 bytes per "
                                        "cluster)\r\n"
                                        "        0 bytes in 0 hidden files\r\n"
                                        "    10240 bytes in 3 user files\r\n"
                                        " 25282560 bytes available on disk\r\n" +
                                        machine_lines);
    EXPECT_TRUE(fake::machine.keys.empty());
}

// Any key continues, Esc and an extended key included; the listing cannot be left.
TEST(ListingPause, EscAndExtendedKeysContinue) {
    fake::reset();
    fake::machine.command_tail = "/s";
    for (int k = 27; k >= 1; --k) {
        fake::add_directory("C:\\" + numbered_name(k));
    }
    fake::machine.keys = {'k', 0x00, 0x3B, 0x1B}; // walk; F1 at the page; Esc at the end

    EXPECT_EQ(fake::run(), 0);

    std::vector<Listed> lines{{0, "C:\\"}};
    for (int k = 1; k <= 27; ++k) {
        lines.push_back({0, "C:\\" + numbered_name(k)});
    }
    EXPECT_EQ(fake::machine.output, banner + progress('C') + listing(27, lines, {19}, true) +
                                        drive_c_lines(0, 0) + machine_lines);
    EXPECT_TRUE(fake::machine.keys.empty());
    EXPECT_EQ(fake::log_count("idle"), 0);
}

// Into a file the listing never pauses: no prompt, no blanks over it, no key taken, no
// cursor move but the two that every listing run makes before its texts.
TEST(ListingIntoAFile, RunsOnWithoutPauses) {
    for (const int subdirectories : {5, 27, 40}) {
        SCOPED_TRACE(subdirectories);
        fake::reset();
        fake::machine.command_tail = "/s";
        fake::machine.output_is_screen = false;
        for (int k = subdirectories; k >= 1; --k) {
            fake::add_directory("C:\\" + numbered_name(k));
        }
        fake::machine.keys = {'k', 'p', 'q', 'r'}; // one for the walk's level

        EXPECT_EQ(fake::run(), 0);

        std::vector<Listed> lines{{0, "C:\\"}};
        for (int k = 1; k <= subdirectories; ++k) {
            lines.push_back({0, "C:\\" + numbered_name(k)});
        }
        EXPECT_EQ(fake::machine.output, banner + progress('C') +
                                            listing(subdirectories, lines, {}, false) +
                                            drive_c_lines(0, 0) + machine_lines);
        EXPECT_EQ(fake::machine.keys.size(), 3U);
        EXPECT_EQ(fake::log_count("idle"), 0);
        // After the banner, before the count line and before the summary.
        EXPECT_EQ(fake::log_count("10h/02h 0 5 0"), 3);
    }
}

// The listing runs after the whole machine survey, and extended memory is asked only
// at its own line, after the listing's pauses.
TEST(ListingPause, ComesBetweenTheSpeedEstimateAndTheSummary) {
    fake::reset();
    fake::machine.command_tail = "/s";
    for (int k = 1; k <= 5; ++k) {
        fake::add_directory("C:\\" + numbered_name(k));
    }
    fake::machine.keys = {'k', 'p'};

    EXPECT_EQ(fake::run(), 0);

    int last_tick = -1;
    int last_key = -1;
    int extended = -1;
    for (size_t i = 0; i < fake::machine.log.size(); ++i) {
        const std::string& entry = fake::machine.log[i];
        last_tick = entry == "tick" ? static_cast<int>(i) : last_tick;
        last_key = entry == "21h/08h" ? static_cast<int>(i) : last_key;
        extended = entry == "15h/88h" ? static_cast<int>(i) : extended;
    }
    EXPECT_LT(last_tick, last_key);
    EXPECT_LT(last_key, extended);
}

} // namespace
} // namespace zemrath
