// The read-ahead as the walk uses it: directories asked for breadth first in the order
// their entries were handed, then out of that order; at every thread count each listing
// is the directory's own, read within the descriptor budget however many opens are in
// flight.
#include "disk/directory_links.h"
#include "platform/host/walk/read_ahead.h"
#include "platform/host/walk/window.h"
#include "tests/host_rooms/walk_fixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zemrath {
namespace {

using walk_test::ScratchTree;

// A directory table as the walk fills it: the root, then each directory as handed.
struct WalkTable {
    static constexpr Size capacity = 4096;
    std::vector<DirectoryEntry> entries = std::vector<DirectoryEntry>(capacity);
    std::vector<char> names = std::vector<char>(capacity * 64);
    DirectoryTable table{entries.data(), capacity, names.data(), capacity * 64, 0};
    Size count = 1;

    WalkTable() { link_directory_entry(table, 0); }
    void add(Size parent, const std::string& name) {
        DirectoryEntry& entry = entries[count];
        entry = DirectoryEntry{parent, table.name_bytes_used, name.size(), 0, 0, 0, 0};
        std::copy(name.begin(), name.end(), names.begin() + table.name_bytes_used);
        table.name_bytes_used += name.size();
        link_directory_entry(table, count);
        ++count;
    }
    std::string path(Size index) const {
        std::string path;
        for (Size at = index; at != 0; at = entries[at].parent) {
            const DirectoryEntry& entry = entries[at];
            path = std::string(names.data() + entry.name_offset, entry.name_length) +
                   (path.empty() ? "" : "/") + path;
        }
        return path;
    }
};

// What a listing gives, one line per entry in name order.
using Listing = std::vector<std::string>;

std::string entry_line(const std::string& name, unsigned attribute, unsigned long long size) {
    return name + " " + std::to_string(attribute) + " " + std::to_string(size);
}

struct Drive {
    int root_fd;
    dev_t device;
    std::string root;
};

Drive open_drive(const ScratchTree& tree) {
    const int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return Drive{fd, status.st_dev, tree.root()};
}

void begin(const Drive& drive, unsigned threads, host::Openat2Call openat2 = host::system_openat2) {
    host::read_ahead_begin(host::ReadAheadDrive{drive.root_fd, drive.device, drive.root, openat2},
                           threads);
}

// Lists table entry `index`; false when it cannot be opened. Directories found are
// added to `table` when `adding`.
bool list(WalkTable& table, Size index, Word attributes, Listing& listing, bool adding) {
    int error = 0;
    if (!host::read_ahead_open(table.table, index, attributes, error)) {
        return false;
    }
    host::ListedEntry entry{};
    while (host::read_ahead_next(entry)) {
        const std::string name = entry.name;
        listing.push_back(entry_line(name, entry.attribute, entry.size));
        const bool dot = name == "." || name == "..";
        if (adding && !dot && (entry.attribute & attribute_directory) != 0) {
            table.add(index, name);
        }
    }
    // Asked again, an ended listing stays ended, as a DOS search does after its last entry.
    EXPECT_FALSE(host::read_ahead_next(entry)) << table.path(index) << ": more after the end";
    std::sort(listing.begin(), listing.end());
    return true;
}

// The whole walk, breadth first: each directory's listing by its path.
std::map<std::string, Listing> walk(const Drive& drive, unsigned threads, Word attributes,
                                    WalkTable& table,
                                    host::Openat2Call openat2 = host::system_openat2) {
    begin(drive, threads, openat2);
    std::map<std::string, Listing> listings;
    for (Size index = 0; index < table.count; ++index) {
        Listing listing;
        EXPECT_TRUE(list(table, index, attributes, listing, true)) << table.path(index);
        listings[table.path(index)] = listing;
    }
    host::read_ahead_stop();
    return listings;
}

// The same, read plainly: a directory by its whole path, each entry by lstat.
Listing plain_listing(const std::string& root, const std::string& path, Word attributes) {
    Listing listing;
    const std::string directory = path.empty() ? root : root + "/" + path;
    if (!path.empty()) {
        listing = {entry_line(".", attribute_directory, 0),
                   entry_line("..", attribute_directory, 0)};
    }
    struct stat root_status {};
    stat(root.c_str(), &root_status);
    DIR* listed = opendir(directory.c_str());
    EXPECT_NE(listed, nullptr) << directory;
    while (const dirent* record = readdir(listed)) {
        const std::string name = record->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const unsigned hidden = name[0] == '.' ? attribute_hidden : 0;
        struct stat status {};
        lstat((directory + "/" + name).c_str(), &status);
        if (hidden != 0 && (attributes & attribute_hidden) == 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if ((attributes & attribute_directory) != 0 && status.st_dev == root_status.st_dev) {
                listing.push_back(entry_line(name, attribute_directory | hidden, 0));
            }
        } else {
            listing.push_back(
                entry_line(name, hidden, static_cast<unsigned long long>(status.st_size)));
        }
    }
    closedir(listed);
    std::sort(listing.begin(), listing.end());
    return listing;
}

std::map<std::string, Listing> plain_walk(const std::string& root, Word attributes) {
    std::map<std::string, Listing> listings;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string path = pending.back();
        pending.pop_back();
        listings[path] = plain_listing(root, path, attributes);
        for (const std::string& line : listings[path]) {
            const std::string name = line.substr(0, line.find(' '));
            const bool directory =
                line.find(" 16 ") != std::string::npos || line.find(" 18 ") != std::string::npos;
            if (directory && name != "." && name != "..") {
                pending.push_back(path.empty() ? name : path + "/" + name);
            }
        }
    }
    return listings;
}

// A tree of the shapes that take the read-ahead's different ways: a wide level, a chain
// deeper than the window keeps open, a directory of several listing buffers, hidden
// entries, and directories whose names start with dots.
void make_varied_tree(const ScratchTree& tree) {
    for (int i = 0; i < 40; ++i) {
        tree.directory("wide/d" + std::to_string(i) + "/inner");
        tree.file("wide/d" + std::to_string(i) + "/f", i);
    }
    std::string chain = "chain";
    for (int level = 0; level < 30; ++level) {
        tree.directory(chain);
        tree.file(chain + "/file", level);
        chain += "/c";
    }
    tree.directory("big");
    for (int i = 0; i < 400; ++i) {
        tree.file("big/a_rather_long_file_name_to_fill_buffers_" + std::to_string(i), i);
    }
    tree.directory("big/sub");
    tree.directory(".x/inner");
    tree.file(".x/inner/file", 7);
    tree.directory("..x");
    tree.directory("...");
    tree.file(".hidden_file", 5);
    tree.link("wide", "link_to_wide");
    tree.file("top", 12345);
}

constexpr Word hidden_and_directories = attribute_hidden | attribute_directory;

TEST(ReadAhead, ListsEveryDirectoryAsAPlainReadingDoesAtEveryThreadCount) {
    ScratchTree tree;
    make_varied_tree(tree);
    const Drive drive = open_drive(tree);
    for (const Word attributes : {hidden_and_directories, Word{attribute_directory}}) {
        const auto expected = plain_walk(tree.root(), attributes);
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            WalkTable table;
            const auto listings = walk(drive, threads, attributes, table);
            EXPECT_EQ(listings, expected) << threads << " threads, attributes " << attributes;
        }
    }
    close(drive.root_fd);
}

// ".x" and "..x" are names like any other, only "." and ".." are the directory itself
// and its parent.
TEST(ReadAhead, TellsDotNamedDirectoriesFromDots) {
    ScratchTree tree;
    tree.directory(".x/inner");
    tree.file(".x/inner/file", 7);
    tree.directory("..x");
    tree.directory("...");
    const Drive drive = open_drive(tree);
    WalkTable table;
    const auto listings = walk(drive, 1, hidden_and_directories, table);
    const Listing root = {"... 18 0", "..x 18 0", ".x 18 0"};
    EXPECT_EQ(listings.at(""), root);
    ASSERT_TRUE(listings.count(".x/inner"));
    const Listing inner = {". 16 0", ".. 16 0", "file 0 7"};
    EXPECT_EQ(listings.at(".x/inner"), inner);
    close(drive.root_fd);
}

// The process's threads, the main one among them.
size_t threads_running() {
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (tasks != nullptr && readdir(tasks) != nullptr) {
        ++count;
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return count - 2; // "." and ".."
}

// The threads once every one that has been joined is gone: a joined thread's task can
// stay listed a little longer, until the kernel has let go of it. Bounded, in case one
// never goes.
size_t threads_running_after_joins(size_t expected) {
    size_t count = threads_running();
    for (int wait = 0; wait < 2000 && count > expected; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threads_running();
    }
    return count;
}

// Threads cost more than they give until more is ahead than the walk's next directory.
TEST(ReadAhead, StartsThreadsOnlyForMoreThanTheNextDirectory) {
    const std::pair<int, bool> cases[] = {{1, false}, {2, false}, {3, true}, {10, true}};
    // ThreadSanitizer starts a thread of its own with the process's first: had here, it
    // is counted in `before` rather than taken for one of the pool's.
    std::thread([] {}).join();
    for (const auto& [directories, threads_started] : cases) {
        SCOPED_TRACE(directories);
        ScratchTree tree;
        for (int i = 0; i < directories; ++i) {
            tree.directory(std::string(1, static_cast<char>('a' + i)));
        }
        const Drive drive = open_drive(tree);
        const size_t before = threads_running();
        size_t most = before;
        WalkTable table;
        begin(drive, 8);
        for (Size index = 0; index < table.count; ++index) {
            Listing listing;
            EXPECT_TRUE(list(table, index, attribute_directory, listing, true));
            most = std::max(most, threads_running());
        }
        host::read_ahead_stop();
        EXPECT_EQ(most > before, threads_started);
        EXPECT_EQ(threads_running_after_joins(before), before) << "a thread outlived the walk";
        close(drive.root_fd);
    }
}

TEST(ReadAhead, GivesTheAskedDirectoryOutOfTheWalksOrder) {
    ScratchTree tree;
    make_varied_tree(tree);
    const Drive drive = open_drive(tree);
    WalkTable table;
    walk(drive, 8, hidden_and_directories, table);
    ASSERT_GT(table.count, 100u);

    for (const unsigned threads : {1u, 8u}) {
        begin(drive, threads);
        // Forwards past what was handed, back, the root again, a changed attribute set.
        const Size order[] = {0, 1, 50, 2, 3, 0, 100, 99, 7, table.count - 1, 4, 5, 6};
        for (const Size index : order) {
            for (const Word attributes : {hidden_and_directories, Word{attribute_directory}}) {
                Listing listing;
                ASSERT_TRUE(list(table, index, attributes, listing, false)) << table.path(index);
                EXPECT_EQ(listing, plain_listing(tree.root(), table.path(index), attributes))
                    << "entry " << index << " (" << table.path(index) << "), " << threads
                    << " threads";
            }
        }
        host::read_ahead_stop();
    }
    close(drive.root_fd);
}

// Asked out of its order, the read-ahead reads on alone: the pool's threads are stopped
// before the window they read into is let go.
TEST(ReadAhead, StopsItsThreadsWhenTheWalkLeavesItsOrder) {
    ScratchTree tree;
    make_varied_tree(tree);
    const Drive drive = open_drive(tree);
    begin(drive, 8);
    WalkTable table;
    Listing root;
    ASSERT_TRUE(list(table, 0, hidden_and_directories, root, true));
    Listing first;
    ASSERT_TRUE(list(table, 1, hidden_and_directories, first, true));
    {
        const host::PoolGuard guard(host::pool_lock);
        ASSERT_GT(host::pool.thread_count, 0u);
    }
    Listing again;
    ASSERT_TRUE(list(table, 0, hidden_and_directories, again, false));
    {
        const host::PoolGuard guard(host::pool_lock);
        EXPECT_EQ(host::pool.thread_count, 0u);
    }
    EXPECT_EQ(again, root);
    Listing later;
    ASSERT_TRUE(list(table, 2, hidden_and_directories, later, false));
    EXPECT_EQ(later, plain_listing(tree.root(), table.path(2), hidden_and_directories));
    host::read_ahead_stop();
    close(drive.root_fd);
}

// A bind mount of the same file system is walked like any directory of the drive, and
// its directories are opened without a descriptor left behind for each.
TEST(ReadAhead, WalksABindMountOfTheSameFileSystem) {
    ScratchTree tree;
    tree.directory("a/deep/x/y");
    tree.file("a/deep/x/y/file", 9);
    tree.directory("b");
    if (mount(tree.at("a").c_str(), tree.at("b").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here (" << std::strerror(errno)
                     << "): needs root outside a container's limits";
    }
    const Drive drive = open_drive(tree);
    const int before = walk_test::open_descriptors();
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    for (const unsigned threads : {1u, 8u}) {
        WalkTable table;
        EXPECT_EQ(walk(drive, threads, hidden_and_directories, table), expected) << threads;
        EXPECT_EQ(table.count, 9u);
    }
    EXPECT_EQ(walk_test::open_descriptors(), before) << "descriptors left open";
    close(drive.root_fd);
    umount2(tree.at("b").c_str(), MNT_DETACH);
}

// Entries the walk did not fill whole (a parent after its child, a name past the names
// in use, links left from an earlier name) fail to open or open what their names say;
// nothing is read or written outside the table.
TEST(ReadAhead, FailsSoundlyOnEntriesThatDoNotHoldTogether) {
    ScratchTree tree;
    tree.directory("a/b");
    tree.directory("a/bb");
    tree.file("a/bb/file", 4);
    const Drive drive = open_drive(tree);
    WalkTable table;
    walk(drive, 1, hidden_and_directories, table); // 0 root, 1 a, 2 b or bb, 3 the other
    ASSERT_EQ(table.count, 4u);
    const Size b = table.path(2) == "a/b" ? 2 : 3;
    const Size bb = 5 - b;

    WalkTable broken = table;
    broken.table = DirectoryTable{broken.entries.data(), WalkTable::capacity, broken.names.data(),
                                  WalkTable::capacity * 64, table.table.name_bytes_used};
    broken.entries[1].parent = 1;                                // its own parent
    broken.entries[b].name_offset = table.table.name_bytes_used; // a name not yet written
    begin(drive, 8);
    // bb first, while the window begins at the root: its parent is its own parent.
    for (const Size index : {bb, Size{1}, b}) {
        int error = 0;
        EXPECT_FALSE(host::read_ahead_open(broken.table, index, hidden_and_directories, error))
            << "entry " << index;
        EXPECT_EQ(error, ENOENT) << "entry " << index;
    }
    // A name that runs past the names written so far is no name, though the bytes behind
    // the written ones are still there and spell it.
    WalkTable cut = table;
    cut.table = DirectoryTable{cut.entries.data(), WalkTable::capacity, cut.names.data(),
                               WalkTable::capacity * 64, table.entries[bb].name_offset + 1};
    int cut_error = 0;
    EXPECT_FALSE(host::read_ahead_open(cut.table, bb, hidden_and_directories, cut_error));
    EXPECT_EQ(cut_error, ENOENT);
    // Linked as "a/bb", then renamed to "a/b" in place: the links still say the longer
    // path, the names the shorter; the names decide.
    WalkTable renamed = table;
    renamed.table =
        DirectoryTable{renamed.entries.data(), WalkTable::capacity, renamed.names.data(),
                       WalkTable::capacity * 64, table.table.name_bytes_used};
    renamed.entries[bb].name_offset = renamed.entries[b].name_offset;
    renamed.entries[bb].name_length = renamed.entries[b].name_length;
    Listing listing;
    ASSERT_TRUE(list(renamed, bb, hidden_and_directories, listing, false));
    EXPECT_EQ(listing, plain_listing(tree.root(), "a/b", hidden_and_directories));
    host::read_ahead_stop();
    close(drive.root_fd);
}

// The window read ahead for the table it was handed; a table whose entry now names
// another directory in the same place gets that directory's listing.
TEST(ReadAhead, ReadsAnEntryAgainWhenItsNameChangedAfterTheWindowRead) {
    ScratchTree tree;
    tree.directory("aa");
    tree.directory("bb");
    tree.file("aa/only_in_aa", 1);
    tree.file("bb/only_in_bb", 1);
    const Drive drive = open_drive(tree);
    WalkTable table;
    walk(drive, 1, hidden_and_directories, table);
    ASSERT_EQ(table.count, 3u);
    // Entry 2 is read ahead while the walk is in entry 1; it is renamed to entry 1's name.
    const Size aa = 1;
    const Size bb = 2;

    WalkTable changed = table;
    changed.table =
        DirectoryTable{changed.entries.data(), WalkTable::capacity, changed.names.data(),
                       WalkTable::capacity * 64, table.table.name_bytes_used};
    // Entry 1's name once more at the end of the names, and entry 2 pointed at it.
    const DirectoryEntry& named_aa = changed.entries[aa];
    std::copy_n(changed.names.begin() + named_aa.name_offset, 2,
                changed.names.begin() + changed.table.name_bytes_used);
    changed.entries[bb].name_offset = changed.table.name_bytes_used;
    changed.table.name_bytes_used += 2;

    for (const unsigned threads : {1u, 8u}) {
        begin(drive, threads);
        Listing listing;
        for (Size index = 0; index < bb; ++index) {
            listing.clear();
            ASSERT_TRUE(list(table, index, hidden_and_directories, listing, false));
        }
        listing.clear();
        ASSERT_TRUE(list(changed, bb, hidden_and_directories, listing, false));
        EXPECT_EQ(listing, plain_listing(tree.root(), table.path(aa), hidden_and_directories))
            << threads;
        host::read_ahead_stop();
    }
    close(drive.root_fd);
}

template <int refusal> long refused_openat2(int, const char*, open_how*, size_t) {
    errno = refusal;
    return -1;
}

// Where openat2 is refused (older kernels, seccomp filters, valgrind) every directory is
// opened name by name, read as well, and none of them is called unreadable.
TEST(ReadAhead, ReadsEveryDirectoryWhereOpenat2IsRefused) {
    ScratchTree tree;
    make_varied_tree(tree);
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    const struct {
        const char* name;
        host::Openat2Call openat2;
    } refusals[] = {{"ENOSYS", refused_openat2<ENOSYS>},
                    {"EPERM", refused_openat2<EPERM>},
                    {"EINVAL", refused_openat2<EINVAL>},
                    {"E2BIG", refused_openat2<E2BIG>},
                    {"EXDEV", refused_openat2<EXDEV>}};
    for (const auto& refusal : refusals) {
        for (const unsigned threads : {1u, 8u}) {
            const Size unreadable_before = host::unreadable_directories().count;
            WalkTable table;
            EXPECT_EQ(walk(drive, threads, hidden_and_directories, table, refusal.openat2),
                      expected)
                << refusal.name << ", " << threads << " threads";
            EXPECT_EQ(host::unreadable_directories().count, unreadable_before)
                << refusal.name << ", " << threads << " threads: first "
                << host::unreadable_directories().first_path << ": "
                << std::strerror(host::unreadable_directories().first_error);
        }
    }
    close(drive.root_fd);
}

// A thread the system will not give (a user at its process limit, too little address
// space for a stack) leaves the pool with the threads it got, down to none, and the
// walk reads on by itself. Run in a child as an unprivileged user limited to the one
// process it is.
TEST(ReadAhead, ReadsOnWhenNoThreadCanBeCreated) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run a child as another user at its process limit";
    }
    ScratchTree tree;
    make_varied_tree(tree);
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit one{1, 1};
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
            _exit(2);
        }
        // The limit holds: no thread can be had.
        try {
            std::thread([] {}).join();
            _exit(3);
        } catch (const std::system_error&) {
        }
        try {
            WalkTable table;
            const bool right = walk(drive, 8, hidden_and_directories, table) == expected;
            _exit(right ? 0 : 1);
        } catch (...) {
            _exit(4); // the child is never to run on as the test program
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the walk ended with signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not become uid 65534 at one process";
    EXPECT_NE(WEXITSTATUS(status), 3) << "a thread was created past the process limit";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the walk let an exception out";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the listings differ from a plain reading";
    close(drive.root_fd);
}

// Descriptors the process holds now, counted without opening one.
int descriptors_in_use() {
    int count = 0;
    for (int fd = 0; fd < 256; ++fd) {
        count += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
    }
    return count;
}

// Where the kernel or an emulator (qemu-user) refuses openat2, with errno set.
bool openat2_refused() {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const long fd = host::system_openat2(AT_FDCWD, ".", &how, sizeof how);
    if (fd < 0) {
        return true;
    }
    close(static_cast<int>(fd));
    return false;
}

std::atomic<int> baseline_descriptors{0};
std::atomic<int> most_descriptors{0};
std::atomic<int> opens_seen{0};

long counting_openat2(int start, const char* path, open_how* how, size_t size) {
    const long fd = host::system_openat2(start, path, how, size);
    const int saved = errno;
    usleep(50); // widens the time the open is in flight
    const int in_use = descriptors_in_use() - baseline_descriptors.load();
    int most = most_descriptors.load();
    while (in_use > most && !most_descriptors.compare_exchange_weak(most, in_use)) {
    }
    ++opens_seen;
    errno = saved;
    return fd;
}

class WithDescriptorLimit {
  public:
    explicit WithDescriptorLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~WithDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
    WithDescriptorLimit(const WithDescriptorLimit&) = delete;
    WithDescriptorLimit& operator=(const WithDescriptorLimit&) = delete;

  private:
    rlimit before_{};
};

// As the program starts, its soft descriptor limit goes up as far as the read-ahead can
// use (16,384 open directories and 48 descriptors of its own), never past the hard limit
// and never down. Each case in a child: a lowered hard limit cannot be raised again.
TEST(ReadAhead, RaisesTheSoftDescriptorLimitAsFarAsItCanUse) {
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    struct Case {
        rlim_t soft;
        rlim_t hard;
        rlim_t raised;
    };
    const Case cases[] = {
        {64, 64, 64},       {64, 1000, 1000},   {64, 4144, 4144},      {4500, 5000, 5000},
        {64, 16432, 16432}, {64, 17000, 16432}, {16500, 17000, 16500},
    };
    for (const Case& c : cases) {
        if (current.rlim_max != RLIM_INFINITY && current.rlim_max < c.hard) {
            continue; // no child can be given a hard limit above this process's
        }
        SCOPED_TRACE(std::to_string(c.soft) + " of " + std::to_string(c.hard));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limits{c.soft, c.hard};
            rlimit after{};
            const bool set = setrlimit(RLIMIT_NOFILE, &limits) == 0;
            host::size_descriptor_table();
            _exit(set && getrlimit(RLIMIT_NOFILE, &after) == 0 && after.rlim_cur == c.raised &&
                          after.rlim_max == c.hard
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// The read-ahead keeps 48 descriptors for the rest of the program and spends the rest of
// the limit, however many of its opens are still under way.
TEST(ReadAhead, StaysWithinTheDescriptorBudgetWithOpensInFlight) {
    // The opens are counted where openat2 takes them: where the kernel or an emulator
    // refuses it, every open goes name by name, past the count.
    if (openat2_refused()) {
        GTEST_SKIP() << "openat2 refused here: " << std::strerror(errno);
    }
    ScratchTree tree;
    for (int i = 0; i < 60; ++i) {
        std::string path = std::to_string(i);
        path.insert(0, 1, 'w');
        path += "/a/b";
        tree.directory(path);
    }
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    for (const int budget : {0, 1, 6}) {
        WalkTable table;
        baseline_descriptors = descriptors_in_use();
        most_descriptors = 0;
        opens_seen = 0;
        std::map<std::string, Listing> listings;
        {
            const WithDescriptorLimit limit(static_cast<rlim_t>(48 + budget));
            listings = walk(drive, 8, hidden_and_directories, table, counting_openat2);
        }
        EXPECT_EQ(listings, expected) << "budget " << budget;
        EXPECT_GE(opens_seen.load(), 180);
        // The walk's own directory is opened whatever the budget.
        EXPECT_LE(most_descriptors.load(), budget + 1) << "budget " << budget;
        EXPECT_EQ(descriptors_in_use(), baseline_descriptors.load()) << "descriptors left open";
    }
    close(drive.root_fd);
}

// Each open as the read-ahead asks for it: where it starts, which directory it names,
// the rules it is asked to keep.
struct OpenSeen {
    ino_t start;
    std::string path;
    unsigned long long resolve;
};
std::mutex opens_lock;
std::vector<OpenSeen> opens;

long recording_openat2(int start, const char* path, open_how* how, size_t size) {
    {
        const std::lock_guard<std::mutex> guard(opens_lock);
        opens.push_back(OpenSeen{walk_test::inode_of(start), path, how->resolve});
    }
    return host::system_openat2(start, path, how, size);
}

// Directories are opened below the nearest directory still open on the way down, by the
// names from there: never by a name that climbs, never through a link or out of the
// drive, and, with the descriptors to keep parents open, below the parent itself.
TEST(ReadAhead, OpensEachDirectoryBelowAnOpenAncestorByItsNames) {
    // The opens are recorded at openat2's seam, which a refused openat2 never reaches.
    if (openat2_refused()) {
        GTEST_SKIP() << "openat2 refused here: " << std::strerror(errno);
    }
    ScratchTree tree;
    make_varied_tree(tree);
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    for (const unsigned threads : {1u, 8u}) {
        opens.clear();
        WalkTable table;
        EXPECT_EQ(walk(drive, threads, hidden_and_directories, table, recording_openat2), expected)
            << threads << " threads";
        std::map<ino_t, std::string> path_of{{walk_test::inode_of(drive.root_fd), ""}};
        for (Size index = 1; index < table.count; ++index) {
            path_of[walk_test::inode_of(tree.at(table.path(index)))] = table.path(index);
        }
        size_t below_parent = 0;
        ASSERT_EQ(opens.size(), table.count - 1) << threads << " threads";
        for (const OpenSeen& open : opens) {
            ASSERT_TRUE(path_of.count(open.start)) << open.path;
            const std::string& start = path_of[open.start];
            const std::string whole = start.empty() ? open.path : start + "/" + open.path;
            EXPECT_TRUE(std::find_if(path_of.begin(), path_of.end(),
                                     [&](const auto& known) { return known.second == whole; }) !=
                        path_of.end())
                << whole;
            EXPECT_EQ(("/" + open.path + "/").find("/../"), std::string::npos) << whole;
            EXPECT_NE(open.path.front(), '/') << whole;
            constexpr unsigned long long kept =
                RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            EXPECT_EQ(open.resolve & kept, kept) << whole;
            below_parent += !start.empty() && open.path.find('/') == std::string::npos;
        }
        // Reading ahead, the wide level's and the chain's children at least come below
        // their parents; one thread reads each directory only as it is asked for, once
        // its parent is left.
        if (threads > 1) {
            EXPECT_GE(below_parent, 60u) << threads << " threads";
        }
    }
    close(drive.root_fd);
}

// A directory that became a symbolic link after it was listed is not followed on the way
// to its children, whichever way they are opened: by name below it, still open (the
// directory listed, whatever its name now), or by the path through the link.
std::string swapped_directory;
std::string swap_target;

long swapping_openat2(int start, const char* path, open_how* how, size_t size) {
    const std::string name = path;
    if (!swapped_directory.empty() && name.size() >= 4 &&
        name.compare(name.size() - 4, 4, "deep") == 0) {
        // Swapped once, just before the first open of its child.
        const std::string moved = swapped_directory + ".moved";
        EXPECT_EQ(rename(swapped_directory.c_str(), moved.c_str()), 0);
        EXPECT_EQ(symlink(swap_target.c_str(), swapped_directory.c_str()), 0);
        swapped_directory.clear();
    }
    return host::system_openat2(start, path, how, size);
}

TEST(ReadAhead, DoesNotFollowALinkSwappedInAfterTheListing) {
    // The link is swapped in from openat2's seam, which a refused openat2 never reaches.
    if (openat2_refused()) {
        GTEST_SKIP() << "openat2 refused here: " << std::strerror(errno);
    }
    for (const unsigned threads : {1u, 8u}) {
        ScratchTree tree;
        tree.directory("a/deep");
        tree.file("a/deep/mine", 3);
        tree.directory("elsewhere/deep");
        tree.file("elsewhere/deep/secret", 99);
        const Drive drive = open_drive(tree);
        swapped_directory = tree.at("a");
        swap_target = tree.at("elsewhere");
        begin(drive, threads, swapping_openat2);
        WalkTable table;
        std::map<std::string, Listing> listings;
        for (Size index = 0; index < table.count; ++index) {
            Listing listing;
            if (list(table, index, hidden_and_directories, listing, true)) {
                listings[table.path(index)] = listing;
            }
        }
        host::read_ahead_stop();
        EXPECT_TRUE(swapped_directory.empty()) << "never opened";
        if (listings.count("a/deep")) {
            const Listing mine = {". 16 0", ".. 16 0", "mine 0 3"};
            EXPECT_EQ(listings.at("a/deep"), mine) << threads << " threads";
        }
        // One thread opens "a/deep" by its path, through the link: refused.
        EXPECT_EQ(listings.count("a/deep"), threads > 1 ? 1u : 0u) << threads << " threads";
        close(drive.root_fd);
    }
}

// While a thread of the pool holds the directory the walk asks for, the walk's thread
// does not sit idle: it begins a directory further on itself, as one reader more.
// The pool's opens are held back until it has, and the walk's own first open waits for
// the pool to hold one, so that a pool thread slow to be scheduled cannot leave every
// directory to the walk; each wait ends after long enough that only a fault outlasts it.
std::mutex ahead_lock;
std::condition_variable ahead_opened;
std::thread::id walk_thread;
std::string walk_asks;
bool walk_opened_ahead = false;
bool pool_holds_an_open = false;
std::chrono::steady_clock::time_point hold_until;

long holding_openat2(int start, const char* path, open_how* how, size_t size) {
    std::unique_lock<std::mutex> guard(ahead_lock);
    if (std::this_thread::get_id() == walk_thread) {
        if (path != walk_asks) {
            walk_opened_ahead = true;
            ahead_opened.notify_all();
        } else {
            ahead_opened.wait_for(guard, std::chrono::seconds(20),
                                  [] { return pool_holds_an_open; });
        }
    } else {
        // Held for one span from the first hold at most, not one per open.
        if (!pool_holds_an_open) {
            pool_holds_an_open = true;
            hold_until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        }
        ahead_opened.notify_all();
        ahead_opened.wait_until(guard, hold_until, [] { return walk_opened_ahead; });
    }
    guard.unlock();
    return host::system_openat2(start, path, how, size);
}

TEST(ReadAhead, WalksThreadBeginsADirectoryFurtherOnWhileItsOwnIsAnothers) {
    if (openat2_refused()) {
        GTEST_SKIP() << "openat2 refused here: " << std::strerror(errno);
    }
    ScratchTree tree;
    for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'd'); // not "d" + ...: gcc 12 warns falsely of an overlap there
        tree.directory(name);
    }
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    walk_thread = std::this_thread::get_id();
    walk_opened_ahead = false;
    pool_holds_an_open = false;
    begin(drive, 2, holding_openat2);
    WalkTable table;
    std::map<std::string, Listing> listings;
    for (Size index = 0; index < table.count; ++index) {
        {
            const std::lock_guard<std::mutex> guard(ahead_lock);
            walk_asks = table.path(index);
        }
        Listing listing;
        EXPECT_TRUE(list(table, index, hidden_and_directories, listing, true));
        listings[table.path(index)] = listing;
    }
    host::read_ahead_stop();
    EXPECT_EQ(listings, expected);
    EXPECT_TRUE(walk_opened_ahead);
    close(drive.root_fd);
}

// What the read-ahead may hold open is the process's soft limit less the 48 descriptors
// kept for the rest of the program, up to its own ceiling; as it begins, nothing is
// counted open yet, and the window and the walk's own buffers are made then, where
// memory for them is short soonest.
TEST(ReadAheadWindow, BeginsWithTheLimitLessTheProgramsOwnDescriptors) {
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    ScratchTree tree;
    const Drive drive = open_drive(tree);
    struct Case {
        rlim_t limit;
        size_t budget;
    };
    const Case cases[] = {{20, 0},      {48, 0},        {49, 1},        {54, 6},       {1048, 1000},
                          {4145, 4097}, {16432, 16384}, {16433, 16384}, {40000, 16384}};
    for (const Case& c : cases) {
        if (current.rlim_max != RLIM_INFINITY && current.rlim_max < c.limit) {
            continue; // above the hard limit: no such soft limit can be set
        }
        {
            const host::PoolGuard guard(host::pool_lock);
            host::pool.window.reset();
        }
        {
            const WithDescriptorLimit limit(c.limit);
            begin(drive, 8);
        }
        {
            const host::PoolGuard guard(host::pool_lock);
            EXPECT_EQ(host::pool.open_budget, c.budget) << "limit " << c.limit;
            EXPECT_EQ(host::pool.open_count, 0u) << "limit " << c.limit;
            EXPECT_TRUE(host::pool.window.has_value()) << "limit " << c.limit;
            EXPECT_GE(host::pool.free_count, host::buffer_reserve) << "limit " << c.limit;
        }
        host::read_ahead_stop();
    }
    close(drive.root_fd);
}

// Once the pool's threads have nothing left to do, every directory the walk has been
// handed is read whole ahead of it, two large ones read in steps at once among them, in
// a second walk of the process as in its first; idle threads sleep rather than spin.
// Afterwards nothing is counted open.
TEST(ReadAheadWindow, PoolAtRestHasReadEveryDirectoryAhead) {
    ScratchTree tree;
    for (int i = 0; i < 40; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'd');
        tree.directory(name);
        tree.file(name + "/f", i);
    }
    for (const char* large : {"large_a", "large_b"}) {
        tree.directory(large);
        for (int i = 0; i < 1500; ++i) {
            tree.file(std::string(large) + "/a_file_name_long_enough_to_fill_buffers_" +
                          std::to_string(i),
                      i);
        }
    }
    const Drive drive = open_drive(tree);
    const auto expected = plain_walk(tree.root(), hidden_and_directories);
    const int descriptors_before = walk_test::open_descriptors();
    for (const char* round : {"first walk", "second walk"}) {
        SCOPED_TRACE(round);
        begin(drive, 4);
        WalkTable table;
        std::map<std::string, Listing> listings;
        Listing root;
        ASSERT_TRUE(list(table, 0, hidden_and_directories, root, true));
        listings[""] = root;
        ASSERT_EQ(table.count, 43u);
        int error = 0;
        ASSERT_TRUE(host::read_ahead_open(table.table, 1, hidden_and_directories, error));
        // Waits for the pool to come to rest: a guard against a hang, not a measure.
        bool at_rest = false;
        for (int turn = 0; turn < 4000 && !at_rest; ++turn) {
            {
                const host::PoolGuard guard(host::pool_lock);
                at_rest = host::pool.thread_count != 0 &&
                          host::pool.idle_threads == host::pool.thread_count;
                if (at_rest) {
                    Size read_whole = 0;
                    for (Size index = 2; index < table.count; ++index) {
                        const host::DirectoryRead* read = host::read_of(index);
                        read_whole += read != nullptr && read->started && read->eof ? 1 : 0;
                    }
                    EXPECT_EQ(read_whole, table.count - 2);
                }
            }
            if (!at_rest) {
                usleep(5000);
            }
        }
        EXPECT_TRUE(at_rest) << "the pool's threads never all slept";
        Listing first;
        host::ListedEntry entry{};
        while (host::read_ahead_next(entry)) {
            first.push_back(entry_line(entry.name, entry.attribute, entry.size));
        }
        std::sort(first.begin(), first.end());
        listings[table.path(1)] = first;
        for (Size index = 2; index < table.count; ++index) {
            Listing listing;
            EXPECT_TRUE(list(table, index, hidden_and_directories, listing, true));
            listings[table.path(index)] = listing;
        }
        host::read_ahead_stop();
        EXPECT_EQ(listings, expected);
        {
            const host::PoolGuard guard(host::pool_lock);
            EXPECT_EQ(host::pool.open_count, 0u);
        }
        EXPECT_EQ(walk_test::open_descriptors(), descriptors_before);
    }
    close(drive.root_fd);
}

// Directories whose listing reads on are kept in a list linked through their reads; any
// of them leaves it, first, last or in between, and the rest stay in their order.
// The pool's next directory is the first of the window not yet begun. Reads begun as
// they are made (the drive root, open already; an entry that does not hold together,
// failed at once) are passed over, but never one made before them that still waits.
TEST(ReadAheadWindow, NextToBeginIsTheFirstReadNotYetBegun) {
    ScratchTree tree;
    for (const char* name : {"a", "b", "c", "d"}) {
        tree.directory(name);
    }
    const Drive drive = open_drive(tree);
    WalkTable table;
    for (const char* name : {"a", "b", "c", "d"}) {
        table.add(0, name);
    }
    table.entries[2].parent = 2; // b: its own parent
    begin(drive, 4);
    {
        const host::PoolGuard guard(host::pool_lock);
        host::create_read(table.table, 0);
        EXPECT_EQ(host::pool.next_unstarted, 1u);
        host::create_read(table.table, 1);
        host::create_read(table.table, 2);
        ASSERT_TRUE(host::read_of(2)->started);
        EXPECT_EQ(host::pool.next_unstarted, 1u);
        host::DirectoryRead* next = host::next_to_begin();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->index, 1u);
        host::mark_started(*next);
        EXPECT_EQ(host::pool.next_unstarted, 3u);
        EXPECT_EQ(host::next_to_begin(), nullptr); // nothing made yet that waits
        host::create_read(table.table, 3);
        next = host::next_to_begin();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->index, 3u);
        host::pool.opening = 0; // nothing was opened
    }
    host::read_ahead_stop();
    close(drive.root_fd);
}

// The walk's next directory, while it is the only one ahead (a deep chain), is left to
// the walk's own thread: the pool begins it only once another comes after it.
TEST(ReadAheadWindow, OnlyDirectoryAheadIsLeftToTheWalk) {
    ScratchTree tree;
    for (const char* name : {"a", "b"}) {
        tree.directory(name);
    }
    const Drive drive = open_drive(tree);
    WalkTable table;
    for (const char* name : {"a", "b"}) {
        table.add(0, name);
    }
    begin(drive, 4);
    {
        const host::PoolGuard guard(host::pool_lock);
        host::create_read(table.table, 0);
        host::create_read(table.table, 1);
        ASSERT_EQ(host::pool.walking, 0u);
        EXPECT_EQ(host::next_to_begin(), nullptr);
        host::create_read(table.table, 2);
        const host::DirectoryRead* next = host::next_to_begin();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->index, 1u);
    }
    host::read_ahead_stop();
    close(drive.root_fd);
}

// A budget of one descriptor still lets the pool begin a directory, and then no other
// until that one is open: nothing is counted in flight as the read-ahead begins.
TEST(ReadAheadWindow, BudgetOfOneDescriptorBeginsOneDirectoryAtATime) {
    ScratchTree tree;
    for (const char* name : {"a", "b", "c"}) {
        tree.directory(name);
    }
    const Drive drive = open_drive(tree);
    WalkTable table;
    for (const char* name : {"a", "b", "c"}) {
        table.add(0, name);
    }
    {
        const WithDescriptorLimit limit(49);
        begin(drive, 0);
    }
    {
        const host::PoolGuard guard(host::pool_lock);
        ASSERT_EQ(host::pool.open_budget, 1u);
        for (Size index = 0; index < table.count; ++index) {
            host::create_read(table.table, index);
        }
        host::DirectoryRead* next = host::next_to_begin();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->index, 1u);
        host::mark_started(*next);
        EXPECT_EQ(host::next_to_begin(), nullptr);
        host::pool.opening = 0; // nothing was opened
    }
    host::read_ahead_stop();
    close(drive.root_fd);
}

// A directory is opened below its parent, still open, while a quarter of the descriptor
// budget is left to spare: past that the parent's descriptor may go, and the child is
// opened by its path from the drive root.
TEST(ReadAheadWindow, ParentsServeTheirChildrenWhileDescriptorsAreToSpare) {
    ScratchTree tree;
    tree.directory("a/x");
    tree.directory("a/y");
    const Drive drive = open_drive(tree);
    WalkTable table;
    table.add(0, "a");
    table.add(1, "x");
    table.add(1, "y");
    begin(drive, 0);
    {
        const host::PoolGuard guard(host::pool_lock);
        host::pool.open_budget = 8;
        host::create_read(table.table, 0);
        host::create_read(table.table, 1);
        host::DirectoryRead* parent = host::read_of(1);
        parent->fd = open(tree.at("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(parent->fd, 0);
        host::pool.open_count = 6; // three quarters of the budget
        host::create_read(table.table, 2);
        EXPECT_EQ(host::read_of(2)->through, nullptr);
        EXPECT_EQ(host::read_of(2)->relative, "a/x");
        host::pool.open_count = 5;
        host::create_read(table.table, 3);
        EXPECT_EQ(host::read_of(3)->through, parent);
        EXPECT_EQ(host::read_of(3)->name, "y");
        host::pool.open_count = 0;
    }
    host::read_ahead_stop();
    close(drive.root_fd);
}

// Descriptors the walk's thread lets go of are closed by the pool's threads in batches,
// unless every descriptor of the budget is open: then the walk's thread closes its own
// at once, since the pool may be waiting for one. Either way each is counted closed.
TEST(ReadAheadWindow, DescriptorsLetGoOfAreClosedAndCounted) {
    ScratchTree tree;
    const Drive drive = open_drive(tree);
    begin(drive, 0);
    {
        const host::PoolGuard guard(host::pool_lock);
        struct Case {
            size_t open_count; // the budget is the whole ceiling
            bool closed_at_once;
        };
        for (const Case c :
             {Case{host::descriptor_limit, true}, Case{host::descriptor_limit - 1, false}}) {
            SCOPED_TRACE(c.open_count);
            host::pool.open_budget = host::descriptor_limit;
            host::pool.open_count = c.open_count;
            host::pool.thread_count = 1; // as if one were running; none is started
            host::DirectoryRead read;
            read.fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(read.fd, 0);
            const int fd = read.fd;
            read.users = 1;
            host::release_user(read);
            host::pool.thread_count = 0;
            EXPECT_EQ(read.fd, -1);
            EXPECT_EQ(fcntl(fd, F_GETFD) == -1, c.closed_at_once);
            EXPECT_EQ(host::pool.to_close_count, c.closed_at_once ? 0u : 1u);
            EXPECT_EQ(host::pool.open_count, c.closed_at_once ? c.open_count - 1 : c.open_count);
            host::close_given_up();
            EXPECT_EQ(fcntl(fd, F_GETFD), -1);
            EXPECT_EQ(host::pool.to_close_count, 0u);
            EXPECT_EQ(host::pool.open_count, c.open_count - 1);
        }
        host::pool.open_count = 0;
    }
    host::read_ahead_stop();
    close(drive.root_fd);
}

TEST(ReadAheadWindow, ResumableListLetsGoOfAnyOfItsReads) {
    const std::vector<std::vector<Size>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2},
                                                   {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const std::vector<Size>& order : orders) {
        host::DirectoryRead reads[3];
        const host::PoolGuard guard(host::pool_lock);
        ASSERT_EQ(host::pool.resumable, nullptr);
        std::vector<Size> left;
        for (Size i = 0; i < 3; ++i) {
            reads[i].index = i;
            host::add_resumable(reads[i]);
            host::add_resumable(reads[i]); // once only
            left.insert(left.begin(), i);
        }
        for (const Size taken : order) {
            host::remove_resumable(reads[taken]);
            host::remove_resumable(reads[taken]); // no longer there: nothing to do
            left.erase(std::find(left.begin(), left.end(), taken));
            std::vector<Size> listed;
            for (const host::DirectoryRead* at = host::pool.resumable; at != nullptr;
                 at = at->next_resumable) {
                listed.push_back(at->index);
            }
            EXPECT_EQ(listed, left) << "after taking " << taken;
        }
        host::pool.resumable = nullptr;
    }
}

} // namespace
} // namespace zemrath
