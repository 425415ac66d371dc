// The automatic drive letters, chosen from mount tables written here in the kernel's
// mountinfo form.
#include "platform/host/drives/mount_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace zemrath {
namespace {

// The letters `table` gives, read from a file as the kernel's table is.
std::vector<std::string> letters_of(const std::string& table) {
    const std::string path = ::testing::TempDir() + "zemrath-mountinfo-" + std::to_string(getpid());
    std::ofstream(path) << table;
    std::vector<std::string> points = host::lettered_mount_points(path.c_str());
    std::remove(path.c_str());
    return points;
}

// A line of a mount table: the whole of file system `number` (its own device) at `point`.
std::string mount_line(int number, const std::string& point, const char* type, const char* source) {
    const std::string id = std::to_string(number);
    std::string line = id;
    line += " 28 0:";
    line += id;
    line += " / ";
    line += point;
    line += " rw - ";
    line += type;
    line += ' ';
    line += source;
    line += " rw\n";
    return line;
}

// A machine with a little of everything, the lines in the kernel's order (mount order,
// not mount-point order).
constexpr char mixed_machine[] =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=10k\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n"
    "40 28 0:40 / /run rw,nosuid - tmpfs tmpfs rw,mode=755\n"
    "41 28 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
    "42 28 0:41 / /var/lib/box/merged rw - overlay overlay rw,lowerdir=/a,upperdir=/b\n"
    "43 28 0:42 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "44 28 0:43 / /mnt/shared rw - virtiofs share rw\n"
    "45 28 0:44 / /mnt/ceph rw - ceph mon1:6789:/ rw\n"
    "46 28 0:45 / /mnt/remote rw - fuse.sshfs me@host:/home rw\n"
    "47 28 0:46 / /mnt/cifs rw - cifs //server/share rw\n"
    "48 28 0:47 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "49 28 0:48 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw\n"
    "50 28 0:49 / /mnt/pool rw - zfs pool/data rw\n";

TEST(MountTable, RealFileSystemsTakeLettersInMountPointOrder) {
    const std::vector<std::string> expected{"/",           "/media/usb stick",   "/mnt/ceph",
                                            "/mnt/cifs",   "/mnt/nfs",           "/mnt/remote",
                                            "/mnt/shared", "/var/lib/box/merged"};

    EXPECT_EQ(letters_of(mixed_machine), expected);
}

// The type decides before the source: a pseudo file system with a device for its source
// stays letterless, a network or overlay one takes a letter without a device.
TEST(MountTable, TypeAndSourceDecideWhatIsReal) {
    struct Case {
        const char* type;
        const char* source;
        bool lettered;
    };
    const Case cases[] = {
        {"ext4", "/dev/sdb1", true},
        {"ext4", "LABEL=data", false},
        {"tmpfs", "/dev/shm", false},
        {"proc", "/dev/proc", false},
        {"cgroup2", "/dev/cgroup", false},
        {"fuse.gvfsd-fuse", "/dev/fuse", false},
        {"fuse.portal", "portal", false},
        {"squashfs", "/dev/loop0", true},
        {"overlay", "overlay", true},
        {"virtiofs", "share", true},
        {"9p", "hostshare", true},
        {"nfs", "server:/x", true},
        {"smb3", "//server/x", true},
        {"glusterfs", "server:/x", true},
        {"ceph", "mon:/", true},
        {"lustre", "mgs@tcp:/fs", true},
        {"fuse.s3fs", "s3fs", true},
        {"afs", "AFS", true},
        {"xfs", "/dev/mapper/vg-home", true},
        {"ext4", "/dev", false},
        {"ext4", "/devices/sdc1", false},
        {"zfs", "pool/data", false},
    };
    std::string table = "28 1 254:0 / / rw - ext4 /dev/vda rw\n";
    std::vector<std::string> expected{"/"};
    int number = 10;
    for (const Case& row : cases) {
        const std::string point = "/mnt/m" + std::to_string(number);
        table += mount_line(number, point, row.type, row.source);
        if (row.lettered) {
            expected.push_back(point);
        }
        ++number;
    }

    EXPECT_EQ(letters_of(table), expected);
}

TEST(MountTable, EachFileSystemHasOneLetterAndOnlyForItsWholeTree) {
    const std::string table =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        // The root's file system again, and a disk twice: the first mount point wins.
        "30 28 254:0 / /srv/again rw - ext4 /dev/vda rw\n"
        "31 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
        "32 28 8:1 / /mnt/data-bind rw - ext4 /dev/sda1 rw\n"
        // Part of a file system only: a bind of one of its folders.
        "33 28 8:2 /photos /home/photos rw - ext4 /dev/sda2 rw\n"
        // A later mount on the same point hides the earlier one, either way round.
        "34 28 8:3 / /mnt/hidden rw - ext4 /dev/sda3 rw\n"
        "35 34 0:50 / /mnt/hidden rw - tmpfs tmpfs rw\n"
        "36 28 0:51 / /mnt/shown rw - tmpfs tmpfs rw\n"
        "37 36 8:4 / /mnt/shown rw - xfs /dev/sda4 rw\n";
    const std::vector<std::string> expected{"/", "/data", "/mnt/shown"};

    EXPECT_EQ(letters_of(table), expected);
}

TEST(MountTable, LettersEndAtZ) {
    std::string table = "28 1 254:0 / / rw - ext4 /dev/vda rw\n";
    for (int number = 10; number < 40; ++number) {
        table += mount_line(number, "/mnt/d" + std::to_string(number), "ext4", "/dev/sdb");
    }
    const std::vector<std::string> points = letters_of(table);

    ASSERT_EQ(points.size(), host::lettered_drive_count);
    EXPECT_EQ(points[1], "/mnt/d10");
    EXPECT_EQ(points.back(), "/mnt/d32");
}

TEST(MountTable, WithoutATableOnlyCIsThere) {
    const std::vector<std::string> expected{"/"};

    EXPECT_EQ(letters_of(""), expected);
    EXPECT_EQ(host::lettered_mount_points("/nonexistent/mountinfo"), expected);
}

} // namespace
} // namespace zemrath
