// The command tail decides the drive and the listing switch; the drive checks refuse
// missing drives and the floppy drives, in that order, and leave the drives as they were.
#include "driver/drives.h"
#include "driver/run_options.h"
#include "expected_output.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemrath {
namespace {

const std::string& banner = expected_banner;

// runs stands for every output that is not one of the two refusals.
enum class Outcome { runs, invalid_drive, floppy_refused };

struct TailCase {
    const char* tail;
    // The letter is expected in upper case whatever the tail holds, and it is stored even when the
    // drive is then refused.
    char drive_letter;
    bool list_subdirectories;
    Outcome outcome;
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

// C is not added, because reset() already leaves it in place as the default drive. B and Q are
// absent, so tails that name them meet a missing drive.
void machine_with_drives_c_d_x_s() {
    fake::reset();
    fake::add_drive('D');
    fake::add_drive('X');
    fake::add_drive('S');
    fake::add_drive('A'); // a diskette that can be read
}

// The output must be at least as long as the banner, as substr throws when it starts past the end.
// The refusal has to be all that follows the banner, so extra text would count as a run.
Outcome outcome_of(const std::string& output) {
    const std::string after_banner = output.substr(banner.size());
    if (after_banner == "Invalid Drive Specified\r\n") {
        return Outcome::invalid_drive;
    }
    if (after_banner == "Cannot check floppy drives\r\n") {
        return Outcome::floppy_refused;
    }
    return Outcome::runs;
}

TEST_P(CommandTail, GivesDriveSwitchAndOutcome) {
    const TailCase& c = GetParam();
    machine_with_drives_c_d_x_s();
    fake::machine.command_tail = c.tail;

    // Refusals end with exit code 0 too, so only the output tells the outcomes apart.
    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(run_options.drive_letter, c.drive_letter);
    EXPECT_EQ(run_options.list_subdirectories, c.list_subdirectories);
    // Stops the test here if the banner is not there, before outcome_of cuts it off.
    ASSERT_EQ(fake::machine.output.substr(0, banner.size()), banner);
    EXPECT_EQ(outcome_of(fake::machine.output), c.outcome);
}

// The drive is the character just before the first colon: "x:y:" gives X and "C :" gives a space,
// which is no drive. With nothing before the colon, as in ":D", the default C stays. The switch is
// a slash directly followed by S in either case, so "/SUB" sets it, "/ S" does not, and "/S:"
// gives both switch and drive S. B is missing here and so is invalid, not refused as a floppy.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, CommandTail,
    ::testing::Values(
        TailCase{"", 'C', false, Outcome::runs}, TailCase{" \t  \t", 'C', false, Outcome::runs},
        TailCase{"/s", 'C', true, Outcome::runs}, TailCase{"d:/s", 'D', true, Outcome::runs},
        TailCase{"/s d:", 'D', true, Outcome::runs}, TailCase{"d: /s", 'D', true, Outcome::runs},
        TailCase{"  d: /s  ", 'D', true, Outcome::runs}, TailCase{"c:", 'C', false, Outcome::runs},
        TailCase{":D", 'C', false, Outcome::runs}, TailCase{":", 'C', false, Outcome::runs},
        TailCase{"x:y:", 'X', false, Outcome::runs}, TailCase{"/S:", 'S', true, Outcome::runs},
        TailCase{"C :", ' ', false, Outcome::invalid_drive},
        TailCase{"1:", '1', false, Outcome::invalid_drive},
        TailCase{"/SUB", 'C', true, Outcome::runs}, TailCase{"/ S", 'C', false, Outcome::runs},
        TailCase{"q:", 'Q', false, Outcome::invalid_drive},
        TailCase{"a:", 'A', false, Outcome::floppy_refused},
        TailCase{"B:", 'B', false, Outcome::invalid_drive}));

TEST(DriveChecks, UnreadableDisketteIsAnInvalidDrive) {
    machine_with_drives_c_d_x_s();
    // A drive is probed before it is refused as a floppy, so a diskette that cannot be read gives
    // the message for a missing drive.
    fake::drive('A').root_can_be_entered = false;
    fake::machine.command_tail = "a:";

    fake::run();

    EXPECT_EQ(fake::machine.output, banner + "Invalid Drive Specified\r\n");
}

// With no letter in the tail the default drive is used, and it goes through the same two checks as
// a named one.
TEST(DriveChecks, DefaultFloppyDriveIsProbedFirstThenRefused) {
    for (const bool readable : {true, false}) {
        machine_with_drives_c_d_x_s();
        fake::machine.default_drive = 0; // A
        fake::drive('A').root_can_be_entered = readable;

        fake::run();

        EXPECT_EQ(run_options.drive_letter, 'A');
        EXPECT_EQ(fake::machine.output, banner + (readable ? "Cannot check floppy drives\r\n"
                                                           : "Invalid Drive Specified\r\n"));
        // The change to the root of A is the probe. It is made once whether or not the diskette
        // can be read.
        EXPECT_EQ(fake::log_count("21h/3Bh A:\\"), 1);
    }
}

TEST(DriveChecks, RefusalsLeaveDefaultDriveAndDirectoriesUnchanged) {
    // One tail for each way to be refused: a floppy drive, a missing drive and a character that is
    // no drive letter.
    for (const char* tail : {"a:", "q:", "C :"}) {
        machine_with_drives_c_d_x_s();
        fake::add_directory("C:\\DOS");
        fake::add_directory("A:\\GAMES");
        // The current directories are not the roots, so a probe that moved to a root and did not
        // go back would show.
        fake::drive('C').current_directory = "DOS";
        fake::drive('A').current_directory = "GAMES";
        fake::machine.command_tail = tail;

        EXPECT_EQ(fake::run(), 0);

        EXPECT_EQ(fake::machine.default_drive, 2) << tail;
        EXPECT_EQ(fake::drive('C').current_directory, "DOS") << tail;
        EXPECT_EQ(fake::drive('A').current_directory, "GAMES") << tail;
    }
}

TEST(DriveChecks, ProbeOfAcceptedDriveRestoresItsDirectory) {
    machine_with_drives_c_d_x_s();
    fake::add_directory("D:\\WORK");
    fake::drive('D').current_directory = "WORK";
    fake::machine.command_tail = "d:";

    fake::run();

    EXPECT_EQ(fake::machine.default_drive, 2);
    EXPECT_EQ(fake::drive('D').current_directory, "WORK");
}

TEST(DriveChecks, EmptyDriveWhoseDirectoryCannotBeReadIsStillProbed) {
    // Get Current Directory fails on an empty drive and leaves its buffer as it was:
    // nothing is changed back to a directory that was never read.
    machine_with_drives_c_d_x_s();
    fake::drive('D').current_directory_error = 15;
    fake::machine.command_tail = "d:";

    fake::run();

    // The single Change Directory call is the probe itself; a second would be an attempt to go
    // back.
    EXPECT_EQ(fake::log_count("21h/3Bh"), 1);
    EXPECT_EQ(fake::machine.default_drive, 2);
}

// The drive number is the letter's distance from A, so d and D both give 3 and x gives 23. The
// second selection goes back to 2, the default C, and is made for the missing Z as well.
TEST(DriveChecks, ProbeSelectsTheNamedDriveInEitherCaseThenTheDefaultAgain) {
    // Select Disk counts from 0 = A.
    const struct {
        const char* path;
        const char* selected;
        bool exists;
    } cases[] = {{"a:\\", "21h/0Eh 0", true},
                 {"A:\\", "21h/0Eh 0", true},
                 {"d:\\", "21h/0Eh 3", true},
                 {"x:\\", "21h/0Eh 23", true},
                 {"Z:\\", "21h/0Eh 25", false}};
    for (const auto& c : cases) {
        machine_with_drives_c_d_x_s();

        EXPECT_EQ(directory_exists(text_of(c.path)), c.exists) << c.path;

        std::vector<std::string> selections;
        for (const std::string& entry : fake::machine.log) {
            if (entry.rfind("21h/0Eh", 0) == 0) {
                selections.push_back(entry);
            }
        }
        EXPECT_EQ(selections, (std::vector<std::string>{c.selected, "21h/0Eh 2"})) << c.path;
        EXPECT_EQ(fake::machine.default_drive, 2) << c.path;
    }
}

TEST(StartUp, GivesMemoryBackThenPrintsBannerThenShowsCursorAtColumnOne) {
    fake::reset();
    // Q does not exist, so the run ends right after start-up and the log holds little else.
    fake::machine.command_tail = "q:";
    fake::machine.cursor_row = 7;

    fake::run();

    ASSERT_FALSE(fake::machine.log.empty());
    EXPECT_EQ(fake::machine.log.front(), "21h/4Ah");
    EXPECT_EQ(fake::machine.cursor_start_line, 0x06); // bit 5 cleared, scan lines kept
    EXPECT_EQ(fake::machine.cursor_end_line, 0x07);
    // The row stays at 7 and the column is 0, since the BIOS counts columns from 0 and the test's
    // name counts them from 1.
    EXPECT_EQ(fake::log_count("10h/02h 0 7 0"), 1);
    EXPECT_EQ(fake::machine.exit_code, 0);
}

} // namespace
} // namespace zemrath
