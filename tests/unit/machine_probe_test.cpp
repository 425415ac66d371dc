// Processor and coprocessor codes from the instruction observations: which tests run
// depends on the earlier ones, and each code keeps its meaning.
#include "machine/machine_survey.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemrath {
namespace {

// The names of the instruction tests in the order they ran, so a comparison also catches a test
// too many or in the wrong place.
std::vector<std::string> probes_run() {
    std::vector<std::string> probes;
    for (const std::string& entry : fake::machine.log) {
        // Matches only at the start of an entry; the prefix with its space is the 6 characters cut
        // off below.
        if (entry.rfind("probe ", 0) == 0) {
            probes.push_back(entry.substr(6));
        }
    }
    return probes;
}

struct ProcessorCase {
    ProcessorCode processor;
    ShortFigure processor_type;
    // The tests this processor must go through, and no others.
    std::vector<std::string> probes;
};

class ProcessorProbe : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorProbe, GivesTheGenerationThroughItsOwnTests) {
    const ProcessorCase& c = GetParam();
    fake::reset();
    fake::set_processor(c.processor);
    ShortFigure processor_type = -1;

    // The code is both returned and written to the argument, and the two must agree.
    EXPECT_EQ(identify_processor(processor_type), c.processor_type);
    EXPECT_EQ(processor_type, c.processor_type);
    EXPECT_EQ(probes_run(), c.probes);
}

// The push sp test splits the four in two. An 8088 or 80186 stores the already lowered stack
// pointer and goes on to the shift test, where only the 80186 limits the shift count. An 80286 or
// 80386 goes on to the flags test instead, and its result gives 3 or 4.
INSTANTIATE_TEST_SUITE_P(Generations, ProcessorProbe,
                         ::testing::Values(ProcessorCase{processor_8088, 1, {"push sp", "shift"}},
                                           ProcessorCase{processor_80186, 2, {"push sp", "shift"}},
                                           ProcessorCase{processor_80286, 3, {"push sp", "flags"}},
                                           ProcessorCase{
                                               processor_80386, 4, {"push sp", "flags"}}));

TEST(ProcessorProbe, AnyOfFlagsBits12To14SetMeans80386) {
    // A protected-mode user program can set NT but never the I/O privilege level.
    const struct {
        Word bits;
        ShortFigure processor_type;
    } cases[] = {{0x0000, 3}, {0x1000, 4}, {0x2000, 4}, {0x4000, 4}, {0x7000, 4}};
    for (const auto& c : cases) {
        fake::reset();
        // Sets the flags result directly and leaves the rest of the machine as reset() made it, so
        // these bits alone choose between 3 and 4. One bit is enough.
        fake::machine.flags_bits_12_to_14 = c.bits;
        ShortFigure processor_type = -1;

        identify_processor(processor_type);

        EXPECT_EQ(processor_type, c.processor_type) << "bits " << c.bits;
    }
}

struct CoprocessorCase {
    CoprocessorCode coprocessor;
    ShortFigure coprocessor_type;
    std::vector<std::string> probes;
};

class CoprocessorProbe : public ::testing::TestWithParam<CoprocessorCase> {};

// Each test runs only if the one before it left the question open, so the list of probes grows
// with the code until all three have run.
TEST_P(CoprocessorProbe, RisesOneCodePerPassedTest) {
    const CoprocessorCase& c = GetParam();
    fake::reset();
    fake::set_coprocessor(c.coprocessor);
    ShortFigure coprocessor_type = -1;

    EXPECT_EQ(identify_coprocessor(coprocessor_type), c.coprocessor_type);
    EXPECT_EQ(coprocessor_type, c.coprocessor_type);
    EXPECT_EQ(probes_run(), c.probes);
}

// Without a coprocessor fninit settles it. fdisi has an effect only on an 8087, which ends there
// with 1. The 80287 and 80387 run the same three tests, and the infinity result separates them:
// the 80287 starts out treating both infinities as equal, the 80387 does not.
INSTANTIATE_TEST_SUITE_P(
    Generations, CoprocessorProbe,
    ::testing::Values(CoprocessorCase{no_coprocessor, 0, {"fninit"}},
                      CoprocessorCase{coprocessor_8087, 1, {"fninit", "fdisi"}},
                      CoprocessorCase{coprocessor_80287, 2, {"fninit", "fdisi", "infinity"}},
                      CoprocessorCase{coprocessor_80387, 3, {"fninit", "fdisi", "infinity"}}));

// The high byte must be exactly 03h, and the low byte does not matter: 0x0300 and 0x03FF both
// pass. 0x137F has the right low byte but 13h above it, so it counts as no coprocessor.
TEST(CoprocessorProbe, PresenceIsTheHighByteOfTheControlWord) {
    const struct {
        Word control_word;
        ShortFigure coprocessor_type;
    } cases[] = {{0x0000, 0}, {0x037F, 3}, {0x0300, 3}, {0x03FF, 3},
                 {0x0200, 0}, {0x137F, 0}, {0xFFFF, 0}, {0x007F, 0}};
    for (const auto& c : cases) {
        fake::reset();
        // An 80387 is fitted in every row, so a word that passes the first test leads to 3 and one
        // that fails to 0.
        fake::set_coprocessor(coprocessor_80387);
        fake::machine.control_word_after_init = c.control_word;
        ShortFigure coprocessor_type = -1;

        identify_coprocessor(coprocessor_type);

        EXPECT_EQ(coprocessor_type, c.coprocessor_type) << "control word " << c.control_word;
    }
}

TEST(CoprocessorProbe, Bit7IsClearedBeforeFdisi) {
    // A control word that already has bit 7 set must not pass for an 8087.
    fake::reset();
    fake::set_coprocessor(coprocessor_80287);
    // The high byte is 03h, so presence is accepted, and bit 7 is already set. That is the bit
    // fdisi sets on an 8087; cleared first, it gives 0x037F and stays clear on an 80287, which
    // then gets 2 and not 1.
    fake::machine.control_word_after_init = 0x03FF;
    ShortFigure coprocessor_type = -1;

    identify_coprocessor(coprocessor_type);

    EXPECT_EQ(coprocessor_type, 2);
}

// The ordinary codes run from 0 to 3 for coprocessors and from 1 to 4 for processors, so 4 and 5
// are the next free ones. The empty log shows that not even the first test was tried.
TEST(MachineProbes, AProcessorOfAnotherKindGetsTheCodesPastTheTablesUnprobed) {
    fake::reset();
    fake::machine.x86_instructions = false;
    ShortFigure processor_type = -1;
    ShortFigure coprocessor_type = -1;

    EXPECT_EQ(identify_coprocessor(coprocessor_type), 4);
    EXPECT_EQ(identify_processor(processor_type), 5);
    EXPECT_EQ(coprocessor_type, 4);
    EXPECT_EQ(processor_type, 5);
    EXPECT_EQ(fake::machine.log, std::vector<std::string>{});
}

// The two codes are independent: an 80386 with an 80287 gives 4 and 2, so neither may be derived
// from the other.
TEST(MachineProbes, PairAnyProcessorWithAnyCoprocessor) {
    const struct {
        ProcessorCode processor;
        CoprocessorCode coprocessor;
        ShortFigure processor_type;
        ShortFigure coprocessor_type;
    } cases[] = {
        {processor_8088, coprocessor_8087, 1, 1},   {processor_80286, coprocessor_80287, 3, 2},
        {processor_80386, coprocessor_80387, 4, 3}, {processor_80386, coprocessor_80287, 4, 2},
        {processor_80386, no_coprocessor, 4, 0},    {processor_80186, no_coprocessor, 2, 0},
    };
    for (const auto& c : cases) {
        fake::reset();
        fake::set_processor(c.processor);
        fake::set_coprocessor(c.coprocessor);
        ShortFigure processor_type = -1;
        ShortFigure coprocessor_type = -1;

        // Both run on the same machine with no reset between them, so anything the first left
        // behind would show in the second's code.
        identify_coprocessor(coprocessor_type);
        identify_processor(processor_type);

        EXPECT_EQ(processor_type, c.processor_type);
        EXPECT_EQ(coprocessor_type, c.coprocessor_type);
    }
}

} // namespace
} // namespace zemrath
