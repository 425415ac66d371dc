// Opening a directory below the drive root: each case through openat2 and, with openat2
// refused as older kernels and seccomp filters refuse it, name by name. Either way the
// same directory opens, the same ones are refused, and no descriptor is left behind.
#include "platform/host/walk/open_below.h"
#include "tests/host_rooms/walk_fixture.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/mount.h>

namespace zemrath {
namespace {

using walk_test::inode_of;
using walk_test::open_descriptors;
using walk_test::ScratchTree;

template <int refusal> long refused_openat2(int, const char*, open_how*, size_t) {
    errno = refusal;
    return -1;
}

struct Opener {
    const char* name;
    host::Openat2Call openat2;
};

const Opener openers[] = {
    {"openat2", host::system_openat2},
    {"openat2 refused with ENOSYS", refused_openat2<ENOSYS>},
    {"openat2 refused with EPERM", refused_openat2<EPERM>},
    {"openat2 refused with EINVAL", refused_openat2<EINVAL>},
    {"openat2 refused with E2BIG", refused_openat2<E2BIG>},
    {"openat2 saying EXDEV each time", refused_openat2<EXDEV>},
};

// Twenty names of 250 bytes: a path well past PATH_MAX.
std::string long_path() {
    std::string path;
    for (int level = 0; level < 20; ++level) {
        path += (level == 0 ? "" : "/") + std::string(250, static_cast<char>('a' + level));
    }
    return path;
}

void make_long_path(const ScratchTree& tree, const std::string& path) {
    int at = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t begin = 0;
    while (at >= 0 && begin < path.size()) {
        size_t end = path.find('/', begin);
        end = end == std::string::npos ? path.size() : end;
        const std::string name = path.substr(begin, end - begin);
        ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0);
        const int inner = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = inner;
        begin = end + 1;
    }
    ASSERT_GE(at, 0);
    close(at);
}

// Inode of the directory at `path` below `tree`, opened without the path (too long).
ino_t inode_below(const ScratchTree& tree, const std::string& path) {
    int at = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t begin = 0;
    while (at >= 0 && begin < path.size()) {
        size_t end = path.find('/', begin);
        end = end == std::string::npos ? path.size() : end;
        const int inner =
            openat(at, path.substr(begin, end - begin).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        at = inner;
        begin = end + 1;
    }
    const ino_t inode = inode_of(at);
    close(at);
    return inode;
}

class OpenBelowRoot : public ::testing::TestWithParam<Opener> {
  protected:
    void SetUp() override {
        tree.directory("a/b/c");
        tree.directory("a/other");
        tree.file("a/file", 3);
        tree.link("a", "link");
        tree.link("b", "a/link_to_b");
        root = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root, 0);
        struct stat status {};
        ASSERT_EQ(fstat(root, &status), 0);
        drive.root_fd = root;
        drive.device = status.st_dev;
        drive.openat2 = GetParam().openat2;
    }
    void TearDown() override { close(root); }

    // Opens `path` from the root: the inode opened, or 0 with the error.
    ino_t open_from_root(const std::string& path, int& error) {
        error = 0;
        const int fd = host::open_from_root(drive, path, error);
        if (fd < 0) {
            return 0;
        }
        const ino_t inode = inode_of(fd);
        close(fd);
        return inode;
    }

    ScratchTree tree;
    int root = -1;
    host::DriveOpener drive;
};

TEST_P(OpenBelowRoot, OpensDirectoriesAndRefusesLinksAndFiles) {
    // A symbolic link is refused as a loop where openat2 meets it on the way, as no
    // directory where the last name is one or where each name is opened alone.
    constexpr int link_refused = -1;
    struct Case {
        const char* path;
        int error; // 0: opens the directory of that path
    };
    const Case cases[] = {
        {"a", 0},
        {"a/b/c", 0},
        {"link", link_refused},          // a symbolic link at the end
        {"link/b", link_refused},        // and on the way
        {"a/link_to_b/c", link_refused}, // deeper down
        {"a/file", ENOTDIR},
        {"a/file/x", ENOTDIR},
        {"a/missing", ENOENT},
        {"a/missing/c", ENOENT},
    };
    for (const Case& c : cases) {
        const int before = open_descriptors();
        int error = 0;
        const ino_t opened = open_from_root(c.path, error);
        if (c.error == 0) {
            EXPECT_EQ(opened, inode_of(tree.at(c.path))) << c.path << ": " << std::strerror(error);
        } else {
            EXPECT_EQ(opened, 0u) << c.path << " opened";
            if (c.error == link_refused) {
                EXPECT_TRUE(error == ELOOP || error == ENOTDIR)
                    << c.path << ": " << std::strerror(error);
            } else {
                EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
            }
        }
        EXPECT_EQ(open_descriptors(), before) << c.path << ": a descriptor left open";
    }
}

TEST_P(OpenBelowRoot, OpensBelowAnOpenDirectory) {
    const int a = open(tree.at("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(a, 0);
    int error = 0;
    const int fd = host::open_below(drive, a, "b/c", error);
    EXPECT_EQ(inode_of(fd), inode_of(tree.at("a/b/c"))) << std::strerror(error);
    close(fd);
    EXPECT_EQ(host::open_below(drive, a, "link_to_b/c", error), -1);
    EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
    close(a);
}

TEST_P(OpenBelowRoot, OpensAPathLongerThanPathMax) {
    const std::string path = long_path();
    ASSERT_GT(path.size(), size_t{PATH_MAX});
    make_long_path(tree, path);
    const int before = open_descriptors();
    int error = 0;
    const ino_t opened = open_from_root(path, error);
    EXPECT_NE(opened, 0u) << std::strerror(error);
    EXPECT_EQ(opened, inode_below(tree, path));
    EXPECT_EQ(open_descriptors(), before) << "a descriptor left open";

    // Missing at the far end, and in the first piece.
    EXPECT_EQ(open_from_root(path + "/missing", error), 0u);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(open_from_root("missing/" + path, error), 0u);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(open_descriptors(), before) << "a descriptor left open";

    // A name longer than any piece is no path the walk makes: refused, at the root or
    // deeper, with the root still open and no descriptor left behind.
    const std::string overlong(5000, 'z');
    for (const std::string& refused : {overlong, path + "/" + overlong}) {
        EXPECT_EQ(open_from_root(refused, error), 0u);
        EXPECT_EQ(error, ENAMETOOLONG);
        EXPECT_EQ(open_descriptors(), before) << "a descriptor left open or closed";
    }
    EXPECT_NE(fcntl(root, F_GETFD), -1) << "the root closed";
}

// Another file system mounted on the way belongs to a drive of its own.
TEST_P(OpenBelowRoot, RefusesAMountPointOnTheWay) {
    tree.directory("a/mounted");
    if (mount("zemrath-test", tree.at("a/mounted").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "): needs root outside a container's limits";
    }
    ::mkdir(tree.at("a/mounted/inner").c_str(), 0755);
    const int before = open_descriptors();
    int error = 0;
    EXPECT_EQ(open_from_root("a/mounted", error), 0u);
    EXPECT_EQ(error, EXDEV);
    EXPECT_EQ(open_from_root("a/mounted/inner", error), 0u);
    EXPECT_EQ(error, EXDEV);
    EXPECT_EQ(open_descriptors(), before) << "a descriptor left open";
    umount2(tree.at("a/mounted").c_str(), MNT_DETACH);
}

// A bind mount of the same file system is the drive's own: its device says so, though
// openat2 refuses to cross it.
TEST_P(OpenBelowRoot, OpensThroughABindMountOfTheSameFileSystem) {
    tree.directory("bound");
    if (mount(tree.at("a").c_str(), tree.at("bound").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here (" << std::strerror(errno)
                     << "): needs root outside a container's limits";
    }
    const int before = open_descriptors();
    int error = 0;
    EXPECT_EQ(open_from_root("bound", error), inode_of(tree.at("a"))) << std::strerror(error);
    EXPECT_EQ(open_from_root("bound/b/c", error), inode_of(tree.at("a/b/c")))
        << std::strerror(error);
    EXPECT_EQ(open_from_root("bound/missing", error), 0u);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(open_descriptors(), before) << "a descriptor left open";
    umount2(tree.at("bound").c_str(), MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Openers, OpenBelowRoot, ::testing::ValuesIn(openers),
                         [](const ::testing::TestParamInfo<Opener>& param) {
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
} // namespace zemrath
