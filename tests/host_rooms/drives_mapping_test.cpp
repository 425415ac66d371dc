// What ZEMRATH_DRIVE_<L> (or a path argument) makes of a letter: a directory, with
// whether it is the root of a mounted file system (whose label the volume line shows);
// an image or device, with an optional partition number of up to three digits; or
// nothing, with the reason the refusal line gives. And the current directory a drive
// reports: the working directory below its root, while a DOS buffer can hold it.
#include "console/services.h"
#include "platform/host/drives/drives.h"
#include "platform/host/find_area/find_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zemrath::host {
namespace {

class TemporaryTree {
  public:
    TemporaryTree() {
        char name[] = "/tmp/zemrath-drives-XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        char resolved[PATH_MAX];
        EXPECT_NE(realpath(name, resolved), nullptr);
        root_ = resolved;
    }
    ~TemporaryTree() { (void)!std::system(("rm -rf '" + root_ + "'").c_str()); }
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    const std::string& root() const { return root_; }
    std::string file(const std::string& name) const {
        const std::string path = root_ + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        close(fd);
        return path;
    }
    std::string directory(const std::string& name) const {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        return path;
    }

  private:
    std::string root_;
};

TEST(DriveMapping, DirectoriesImagesPartitionsAndRefusals) {
    const TemporaryTree tree;
    const std::string image = tree.file("disk.img");
    const std::string folder = tree.directory("folder");
    const std::string missing = tree.root() + "/missing";
    // A link to itself: the reason is the link's, not that "loop@2" names nothing.
    const std::string loop = tree.root() + "/loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    struct Case {
        std::string value;
        std::string root;
        bool file_system_root;
        bool image;
        unsigned partition;
        std::string refusal_line; // of letter t, as standard error gets it; empty: none
    };
    const Case cases[] = {
        {"/", "/", true, false, 0, ""},
        {folder, folder, false, false, 0, ""},
        {folder + "/../folder/.", folder, false, false, 0, ""},
        {image, image, false, true, 0, ""},
        {image + "@1", image, false, true, 1, ""},
        {image + "@5", image, false, true, 5, ""},
        {image + "@100", image, false, true, 100, ""},
        {image + "@999", image, false, true, 999, ""},
        {image + "@1000", image + "@1000", false, false, 0,
         "zemrath: t: " + image + "@1000: No such file or directory\n"},
        {image + "@0", image + "@0", false, false, 0,
         "zemrath: t: " + image + "@0: partitions are numbered from 1\n"},
        {image + "@", image + "@", false, false, 0,
         "zemrath: t: " + image + "@: No such file or directory\n"},
        {image + "@1x", image + "@1x", false, false, 0,
         "zemrath: t: " + image + "@1x: No such file or directory\n"},
        {folder + "@1", folder + "@1", false, false, 0,
         "zemrath: t: " + folder + "@1: a directory has no partitions\n"},
        {missing, missing, false, false, 0,
         "zemrath: t: " + missing + ": No such file or directory\n"},
        {missing + "@2", missing + "@2", false, false, 0,
         "zemrath: t: " + missing + "@2: No such file or directory\n"},
        {loop, loop, false, false, 0,
         "zemrath: t: " + loop + ": Too many levels of symbolic links\n"},
        {loop + "@2", loop + "@2", false, false, 0,
         "zemrath: t: " + loop + "@2: Too many levels of symbolic links\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        map_drive('t', c.value);
        const HostDrive* drive = drive_of_letter('T');
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive_of_letter('t'), drive);
        EXPECT_EQ(drive->root, c.root);
        EXPECT_EQ(drive->file_system_root, c.file_system_root);
        EXPECT_EQ(drive->image, c.image);
        EXPECT_EQ(drive->partition, c.partition);
        if (!c.refusal_line.empty()) {
            EXPECT_EQ(drive_refusal_line('t'), c.refusal_line);
        }
    }
    EXPECT_EQ(drive_of_letter('@'), nullptr);
    EXPECT_EQ(drive_of_letter('['), nullptr);
}

// A setting left empty maps nothing: the letter keeps the drive the mount table gave
// it, or stays without one.
TEST(DriveMapping, AnEmptySettingLeavesTheLetterAsTheMountsMadeIt) {
    const TemporaryTree tree;
    setenv("ZEMRATH_DRIVE_C", "", 1);
    setenv("ZEMRATH_DRIVE_Y", tree.root().c_str(), 1);
    discover_drives();
    unsetenv("ZEMRATH_DRIVE_C");
    unsetenv("ZEMRATH_DRIVE_Y");
    const HostDrive* c = drive_of_letter('C');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->root, "/");
    EXPECT_TRUE(c->file_system_root);
    EXPECT_TRUE(c->refusal.empty());
    ASSERT_NE(drive_of_letter('Y'), nullptr);
    EXPECT_EQ(drive_of_letter('Y')->root, tree.root());
}

// DOS gives the current directory in 64 bytes, its terminating zero among them: a
// working directory 63 bytes below the drive's root is given, one of 64 is not.
TEST(DriveCurrentDirectory, BelowTheRootWhileTheDosBufferHoldsIt) {
    const TemporaryTree tree;
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    map_drive('u', tree.root());
    select_disk(static_cast<Byte>('U' - 'A'));
    struct Case {
        std::string below; // made of names joined by '/'
        Word result;
        std::string given;
    };
    const std::string name_of_30(30, 'd');
    const Case cases[] = {
        {"", 0, ""},
        {"a", 0, "a"},
        {"a/b", 0, "a\\b"},
        {name_of_30 + "/" + name_of_30 + "/x", 0, name_of_30 + "\\" + name_of_30 + "\\x"},
        {name_of_30 + "/" + name_of_30 + "/xy", result_path_not_found, ""},
        {name_of_30 + "/" + name_of_30 + "/xyz", result_path_not_found, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        ASSERT_EQ(std::system(("mkdir -p '" + tree.root() + "/" + c.below + "'").c_str()), 0);
        ASSERT_EQ(chdir((tree.root() + "/" + c.below).c_str()), 0);
        // A byte behind the buffer shows a write past its end.
        struct {
            char buffer[current_directory_buffer_size];
            char behind;
        } given{};
        std::fill(std::begin(given.buffer), std::end(given.buffer), '#');
        given.behind = '#';
        Word result = 0xFFFF;
        get_current_directory(given.buffer, result);
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(given.buffer), c.given);
        }
        EXPECT_EQ(given.behind, '#');
    }
    // The drive of "/" holds every directory: the working directory is given whole.
    map_drive('u', "/");
    ASSERT_EQ(chdir((tree.root() + "/a/b").c_str()), 0);
    Word result = 0xFFFF;
    char buffer[current_directory_buffer_size];
    get_current_directory(buffer, result);
    std::string expected = tree.root().substr(1) + "/a/b";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(buffer), expected);
    ASSERT_EQ(chdir(before), 0);
}

// Where the working directory cannot be told (it was removed), no root holds it: the
// default stays C:, even where C: names something else and another letter names "/".
TEST(DriveMapping, DefaultDriveIsCWhenTheWorkingDirectoryIsGone) {
    const TemporaryTree tree;
    const std::string gone = tree.directory("gone");
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    setenv("ZEMRATH_DRIVE_C", tree.root().c_str(), 1);
    setenv("ZEMRATH_DRIVE_D", "/", 1);
    const std::string cwd = working_directory();
    discover_drives();
    const unsigned char drive = default_drive_number();
    unsetenv("ZEMRATH_DRIVE_C");
    unsetenv("ZEMRATH_DRIVE_D");
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(cwd, "");
    EXPECT_EQ(drive, 2);
}

// The free space of a numbered drive (1 = A) is that drive's whichever drive is the
// default; 0 asks for the default's. A: names nothing here (no space figures at all),
// D: a directory (one sector per cluster), so no answer can pass for the other's.
TEST(DriveFreeSpace, NumberedDriveIsThatDriveWhicheverIsTheDefault) {
    const TemporaryTree tree;
    map_drive('a', tree.root() + "/missing");
    map_drive('d', tree.root());
    struct Case {
        Byte default_drive;
        Byte asked;
        Word sectors_per_cluster;
    };
    const Case cases[] = {{3, 0, 1},      {3, 1, 0xFFFF}, {3, 4, 1},
                          {0, 0, 0xFFFF}, {0, 1, 0xFFFF}, {0, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "default " << int(c.default_drive) << ", asked " << int(c.asked));
        select_disk(c.default_drive);
        Byte selected = 0xFF;
        get_current_default_drive(selected);
        ASSERT_EQ(selected, c.default_drive);
        Word free_clusters = 1234;
        Word total_clusters = 1234;
        Word bytes_per_sector = 1234;
        Word sectors_per_cluster = 1234;
        get_disk_free_space(c.asked, free_clusters, total_clusters, bytes_per_sector,
                            sectors_per_cluster);
        EXPECT_EQ(sectors_per_cluster, c.sectors_per_cluster);
        if (c.sectors_per_cluster == 0xFFFF) {
            EXPECT_EQ(free_clusters, 0);
            EXPECT_EQ(total_clusters, 0);
            EXPECT_EQ(bytes_per_sector, 0);
        } else {
            EXPECT_NE(bytes_per_sector, 0);
        }
    }
}

} // namespace
} // namespace zemrath::host
