// How many threads read a drive: ZEMRATH_THREADS when it is a whole number of at least
// one, otherwise the program's own choice, made from the physical disk below the drive.
#include "platform/host/drives/drives.h"
#include "platform/host/drives/reading_threads.h"
#include "platform/host/machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace zemrath {
namespace {

struct ThreadsCase {
    const char* setting;
    unsigned expected; // 0: the choice made without the setting
};

class ReadingThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ReadingThreads, FollowTheSettingWhenItIsAWholeNumber) {
    const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    unsetenv("ZEMRATH_THREADS");
    const unsigned chosen = host::reading_threads(root);
    setenv("ZEMRATH_THREADS", GetParam().setting, 1);
    const unsigned threads = host::reading_threads(root);
    unsetenv("ZEMRATH_THREADS");
    close(root);

    EXPECT_GE(chosen, 1u);
    EXPECT_LE(chosen, 8u);
    EXPECT_EQ(threads, GetParam().expected == 0 ? chosen : GetParam().expected)
        << GetParam().setting;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingThreads,
                         ::testing::Values(ThreadsCase{"1", 1}, ThreadsCase{"12", 12},
                                           ThreadsCase{"500", 64}, // a bound on the pool
                                           ThreadsCase{"0", 0}, ThreadsCase{"-3", 0},
                                           ThreadsCase{"", 0}, ThreadsCase{"4x", 0},
                                           ThreadsCase{"many", 0}));

// --- The disk below the device, on fixture sysfs trees ---------------------------------

namespace fs = std::filesystem;

// Devices of the fixture trees take majors no real system gives out, so that the one
// link made for the real device of the fixture's own files cannot stand on another.
constexpr unsigned fixture_major = 3000;

// A sysfs tree laid out as the kernel lays it out: device folders under devices/, the
// numbers under dev/block linking to them, members and drivers as relative links.
class SysfsTree {
  public:
    explicit SysfsTree(const std::string& root) : root_(root) {}

    // A whole disk; its driver says whether its flag is to be believed.
    std::string disk(const std::string& name, unsigned minor, const char* rotational,
                     const char* driver) {
        const std::string folder = "/sys/devices/pci0000:00/host0/block/" + name;
        device(folder, minor, rotational);
        const std::string driver_folder = "/sys/bus/any/drivers/" + std::string(driver);
        fs::create_directories(root_ + driver_folder);
        fs::create_directories(root_ + folder + "/device");
        fs::create_directory_symlink(relative(driver_folder, folder + "/device"),
                                     root_ + folder + "/device/driver");
        return folder;
    }
    std::string partition(const std::string& disk_folder, const std::string& name, unsigned minor) {
        const std::string folder = disk_folder + "/" + name;
        fs::create_directories(root_ + folder);
        write(folder + "/partition", "1\n");
        number(folder, minor);
        return folder;
    }
    // A loop device on the file `file` (under the root), which lies on `file_device`.
    std::string loop(const std::string& name, unsigned minor, const char* rotational,
                     const std::string& file, const std::string& file_device) {
        const std::string folder = "/sys/devices/virtual/block/" + name;
        device(folder, minor, rotational);
        write(folder + "/loop/backing_file", file + "\n");
        if (!file_device.empty()) {
            write(file, "image");
            struct stat status {};
            EXPECT_EQ(stat((root_ + file).c_str(), &status), 0);
            link_number(folder, file_device, major(status.st_dev), minor(status.st_dev));
        }
        return folder;
    }
    // A device-mapper or md device over `members`.
    std::string stacked(const std::string& name, unsigned minor, const char* rotational,
                        const std::vector<std::string>& members) {
        const std::string folder = "/sys/devices/virtual/block/" + name;
        device(folder, minor, rotational);
        fs::create_directories(root_ + folder + "/slaves");
        for (const std::string& member : members) {
            fs::create_directory_symlink(relative(member, folder + "/slaves"),
                                         root_ + folder + "/slaves/" +
                                             fs::path(member).filename().string());
        }
        return folder;
    }

    // The number's link written as given: the kernel's links are plain relative paths,
    // but "." and empty names say the same and must be climbed the same.
    void renumber(unsigned minor, const std::string& written) {
        const std::string link =
            root_ + "/sys/dev/block/" + std::to_string(fixture_major) + ":" + std::to_string(minor);
        fs::remove(link);
        fs::create_directory_symlink(written, link);
    }

    // Another name for a device folder beside the numbers, as a link of its own.
    void alias(const std::string& name, const std::string& folder) {
        fs::create_directory_symlink(relative(folder, "/sys/dev/block"),
                                     root_ + "/sys/dev/block/" + name);
    }

  private:
    void device(const std::string& folder, unsigned minor, const char* rotational) {
        write(folder + "/queue/rotational", std::string(rotational) + "\n");
        number(folder, minor);
    }
    void number(const std::string& folder, unsigned minor) {
        fs::create_directories(root_ + "/sys/dev/block");
        fs::create_directory_symlink(relative(folder, "/sys/dev/block"),
                                     root_ + "/sys/dev/block/" + std::to_string(fixture_major) +
                                         ":" + std::to_string(minor));
    }
    // The real device of the fixture's files made to stand for `target`.
    void link_number(const std::string&, const std::string& target, unsigned major_number,
                     unsigned minor_number) {
        fs::create_directories(root_ + "/sys/dev/block");
        const std::string link = root_ + "/sys/dev/block/" + std::to_string(major_number) + ":" +
                                 std::to_string(minor_number);
        fs::remove(link);
        fs::create_directory_symlink(relative(target, "/sys/dev/block"), link);
    }
    static std::string relative(const std::string& target, const std::string& from) {
        return fs::path(target).lexically_relative(from).string();
    }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root_ + path).parent_path());
        std::ofstream(root_ + path) << text;
    }

    std::string root_;
};

// `levels` device-mapper devices, each over the one before, the first over a rotating
// disk; gives the minor number of the top one.
unsigned stack_over_rotating_disk(SysfsTree& tree, unsigned levels) {
    std::string below = tree.disk("sda", 0, "1", "sd");
    for (unsigned level = 1; level <= levels; ++level) {
        below = tree.stacked("dm-" + std::to_string(level), 100 + level, "0", {below});
    }
    return 100 + levels;
}

struct DiskCase {
    const char* name;
    // Builds the tree and gives the minor number (of fixture_major) the drive is on.
    unsigned (*build)(SysfsTree& tree);
    bool seeks;
};

class DiskBelow : public ::testing::TestWithParam<DiskCase> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zemrath-disks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        unsetenv("ZEMRATH_THREADS");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string root;
};

TEST_P(DiskBelow, OneThreadOnlyWhereAPhysicalDiskRotates) {
    SysfsTree tree(root);
    const dev_t device = makedev(fixture_major, GetParam().build(tree));
    const unsigned processors = host::default_reading_threads(host::usable_processors());

    EXPECT_EQ(host::device_seeks_under(root, device), GetParam().seeks);
    EXPECT_EQ(host::reading_threads_under(root, device), GetParam().seeks ? 1u : processors);
    // The setting stands over the disk's answer either way.
    setenv("ZEMRATH_THREADS", "3", 1);
    EXPECT_EQ(host::reading_threads_under(root, device), 3u);
    unsetenv("ZEMRATH_THREADS");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiskBelow,
    ::testing::Values(
        DiskCase{"SolidState",
                 [](SysfsTree& sys) {
                     sys.disk("sda", 0, "0", "sd");
                     return 0u;
                 },
                 false},
        DiskCase{"Rotational",
                 [](SysfsTree& sys) {
                     sys.disk("sda", 0, "1", "sd");
                     return 0u;
                 },
                 true},
        DiskCase{"PartitionOfARotationalDisk",
                 [](SysfsTree& sys) {
                     sys.partition(sys.disk("sda", 0, "1", "sd"), "sda1", 1);
                     return 1u;
                 },
                 true},
        DiskCase{"PartitionOfASolidStateDisk",
                 [](SysfsTree& sys) {
                     sys.partition(sys.disk("nvme0n1", 0, "0", "nvme"), "nvme0n1p2", 2);
                     return 2u;
                 },
                 false},
        DiskCase{"Virtio",
                 [](SysfsTree& sys) {
                     sys.disk("vda", 0, "1", "virtio_blk");
                     return 0u;
                 },
                 false},
        DiskCase{"PartitionOfAVirtioDisk",
                 [](SysfsTree& sys) {
                     sys.partition(sys.disk("vda", 0, "1", "virtio_blk"), "vda1", 1);
                     return 1u;
                 },
                 false},
        DiskCase{"XenBlockFront",
                 [](SysfsTree& sys) {
                     sys.disk("xvda", 0, "1", "vbd");
                     return 0u;
                 },
                 false},
        DiskCase{"XenBlockFrontByItsModuleName",
                 [](SysfsTree& sys) {
                     sys.disk("xvdb", 0, "1", "xen-blkfront");
                     return 0u;
                 },
                 false},
        DiskCase{"LoopOnAFileOnARotationalDisk",
                 [](SysfsTree& sys) {
                     sys.loop("loop0", 7, "0", "/images/a.img", sys.disk("sda", 0, "1", "sd"));
                     return 7u;
                 },
                 true},
        DiskCase{"LoopOnAFileOnAPartitionOfARotationalDisk",
                 [](SysfsTree& sys) {
                     const std::string sda = sys.disk("sda", 0, "1", "sd");
                     sys.loop("loop0", 7, "0", "/images/a.img", sys.partition(sda, "sda3", 3));
                     return 7u;
                 },
                 true},
        DiskCase{"LoopOnAFileOnVirtio", // the loop copies virtio's 1
                 [](SysfsTree& sys) {
                     sys.loop("loop0", 7, "1", "/images/a.img",
                              sys.disk("vda", 0, "1", "virtio_blk"));
                     return 7u;
                 },
                 false},
        DiskCase{"LoopWhoseFileIsGoneKeepsItsOwnFlag",
                 [](SysfsTree& sys) {
                     sys.loop("loop0", 7, "1", "/images/gone.img (deleted)", "");
                     return 7u;
                 },
                 true},
        DiskCase{"LoopOnAFileWithNoBlockDevice", // tmpfs, overlay: sysfs has no folder
                 [](SysfsTree& sys) {
                     sys.loop("loop0", 7, "1", "/images/a.img", "/sys/devices/virtual/none");
                     return 7u;
                 },
                 false},
        DiskCase{"DeviceMapperOverTwoSolidStateDisks",
                 [](SysfsTree& sys) {
                     const std::string a = sys.disk("sda", 0, "0", "sd");
                     const std::string b = sys.disk("sdb", 16, "0", "sd");
                     sys.stacked("dm-0", 100, "0", {a, b});
                     return 100u;
                 },
                 false},
        DiskCase{"DeviceMapperWithOneRotatingMember",
                 [](SysfsTree& sys) {
                     const std::string a = sys.disk("sda", 0, "0", "sd");
                     const std::string b =
                         sys.partition(sys.disk("sdb", 16, "1", "sd"), "sdb1", 17);
                     sys.stacked("dm-0", 100, "0", {a, b});
                     return 100u;
                 },
                 true},
        DiskCase{"DeviceMapperOverVirtio", // its own 1 comes from the members
                 [](SysfsTree& sys) {
                     const std::string a =
                         sys.partition(sys.disk("vda", 0, "1", "virtio_blk"), "vda2", 2);
                     sys.stacked("dm-0", 100, "1", {a});
                     return 100u;
                 },
                 false},
        DiskCase{"DeviceMapperOverALoopOnARotationalDisk",
                 [](SysfsTree& sys) {
                     const std::string loop =
                         sys.loop("loop0", 7, "0", "/images/a.img", sys.disk("sda", 0, "1", "sd"));
                     sys.stacked("dm-1", 101, "0", {loop});
                     return 101u;
                 },
                 true},
        DiskCase{"MdOverRotatingPartitions",
                 [](SysfsTree& sys) {
                     const std::string a = sys.partition(sys.disk("sda", 0, "1", "sd"), "sda1", 1);
                     const std::string b =
                         sys.partition(sys.disk("sdb", 16, "1", "sd"), "sdb1", 17);
                     sys.stacked("md0", 200, "1", {a, b});
                     return 200u;
                 },
                 true},
        DiskCase{"MdOverSolidStateDisksWhateverItsOwnFlag",
                 [](SysfsTree& sys) {
                     const std::string a = sys.disk("nvme0n1", 0, "0", "nvme");
                     const std::string b = sys.disk("nvme1n1", 1, "0", "nvme");
                     sys.stacked("md127", 200, "1", {a, b});
                     return 200u;
                 },
                 false},
        DiskCase{"LoopOnAFileOnItselfEnds", // no kernel allows it; the walk down still ends
                 [](SysfsTree& sys) {
                     sys.loop("loop0", 7, "1", "/images/a.img", "/sys/devices/virtual/block/loop0");
                     return 7u;
                 },
                 false},
        DiskCase{"EightDevicesStackedOverARotatingDisk", // as deep as the walk down goes
                 [](SysfsTree& sys) { return stack_over_rotating_disk(sys, 8); }, true},
        DiskCase{"NineDevicesStackedAreTakenAsNotSeeking",
                 [](SysfsTree& sys) { return stack_over_rotating_disk(sys, 9); }, false},
        DiskCase{"LinkWithDotNames",
                 [](SysfsTree& sys) {
                     sys.disk("sda", 0, "1", "sd");
                     sys.renumber(0, "./.././../devices/pci0000:00/host0/block/sda");
                     return 0u;
                 },
                 true},
        DiskCase{"LinkWithEmptyNames",
                 [](SysfsTree& sys) {
                     sys.disk("sda", 0, "1", "sd");
                     sys.renumber(0, "..//..//devices/pci0000:00//host0/block/sda/");
                     return 0u;
                 },
                 true},
        DiskCase{"LinkOfOneByte",
                 [](SysfsTree& sys) {
                     sys.alias("x", sys.disk("sda", 0, "1", "sd"));
                     sys.renumber(0, "x");
                     return 0u;
                 },
                 true},
        DiskCase{"DeviceSysfsDoesNotKnow",
                 [](SysfsTree& sys) {
                     sys.disk("sda", 0, "1", "sd");
                     return 99u;
                 },
                 false}),
    [](const ::testing::TestParamInfo<DiskCase>& each) { return std::string(each.param.name); });

// One processor is left to the walk's own thread; two readers at least, since one
// reading thread means the walk reads alone, and eight at most.
TEST(ReadingThreadsDefault, OneProcessorLeftToTheWalk) {
    struct Case {
        unsigned processors;
        unsigned threads;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {10, 8}, {64, 8}};
    for (const Case& each : cases) {
        EXPECT_EQ(host::default_reading_threads(each.processors), each.threads)
            << each.processors << " processors";
    }
}

// Without the setting the count follows the processors the process may run on, as
// taskset leaves them, not those the machine has.
TEST(ReadingThreadsProcessors, FollowTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 3) {
        GTEST_SKIP() << "fewer than three processors to choose from";
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &two);
            ++chosen;
        }
    }
    unsetenv("ZEMRATH_THREADS");
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const unsigned processors = host::usable_processors();
    const unsigned threads = host::reading_threads_under("/nonexistent", makedev(1, 1));
    sched_setaffinity(0, sizeof before, &before);

    EXPECT_EQ(processors, 2u);
    EXPECT_EQ(threads, 2u);
}

// A real loop device answers as the disk that holds its file: the loop's own flag, a
// copy of that disk's, would say "rotates" on a virtio disk.
TEST(DiskBelowLive, LoopDeviceAnswersAsTheDiskOfItsFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "attaching a loop device needs root";
    }
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        GTEST_SKIP() << "no /dev/loop-control: " << std::strerror(errno);
    }
    char pattern[] = "/var/tmp/zemrath-loop-XXXXXX";
    const int file = mkstemp(pattern);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, 1 << 20), 0);
    // Another process may take the free device first: ask again.
    int loop = -1;
    for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        ASSERT_GE(number, 0) << std::strerror(errno);
        loop = open(("/dev/loop" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC);
        if (loop >= 0 && ioctl(loop, LOOP_SET_FD, file) != 0) {
            ASSERT_EQ(errno, EBUSY) << std::strerror(errno);
            close(loop);
            loop = -1;
        }
    }
    close(control);
    ASSERT_GE(loop, 0);
    struct stat loop_status {};
    struct stat file_status {};
    ASSERT_EQ(fstat(loop, &loop_status), 0);
    ASSERT_EQ(fstat(file, &file_status), 0);
    const bool loop_seeks = host::device_seeks_under("", loop_status.st_rdev);
    const bool disk_seeks = host::device_seeks_under("", file_status.st_dev);
    ioctl(loop, LOOP_CLR_FD, 0);
    close(loop);
    close(file);
    unlink(pattern); // only now: the loop device names a deleted file as out of reach

    EXPECT_EQ(loop_seeks, disk_seeks);
}

} // namespace
} // namespace zemrath
