// Memory sizes and port counts from the BIOS words, with the extended-memory service's
// carry flag and the expanded-memory driver test.
#include "machine/machine_survey.h"
#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

namespace zemrath {
namespace {

// One equipment word as the BIOS returns it, with the two port counts that must be read out of it.
struct EquipmentCase {
    Word equipment;
    ShortFigure parallel_ports;
    ShortFigure serial_ports;
};

class EquipmentWord : public ::testing::TestWithParam<EquipmentCase> {};

TEST_P(EquipmentWord, GivesPortsFromBits9To11And14To15) {
    const EquipmentCase& c = GetParam();
    fake::reset();
    fake::machine.equipment = c.equipment;
    // Differs from the 640 that reset() leaves, so the figure must have come from this machine's
    // setting.
    fake::machine.conventional_memory_kb = 639;
    // No port count can be -1, so an output that was never written fails the comparison.
    ShortFigure conventional = -1;
    ShortFigure parallel = -1;
    ShortFigure serial = -1;

    read_memory_and_ports(conventional, parallel, serial);

    EXPECT_EQ(conventional, 639);
    EXPECT_EQ(parallel, c.parallel_ports);
    EXPECT_EQ(serial, c.serial_ports);
}

// In 0x4200 bit 14 gives one parallel port and bit 9 one serial port; in 0x8400 bits 15 and 10 are
// the second bits of their fields and give two of each. In 0x31FF bits 0 to 8, 12 and 13 are set,
// all outside both fields, so it must give 0 and 0.
INSTANTIATE_TEST_SUITE_P(Bits, EquipmentWord,
                         ::testing::Values(EquipmentCase{0x0000, 0, 0}, // nothing fitted
                                           EquipmentCase{0xC000, 3, 0}, // bits 14-15 set
                                           EquipmentCase{0x0E00, 0, 7}, // bits 9-11 set
                                           EquipmentCase{0x4200, 1, 1}, EquipmentCase{0x8400, 2, 2},
                                           EquipmentCase{0x31FF, 0, 0}, // every other bit set
                                           EquipmentCase{0xFFFF, 3, 7}));

TEST(ConventionalMemory, IsTakenAsTheBiosGivesIt) {
    // 0x7FFF is the largest word with its top bit clear, so it stays positive in a signed figure.
    // Zero is passed on like any other size.
    for (const Word kilobytes : {Word{640}, Word{512}, Word{0}, Word{0x7FFF}}) {
        fake::reset();
        fake::machine.conventional_memory_kb = kilobytes;
        ShortFigure conventional = -1;
        ShortFigure parallel = -1;
        ShortFigure serial = -1;

        read_memory_and_ports(conventional, parallel, serial);

        EXPECT_EQ(conventional, static_cast<ShortFigure>(kilobytes));
        // The size and the equipment word come from one interrupt each, 12h and 11h, and neither
        // is asked twice.
        EXPECT_EQ(fake::log_count("12h"), 1);
        EXPECT_EQ(fake::log_count("11h"), 1);
    }
}

// The AX and carry flag that the service returns, and the size in kilobytes to be made of them.
struct ExtendedCase {
    Word ax;
    bool carry;
    UnsignedShortFigure extended_memory_kb;
};

class ExtendedMemory : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedMemory, GivesAxUnlessTheCarrySaysTheServiceIsMissing) {
    fake::reset();
    fake::machine.extended_memory_ax = GetParam().ax;
    fake::machine.extended_memory_carry = GetParam().carry;
    // Starts at 1 so that a result of 0 has to be written and cannot be a leftover.
    UnsignedShortFigure extended = 1;

    read_extended_memory(extended);

    EXPECT_EQ(extended, GetParam().extended_memory_kb);
    EXPECT_EQ(fake::log_count("15h/88h"), 1);
}

// The values 0, 1024, 0x8000 (32768) and 0x8600 appear both with the carry clear and with it set,
// and give AX in the first case and 0 in the second. No test of AX alone could tell these rows
// apart.
INSTANTIATE_TEST_SUITE_P(
    Carry, ExtendedMemory,
    ::testing::Values(ExtendedCase{0, false, 0}, ExtendedCase{1024, false, 1024},
                      ExtendedCase{15360, false, 15360}, ExtendedCase{16320, false, 16320},
                      // Past the 16 MB that older machines can hold: 17 and 32 MB machines.
                      ExtendedCase{16321, false, 16321}, ExtendedCase{16384, false, 16384},
                      ExtendedCase{31744, false, 31744},
                      // 33 MB: AH is 80h, the same byte as a missing service's code.
                      ExtendedCase{32768, false, 32768}, ExtendedCase{0x8600, false, 0x8600},
                      ExtendedCase{0xFFFF, false, 0xFFFF},
                      // A BIOS without the service: carry set, AH holding 86h, 80h or
                      // still 88h, or even a small AX.
                      ExtendedCase{0x8600, true, 0}, ExtendedCase{0x8000, true, 0},
                      ExtendedCase{0x8800, true, 0}, ExtendedCase{1024, true, 0},
                      ExtendedCase{0, true, 0}));

struct ExpandedCase {
    // Needs at least eight bytes, because the test copies eight without looking for an end.
    const char* name;
    Byte status;
    Word total_pages;
    Word free_pages;
    UnsignedShortFigure ems_total_pages;
    UnsignedShortFigure ems_free_pages;
    // Tells a driver that was called and reported an error from one that was never called, as both
    // give 0 pages.
    bool driver_called;
};

class ExpandedMemory : public ::testing::TestWithParam<ExpandedCase> {};

TEST_P(ExpandedMemory, CallsTheDriverOnlyWhenItsNameMatches) {
    const ExpandedCase& c = GetParam();
    fake::reset();
    char name[9] = {};
    // The driver's name is a field of fixed length, so eight bytes are copied, zeros included. The
    // ninth byte of the buffer stays 0 and ends the string.
    for (int i = 0; i < 8; ++i) {
        name[i] = c.name[i];
    }
    fake::set_ems_driver(name, c.status, c.total_pages, c.free_pages);
    // Both figures start at a value that no row expects, so even the rows without a driver must
    // set them to 0.
    UnsignedShortFigure total = 12345;
    UnsignedShortFigure free = 12345;

    read_expanded_memory(total, free);

    EXPECT_EQ(total, c.ems_total_pages);
    EXPECT_EQ(free, c.ems_free_pages);
    // The vector is looked up in every case, since the name to compare is found through it.
    EXPECT_EQ(fake::log_count("21h/35h 67h"), 1);
    // One call gives both page counts. The lookup above also names 67h but does not count here,
    // because its entry starts with 21h.
    EXPECT_EQ(fake::log_count("67h"), c.driver_called ? 1 : 0);
}

// A status other than 0 gives 0 for both counts although the driver was called and had 256 and 100
// to report. The name must match in all eight bytes and in case: a small x, a letter O for the
// final zero or a zero byte in its place keeps the driver from being called.
INSTANTIATE_TEST_SUITE_P(
    Driver, ExpandedMemory,
    ::testing::Values(ExpandedCase{"EMMXXXX0", 0, 256, 100, 256, 100, true},
                      // Unsigned page counts, as the driver gives them.
                      ExpandedCase{"EMMXXXX0", 0, 0xFFFF, 0x8000, 0xFFFF, 0x8000, true},
                      ExpandedCase{"EMMXXXX0", 0, 0, 0, 0, 0, true},
                      ExpandedCase{"EMMXXXX0", 0x80, 256, 100, 0, 0, true},
                      ExpandedCase{"EMMXXXX0", 0x84, 256, 100, 0, 0, true},
                      ExpandedCase{"emmxxxx0", 0, 256, 100, 0, 0, false},
                      ExpandedCase{"EMMXXXx0", 0, 256, 100, 0, 0, false},
                      ExpandedCase{"XMMXXXX0", 0, 256, 100, 0, 0, false},
                      ExpandedCase{"EMMXXXXO", 0, 256, 100, 0, 0, false},
                      ExpandedCase{"EMMXXXX\0", 0, 256, 100, 0, 0, false},
                      ExpandedCase{"\0\0\0\0\0\0\0\0", 0, 256, 100, 0, 0, false}));

TEST(ExpandedMemory, NameIsReadFromTheVectorsSegment) {
    fake::reset();
    fake::set_ems_driver("EMMXXXX0", 0, 64, 32);
    // Only the segment changes. The figures start at 0, the answer for no driver, so 64 and 32
    // show that the name was found there.
    fake::machine.ems_vector_segment = 0xE000;
    UnsignedShortFigure total = 0;
    UnsignedShortFigure free = 0;

    read_expanded_memory(total, free);

    EXPECT_EQ(total, 64);
    EXPECT_EQ(free, 32);
}

} // namespace
} // namespace zemrath
