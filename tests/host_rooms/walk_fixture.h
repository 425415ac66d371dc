// A scratch directory tree for the walk room's tests, removed at the end of the test,
// and the count of the process's open descriptors, to tell a leak.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zemrath::walk_test {

// Builds a uniquely named tree under /tmp, which tests fill by paths relative to its root.
// directory() makes missing parents, while file() and link() need theirs to exist already. The
// free functions below identify what was opened by inode and count descriptors before and after.
class ScratchTree {
  public:
    ScratchTree() {
        char pattern[] = "/tmp/zemrath-walk-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    ~ScratchTree() {
        // With an error code given, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const std::string& root() const { return root_; }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }
    void directory(const std::string& relative) const {
        std::filesystem::create_directories(at(relative));
    }
    void file(const std::string& relative, off_t size) const {
        const int fd = open(at(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative;
        // Sets the length without writing data, so 12345 gives a file of that size reading as
        // zeros.
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    // The target is stored as given and resolves from the link's own directory: "b" at
    // "a/link_to_b" means a/b.
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(symlink(target.c_str(), at(relative).c_str()), 0) << relative;
    }

  private:
    std::string root_;
};

// Counts ".", ".." and the listing's own descriptor too, so only differences between two calls
// mean anything.
inline int open_descriptors() {
    int count = 0;
    DIR* listing = opendir("/proc/self/fd");
    while (listing != nullptr && readdir(listing) != nullptr) {
        ++count;
    }
    if (listing != nullptr) {
        closedir(listing);
    }
    return count;
}

// Follows symbolic links; 0 means failure, so two failures compare equal.
inline ino_t inode_of(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

inline ino_t inode_of(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

} // namespace zemrath::walk_test
