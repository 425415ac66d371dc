// The walk of the whole drive: the volume line and the progress text, the breadth-first
// table of directories, every file in whole clusters, and Esc between levels.
#include "disk/capacity.h"
#include "disk/directory_paths.h"
#include "disk/disk_figures.h"
#include "disk/walk.h"
#include "driver/run_options.h"
#include "platform/fake/fake_machine.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemrath {
namespace {

// The text opens with its own line break and ends without one. The tests compare the whole output
// with it, so anything printed after the dots makes them fail.
const std::string progress = "\r\nReading Disk Information ...";
// The volume line ends in a line break and the progress text starts with another, which leaves one
// blank line between them. The string is built from progress, so it has to be defined after it.
const std::string unlabelled_d = "Volume Name of Drive D:  <NONE>\r\n" + progress;

// survey_directories takes no argument and learns about the drive from shared state, so the
// letter, the root path and the capacity have to be set before it is called.
void survey_drive_d() {
    run_options.drive_letter = 'D';
    set_root_path('D');
    survey_capacity('D');
    survey_directories();
}

// Runs the survey of drive D; true when it ended the run.
bool survey() {
    // An exit from inside the walk comes back as a return value, so a test can still look at the
    // figures and the log afterwards.
    return fake::run_part(survey_drive_d);
}

// A drive D of 2,048-byte clusters with an empty root.
fake::FakeDrive& fresh_drive_d() {
    // The reset comes first, so the log, output and keys of an earlier case cannot count in this
    // one. The returned reference lets a test change the drive before the survey.
    fake::reset();
    return fake::add_drive('D');
}

// directory_count leaves out the root, which is entry 0, so the loop runs up to and including the
// count: a count of 3 gives four paths. A table without room for the root also has a count of 0,
// so that test does not call this.
std::vector<std::string> table_paths() {
    std::vector<std::string> paths;
    for (Size i = 0; i <= static_cast<Size>(disk_figures.directory_count); ++i) {
        const Text path = directory_path(directory_table, root_path(), i, TextUse::printed_path);
        paths.emplace_back(path.bytes, path.length);
    }
    return paths;
}

// The reason's numeric value is its position in the array of counts.
UnsignedFigure left_out(LeftOutReason reason) {
    return disk_figures.left_out.count[static_cast<int>(reason)];
}

// Three digits with leading zeros keep the names equally long: 1 gives D:\D001 and 501 gives
// D:\D501, each 7 characters and well inside the buffer.
std::string path_of_d(int number) {
    char path[16];
    std::snprintf(path, sizeof path, "D:\\D%03d", number);
    return path;
}

// Lists the Find First calls in the order they were made, each as its pattern, a space and the
// attribute number. Find Next calls are not listed, so a directory gives one line however many
// entries it holds.
std::vector<std::string> searches_made() {
    std::vector<std::string> searches;
    for (const std::string& entry : fake::machine.log) {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test. The prefix with its space is 8 characters, the same 8 that are cut off
        // below.
        if (entry.rfind("21h/4Eh ", 0) == 0) {
            searches.push_back(entry.substr(8));
        }
    }
    return searches;
}

// An entry holds the bytes of the files directly in that directory, without those of its
// subdirectories, so adding up the entries counts no file twice.
UnsignedFigure table_bytes_sum() {
    UnsignedFigure sum = 0;
    for (Size i = 0; i <= static_cast<Size>(disk_figures.directory_count); ++i) {
        sum += directory_table.entries[i].bytes;
    }
    return sum;
}

// The same bytes are kept twice, once by directory and once as hidden or user bytes. A file added
// to one side only, or lost when the table is full, makes the two sums differ.
void expect_sums_agree() {
    EXPECT_EQ(table_bytes_sum(), disk_figures.hidden_bytes + disk_figures.user_bytes);
}

TEST(WalkVolumeLine, UnlabelledDriveShowsNone) {
    fresh_drive_d();
    EXPECT_FALSE(survey());
    EXPECT_EQ(fake::machine.output, unlabelled_d);
    // The placeholder is stored as the name itself and not just printed, so whoever reads the name
    // later finds it there too.
    EXPECT_EQ(std::string(disk_figures.volume_name), "<NONE>");
}

TEST(WalkVolumeLine, LabelIsShownAndNotCounted) {
    fresh_drive_d().label = "BACKUP.DSK";
    // The label entry now also turns up in the search for the root's files. With A.TXT as the one
    // real file, a count of 2 would mean the label had been taken for a file.
    fake::drive('D').label_in_directory_search = true;
    fake::add_file("D:\\", "A.TXT", 10);

    EXPECT_FALSE(survey());

    EXPECT_EQ(fake::machine.output, "Volume Name of Drive D:  BACKUP.DSK\r\n" + progress);
    EXPECT_EQ(disk_figures.user_file_count, 1);
    EXPECT_EQ(disk_figures.hidden_file_count, 0);
    EXPECT_EQ(disk_figures.user_bytes, 2048);
    EXPECT_EQ(searches_made(), (std::vector<std::string>{"D:\\*.* 8", "D:\\*.* 30"}));
}

TEST(WalkFigures, EmptyRootIsCompleteAtOnce) {
    fresh_drive_d();
    // The waiting key shows whether the walk looked at the keyboard: it is still there if no poll
    // was made.
    fake::machine.keys = {'x'};

    EXPECT_FALSE(survey());

    EXPECT_EQ(disk_figures.directory_count, 0);
    EXPECT_EQ(disk_figures.user_file_count, 0);
    EXPECT_EQ(disk_figures.hidden_file_count, 0);
    EXPECT_EQ(disk_figures.user_bytes, 0);
    EXPECT_EQ(disk_figures.hidden_bytes, 0);
    EXPECT_EQ(fake::machine.keys.size(), 1u); // nothing walked, no key taken
}

// Either the hidden or the system attribute makes a file count as hidden, while read-only does
// not. With 2,048-byte clusters, 100 bytes occupy 2048, 3000 occupy 4096 and 5 occupy 2048. The
// root's own entry takes all three, 8192.
TEST(WalkFigures, HiddenAndSystemFilesCountFromZero) {
    fresh_drive_d();
    fake::add_file("D:\\", "IO.SYS", 100, attribute_hidden | attribute_system);
    fake::add_file("D:\\", "MSDOS.SYS", 3000, attribute_system);
    fake::add_file("D:\\", "README", 5, attribute_read_only);

    EXPECT_FALSE(survey());

    EXPECT_EQ(disk_figures.hidden_file_count, 2);
    EXPECT_EQ(disk_figures.hidden_bytes, 2048 + 4096);
    EXPECT_EQ(disk_figures.user_file_count, 1);
    EXPECT_EQ(disk_figures.user_bytes, 2048);
    EXPECT_EQ(directory_table.entries[0].bytes, 2048 + 4096 + 2048);
}

TEST(WalkFigures, FilesOccupyWholeClusters) {
    struct SizeCase {
        uint32_t size;
        UnsignedFigure occupied;
    };
    // The largest sizes: a whole number of clusters stays exact, one byte more would
    // round past 4 GB and stops at the largest figure instead of wrapping to 0.
    const SizeCase cases[] = {{0, 0},
                              {1, 2048},
                              {2047, 2048},
                              {2048, 2048},
                              {2049, 4096},
                              {0xFFFFF800u, 0xFFFFF800u},
                              {0xFFFFF801u, 0xFFFFFFFFu},
                              {0xFFFFFFFFu, 0xFFFFFFFFu}};
    // Each size gets a fresh drive, so the total is that of one file. It is checked in the user
    // bytes and in the root's entry, because a file is added to both.
    for (const SizeCase& c : cases) {
        fresh_drive_d();
        fake::add_file("D:\\", "F", c.size);
        EXPECT_FALSE(survey());
        EXPECT_EQ(disk_figures.user_bytes, c.occupied) << "size " << c.size;
        EXPECT_EQ(directory_table.entries[0].bytes, c.occupied) << "size " << c.size;
    }
}

// No sectors per cluster makes the cluster size 0, and there is nothing to round up to. The sizes
// are then added as they are, 1 + 5000 = 5001, where 2,048-byte clusters would give 2048 + 6144 =
// 8192.
TEST(WalkFigures, WithoutClusterSizeExactSizesAreCounted) {
    fresh_drive_d().sectors_per_cluster = 0;
    fake::add_file("D:\\", "A", 1);
    fake::add_file("D:\\", "B", 5000);

    EXPECT_FALSE(survey());

    EXPECT_EQ(disk_figures.bytes_per_cluster, 0);
    EXPECT_EQ(disk_figures.user_bytes, 5001);
}

// Reading the root appends A and B, and reading A then appends X behind B, so X gets index 3. A
// depth-first walk would put X before B. The table is thus also the list of directories still to
// be searched.
TEST(WalkTable, BreadthFirstInSearchOrder) {
    fresh_drive_d();
    fake::add_directory("D:\\A");
    fake::add_file("D:\\", "ROOT.TXT", 1);
    // A hidden directory is walked like any other and does not add to the hidden files: the count
    // of 1 below is IN_B.TXT.
    fake::add_directory("D:\\B", attribute_directory | attribute_hidden);
    fake::add_directory("D:\\A\\X");
    fake::add_file("D:\\A", "IN_A.TXT", 3000);
    fake::add_file("D:\\B", "IN_B.TXT", 2048, attribute_hidden);
    fake::add_file("D:\\A\\X", "IN_X.TXT", 0);
    fake::add_file("D:\\A\\X", "IN_X2.TXT", 5000);

    EXPECT_FALSE(survey());

    EXPECT_EQ(table_paths(), (std::vector<std::string>{"D:\\", "D:\\A", "D:\\B", "D:\\A\\X"}));
    EXPECT_EQ(searches_made(), (std::vector<std::string>{"D:\\*.* 8", "D:\\*.* 30", "D:\\A\\*.* 30",
                                                         "D:\\B\\*.* 30", "D:\\A\\X\\*.* 30"}));
    // "." and ".." of every subdirectory are neither counted nor appended.
    EXPECT_EQ(disk_figures.directory_count, 3);
    // ROOT.TXT, IN_A.TXT, IN_X.TXT and IN_X2.TXT. The empty IN_X.TXT counts as a file although it
    // adds no bytes, so X's entry is 0 + 6144.
    EXPECT_EQ(disk_figures.user_file_count, 4);
    EXPECT_EQ(disk_figures.hidden_file_count, 1);
    EXPECT_EQ(directory_table.entries[0].bytes, 2048);
    EXPECT_EQ(directory_table.entries[1].bytes, 4096);
    EXPECT_EQ(directory_table.entries[2].bytes, 2048);
    EXPECT_EQ(directory_table.entries[3].bytes, 6144);
    EXPECT_EQ(disk_figures.hidden_bytes, 2048);
    EXPECT_EQ(disk_figures.user_bytes, 2048 + 4096 + 6144);
    expect_sums_agree();
    EXPECT_EQ(fake::machine.output, unlabelled_d);
}

TEST(WalkTable, FailingSubdirectorySearchAddsNothing) {
    fresh_drive_d();
    // A itself is found by the search of the root and keeps its entry. Only the search inside it
    // fails, so DEEP and LOST.TXT are never seen, and B behind it is still read.
    fake::add_directory("D:\\A").search_error = 5;
    fake::add_directory("D:\\A\\DEEP");
    fake::add_file("D:\\A", "LOST.TXT", 100);
    fake::add_directory("D:\\B");
    fake::add_file("D:\\B", "KEPT.TXT", 100);

    EXPECT_FALSE(survey());

    EXPECT_EQ(table_paths(), (std::vector<std::string>{"D:\\", "D:\\A", "D:\\B"}));
    EXPECT_EQ(disk_figures.user_file_count, 1);
    EXPECT_EQ(directory_table.entries[1].bytes, 0);
    EXPECT_EQ(directory_table.entries[2].bytes, 2048);
    EXPECT_EQ(fake::machine.output, unlabelled_d);
}

TEST(WalkTable, OverLongPatternIsNotSearched) {
    // Five names of 12 characters make D:\ plus 64 characters; a sixth name of 7 gives
    // a 79-character pattern, one of 8 an 80-character one.
    fresh_drive_d();
    std::string path = "D:\\";
    for (int level = 0; level < 5; ++level) {
        // The path already ends in a backslash at the first level, so only later levels add one.
        // The digit brings each name to 12 characters.
        path += std::string(level == 0 ? "" : "\\") + "ABCDEFGH.IJ" + char('0' + level);
        fake::add_directory(path);
    }
    // The path has 67 characters here. A backslash and SEVEN77 make 75, and the 4 characters of
    // \*.* make 79; EIGHT888 is one longer and gives 80.
    const std::string fits = path + "\\SEVEN77";
    const std::string too_long = path + "\\EIGHT888";
    fake::add_directory(fits);
    fake::add_directory(too_long);
    fake::add_file(fits, "A", 1);
    fake::add_file(too_long, "B", 1);

    EXPECT_FALSE(survey());

    const std::vector<std::string> searches = searches_made();
    ASSERT_EQ((fits + "\\*.*").size(), 79u);
    EXPECT_EQ(searches.back(), fits + "\\*.* 30");
    // Five nested directories and the two long ones below them. The one with the over-long pattern
    // keeps entry 7, with 0 bytes, because only its contents go unread.
    EXPECT_EQ(disk_figures.directory_count, 7);
    EXPECT_EQ(disk_figures.user_file_count, 1);
    EXPECT_EQ(directory_table.entries[6].bytes, 2048);
    EXPECT_EQ(directory_table.entries[7].bytes, 0);
    // Only the 80-character pattern is left out, and said to be.
    EXPECT_EQ(left_out(LeftOutReason::path_too_long), 1u);
    EXPECT_EQ(left_out(LeftOutReason::table_full), 0u);
    EXPECT_EQ(left_out(LeftOutReason::no_storage), 0u);
}

// The table takes the root and 500 subdirectories, at indexes 0 to 500. Reading a directory goes
// on after the table is full: LAST.TXT is still counted, while F.TXT in D501 is not, as D501 is
// never searched.
TEST(WalkTable, FullTableTakesNoMoreDirectories) {
    // The root holds 501 subdirectories, each with a file, and files after them.
    fresh_drive_d();
    for (int i = 1; i <= 501; ++i) {
        fake::add_directory(path_of_d(i));
        fake::add_file(path_of_d(i), "F.TXT", 1);
    }
    fake::add_directory(path_of_d(500) + "\\CHILD");
    fake::add_file("D:\\", "LAST.TXT", 1);

    EXPECT_FALSE(survey());

    EXPECT_EQ(disk_figures.directory_count, 500);
    const std::vector<std::string> paths = table_paths();
    EXPECT_EQ(paths[1], "D:\\D001");
    EXPECT_EQ(paths[500], "D:\\D500");
    EXPECT_EQ(disk_figures.user_file_count, 501); // 500 in the table plus LAST.TXT
    EXPECT_EQ(directory_table.entries[0].bytes, 2048);
    EXPECT_EQ(directory_table.entries[500].bytes, 2048);
    EXPECT_EQ(searches_made().back(), "D:\\D500\\*.* 30");
    expect_sums_agree();
    // D501, and D500's CHILD, found once the table was full.
    EXPECT_EQ(left_out(LeftOutReason::table_full), 2u);
    EXPECT_EQ(left_out(LeftOutReason::no_storage), 0u);
}

// The count starts with the first directory that does not fit: 500 subdirectories leave out none,
// 501 leave out one and 503 three.
TEST(WalkTable, LeftOutCountsTheDirectoriesPastTheTable) {
    const struct {
        int subdirectories;
        UnsignedFigure left_out;
    } cases[] = {{499, 0}, {500, 0}, {501, 1}, {503, 3}};
    for (const auto& c : cases) {
        fresh_drive_d();
        for (int i = 1; i <= c.subdirectories; ++i) {
            fake::add_directory(path_of_d(i));
        }
        EXPECT_FALSE(survey());
        EXPECT_EQ(left_out(LeftOutReason::table_full), c.left_out) << c.subdirectories;
        EXPECT_EQ(left_out(LeftOutReason::path_too_long), 0u) << c.subdirectories;
    }
}

// A table whose storage runs out below the target's capacity, as a machine's memory
// can: what does not fit is left out for want of storage, not for a full table.
TEST(WalkTable, StorageThatCannotGrowLeavesTheRestOut) {
    DirectoryEntry entries[4];
    char names[64];
    // Puts an empty table back however the test ends, so the shared table does not keep pointing
    // at local arrays. It is declared after the arrays and is therefore destroyed before them.
    struct TableRestored {
        ~TableRestored() { directory_table = DirectoryTable{}; }
    } restored;
    fresh_drive_d();
    // Four entries hold the root, A, B and X. Y is found next and then Z, and neither fits, so
    // IN_Y.TXT is not counted and IN_X.TXT is.
    directory_table = DirectoryTable{entries, 4, names, sizeof names, 0};
    fake::add_directory("D:\\A");
    fake::add_directory("D:\\B");
    fake::add_directory("D:\\A\\X");
    fake::add_directory("D:\\A\\Y");
    fake::add_file("D:\\A\\X", "IN_X.TXT", 1);
    fake::add_file("D:\\A\\Y", "IN_Y.TXT", 1);
    fake::add_directory("D:\\B\\Z");

    EXPECT_FALSE(survey());

    EXPECT_EQ(table_paths(), (std::vector<std::string>{"D:\\", "D:\\A", "D:\\B", "D:\\A\\X"}));
    EXPECT_EQ(disk_figures.user_file_count, 1);
    EXPECT_EQ(left_out(LeftOutReason::no_storage), 2u); // Y and Z
    EXPECT_EQ(left_out(LeftOutReason::table_full), 0u);
}

TEST(WalkTable, WithoutRoomForTheRootNothingIsRead) {
    // C++ has no arrays of length 0, so one element is declared and the table is told that it has
    // room for none.
    DirectoryEntry entries[1]{};
    char names[1];
    struct TableRestored {
        ~TableRestored() { directory_table = DirectoryTable{}; }
    } restored;
    fresh_drive_d();
    directory_table = DirectoryTable{entries, 0, names, 0, 0};
    fake::add_file("D:\\", "ROOT.TXT", 1);

    EXPECT_FALSE(survey());

    EXPECT_EQ(disk_figures.directory_count, 0);
    EXPECT_EQ(disk_figures.user_file_count, 0);
    // The root is itself the directory left out. The other figures are the same as for an empty
    // drive, so this count is what tells the two apart.
    EXPECT_EQ(left_out(LeftOutReason::no_storage), 1u);
    EXPECT_EQ(fake::machine.output, unlabelled_d);
}

TEST(WalkTable, EachWalkCountsAfresh) {
    fresh_drive_d();
    for (int i = 1; i <= 501; ++i) {
        fake::add_directory(path_of_d(i));
    }
    EXPECT_FALSE(survey());
    // Without a count left by the first walk, the 0 after the second would prove nothing.
    ASSERT_EQ(left_out(LeftOutReason::table_full), 1u);

    fresh_drive_d();
    EXPECT_FALSE(survey());
    EXPECT_EQ(left_out(LeftOutReason::table_full), 0u);
}

// The key is looked at after the root's subdirectories have been read, not straight after the
// root. A is therefore searched, while X, one level deeper, is not.
TEST(WalkKeys, EscAfterFirstLevelEndsTheRun) {
    fresh_drive_d();
    fake::add_directory("D:\\A");
    fake::add_directory("D:\\A\\X");
    fake::machine.keys = {0x1B};

    EXPECT_TRUE(survey());

    EXPECT_EQ(fake::machine.exit_code, 0);
    EXPECT_EQ(fake::machine.output, unlabelled_d);
    EXPECT_EQ(searches_made().back(), "D:\\A\\*.* 30");
}

struct KeyCase {
    // Also becomes the end of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* what;
    bool second_level; // D:\A holds X
    std::vector<Byte> keys;
    bool ends_run;
    // The number of keys left shows how often the walk polled, which the output does not.
    size_t keys_left;
};

class WalkKeyPolls : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WalkKeyPolls, OneKeyPerLevel) {
    const KeyCase& c = GetParam();
    fresh_drive_d();
    fake::add_directory("D:\\A");
    if (c.second_level) {
        fake::add_directory("D:\\A\\X");
    }
    fake::machine.keys.assign(c.keys.begin(), c.keys.end());

    EXPECT_EQ(survey(), c.ends_run);

    EXPECT_EQ(fake::machine.keys.size(), c.keys_left);
    EXPECT_EQ(fake::machine.output, unlabelled_d);
}

// With A and X there are two polls, one after each level: the first takes x, the second takes Esc
// and ends the run. With A alone there is one poll, which takes x, and the walk is over with Esc
// still waiting.
INSTANTIATE_TEST_SUITE_P(
    Keys, WalkKeyPolls,
    ::testing::Values(KeyCase{"other_key_dropped", true, {'x'}, false, 0},
                      KeyCase{"extended_key_dropped_whole", true, {0, 0x3B}, false, 0},
                      KeyCase{"escape_seen_at_next_level", true, {'x', 0x1B}, true, 0},
                      KeyCase{"escape_never_seen_when_walk_ends", false, {'x', 0x1B}, false, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) { return param_info.param.what; });

// One file in the root is enough for a poll even though there is no level below, whereas a
// completely empty root makes none. The single poll takes x and leaves Esc.
TEST(WalkKeys, RootWithoutSubdirectoriesPollsOnce) {
    fresh_drive_d();
    fake::add_file("D:\\", "ONLY.TXT", 1);
    fake::machine.keys = {'x', 0x1B};

    EXPECT_FALSE(survey());

    EXPECT_EQ(fake::machine.keys.size(), 1u);
    EXPECT_EQ(fake::log_count("21h/08h"), 1);
}

} // namespace
} // namespace zemrath
