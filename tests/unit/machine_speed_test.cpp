// The clock estimate from the tick words read before and after the timed loop.
#include "machine/machine_survey.h"
#include "machine/speed_arithmetic.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemrath {
namespace {

struct SpeedCase {
    ShortFigure processor_type;
    Word start;
    Word end;
    ShortFigure mhz;
};

class SpeedEstimate : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedEstimate, GivesRoundedHundredthOfCalibrationOverElapsed) {
    const SpeedCase& c = GetParam();
    fake::reset();
    fake::machine.ticks = {c.start, c.end};
    ShortFigure mhz = -1;

    EXPECT_EQ(estimate_mhz(c.processor_type, mhz), c.mhz);
    EXPECT_EQ(mhz, c.mhz);
}

constexpr Word at = 1000; // any start tick

INSTANTIATE_TEST_SUITE_P(
    Table, SpeedEstimate,
    ::testing::Values(
        // No advance during the loop.
        SpeedCase{1, at, at, 0}, SpeedCase{2, at, at, 0}, SpeedCase{3, at, at, 0},
        SpeedCase{4, at, at, 0},
        // One tick.
        SpeedCase{1, at, at + 1, 216}, SpeedCase{2, at, at + 1, 175}, SpeedCase{3, at, at + 1, 199},
        SpeedCase{4, at, at + 2, 208},
        // The one result wider than a byte: kept, not a divide overflow.
        SpeedCase{4, at, at + 1, 415},
        // Real machines: an 8088 at 4.77 MHz, 8 MHz, a 12 MHz 80286, a 33 MHz 80386.
        SpeedCase{1, at, at + 45, 5}, SpeedCase{1, at, at + 27, 8}, SpeedCase{3, at, at + 17, 12},
        SpeedCase{4, at, at + 13, 32}, SpeedCase{4, at, at + 12, 35},
        // Either side of the half: q = 449 and q = 451.
        SpeedCase{1, at, at + 48, 4}, SpeedCase{4, at, at + 92, 5},
        // The last elapsed that gives q = 50, and one tick more.
        SpeedCase{1, at, at + 431, 1}, SpeedCase{1, at, at + 432, 0}, SpeedCase{2, at, at + 349, 1},
        SpeedCase{2, at, at + 350, 0}, SpeedCase{3, at, at + 398, 1}, SpeedCase{3, at, at + 399, 0},
        SpeedCase{4, at, at + 830, 1}, SpeedCase{4, at, at + 831, 0},
        // Elapsed equal to the calibration or above it.
        SpeedCase{1, 0, 21588, 0}, SpeedCase{4, 0, 41524, 0}, SpeedCase{3, 0, 41524, 0},
        // A count that went back gives a huge unsigned difference.
        SpeedCase{4, at, at - 1, 0}, SpeedCase{1, at, at - 13, 0},
        // A carry out of the low word between the reads does no harm.
        SpeedCase{4, 0xFFFA, 0x0007, 32}, SpeedCase{1, 0xFFFF, 0x0000, 216}));

TEST(SpeedArithmetic, HalvesRoundUp) {
    // No calibration of the table reaches q = 450 itself.
    const struct {
        uint16_t calibration;
        uint16_t elapsed;
        ShortFigure mhz;
    } cases[] = {{449, 1, 4}, {450, 1, 5}, {899, 2, 4}, {900, 2, 5}, {901, 2, 5},
                 {149, 1, 1}, {150, 1, 2}, {49, 1, 0},  {50, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(mhz_from_elapsed(c.calibration, c.elapsed), c.mhz)
            << c.calibration << " / " << c.elapsed;
    }
}

TEST(SpeedEstimate, RunsTheLoopOfTheProcessorType) {
    const struct {
        ShortFigure processor_type;
        const char* loop;
    } cases[] = {
        {1, "speed loop 2"}, {2, "speed loop 7"}, {3, "speed loop 10"}, {4, "speed loop 20"}};
    for (const auto& c : cases) {
        fake::reset();
        fake::machine.ticks = {0, 13};
        ShortFigure mhz = -1;

        estimate_mhz(c.processor_type, mhz);

        EXPECT_EQ(fake::machine.log, (std::vector<std::string>{"sti", "tick", c.loop, "tick"}));
    }
}

TEST(SpeedEstimate, UnknownTypeGivesZeroWithoutTiming) {
    for (const ShortFigure processor_type : {0, 5, -1, 20}) {
        fake::reset();
        fake::machine.ticks = {0, 13};
        ShortFigure mhz = -1;

        EXPECT_EQ(estimate_mhz(processor_type, mhz), 0);
        EXPECT_EQ(mhz, 0);
        EXPECT_EQ(fake::machine.log, (std::vector<std::string>{"sti"}));
    }
}

TEST(SpeedEstimate, DirectlyMeasuredClockReplacesTheTickLoop) {
    fake::reset();
    fake::machine.clock_measured_directly = true;
    fake::machine.directly_measured_mhz = 2900;
    fake::machine.ticks = {0, 13};
    ShortFigure mhz = -1;

    EXPECT_EQ(estimate_mhz(4, mhz), 2900);
    EXPECT_EQ(mhz, 2900);
    EXPECT_EQ(fake::log_count("tick"), 0);
    EXPECT_EQ(fake::log_count("speed loop"), 0);

    // The type check still comes first.
    fake::reset();
    fake::machine.clock_measured_directly = true;
    fake::machine.directly_measured_mhz = 2900;
    EXPECT_EQ(estimate_mhz(0, mhz), 0);
    EXPECT_EQ(mhz, 0);
}

} // namespace
} // namespace zemrath
