// A directory that changes between the listing that named it and its own opening is
// passed over as a vanished one is: removed, or a file or a symbolic link (to a
// directory or to nothing) in its place, or below a parent that became a link, it is no
// longer a directory of the tree, and no note counts it as unreadable.
#include "disk/directory_links.h"
#include "platform/host/walk/read_ahead.h"
#include "tests/host_rooms/walk_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace zemrath {
namespace {

using walk_test::ScratchTree;

// The root and the directories its listing names, as the walk files them.
struct SmallTable {
    std::vector<DirectoryEntry> entries = std::vector<DirectoryEntry>(64);
    std::vector<char> names = std::vector<char>(4096);
    DirectoryTable table{entries.data(), 64, names.data(), 4096, 0};
    Size count = 1;

    SmallTable() { link_directory_entry(table, 0); }
    void add(Size parent, const std::string& name) {
        entries[count] = DirectoryEntry{parent, table.name_bytes_used, name.size(), 0, 0, 0, 0};
        std::copy(name.begin(), name.end(), names.begin() + table.name_bytes_used);
        table.name_bytes_used += name.size();
        link_directory_entry(table, count);
        ++count;
    }
};

constexpr Word hidden_and_directories = attribute_hidden | attribute_directory;

// The walk opens a directory through its open parent while it follows the order it was
// handed the directories in, and from the drive's root by its whole path otherwise (and
// where descriptors are scarce): both ways, a/sub changed after its parent was listed.
TEST(WalkChangedTree, ADirectoryThatIsNoLongerOneIsPassedOverQuietly) {
    struct Case {
        const char* what;
        void (*change)(const ScratchTree& tree);
    };
    const Case cases[] = {
        {"removed", [](const ScratchTree& tree) { std::filesystem::remove_all(tree.at("a/sub")); }},
        {"a file in its place",
         [](const ScratchTree& tree) {
             std::filesystem::remove_all(tree.at("a/sub"));
             tree.file("a/sub", 10);
         }},
        {"a link to a directory in its place",
         [](const ScratchTree& tree) {
             std::filesystem::remove_all(tree.at("a/sub"));
             tree.link("../b/sub", "a/sub");
         }},
        {"a link to nothing in its place",
         [](const ScratchTree& tree) {
             std::filesystem::remove_all(tree.at("a/sub"));
             tree.link("nothing", "a/sub");
         }},
        {"its parent a link to a directory",
         [](const ScratchTree& tree) {
             std::filesystem::remove_all(tree.at("a"));
             tree.link("b", "a");
         }},
    };
    for (const bool in_order : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (in_order ? ", in order" : ", out of order"));
            const ScratchTree tree;
            tree.directory("a/sub");
            tree.file("a/sub/f", 3);
            tree.directory("b/sub");
            tree.file("b/sub/f", 3);
            const int root = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(root, 0);
            struct stat status {};
            ASSERT_EQ(fstat(root, &status), 0);
            const Size unreadable_before = host::unreadable_directories().count;

            // One thread: nothing is opened before the walk asks for it.
            host::read_ahead_begin(host::ReadAheadDrive{root, status.st_dev, tree.root()}, 1);
            SmallTable table;
            table.add(0, "a");
            table.add(0, "b");
            table.add(1, "sub");
            table.add(2, "sub");
            int error = 0;
            host::ListedEntry entry{};
            if (in_order) {
                // The root, then a, as the walk lists them: a stays open for its child.
                for (Size index = 0; index < 2; ++index) {
                    ASSERT_TRUE(
                        host::read_ahead_open(table.table, index, hidden_and_directories, error));
                    while (host::read_ahead_next(entry)) {
                    }
                }
            }
            c.change(tree);
            const bool opened =
                host::read_ahead_open(table.table, 3, hidden_and_directories, error);
            std::vector<std::string> in_a_sub;
            while (opened && host::read_ahead_next(entry)) {
                in_a_sub.emplace_back(entry.name);
            }
            // What stands in its place now is not read as a/sub.
            EXPECT_EQ(in_a_sub, std::vector<std::string>{});
            ASSERT_TRUE(host::read_ahead_open(table.table, 4, hidden_and_directories, error));
            std::vector<std::string> in_b_sub;
            while (host::read_ahead_next(entry)) {
                in_b_sub.emplace_back(entry.name);
            }
            host::read_ahead_stop();
            close(root);

            EXPECT_EQ(in_b_sub, (std::vector<std::string>{".", "..", "f"}));
            EXPECT_EQ(host::unreadable_directories().count, unreadable_before);
        }
    }
}

long failing_openat2(int, const char*, open_how*, size_t) {
    errno = EIO;
    return -1;
}

// The path the unreadable note names for directory "x" below a drive whose root the
// user knows as `root_path`; run in a child, as the note's count is the process's own.
std::string shown_path_of_unreadable(const std::string& root_path) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        {
            const ScratchTree tree;
            tree.directory("x");
            const int root = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat status {};
            fstat(root, &status);
            host::read_ahead_begin(
                host::ReadAheadDrive{root, status.st_dev, root_path, failing_openat2}, 1);
            SmallTable table;
            int error = 0;
            host::ListedEntry entry{};
            if (host::read_ahead_open(table.table, 0, hidden_and_directories, error)) {
                while (host::read_ahead_next(entry)) {
                }
            }
            table.add(0, "x");
            (void)host::read_ahead_open(table.table, 1, hidden_and_directories, error);
            host::read_ahead_stop();
            const host::UnreadableDirectories& unreadable = host::unreadable_directories();
            const std::string said = std::to_string(unreadable.count) + " " + unreadable.first_path;
            (void)!write(report[1], said.data(), said.size());
        }
        _exit(0);
    }
    close(report[1]);
    std::string said;
    char chunk[256];
    for (ssize_t got = 0; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
        said.append(chunk, static_cast<size_t>(got));
    }
    close(report[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return said;
}

// The note names a directory by the drive's root as the user knows it and the path
// below: one separator between them, also below "/".
TEST(WalkUnreadableNote, NamesTheDirectoryBelowTheRootWithOneSeparator) {
    EXPECT_EQ(shown_path_of_unreadable("/"), "1 /x");
    EXPECT_EQ(shown_path_of_unreadable("/mnt/photos"), "1 /mnt/photos/x");
    EXPECT_EQ(shown_path_of_unreadable("/mnt/photos/"), "1 /mnt/photos/x");
}

} // namespace
} // namespace zemrath
