// The Linux machine services on the machine the tests run on, checked against figures
// worked out here from the same kernel files, and the sysfs readers on fixture trees.
#include "console/services.h"
#include "machine/machine_survey.h"
#include "platform/host/machine/kernel_files.h"
#include "platform/host/machine/machine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace zemrath {
namespace {

namespace fs = std::filesystem;

// --- The probes on this processor -----------------------------------------------------

// Any x86-64 is an 80386 with an 80387; any other processor has the codes past the
// tables, which print no name.
#if defined(__x86_64__)
constexpr ShortFigure this_processor = 4;
constexpr ShortFigure this_coprocessor = 3;
#else
constexpr ShortFigure this_processor = 5;
constexpr ShortFigure this_coprocessor = 4;
#endif

TEST(HostProbes, GiveAn80386WithAn80387OnX86AndNoNamesElsewhere) {
    ShortFigure coprocessor_type = -1;
    ShortFigure processor_type = -1;

    EXPECT_EQ(identify_coprocessor(coprocessor_type), this_coprocessor);
    EXPECT_EQ(identify_processor(processor_type), this_processor);
    EXPECT_EQ(coprocessor_type, this_coprocessor);
    EXPECT_EQ(processor_type, this_processor);
}

#if defined(__x86_64__)

uint64_t read_flags() {
    uint64_t flags = 0;
    asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
    return flags;
}

// Trap, interrupt, direction, I/O privilege, nested task, alignment check, ID: the bits
// the compiled code around relies on, unlike the arithmetic ones every instruction sets.
constexpr uint64_t system_flags = 0x100 | 0x200 | 0x400 | 0x3000 | 0x4000 | 0x40000 | 0x200000;

TEST(HostProbes, FlagsTestLeavesFlagsAsTheyWere) {
    const uint64_t before = read_flags() & system_flags;
    Word bits = 0;
    observe_flags_bits_12_to_14(bits);
    const uint64_t after = read_flags() & system_flags;

    EXPECT_NE(bits, 0u); // the nested-task bit, which user code may set
    EXPECT_EQ(after, before);
}

TEST(HostProbes, InstructionObservationsAreThoseOfALaterProcessor) {
    bool pushed_equal = false;
    observe_pushed_stack_pointer(pushed_equal);
    EXPECT_TRUE(pushed_equal);

    bool carry = false;
    observe_shift_by_33_carry(carry); // the count is cut to 1
    EXPECT_TRUE(carry);

    Word control = 0;
    observe_control_word_after_init(control);
    EXPECT_EQ(control, 0x037Fu);

    Word after_fdisi = 0;
    observe_control_word_after_fdisi(0x037F, after_fdisi);
    EXPECT_EQ(after_fdisi, 0x037Fu);

    Word status = 0xFFFF;
    observe_status_after_infinity_compare(status);
    EXPECT_EQ(status & 0x4000, 0u); // -inf below +inf
    EXPECT_NE(status & 0x0100, 0u); // C0: less than
}

uint16_t read_control_word() {
    uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return control;
}

TEST(HostProbes, CoprocessorProbeKeepsTheControlWord) {
    // Round toward zero, 64-bit precision: nothing the probe would set itself.
    const uint16_t chosen = 0x0F7F;
    const uint16_t original = read_control_word();
    asm volatile("fldcw %0" : : "m"(chosen));

    ShortFigure coprocessor_type = -1;
    identify_coprocessor(coprocessor_type);
    const uint16_t after = read_control_word();
    asm volatile("fldcw %0" : : "m"(original));

    EXPECT_EQ(after, chosen);
}

#endif

// --- The clock ---------------------------------------------------------------------------

TEST(HostClock, EstimateIsAPlausibleClock) {
    ShortFigure mhz = -1;
    EXPECT_EQ(estimate_mhz(4, mhz), mhz);
    EXPECT_GE(mhz, 200);
    EXPECT_LE(mhz, 10000);
}

TEST(HostClock, UnknownProcessorTypeGivesNoEstimate) {
    ShortFigure mhz = -1;
    EXPECT_EQ(estimate_mhz(0, mhz), 0);
    EXPECT_EQ(mhz, 0);
}

uint64_t thread_processor_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

// Where processors are to spare the clock is measured on a thread of its own as the
// program starts: asking for it then waits for that measurement and costs the asking
// thread none of the quarter millisecond of its own processor time that even one
// window of the measurement takes.
TEST(HostClock, MeasuredBesideTheProgramWhereProcessorsAreToSpare) {
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "only an x86 has a clock line to fill";
#endif
    if (host::usable_processors() < 2) {
        GTEST_SKIP() << "no processor to spare";
    }
    host::start_clock_measurement();
    const uint64_t before = thread_processor_ns();
    const Word mhz = host::clock_mhz();
    const uint64_t spent = thread_processor_ns() - before;
    EXPECT_GE(mhz, 200u);
    EXPECT_LT(spent, 250000u);
}

// --- Memory and ports of this machine ------------------------------------------------------

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The same figure as the host's, formed another way: every map entry by number, the
// part of each RAM region above 1 MB.
Word extended_kb_from_map_or_meminfo() {
    unsigned long long bytes = 0;
    for (int entry = 0;; ++entry) {
        const fs::path dir = "/sys/firmware/memmap/" + std::to_string(entry);
        if (!fs::exists(dir / "start")) {
            break;
        }
        if (first_line(dir / "type") != "System RAM") {
            continue;
        }
        const unsigned long long start = std::stoull(first_line(dir / "start"), nullptr, 16);
        const unsigned long long end = std::stoull(first_line(dir / "end"), nullptr, 16) + 1;
        const unsigned long long megabyte = 1ull << 20;
        if (end > megabyte) {
            bytes += end - (start > megabyte ? start : megabyte);
        }
    }
    if (bytes != 0) {
        return bytes >> 10;
    }
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    unsigned long long kilobytes = 0;
    while (meminfo >> name >> kilobytes) {
        if (name == "MemTotal:") {
            return kilobytes - 1024;
        }
        meminfo.ignore(1000, '\n');
    }
    return 0;
}

TEST(HostMemory, FiguresAgreeWithTheKernel) {
    ShortFigure conventional = -1;
    ShortFigure parallel = -1;
    ShortFigure serial = -1;
    read_memory_and_ports(conventional, parallel, serial);
    UnsignedShortFigure extended = 0;
    read_extended_memory(extended);
    UnsignedShortFigure ems_total = 1;
    UnsignedShortFigure ems_free = 1;
    read_expanded_memory(ems_total, ems_free);

    EXPECT_GT(conventional, 0);
    EXPECT_LE(conventional, 640);
    const double expected = static_cast<double>(extended_kb_from_map_or_meminfo());
    EXPECT_GT(expected, 0);
    EXPECT_NEAR(static_cast<double>(extended), expected, expected / 100);
    EXPECT_EQ(ems_total, 0u);
    EXPECT_EQ(ems_free, 0u);
}

TEST(HostPorts, CountsAgreeWithSysfs) {
    ShortFigure conventional = -1;
    ShortFigure parallel = -1;
    ShortFigure serial = -1;
    read_memory_and_ports(conventional, parallel, serial);

    ShortFigure uarts = 0;
    std::error_code error;
    for (const auto& tty : fs::directory_iterator("/sys/class/tty", error)) {
        const std::string name = tty.path().filename().string();
        if (name.rfind("ttyS", 0) == 0 && first_line(tty.path() / "type") != "0" &&
            !first_line(tty.path() / "type").empty()) {
            ++uarts;
        }
    }
    EXPECT_EQ(serial, uarts < 7 ? uarts : 7);
    EXPECT_GE(parallel, 0);
    EXPECT_LE(parallel, 3);
}

// --- The readers on fixture trees --------------------------------------------------------

class SysfsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zemrath-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        EXPECT_EQ(fault.error, expected_error) << fault.path;
        fs::remove_all(root);
    }

    void write(const std::string& path, const std::string& text) {
        const fs::path file = fs::path(root + path);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void map_entry(int number, const char* start, const char* end, const char* type) {
        const std::string dir = "/sys/firmware/memmap/" + std::to_string(number);
        write(dir + "/start", std::string(start) + "\n");
        write(dir + "/end", std::string(end) + "\n");
        write(dir + "/type", std::string(type) + "\n");
    }
    void serial(const std::string& name, const char* type) {
        write("/sys/class/tty/" + name + "/type", std::string(type) + "\n");
    }

    std::string root;
    // Nothing in a fixture tree is unreadable but what a case makes so.
    host::KernelFileFault fault;
    int expected_error = 0;
};

TEST_F(SysfsFixture, MemoryFromTheFirmwareMap) {
    map_entry(0, "0x0", "0x9fbff", "System RAM");
    map_entry(1, "0x9fc00", "0xfffff", "Reserved");
    map_entry(2, "0x100000", "0xbfffffff", "System RAM");
    map_entry(3, "0xeec00000", "0xfebfffff", "Reserved");
    map_entry(10, "0x100000000", "0x63fffffff", "System RAM");
    write("/proc/meminfo", "MemTotal:       24680656 kB\nMemFree: 1 kB\n");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 639u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), (3072u - 1 + 21504u) * 1024);
}

TEST_F(SysfsFixture, RegionAcrossTheFirstMegabyteCountsOnlyItsUpperPart) {
    map_entry(0, "0x0", "0x1fffff", "System RAM"); // 0 to 2 MB in one piece

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 1024u);
}

TEST_F(SysfsFixture, WithoutTheMapMemTotalStandsIn) {
    write("/proc/meminfo", "MemFree:  1000 kB\nMemTotal:       8000000 kB\n");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 8000000u - 1024);
}

TEST_F(SysfsFixture, MapWithoutRamAboveOneMegabyteFallsBackToMemTotal) {
    map_entry(0, "0x1000", "0x9efff", "System RAM");
    map_entry(1, "0x100000", "0x1fffff", "Reserved");
    write("/proc/meminfo", "MemTotal: 4096 kB\n");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 632u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 3072u);
}

TEST_F(SysfsFixture, NothingReadableGives640AndNoExtendedMemory) {
    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 0u);
    EXPECT_EQ(host::equipment_word_under(root, fault), 0u);
}

TEST_F(SysfsFixture, FirstEntryNotRamGives640) {
    map_entry(0, "0x0", "0xfff", "Reserved");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
}

// Conventional memory is the first entry's RAM below 640 KB; an entry that starts at
// 640 KB or above leaves the figure a PC has.
TEST_F(SysfsFixture, ConventionalMemoryAtTheEdgesOf640Kilobytes) {
    struct Case {
        const char* start;
        const char* end;
        Word kilobytes;
    };
    const Case cases[] = {
        {"0x0", "0x9ffff", 640},     {"0x0", "0xa0000", 640},   {"0x0", "0x9fffe", 639},
        {"0x9fc00", "0x9ffff", 1},   {"0x9fc00", "0xfffff", 1}, {"0xa0000", "0xfffff", 640},
        {"0xa0001", "0xfffff", 640}, {"0x400", "0x9fbff", 638},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + "-" + c.end);
        map_entry(0, c.start, c.end, "System RAM");
        EXPECT_EQ(host::conventional_memory_kb_under(root, fault), c.kilobytes);
    }
}

// Containers hide parts of sysfs by mounting a file over a folder: a path through it
// then fails with ENOTDIR, which is the absence of the folder, not a fault to report.
TEST_F(SysfsFixture, FoldersHiddenByAFileAreAbsent) {
    write("/sys/firmware/memmap", "");
    write("/sys/class/tty", "");
    write("/sys/bus/parport/devices", "");
    write("/sys/bus/pnp/devices/00:05", "");
    write("/proc/meminfo", "MemTotal:       8000000 kB\n");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 8000000u - 1024);
    EXPECT_EQ(host::equipment_word_under(root, fault), 0u);
}

// An entry whose addresses are not numbers is no region of memory.
TEST_F(SysfsFixture, EntriesWithoutNumbersAreNoRegions) {
    map_entry(0, "none", "0x9fbff", "System RAM");
    map_entry(1, "unknown", "0x1fffff", "System RAM");
    map_entry(2, "0x200000", "0x2fffff", "System RAM");
    map_entry(3, "0x300000", "", "System RAM");

    EXPECT_EQ(host::conventional_memory_kb_under(root, fault), 640u);
    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 1024u);
}

TEST_F(SysfsFixture, SerialPortsAreTheLinesWithAUart) {
    serial("ttyS0", "4");
    serial("ttyS1", "0");
    serial("ttyS2", "4");
    serial("ttyS3", "0");
    serial("tty1", "4");    // a virtual console
    serial("ttyUSB0", "4"); // not a ttyS line

    EXPECT_EQ(host::serial_port_count_under(root, fault), 2u);
}

TEST_F(SysfsFixture, SerialPortsStopAtSeven) {
    for (int line = 0; line < 12; ++line) {
        serial("ttyS" + std::to_string(line), "4");
    }

    EXPECT_EQ(host::serial_port_count_under(root, fault), 7u);
}

TEST_F(SysfsFixture, ParallelPortsFromTheParportBus) {
    write("/sys/bus/parport/devices/parport0/uevent", "");
    write("/sys/bus/parport/devices/parport1/uevent", "");
    write("/sys/bus/parport/devices/lp.0/uevent", "");   // a driver's device on a port
    write("/sys/bus/pnp/devices/00:05/id", "PNP0400\n"); // the same port again

    EXPECT_EQ(host::parallel_port_count_under(root, fault), 2u);
}

TEST_F(SysfsFixture, ParallelPortsFromPlugAndPlayIdsWithoutTheDriver) {
    write("/sys/bus/pnp/devices/00:01/id", "PNP0501\n");
    write("/sys/bus/pnp/devices/00:05/id", "PNP0400\n");
    write("/sys/bus/pnp/devices/00:06/id", "XYZ0001\nPNP0401\n");

    EXPECT_EQ(host::parallel_port_count_under(root, fault), 2u);
}

TEST_F(SysfsFixture, ParallelPortsStopAtThree) {
    for (int port = 0; port < 5; ++port) {
        write("/sys/bus/parport/devices/parport" + std::to_string(port) + "/uevent", "");
    }

    EXPECT_EQ(host::parallel_port_count_under(root, fault), 3u);
}

TEST_F(SysfsFixture, EquipmentWordPacksThePortsWhereTheBiosPutsThem) {
    for (int line = 0; line < 5; ++line) {
        serial("ttyS" + std::to_string(line), "4");
    }
    write("/sys/bus/parport/devices/parport0/uevent", "");

    const Word equipment = host::equipment_word_under(root, fault);

    EXPECT_EQ((equipment >> 9) & 7, 5u);
    EXPECT_EQ((equipment >> 14) & 3, 1u);
    EXPECT_EQ(equipment & ~Word{0xCE00}, 0u);
}

// --- Files that are there but cannot be read ---------------------------------------------

// Descriptors the process may still open: `spare` of them, from the lowest free one.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(int spare) {
        getrlimit(RLIMIT_NOFILE, &before_);
        const int lowest_free = dup(0);
        close(lowest_free);
        const rlimit lowered{static_cast<rlim_t>(lowest_free + spare), before_.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  private:
    rlimit before_{};
};

class FewDescriptors : public SysfsFixture {
  protected:
    void SetUp() override {
        SysfsFixture::SetUp();
        map_entry(0, "0x0", "0x9fbff", "System RAM");
        map_entry(1, "0x9fc00", "0xfffff", "Reserved");
        map_entry(2, "0x100000", "0x7fffffff", "System RAM");
        map_entry(3, "0x100000000", "0x13fffffff", "System RAM");
        write("/proc/meminfo", "MemTotal:       3000000 kB\n");
        serial("ttyS0", "4");
        serial("ttyS1", "0");
        serial("ttyS2", "4");
        write("/sys/bus/pnp/devices/00:05/id", "PNP0400\n");
    }
};

TEST_F(FewDescriptors, OneDescriptorIsEnoughForEveryFigure) {
    Word conventional = 0;
    Word extended = 0;
    Word equipment = 0;
    {
        const DescriptorLimit one(1);
        conventional = host::conventional_memory_kb_under(root, fault);
        extended = host::extended_memory_kb_under(root, fault);
        equipment = host::equipment_word_under(root, fault);
    }
    EXPECT_EQ(conventional, 639u);
    EXPECT_EQ(extended, (2047u + 1024) * 1024);
    EXPECT_EQ(equipment, Word{2} << 9 | Word{1} << 14);
}

TEST_F(FewDescriptors, NoDescriptorLeftGivesTheFiguresOfNoFilesAndSaysWhichFile) {
    expected_error = EMFILE;
    host::KernelFileFault conventional_fault;
    host::KernelFileFault extended_fault;
    Word conventional = 0;
    Word extended = 0;
    {
        const DescriptorLimit none(0);
        conventional = host::conventional_memory_kb_under(root, conventional_fault);
        extended = host::extended_memory_kb_under(root, extended_fault);
        EXPECT_EQ(host::equipment_word_under(root, fault), 0u);
    }
    EXPECT_EQ(conventional, 640u);
    EXPECT_EQ(extended, 0u);
    EXPECT_EQ(conventional_fault.error, EMFILE);
    EXPECT_EQ(conventional_fault.path, root + "/sys/firmware/memmap/0/start");
    EXPECT_EQ(extended_fault.error, EMFILE);
    EXPECT_EQ(extended_fault.path, root + "/sys/firmware/memmap");
    EXPECT_EQ(fault.path, root + "/sys/class/tty"); // the first of the ports' files
}

// A map read in part would give too little memory: the kernel's total stands in.
TEST_F(FewDescriptors, MapEntryThatCannotBeReadLeavesTheWholeMap) {
    expected_error = EISDIR;
    fs::remove(root + "/sys/firmware/memmap/2/end");
    fs::create_directory(root + "/sys/firmware/memmap/2/end");

    EXPECT_EQ(host::extended_memory_kb_under(root, fault), 3000000u - 1024);
    EXPECT_EQ(fault.path, root + "/sys/firmware/memmap/2/end");
}

TEST_F(FewDescriptors, MissingFilesAreNoFault) {
    fs::remove_all(root + "/sys/firmware/memmap/1");
    fs::remove(root + "/sys/class/tty/ttyS2/type");

    EXPECT_EQ(host::extended_memory_kb_under(root, fault), (2047u + 1024) * 1024);
    EXPECT_EQ(host::serial_port_count_under(root, fault), 1u);
}

TEST_F(FewDescriptors, SerialLineThatCannotBeReadIsNotCountedAndSaidSo) {
    expected_error = EISDIR;
    fs::remove(root + "/sys/class/tty/ttyS2/type");
    fs::create_directory(root + "/sys/class/tty/ttyS2/type");

    EXPECT_EQ(host::serial_port_count_under(root, fault), 1u);
    EXPECT_EQ(fault.path, root + "/sys/class/tty/ttyS2/type");
}

// A folder's names come sorted, without "." and "..": the readers count what they get.
TEST_F(SysfsFixture, FolderNamesAreItsOwnEntriesSorted) {
    for (const char* name : {"ttyS1", "..x", ".hidden", "ttyS0", "a"}) {
        write(std::string("/sys/class/tty/") + name + "/type", "4\n");
    }
    std::vector<std::string> names{"left from before"};
    ASSERT_TRUE(host::read_kernel_folder(root + "/sys/class/tty", names, fault));
    EXPECT_EQ(names, (std::vector<std::string>{"..x", ".hidden", "a", "ttyS0", "ttyS1"}));
    EXPECT_FALSE(host::read_kernel_folder(root + "/sys/class/none", names, fault));
    EXPECT_TRUE(names.empty());
}

// The sanitizers' allocators end the process on a request no machine can meet, where
// the ordinary one lets operator new throw.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool allocation_failure_throws = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool allocation_failure_throws = false;
#else
constexpr bool allocation_failure_throws = true;
#endif
#else
constexpr bool allocation_failure_throws = true;
#endif

// A file whose read buffer cannot be had is unread for want of memory, said as such,
// and its descriptor is not left open; a fault noted before stays the one told.
TEST_F(SysfsFixture, FileWithoutMemoryToReadItIntoIsAFault) {
    if (!allocation_failure_throws) {
        GTEST_SKIP() << "the sanitizer's allocator ends the process instead";
    }
    expected_error = ENOMEM;
    write("/proc/meminfo", "MemTotal:       3000000 kB\n");
    const std::string path = root + "/proc/meminfo";
    const size_t beyond_any_address_space = size_t{1} << 50;
    const int lowest_free = dup(0);
    close(lowest_free);
    std::string text = "left from before";
    EXPECT_FALSE(host::read_kernel_file(path, text, fault, beyond_any_address_space));
    EXPECT_EQ(text, "");
    EXPECT_EQ(fault.path, path);
    const int still_lowest = dup(0);
    close(still_lowest);
    EXPECT_EQ(still_lowest, lowest_free);

    host::KernelFileFault earlier{EISDIR, "/earlier"};
    EXPECT_FALSE(host::read_kernel_file(path, text, earlier, beyond_any_address_space));
    EXPECT_EQ(earlier.error, EISDIR);
    EXPECT_EQ(earlier.path, "/earlier");
    EXPECT_TRUE(host::read_kernel_file(path, text, earlier));
    EXPECT_EQ(text, "MemTotal:       3000000 kB\n");
}

} // namespace
} // namespace zemrath
