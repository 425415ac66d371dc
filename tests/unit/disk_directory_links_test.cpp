// Climbs through jumps, path lengths kept with each entry, and paths written over the
// one before: each must give what a plain climb one parent at a time gives.
#include "hand_directory_table.h"
#include "report/directory_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zemrath {
namespace {

constexpr Text root = text_of("T:\\");

// The path by plain climbing, a parent at a time, as a reader without jumps forms it.
std::string climbed_path(const HandTable& tree, Size index) {
    std::string below;
    for (Size at = index; at != 0; at = tree.entries[at].parent) {
        below.insert(0, tree.names, tree.entries[at].name_offset, tree.entries[at].name_length);
        if (tree.entries[at].parent != 0) {
            below.insert(0, 1, '\\');
        }
    }
    return std::string(root.bytes, root.length) + below;
}

// Trees as the walk makes them, breadth-first: wide ones, a long chain, and chains
// that fork, so that climbs cross many jumps of every length.
HandTable breadth_first_tree(std::mt19937& random, Size count, unsigned chain_share) {
    HandTable tree;
    for (Size i = 0; i < count; ++i) {
        const Size size = tree.entries.size();
        const Size parent = random() % 100 < chain_share ? size - 1 : random() % size;
        tree.add(parent, std::string(1 + random() % 3, static_cast<char>('A' + random() % 4)));
    }
    return tree;
}

// The jumps of a chain follow the skew-binary rule exactly: a rule that jumps less far
// still climbs right, only in many more steps (a deep listing some times slower), so the
// results of the climbs cannot tell it from the right one.
TEST(DirectoryLinks, ChainJumpsAreSkewBinary) {
    HandTable tree;
    for (Size depth = 1; depth <= 15; ++depth) {
        tree.add(depth - 1, "D");
    }
    std::vector<Size> jumps;
    std::vector<Size> depths;
    std::vector<Size> lengths;
    for (Size i = 1; i <= 15; ++i) {
        jumps.push_back(tree.entries[i].jump);
        depths.push_back(tree.entries[i].depth);
        lengths.push_back(tree.entries[i].path_length);
    }
    EXPECT_EQ(jumps, (std::vector<Size>{0, 1, 0, 3, 4, 3, 0, 7, 8, 7, 10, 11, 10, 7, 0}));
    EXPECT_EQ(depths, (std::vector<Size>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // "D", "D\D", ...: one byte a name, one a separator below the root's children.
    EXPECT_EQ(lengths, (std::vector<Size>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}));
}

// Under a fork the jumps are those of each entry's own line of ancestors, whatever was
// added between: the child of entry 3 of a chain jumps as entry 4 of the chain does.
TEST(DirectoryLinks, JumpsFollowTheLineOfAncestorsOnly) {
    HandTable tree;
    const Size a = tree.add(0, "A");
    const Size b = tree.add(a, "B");
    const Size c = tree.add(b, "C");
    const Size side = tree.add(0, "SIDE");
    const Size d = tree.add(c, "D");
    const Size e = tree.add(d, "E");
    const Size f = tree.add(e, "F");
    EXPECT_EQ(tree.entries[side].jump, 0u);
    EXPECT_EQ(tree.entries[c].jump, 0u);
    EXPECT_EQ(tree.entries[d].jump, c);
    EXPECT_EQ(tree.entries[e].jump, d);
    EXPECT_EQ(tree.entries[f].jump, c);
    EXPECT_EQ(tree.entries[f].depth, 6u);
}

TEST(DirectoryLinks, ClimbsStopWhereOneParentAtATimeStops) {
    std::mt19937 random(22122026);
    for (unsigned chain_share : {0u, 50u, 90u, 100u}) {
        HandTable tree = breadth_first_tree(random, 700, chain_share);
        const DirectoryTable table = tree.table();
        for (int trial = 0; trial < 3000; ++trial) {
            const Size from = random() % tree.entries.size();
            const Size limit = random() % (from + 1);
            Size expected = from;
            Size expected_below = ~Size(0);
            while (expected > limit) {
                expected_below = expected;
                expected = tree.entries[expected].parent;
            }
            Size at = from;
            Size below = ~Size(0);
            ASSERT_TRUE(climb_to_index(table, at, limit, below));
            ASSERT_EQ(at, expected) << "from " << from << " to " << limit;
            ASSERT_EQ(below, expected_below) << "from " << from << " to " << limit;
        }
        for (size_t i = 0; i < tree.entries.size(); ++i) {
            const auto index = static_cast<Size>(i);
            ASSERT_EQ(directory_path_length(table, root, index), climbed_path(tree, index).size())
                << i;
        }
    }
}

TEST(DirectoryLinks, PathsWrittenOverTheOneBeforeAreWholePaths) {
    std::mt19937 random(7);
    HandTable tree = breadth_first_tree(random, 400, 60);
    const DirectoryTable table = tree.table();
    std::vector<Size> sequence;
    for (size_t i = 0; i < tree.entries.size(); ++i) {
        sequence.push_back(static_cast<Size>(i)); // the walk's order
    }
    for (int k = 0; k < 2000; ++k) {
        sequence.push_back(random() % tree.entries.size()); // any order at all
    }
    // The listing's order, where a path often follows its parent's.
    std::vector<Size> by_path(sequence.begin(), sequence.begin() + tree.entries.size());
    std::sort(by_path.begin(), by_path.end(),
              [&](Size a, Size b) { return climbed_path(tree, a) < climbed_path(tree, b); });
    sequence.insert(sequence.end(), by_path.begin(), by_path.end());
    std::string buffer(size_t{64} * 1024, '#');
    Size held = no_entry;
    for (Size index : sequence) {
        write_directory_path_after(table, root, index, held, buffer.data());
        const std::string expected = climbed_path(tree, index);
        ASSERT_EQ(buffer.substr(0, expected.size()), expected) << index;
        ASSERT_EQ(held, index);
        buffer[expected.size()] = '*'; // what the scan pattern puts after a path
    }
}

// A walk whose table got no storage at all still searches the root for the volume's
// name: the root's path is the root alone, made without reading any entry.
TEST(DirectoryLinks, RootPathNeedsNoTable) {
    const DirectoryTable none{nullptr, 0, nullptr, 0, 0};
    EXPECT_EQ(directory_path_length(none, root, 0), root.length);
    for (const Size held_before : {no_entry, Size{0}}) {
        std::string buffer(8, '#');
        Size held = held_before;
        write_directory_path_after(none, root, 0, held, buffer.data());
        EXPECT_EQ(buffer, "T:\\#####");
        EXPECT_EQ(held, 0u);
    }
}

// A table whose parent comes after its child is no walk's, but is still read right:
// such entries and all below them are climbed a parent at a time, and compared by
// their whole paths.
TEST(DirectoryLinks, EntriesAfterTheirChildrenStayUnlinkedAndReadRight) {
    HandTable tree;
    tree.add(2, "LATE");   // 1: under 2, which comes after it
    tree.add(0, "FIRST");  // 2
    tree.add(1, "BELOW");  // 3: under the unlinked 1
    tree.add(0, "FIRST-"); // 4
    const DirectoryTable table = tree.table();
    EXPECT_FALSE(is_linked(table, 1));
    EXPECT_TRUE(is_linked(table, 2));
    EXPECT_FALSE(is_linked(table, 3));
    for (Size i = 0; i < 5; ++i) {
        EXPECT_EQ(directory_path_length(table, root, i), climbed_path(tree, i).size()) << i;
        std::string text(directory_path_length(table, root, i), '?');
        write_directory_path(table, root, i, text.data());
        EXPECT_EQ(text, climbed_path(tree, i));
    }
    // T:\FIRST, T:\FIRST-, T:\FIRST\LATE, T:\FIRST\LATE\BELOW
    std::vector<Size> order{0, 1, 2, 3, 4};
    sort_directory_order(table, root, order.data(), 5);
    EXPECT_EQ(order, (std::vector<Size>{0, 2, 4, 1, 3}));
}

// Entries made without linking (depth 0) are read as before, a parent at a time.
TEST(DirectoryLinks, UnlinkedEntriesAreReadAParentAtATime) {
    HandTable tree;
    const Size a = tree.add(0, "A", false);
    const Size b = tree.add(a, "B", false);
    const Size c = tree.add(b, "C");
    const DirectoryTable table = tree.table();
    EXPECT_FALSE(is_linked(table, c));
    EXPECT_EQ(directory_path_length(table, root, c), climbed_path(tree, c).size());
    Size held = no_entry;
    std::string buffer(64, '#');
    for (Size index : {c, b, a, c}) {
        write_directory_path_after(table, root, index, held, buffer.data());
        EXPECT_EQ(buffer.substr(0, climbed_path(tree, index).size()), climbed_path(tree, index));
    }
}

} // namespace
} // namespace zemrath
