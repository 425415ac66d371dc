// Whole runs on the scripted machine, read back byte for byte: the summary's fourteen
// lines, which of them appear, the figures that widen their field, and the order in
// which the machine is surveyed.
#include "disk/disk_figures.h"
#include "expected_output.h"
#include "platform/fake/fake_machine.h"
#include "report/processor_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace zemrath {
namespace {

const std::string& banner = expected_banner;
// The text stops after the dots with no line break. Whatever a run prints next is therefore
// expected straight after them in the stream.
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
    // The log is scanned from its oldest entry, so a call made several times is placed by its
    // first occurrence. compare() clamps its count to the length of the entry, so an entry shorter
    // than the prefix simply differs and raises no error.
    for (size_t i = 0; i < fake::machine.log.size(); ++i) {
        if (fake::machine.log[i].compare(0, prefix.size(), prefix) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The fixed reference case: a fresh machine with nothing set, compared as one whole string so that
// a stray byte anywhere fails it. The totals follow from the drive: 40,000 x 2,048 = 81,920,000
// bytes in all and 12,345 x 2,048 = 25,282,560 free.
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
    // 21h/4Ch is the DOS call that ends a program, with the exit code behind it. It has to be made
    // once, and with the same 0 that run() returned.
    EXPECT_EQ(fake::log_count("21h/4Ch 0"), 1);
}

// One machine and the summary lines it must give. A case states only what differs from a fresh
// machine, so its set-up relies on fake::reset() having run just before it.
struct MachineCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They reach
    // the machine through the fake's own functions and fields.
    void (*set_up)();
    // True where the 15h/88h call is expected, and those are the cases whose text has an extended
    // memory line. The 8088 and the 80186 expect neither the call nor the line.
    bool extended_memory_asked;
    const char* machine_lines; // lines 6 to 14
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as a dump of raw bytes, not by its name.
void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryMachine : public ::testing::TestWithParam<MachineCase> {};

// Besides the text, this checks the calls behind it. A missing extended memory line could also
// come from asking and then hiding the answer, and only the log tells the two apart.
TEST_P(SummaryMachine, PrintsTheMachineLinesItShould) {
    const MachineCase& c = GetParam();
    fake::reset();
    c.set_up();

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output,
              banner + volume_and_progress + empty_drive_lines + c.machine_lines);
    // Exactly one call where the line is due and none otherwise, so asking twice fails as well.
    EXPECT_EQ(fake::log_count("15h/88h"), c.extended_memory_asked ? 1 : 0);
    // The vector of interrupt 67h, where an expanded memory driver hooks in, is read once on every
    // machine in the table, including the 8088 and those with no driver.
    EXPECT_EQ(fake::log_count("21h/35h 67h"), 1);
}

// Settings a case leaves alone show the fresh machine: 640 KB, no extended memory, an 80386 with
// an 80387, no ports and a speed of 0. Extended memory prints its line even at 0 KB once it has
// been asked for. The two expanded memory lines depend on the total being non-zero. An expanded
// memory page is 16 KB, so 65,535 pages give 1,048,560 KB and 40,000 free ones give 640,000 KB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryMachine,
    ::testing::Values(MachineCase{"Intel8088With8087",
                                  [] {
                                      // The four-digit names, 8088 and 8087, carry one more blank
                                      // in front than 80286 does, which keeps the labels in the
                                      // same column.
                                      fake::set_processor(processor_8088);
                                      fake::set_coprocessor(coprocessor_8087);
                                      fake::machine.extended_memory_ax = 1024; // never asked
                                      // The two readings are 45 ticks apart, and the line shows
                                      // 5mhz.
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
                                      // No ticks are set here, so the speed comes out as 0mhz and
                                      // the line is still printed. With no coprocessor the word No
                                      // stands where the name would be, in front of the same
                                      // label.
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
                                      // The readings are 17 ticks apart. The non-x86 case further
                                      // down uses the same pair and must still print 0mhz.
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
                                      // 64 pages in total and none free: 64 x 16 = 1,024 KB. The
                                      // free line appears with its 0 because the total alone
                                      // decides whether the pair is printed.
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
                      // Not an x86: no names, no speed, and memory above 1 MB all the same.
                      MachineCase{"ProcessorOfAnotherKind",
                                  [] {
                                      // Both ways of measuring a speed are given a usable value
                                      // below, the tick pair and the direct 2,900 MHz. The
                                      // expected 0mhz thus shows that neither reaches the line on
                                      // such a processor, while the 15,360 KB of extended memory
                                      // does.
                                      fake::machine.x86_instructions = false;
                                      fake::machine.extended_memory_ax = 15360;
                                      fake::machine.ticks = {7, 24};
                                      fake::machine.clock_measured_directly = true;
                                      fake::machine.directly_measured_mhz = 2900;
                                  },
                                  true,
                                  "      640 kbytes total DOS memory\r\n"
                                  "    15360 kbytes extended memory\r\n"
                                  "\r\n"
                                  "     CPU Installed  (0mhz approximate speed)\r\n"
                                  "     Coprocessor Installed\r\n"
                                  "        0 Parallel Port(s)\r\n"
                                  "        0 Serial Port(s)\r\n"},
                      MachineCase{"PortsAndSpeed",
                                  [] {
                                      // In binary this is 1100 1110 0000 0000. Bits 14 and 15 hold
                                      // the parallel ports, 11 = 3, and bits 9 to 11 the serial
                                      // ports, 111 = 7. Both are the largest values their fields
                                      // can hold, so a mask that is one bit short would show.
                                      fake::machine.equipment = 0xCE00; // 3 parallel, 7 serial
                                      // The counter passes 65,535 between the readings. Taken
                                      // modulo 65,536 the distance is 7 - 65,530 = 13 ticks, which
                                      // prints as 32mhz. A plain signed difference would be
                                      // negative.
                                      fake::machine.ticks = {65530, 7}; // 33 MHz across the carry
                                      // An 80287 beside the 80386 of the fresh machine: each line
                                      // names its own chip, and neither is derived from the other.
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

// The log is the evidence here, since the printed text would look the same if the machine were
// questioned in another order.
TEST(SummaryRun, SurveysTheMachineInOrderAndExtendedMemoryAtItsLine) {
    fake::reset();
    // The last step, 67h/42h, asks an expanded memory driver for its page counts, so a driver has
    // to be there to be asked.
    fake::set_ems_driver("EMMXXXX0", 0, 4, 4);

    EXPECT_EQ(fake::run(), 0);

    // Each entry is a prefix of a log line. New steps must be inserted at the place where they
    // run, because only neighbours are compared and the order of the whole list follows from those
    // pairs.
    const std::vector<std::string> steps = {"12h", "11h",     "probe fninit", "probe push sp",
                                            "sti", "15h/88h", "21h/35h 67h",  "67h/42h"};
    for (size_t i = 1; i < steps.size(); ++i) {
        // The assertion ends the test when step i was not logged. Its position would be -1, which
        // would pass as earlier than anything in the next comparison. The step's text is streamed
        // out so that the failure names it.
        ASSERT_NE(first_log(steps[i]), -1) << steps[i];
        EXPECT_LT(first_log(steps[i - 1]), first_log(steps[i]))
            << steps[i - 1] << " before " << steps[i];
    }
}

// Figures are right-aligned in nine columns. A ten-digit one is printed whole and moves the rest
// of its line one place right, while the other lines keep their columns. The file is 65,536
// clusters of 32,768 bytes, one more than the drive has, so the file figures are not held to the
// capacity.
TEST(SummaryRun, TenDigitFiguresPushTheirLinesRight) {
    fake::reset();
    // A reference to the fake's own drive, so the assignments below change the drive that run()
    // reads. It has to be taken after reset().
    fake::FakeDrive& c = fake::drive('C');
    c.sectors_per_cluster = 64; // 32,768-byte clusters
    c.total_clusters = 65535;   // 2,147,450,880 bytes: ten digits
    // A whole number of clusters with the top bit set: a byte figure has no sign.
    fake::add_file("C:\\", "HUGE.DAT", 0x80000000u);

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output, banner + volume_and_progress +
                                        "2147450880 bytes total disk space  (32768 bytes per "
                                        "cluster)\r\n"
                                        "        0 bytes in 0 hidden files\r\n"
                                        "2147483648 bytes in 1 user files\r\n"
                                        "404520960 bytes available on disk\r\n" // nine: no blank
                                        "\r\n" +
                                        expected_default_machine_lines);
}

// Byte figures past 2 GB print unsigned, and stop at 4,294,967,295 rather than wrap:
// each case's drive, its files (exact sizes where the drive has no cluster size), and
// the disk lines they give.
struct LargeFiguresCase {
    const char* name;
    // Sectors times bytes per sector give the cluster size. With 0 here there is none: capacity
    // and free space print as 0, and file sizes are added as they are. Otherwise each file counts
    // in whole clusters.
    Word sectors_per_cluster;
    Word bytes_per_sector;
    Word total_clusters;
    Word free_clusters;
    // Sizes as the directory would give them, before any rounding to clusters. Hidden files are
    // kept apart because they go into their own line and are not counted again among the user
    // files.
    std::vector<uint32_t> user_files;
    std::vector<uint32_t> hidden_files;
    // The four disk lines, each with its line end. The blank line after them is added by the test.
    const char* disk_lines;
};

void PrintTo(const LargeFiguresCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryLargeFigures : public ::testing::TestWithParam<LargeFiguresCase> {};

// The drive is set field by field from the case, then filled, then surveyed in a full run. The
// machine lines must stay those of a fresh machine, however large the disk figures become.
TEST_P(SummaryLargeFigures, PrintUnsignedAndStopAtTheLargest) {
    const LargeFiguresCase& c = GetParam();
    fake::reset();
    fake::FakeDrive& drive = fake::drive('C');
    drive.sectors_per_cluster = c.sectors_per_cluster;
    drive.bytes_per_sector = c.bytes_per_sector;
    drive.total_clusters = c.total_clusters;
    drive.free_clusters = c.free_clusters;
    // The counter lives outside the lambda and is shared by both loops, so no name repeats in the
    // root: two user files and two hidden ones become U1, U2, H3 and H4.
    int number = 0;
    // Named without a literal-plus-string, which g++ 12 misreads at -O3.
    const auto name = [&number](char first) {
        std::string made(1, first);
        made += std::to_string(++number);
        return made;
    };
    for (const uint32_t size : c.user_files) {
        fake::add_file("C:\\", name('U'), size);
    }
    for (const uint32_t size : c.hidden_files) {
        // The attribute alone moves a file to the hidden line, since it lies in the same root as
        // the others.
        fake::add_file("C:\\", name('H'), size, attribute_hidden);
    }

    EXPECT_EQ(fake::run(), 0);

    EXPECT_EQ(fake::machine.output, banner + volume_and_progress + c.disk_lines + "\r\n" +
                                        expected_default_machine_lines);
}

// The cases come in pairs around 4,294,967,295. On 1 MB clusters, 4,096 are 2^32 and are held at
// the limit, while 4,095 give 4,293,918,720 exactly. For sums, FFFFFFFE + 1 reaches the limit
// exactly and FFFFFFFF + 1 is held there. In the four-file case FFFFFFFF rounds up to 131,072
// clusters of 32 KB, which is 2^32, so the first file already reaches the limit and the later ones
// must not bring the sum below it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryLargeFigures,
    ::testing::Values(
        // FAT16 with 64 KB clusters, as DOSBox serves one: once -101122048 and -103546880.
        LargeFiguresCase{"Fat16Of64KClusters",
                         128,
                         512,
                         63993,
                         63956,
                         {},
                         {},
                         "4193845248 bytes total disk space  (65536 bytes per cluster)\r\n"
                         "        0 bytes in 0 hidden files\r\n"
                         "        0 bytes in 0 user files\r\n"
                         "4191420416 bytes available on disk\r\n"},
        // 65,535 x 65,535 bytes per cluster: the largest below the limit stays exact,
        // and 4,096 clusters of 1 MB are 2^32, one more than the largest figure.
        LargeFiguresCase{"CapacityAtAndPastTheLargest",
                         65535,
                         65535,
                         4096,
                         1,
                         {},
                         {},
                         "4294967295 bytes total disk space  (4294836225 bytes per cluster)\r\n"
                         "        0 bytes in 0 hidden files\r\n"
                         "        0 bytes in 0 user files\r\n"
                         "4294836225 bytes available on disk\r\n"},
        LargeFiguresCase{"FourGigabytesOfClusters",
                         1024,
                         1024,
                         4096,
                         4095,
                         {},
                         {},
                         "4294967295 bytes total disk space  (1048576 bytes per cluster)\r\n"
                         "        0 bytes in 0 hidden files\r\n"
                         "        0 bytes in 0 user files\r\n"
                         "4293918720 bytes available on disk\r\n"},
        // Without a cluster size the exact sizes add up: to 2^32 - 1 exactly, and one
        // byte more, which once wrapped to 0.
        LargeFiguresCase{"SumsAtAndPastTheLargest",
                         0,
                         512,
                         1,
                         1,
                         {0xFFFFFFFEu, 1},
                         {0xFFFFFFFFu, 1},
                         "        0 bytes total disk space  (0 bytes per cluster)\r\n"
                         "4294967295 bytes in 2 hidden files\r\n"
                         "4294967295 bytes in 2 user files\r\n"
                         "        0 bytes available on disk\r\n"},
        LargeFiguresCase{"SumsJustBelowTheLargest",
                         0,
                         512,
                         1,
                         1,
                         {0xFFFFFFFDu, 1},
                         {0x7FFFFFFFu, 0x80000000u},
                         "        0 bytes total disk space  (0 bytes per cluster)\r\n"
                         "4294967295 bytes in 2 hidden files\r\n"
                         "4294967294 bytes in 2 user files\r\n"
                         "        0 bytes available on disk\r\n"},
        // FFFFFFFF + FFFFFFFF + 7FFFFFFF + 80000001 once gave 32768 on 32 KB clusters.
        LargeFiguresCase{"WrappedSumOfFourFiles",
                         64,
                         512,
                         1000,
                         10,
                         {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000001u},
                         {},
                         " 32768000 bytes total disk space  (32768 bytes per cluster)\r\n"
                         "        0 bytes in 0 hidden files\r\n"
                         "4294967295 bytes in 4 user files\r\n"
                         "   327680 bytes available on disk\r\n"}),
    [](const ::testing::TestParamInfo<LargeFiguresCase>& param_info) {
        // The case name becomes part of the test name, so it has to be unique in its list and made
        // of letters and digits.
        return std::string(param_info.param.name);
    });

// Directories the walk had to leave unread are named after the report, one line for
// each reason, so that its figures are never taken for the whole drive's.
struct LeftOutCase {
    const char* name;
    int root_subdirectories; // C:\D001 and on, each holding a 1-byte file
    // -1: none; otherwise a chain whose last pattern is 79 characters, with this many
    // subdirectories below it, each with a file.
    int too_long_directories;
    bool storage_runs_out; // a table that holds the root and 3 subdirectories
    // Given without its line end, which the test adds. Each file holds 1 byte and takes one
    // 2,048-byte cluster, so the figure tells how many directories were read: 1,024,000 / 2,048 =
    // 500.
    const char* user_line;
    // What must follow the last machine line, each note with its line end. It is empty when every
    // directory was read.
    const char* notes;
};

void PrintTo(const LeftOutCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

// Builds more directories than the walk can take, or deeper ones, and checks that the figures
// cover just what was read and that the rest is owned up to at the end of the report.
TEST_P(SummaryLeftOut, NamesWhatTheFiguresLeaveOut) {
    const LeftOutCase& c = GetParam();
    // Storage for the reduced table. The global directory_table points into these two arrays
    // during the run, so they have to outlive it.
    DirectoryEntry small_entries[4];
    char small_names[64];
    struct TableRestored {
        // Puts a default table back however the test is left, so later tests do not inherit the
        // small one. The object is declared after the arrays and is therefore destroyed before
        // them, which means the global never points at storage that has gone.
        ~TableRestored() { directory_table = DirectoryTable{}; }
    } restored;
    fake::reset();
    if (c.storage_runs_out) {
        // Four entries are taken by the root and three subdirectories. With five subdirectories
        // two are left over, and the 3 files that were read give 3 x 2,048 = 6,144 bytes. The
        // shortage is reported as lack of memory, not as the limit of 500.
        directory_table = DirectoryTable{small_entries, 4, small_names, sizeof small_names, 0};
    }
    for (int i = 1; i <= c.root_subdirectories; ++i) {
        char path[16];
        // Three digits keep the names the same length up to D999. The longest result, such as
        // C:\D503, is 7 characters and fits the buffer with room to spare.
        std::snprintf(path, sizeof path, "C:\\D%03d", i);
        fake::add_directory(path);
        fake::add_file(path, "F", 1);
    }
    // Zero still builds the chain, with nothing below it. That is the case where the longest
    // permitted pattern must be read without a note.
    if (c.too_long_directories >= 0) {
        // C:\ and five names of 11 and one of 12 make a 75-character path, whose
        // pattern is 79 characters.
        std::string path = "C:";
        for (int level = 0; level < 6; ++level) {
            // The level digit completes the extension, giving I0 to I4 and then IJ5, so each name
            // keeps to the 8.3 form. The lengths add up as 2 for the drive, 5 x 12 and 13 with
            // their backslashes, 75 in all.
            path += (level < 5 ? "\\ABCDEFGH.I" : "\\ABCDEFGH.IJ") + std::to_string(level);
            fake::add_directory(path);
        }
        // This file lies in the deepest directory that can still be read, so it has to appear in
        // the figures.
        fake::add_file(path, "KEPT", 1);
        for (int i = 0; i < c.too_long_directories; ++i) {
            // The backslash, X and a digit make the path 78 characters. Its pattern, four longer,
            // is 82 and past the limit of 79, so the LOST file must not be counted.
            const std::string deeper = path + "\\X" + std::to_string(i);
            fake::add_directory(deeper);
            fake::add_file(deeper, "LOST", 1);
        }
    }

    EXPECT_EQ(fake::run(), 0);

    const std::string disk_lines = " 81920000 bytes total disk space  (2048 bytes per cluster)\r\n"
                                   "        0 bytes in 0 hidden files\r\n" +
                                   std::string(c.user_line) + "\r\n" +
                                   " 25282560 bytes available on disk\r\n\r\n";
    EXPECT_EQ(fake::machine.output,
              banner + volume_and_progress + disk_lines + expected_default_machine_lines + c.notes);
    // The expected number of log entries is taken from the expected text by counting its line
    // ends, so a case cannot state the two differently. Empty notes give 0, which checks that a
    // complete walk logs no note.
    const std::string notes = c.notes;
    int note_lines = 0;
    for (size_t at = notes.find('\n'); at != std::string::npos; at = notes.find('\n', at + 1)) {
        ++note_lines;
    }
    EXPECT_EQ(fake::log_count("note"), note_lines);
}

// In the case with both reasons 493 + 6 = 499 directories are in the table when the two below the
// chain are met. The first takes the last of the 500 places and then fails on its path, and the
// second finds no place, so each is reported once under its own reason. The files read are 493 and
// the one in the chain: 494 x 2,048 = 1,011,712 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryLeftOut,
    ::testing::Values(
        LeftOutCase{"TableJustFull", 500, -1, false, "  1024000 bytes in 500 user files", ""},
        LeftOutCase{"OneDirectoryPastTheTable", 501, -1, false, "  1024000 bytes in 500 user files",
                    "1 directory not read: more than 500 subdirectories\r\n"},
        LeftOutCase{"ThreePastTheTable", 503, -1, false, "  1024000 bytes in 500 user files",
                    "3 directories not read: more than 500 subdirectories\r\n"},
        LeftOutCase{"PatternAtTheLimit", 0, 0, false, "     2048 bytes in 1 user files", ""},
        LeftOutCase{"PatternsPastTheLimit", 0, 2, false, "     2048 bytes in 1 user files",
                    "2 directories not read: path too long for DOS\r\n"},
        // 493 and the chain of 6 leave room for the chain's first subdirectory only.
        LeftOutCase{"BothReasons", 493, 2, false, "  1011712 bytes in 494 user files",
                    "1 directory not read: more than 500 subdirectories\r\n"
                    "1 directory not read: path too long for DOS\r\n"},
        LeftOutCase{"StorageRunsOut", 5, -1, true, "     6144 bytes in 3 user files",
                    "2 directories not read: out of memory\r\n"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& param_info) {
        return std::string(param_info.param.name);
    });

// The survey never gives such codes, so the lines are shown directly: the name's five
// columns stay empty and the label's blank follows the four in front.
TEST(SummaryNameLines, CodesOutsideTheTablesLeaveTheNameEmpty) {
    fake::reset();
    // The codes lie just outside the table at either end, and the negative one must not be used as
    // an index.
    for (ShortFigure code : {ShortFigure(0), ShortFigure(5), ShortFigure(-1)}) {
        EXPECT_EQ(processor_name_for(code).length, 0u) << code;
    }
    // 0x0100 is 0 in its low byte, so a lookup that looked at that byte alone would take it for
    // code 0. The code has to be tested at its full width.
    for (ShortFigure code : {ShortFigure(4), ShortFigure(-1), ShortFigure(0x0100)}) {
        EXPECT_EQ(coprocessor_name_for(code).length, 0u) << code;
    }

    // An empty name is printed without padding, so only the four leading blanks and the one that
    // begins the label remain. The speed is handed over as finished text, which is why no ticks
    // are needed here.
    print_processor_line(processor_name_for(7), text_of("0"));
    print_coprocessor_line(coprocessor_name_for(9));

    EXPECT_EQ(fake::machine.output, "     CPU Installed  (0mhz approximate speed)\r\n"
                                    "     Coprocessor Installed\r\n");
}

} // namespace
} // namespace zemrath
