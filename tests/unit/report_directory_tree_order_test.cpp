// The listing's order read off the walk's tree must be the order of whole path texts,
// compared here with a plain sort of those texts; tables where paths could tie, or that
// the walk does not build, are left to the heap sort untouched.
#include "walk_built_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zemrath {
namespace {

constexpr Text root = tree_root;

struct PathsCase {
    const char* what;
    std::vector<const char*> paths; // below the root, "\\" between levels, in walk order
};

class TreeOrder : public ::testing::TestWithParam<PathsCase> {};

TEST_P(TreeOrder, IsTheOrderOfWholePaths) {
    Tree tree;
    for (const char* path : GetParam().paths) {
        tree.enter(path);
    }
    HandTable hand = tree.table();
    expect_whole_path_order(hand, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeOrder,
    ::testing::Values(
        PathsCase{"the listing's own example", {"DOS_X", "DOSA", "DOS", "DOS-2", "DOS\\SUB"}},
        // "a" < "a!" < "a\x" < "a_": the child of a comes between its parent's siblings.
        PathsCase{"a prefix sibling below the backslash", {"a\\x", "a_", "a!", "a"}},
        PathsCase{"prefixes nested below the backslash",
                  {"a!!\\z", "a\\z", "a!\\z", "a!!!", "a!\\z\\y", "a!!\\z!", "b", "a["}},
        PathsCase{"a prefix sibling above the backslash", {"ab\\c", "a\\c", "a]", "a\\c]"}},
        PathsCase{"an empty name", {"", "\\x", "\\x\\", "!", "a"}},
        PathsCase{"bytes above 7Fh", {"\xE9\\\x82", "z", "\x82", "\x82\\a", "\xFF", "\x82\x7F"}},
        PathsCase{"names longer than a key",
                  {"abcdefghij", "abcdefghi", "abcdefghij!\\q", "abcdefghij\\q", "abcdefghik",
                   "abcdefgh", "abcdefgh\\r", "abcdefghi\\q"}},
        PathsCase{"a leaf last in the table", {"b\\c\\d", "a"}},
        PathsCase{"two subdirectories", {"b", "a"}}));

// Names from a few bytes around the backslash and above 7Fh, short enough for prefixes
// to be common; repeats under one parent are drawn again.
Tree random_tree(std::mt19937& random, size_t count, size_t name_length, bool deep) {
    const std::string alphabet = "!-A[]_a\x7F\x82\xE9";
    Tree tree;
    while (tree.nodes.size() <= count) {
        const size_t size = tree.nodes.size();
        const size_t parent = deep && random() % 2 == 0 ? size - 1 : random() % size;
        std::string name;
        for (size_t length = 1 + random() % name_length; length > 0; --length) {
            name += alphabet[random() % alphabet.size()];
        }
        bool repeated = false;
        for (size_t child : tree.nodes[parent].children) {
            repeated = repeated || tree.nodes[child].name == name;
        }
        if (!repeated) {
            tree.add(parent, name);
        }
    }
    return tree;
}

TEST(TreeOrder, IsTheOrderOfWholePathsOnRandomTrees) {
    std::mt19937 random(20261225);
    for (int round = 0; round < 300; ++round) {
        const size_t count = round < 100 ? 2 + round % 30 : 200 + round;
        const size_t name_length = 1 + round % 4;
        Tree tree = random_tree(random, count, name_length, round % 3 == 0);
        HandTable hand = tree.table();
        expect_whole_path_order(hand, "random tree " + std::to_string(round));
    }
}

// One level of many children, sorted by merging runs: counts around the run widths and a
// directory of as many names as the 16-bit target's name storage holds.
TEST(TreeOrder, IsTheOrderOfWholePathsInWideDirectories) {
    // Every name of one and two bytes without a backslash, in no order.
    std::vector<std::string> names;
    for (int first = 1; first < 256; ++first) {
        if (first != '\\') {
            names.emplace_back(1, static_cast<char>(first));
            for (int second = 1; second < 256; second += 2) {
                if (second != '\\') {
                    names.push_back(names.back().substr(0, 1) + static_cast<char>(second));
                }
            }
        }
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    for (size_t count : {7u, 8u, 9u, 16u, 17u, 31u, 33u, 64u, 65u, 1000u, 21000u}) {
        Tree tree;
        for (size_t i = 0; i < count; ++i) {
            tree.add(0, names[i]);
        }
        HandTable hand = tree.table();
        expect_whole_path_order(hand, std::to_string(count) + " children");
    }
}

// A chain deeper than any walk's stack could follow one frame per level, with siblings
// around the backslash at every level, so that blocks stay open all the way down.
TEST(TreeOrder, IsTheOrderOfWholePathsDownADeepChain) {
    Tree tree;
    size_t at = 0;
    for (int depth = 0; depth < 4500; ++depth) {
        const size_t down = tree.add(at, "d");
        tree.add(at, depth % 2 == 0 ? "d!" : "d_");
        if (depth % 100 == 0) {
            tree.add(tree.add(at, "d!!"), "e");
        }
        at = down;
    }
    HandTable hand = tree.table();
    expect_whole_path_order(hand, "deep chain");
}

// Every child pending at once: each name runs on from the one before below the
// backslash, and each has a child, so the stack of pending blocks is at its tallest.
TEST(TreeOrder, IsTheOrderOfWholePathsWithEveryBlockPending) {
    Tree tree;
    std::string name = "p";
    for (int i = 0; i < 300; ++i) {
        tree.add(tree.add(0, name), "c");
        name += "!";
    }
    HandTable hand = tree.table();
    expect_whole_path_order(hand, "prefix names with children");
}

struct RefusedCase {
    const char* what;
    HandTable hand;
    std::vector<Size> order;
};

HandTable hand_of(const std::vector<std::pair<Size, const char*>>& entries) {
    HandTable hand;
    for (const auto& [parent, name] : entries) {
        hand.add(parent, name);
    }
    return hand;
}

std::vector<RefusedCase> refused_cases() {
    std::vector<RefusedCase> cases;
    const auto with_identity = [&](const char* what, HandTable hand) {
        std::vector<Size> order = identity(hand.entries.size());
        cases.push_back({what, std::move(hand), std::move(order)});
    };
    // C:\a\b twice: only the heap sort knows where it leaves each.
    with_identity("a name with a backslash", hand_of({{0, "a"}, {0, "a\\b"}, {1, "b"}}));
    with_identity("a backslash in a leaf's name", hand_of({{0, "b"}, {0, "a"}, {2, "x\\"}}));
    with_identity("twin names under the root", hand_of({{0, "B"}, {0, "A"}, {0, "B"}}));
    with_identity("twin names far apart in a deep group", hand_of({{0, "r"},
                                                                   {1, "q"},
                                                                   {1, "p"},
                                                                   {1, "o"},
                                                                   {1, "n"},
                                                                   {1, "m"},
                                                                   {1, "l"},
                                                                   {1, "k"},
                                                                   {1, "j"},
                                                                   {1, "i"},
                                                                   {1, "q"}}));
    with_identity("twins in the last group",
                  hand_of({{0, "r"}, {0, "s"}, {1, "x"}, {2, "y"}, {2, "y"}}));
    with_identity("a parent after its child", hand_of({{0, "a"}, {3, "b"}, {0, "c"}}));
    with_identity("a child naming itself", hand_of({{0, "a"}, {2, "b"}}));
    with_identity("parents out of order", hand_of({{0, "a"}, {0, "b"}, {2, "x"}, {1, "y"}}));
    with_identity("one parent's children apart",
                  hand_of({{0, "a"}, {0, "b"}, {1, "x"}, {2, "y"}, {1, "z"}}));
    HandTable shuffled = hand_of({{0, "b"}, {0, "a"}, {0, "c"}});
    cases.push_back({"an order that is not its own positions", std::move(shuffled), {0, 2, 1, 3}});
    return cases;
}

TEST(TreeOrder, RefusesTablesWherePathsCouldTieOrThatNoWalkBuilds) {
    for (RefusedCase& c : refused_cases()) {
        std::vector<Size> order = c.order;
        EXPECT_FALSE(ordered_by_tree(c.hand, order)) << c.what;
        EXPECT_EQ(order, c.order) << c.what << ": the order is not as it was given";
    }
}

TEST(TreeOrder, TakesTablesThatDifferFromARefusedOneInOnePlace) {
    // Neighbours of the refused cases above: only the fault itself refuses.
    for (HandTable hand :
         {hand_of({{0, "a"}, {0, "a/b"}, {1, "b"}}), hand_of({{0, "B"}, {0, "A"}, {0, "BB"}}),
          hand_of({{0, "a"}, {0, "b"}, {1, "x"}, {2, "y"}, {2, "z"}}),
          hand_of({{0, "a"}, {1, "b"}})}) {
        expect_whole_path_order(hand, hand.path(root, 2));
    }
}

TEST(TreeOrder, TheRootAloneIsInOrderAndNoEntriesAreRefused) {
    HandTable hand = hand_of({{0, "b"}, {0, "a"}});
    const DirectoryTable table = hand.table();
    std::vector<Size> order{7, 2, 1};
    std::vector<Size> work(tree_order_work_words(3));
    EXPECT_TRUE(order_by_tree(table, order.data(), 1, work.data()));
    EXPECT_FALSE(order_by_tree(table, order.data(), 0, work.data()));
    EXPECT_EQ(order, (std::vector<Size>{7, 2, 1}));
}

TEST(TreeOrder, WorkIsThreeIndicesPerEntryAndOneMoreWhileTheyCanBeCounted) {
    constexpr Size most = std::numeric_limits<Size>::max();
    EXPECT_EQ(tree_order_work_words(3), 10u);
    EXPECT_EQ(tree_order_work_words(500), 1501u);
    EXPECT_EQ(tree_order_work_words((most - 1) / 3), 3 * ((most - 1) / 3) + 1);
    EXPECT_EQ(tree_order_work_words((most - 1) / 3 + 1), 0u);
    EXPECT_EQ(tree_order_work_words(most), 0u);
}

} // namespace
} // namespace zemrath
