// Whole runs on the scripted machine, read back byte for byte: the summary's fourteen
// lines, which of them appear, the figures that widen their field, and the order in
// which the machine is surveyed.
#include "expected_output.h"
#include "platform/fake/fake_machine.h"
#include "report/processor_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zemrath {
namespace {

const std::string& banner = expected_banner;
const std::string volume_and_progress = "Volume Name of Drive C:  <NONE>\r\n"
                                        "\r\n"
                                        "Reading Disk Information ...";
// Drive C of a fresh machine: 2,048-byte clusters, 40,000 of them, 12,345 free, an
// empty root.
const std::string empty_drive_lines =
    " 81920000 bytes total disk space  (2048 bytes per cluster)\r\n"
    "        0 bytes in 0 hidden files\r\n"
    "        0 bytes in 0 user files\r\n"
    " 25282560 bytes available on disk\r\n"
    "\r\n";

// Position of the first log entry that begins with `prefix`, or -1.
int first_log(const std::string& prefix) {
    for (size_t i = 0; i < fake::machine.log.size(); ++i) {
        if (fake::machine.log[i].compare(0, prefix.size(), prefix) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(SummaryRun, WithoutTheSwitchFollowsTheProgressText) {
    fake::reset();

    EXPECT_EQ(fake::run(), 0);

    // The cursor move puts nothing into the stream, so the first line follows the
    // progress text directly.
    EXPECT_EQ(fake::machine.output,
              banner + volume_and_progress +
                  " 81920000 bytes total disk space  (2048 bytes per cluster)\r\n"
                  "        0 bytes in 0 hidden files\r\n"
                  "        0 bytes in 0 user files\r\n"
                  " 25282560 bytes available on disk\r\n"
                  "\r\n" +
                  expected_default_machine_lines);
    // One move after the banner, one before the summary: on the screen the first line
    // covers the progress text.
    EXPECT_EQ(fake::log_count("10h/02h 0 5 0"), 2);
    EXPECT_EQ(fake::log_count("21h/4Ch 0"), 1);
}

struct MachineCase {
    const char* name;
    void (*set_up)();
    bool extended_memory_asked;
    const char* machine_lines; // lines 6 to 14
};

void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SummaryMachine, PrintsTheMachineLinesItShould) {
    const MachineCase& c = GetParam();
    fake::reset();
    c.set_up();

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output,
              banner + volume_and_progress + empty_drive_lines + c.machine_lines);
    EXPECT_EQ(fake::log_count("15h/88h"), c.extended_memory_asked ? 1 : 0);
    EXPECT_EQ(fake::log_count("21h/35h 67h"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryMachine,
    ::testing::Values(MachineCase{"Intel8088With8087",
                                  [] {
                                      fake::set_processor(processor_8088);
                                      fake::set_coprocessor(coprocessor_8087);
                                      fake::machine.extended_memory_ax = 1024; // never asked
                                      fake::machine.ticks = {100, 145};        // 4.77 MHz
                                  },
                                  false,
                                  "      640 kbytes total DOS memory\r\n"
                                  "\r\n"
                                  "     8088 CPU Installed  (5mhz approximate speed)\r\n"
                                  "     8087 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      MachineCase{"Intel80186WithoutCoprocessor",
                                  [] {
                                      fake::set_processor(processor_80186);
                                      fake::set_coprocessor(no_coprocessor);
                                      fake::machine.conventional_memory_kb = 512;
                                  },
                                  false,
                                  "      512 kbytes total DOS memory\r\n"
                                  "\r\n"
                                  "    80186 CPU Installed  (0mhz approximate speed)\r\n"
                                  "       No Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      MachineCase{"Intel80286WithNoExtendedMemory",
                                  [] {
                                      fake::set_processor(processor_80286);
                                      fake::set_coprocessor(coprocessor_80287);
                                      fake::machine.ticks = {7, 24}; // 12 MHz
                                  },
                                  true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "        0 kbytes extended memory\r\n"
                                  "\r\n"
                                  "    80286 CPU Installed  (12mhz approximate speed)\r\n"
                                  "    80287 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      MachineCase{"ExpandedMemoryWithNoFreePages",
                                  [] {
                                      fake::machine.extended_memory_ax = 15360;
                                      fake::set_ems_driver("EMMXXXX0", 0, 64, 0);
                                  },
                                  true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "    15360 kbytes extended memory\r\n"
                                  "     1024 kbytes total expanded memory\r\n"
                                  "        0 kbytes free expanded memory\r\n"
                                  "\r\n"
                                  "    80386 CPU Installed  (0mhz approximate speed)\r\n"
                                  "    80387 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      // 2,048 pages are 32,768 KB: not a negative 16-bit figure.
                      MachineCase{"ExpandedMemoryOf2048Pages",
                                  [] { fake::set_ems_driver("EMMXXXX0", 0, 2048, 2048); }, true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "        0 kbytes extended memory\r\n"
                                  "    32768 kbytes total expanded memory\r\n"
                                  "    32768 kbytes free expanded memory\r\n"
                                  "\r\n"
                                  "    80386 CPU Installed  (0mhz approximate speed)\r\n"
                                  "    80387 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      // The most pages a driver can report, beyond 32 bits of 16-bit arithmetic.
                      MachineCase{"ExpandedMemoryOf65535Pages",
                                  [] { fake::set_ems_driver("EMMXXXX0", 0, 65535, 40000); }, true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "        0 kbytes extended memory\r\n"
                                  "  1048560 kbytes total expanded memory\r\n"
                                  "   640000 kbytes free expanded memory\r\n"
                                  "\r\n"
                                  "    80386 CPU Installed  (0mhz approximate speed)\r\n"
                                  "    80387 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      // A driver with no pages at all: the total alone decides, so no lines.
                      MachineCase{"ExpandedMemoryDriverWithoutPages",
                                  [] { fake::set_ems_driver("EMMXXXX0", 0, 0, 5); }, true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "        0 kbytes extended memory\r\n"
                                  "\r\n"
                                  "    80386 CPU Installed  (0mhz approximate speed)\r\n"
                                  "    80387 Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      MachineCase{"PortsAndSpeed",
                                  [] {
                                      fake::machine.equipment = 0xCE00; // 3 parallel, 7 serial
                                      fake::machine.ticks = {65530, 7}; // 33 MHz across the carry
                                      fake::set_coprocessor(coprocessor_80287);
                                  },
                                  true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "        0 kbytes extended memory\r\n"
                                  "\r\n"
                                  "    80386 CPU Installed  (32mhz approximate speed)\r\n"
                                  "    80287 Coprocessor Installed\r\n"
                                  "        3 Parallel Port(s)\r\n"
                                  "        7 Serial Port(s)\r\n"}),
    [](const ::testing::TestParamInfo<MachineCase>& param) { return param.param.name; });

TEST(SummaryRun, SurveysTheMachineInOrderAndExtendedMemoryAtItsLine) {
    fake::reset();
    fake::set_ems_driver("EMMXXXX0", 0, 4, 4);

    EXPECT_EQ(fake::run(), 0);

    const std::vector<std::string> steps = {"12h", "11h",     "probe fninit", "probe push sp",
                                            "sti", "15h/88h", "21h/35h 67h",  "67h/42h"};
    for (size_t i = 1; i < steps.size(); ++i) {
        ASSERT_NE(first_log(steps[i]), -1) << steps[i];
        EXPECT_LT(first_log(steps[i - 1]), first_log(steps[i]))
            << steps[i - 1] << " before " << steps[i];
    }
}

TEST(SummaryRun, TenAndElevenCharacterFiguresPushTheirLinesRight) {
    fake::reset();
    fake::FakeDrive& c = fake::drive('C');
    c.sectors_per_cluster = 64; // 32,768-byte clusters
    c.total_clusters = 65535;   // 2,147,450,880 bytes: ten digits
    // A whole number of clusters with the top bit set: negative as a 32-bit figure, eleven
    // characters with the sign.
    fake::add_file("C:\\", "HUGE.DAT", 0x80000000u);

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output, banner + volume_and_progress +
                                        "2147450880 bytes total disk space  (32768 bytes per "
                                        "cluster)\r\n"
                                        "        0 bytes in 0 hidden files\r\n"
                                        "-2147483648 bytes in 1 user files\r\n"
                                        "404520960 bytes available on disk\r\n" // nine: no blank
                                        "\r\n" +
                                        expected_default_machine_lines);
}

// The survey never gives such codes, so the lines are shown directly: the name's five
// columns stay empty and the label's blank follows the four in front.
TEST(SummaryNameLines, CodesOutsideTheTablesLeaveTheNameEmpty) {
    fake::reset();
    for (ShortFigure code : {ShortFigure(0), ShortFigure(5), ShortFigure(-1)}) {
        EXPECT_EQ(processor_name_for(code).length, 0u) << code;
    }
    for (ShortFigure code : {ShortFigure(4), ShortFigure(-1), ShortFigure(0x0100)}) {
        EXPECT_EQ(coprocessor_name_for(code).length, 0u) << code;
    }

    print_processor_line(processor_name_for(7), text_of("0"));
    print_coprocessor_line(coprocessor_name_for(9));

    EXPECT_EQ(fake::machine.output, "     CPU Installed  (0mhz approximate speed)\r\n"
                                    "     Coprocessor Installed\r\n");
}

} // namespace
} // namespace zemrath
