// A directory that changes between the listing that named it and its own opening is
// passed over as the walk defines it, and counted unreadable only when something stops
// it from being read: one removed, or put in place of by a file or a symbolic link (to
// a directory or to nothing), is no longer a directory of the tree, and no note tells
// of it.
#include "disk/directory_links.h"
#include "platform/host/walk/read_ahead.h"
#include "tests/host_rooms/walk_fixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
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

TEST(WalkChangedTree, ADirectoryThatIsNoLongerOneIsPassedOverQuietly) {
    struct Case {
        const char* what;
        void (*change)(const ScratchTree& tree);
    };
    const Case cases[] = {
        {"removed", [](const ScratchTree& tree) { ASSERT_EQ(rmdir(tree.at("a").c_str()), 0); }},
        {"a file in its place",
         [](const ScratchTree& tree) {
             ASSERT_EQ(rmdir(tree.at("a").c_str()), 0);
             tree.file("a", 10);
         }},
        {"a link to a directory in its place",
         [](const ScratchTree& tree) {
             ASSERT_EQ(rmdir(tree.at("a").c_str()), 0);
             tree.link("b", "a");
         }},
        {"a link to nothing in its place",
         [](const ScratchTree& tree) {
             ASSERT_EQ(rmdir(tree.at("a").c_str()), 0);
             tree.link("nothing", "a");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchTree tree;
        tree.directory("a");
        tree.directory("b");
        tree.file("b/f", 3);
        const int root = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root, 0);
        struct stat status {};
        ASSERT_EQ(fstat(root, &status), 0);
        const Size unreadable_before = host::unreadable_directories().count;

        // One thread: nothing is opened before the walk asks for it.
        host::read_ahead_begin(host::ReadAheadDrive{root, status.st_dev, tree.root()}, 1);
        SmallTable table;
        int error = 0;
        ASSERT_TRUE(host::read_ahead_open(table.table, 0, hidden_and_directories, error));
        host::ListedEntry entry{};
        std::vector<std::string> directories;
        while (host::read_ahead_next(entry)) {
            if ((entry.attribute & attribute_directory) != 0) {
                directories.emplace_back(entry.name);
            }
        }
        std::sort(directories.begin(), directories.end());
        ASSERT_EQ(directories, (std::vector<std::string>{"a", "b"}));
        // Filed in the order the listing gave them, as the walk files them.
        table.add(0, "a");
        table.add(0, "b");

        c.change(tree);
        const bool a_opened = host::read_ahead_open(table.table, 1, hidden_and_directories, error);
        if (a_opened) {
            while (host::read_ahead_next(entry)) {
            }
        }
        EXPECT_FALSE(a_opened);
        ASSERT_TRUE(host::read_ahead_open(table.table, 2, hidden_and_directories, error));
        std::vector<std::string> in_b;
        while (host::read_ahead_next(entry)) {
            in_b.emplace_back(entry.name);
        }
        host::read_ahead_stop();
        close(root);

        EXPECT_EQ(in_b, (std::vector<std::string>{".", "..", "f"}));
        EXPECT_EQ(host::unreadable_directories().count, unreadable_before);
    }
}

} // namespace
} // namespace zemrath
