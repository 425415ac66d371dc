// The listing's order: whole paths by unsigned byte value, a prefix before the longer
// path, and the heap sort's exact handling of equal paths; the root never moves.
#include "hand_directory_table.h"
#include "report/directory_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zemrath {
namespace {

constexpr Text root = text_of("C:\\");

struct PairCase {
    const char* first; // path below the root; "\\" separates levels
    const char* second;
    bool first_before;
    bool second_before;
};

// Enters "A\\B" as B under A, creating A when it is not there yet.
Size enter(HandTable& hand, const std::string& below_root) {
    Size parent = 0;
    size_t start = 0;
    for (;;) {
        const size_t cut = below_root.find('\\', start);
        const std::string name = below_root.substr(start, cut - start);
        Size found = 0;
        for (Size i = 1; i < hand.entries.size(); ++i) {
            const DirectoryEntry& e = hand.entries[i];
            if (e.parent == parent && hand.names.substr(e.name_offset, e.name_length) == name) {
                found = i;
            }
        }
        parent = found != 0 && cut != std::string::npos ? found : hand.add(parent, name);
        if (cut == std::string::npos) {
            return parent;
        }
        start = cut + 1;
    }
}

class PathOrder : public ::testing::TestWithParam<PairCase> {};

TEST_P(PathOrder, ComparesWholePathsByUnsignedBytes) {
    const PairCase& c = GetParam();
    HandTable hand;
    const Size first = enter(hand, c.first);
    const Size second = enter(hand, c.second);
    const DirectoryTable table = hand.table();
    EXPECT_EQ(path_sorts_before(table, root, first, second), c.first_before);
    EXPECT_EQ(path_sorts_before(table, root, second, first), c.second_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathOrder,
    ::testing::Values(PairCase{"DOS", "DOS-2", true, false},      // a prefix comes first
                      PairCase{"DOS", "DOS\\SUB", true, false},   // also before its children
                      PairCase{"DOS-2", "DOSA", true, false},     // 2Dh before 41h
                      PairCase{"DOSA", "DOS\\SUB", true, false},  // 41h before 5Ch
                      PairCase{"DOS\\SUB", "DOS_X", true, false}, // 5Ch before 5Fh
                      PairCase{"Z", "\x82X", true, false},        // bytes above 7Fh are high
                      PairCase{"B", "a", true, false},            // no case folding
                      PairCase{"SAME", "SAME", false, false}));   // equal: neither first

TEST(DirectoryOrder, SortsTheDosSetAndLeavesTheRootInPlace) {
    HandTable hand;
    const Size dos_x = enter(hand, "DOS_X");
    const Size dosa = enter(hand, "DOSA");
    const Size dos = enter(hand, "DOS");
    const Size dos_2 = enter(hand, "DOS-2");
    const Size sub = enter(hand, "DOS\\SUB");
    const DirectoryTable table = hand.table();
    // Position 0 is outside the sort, whatever it holds.
    std::vector<Size> order{dos_x, 1, 2, 3, 4, 5};

    sort_directory_order(table, root, order.data(), 6);

    EXPECT_EQ(order, (std::vector<Size>{dos_x, dos, dos_2, dosa, sub, dos_x}));
}

TEST(DirectoryOrder, FewerThanTwoSubdirectoriesAreLeftAlone) {
    HandTable hand;
    enter(hand, "B");
    enter(hand, "A");
    const DirectoryTable table = hand.table();
    for (Size entries : {Size(1), Size(2)}) {
        std::vector<Size> order{0, 2, 1};
        sort_directory_order(table, root, order.data(), entries);
        EXPECT_EQ(order, (std::vector<Size>{0, 2, 1})) << entries;
    }
}

struct TieCase {
    std::vector<const char*> names; // entries 1 to n, all under the root
    std::vector<Size> order;        // the positions after the sort
};

class EqualPaths : public ::testing::TestWithParam<TieCase> {};

// Equal paths cannot be told apart by their text, only by where the heap leaves their
// indices: the left child wins a tie and a held index stops at an equal one.
TEST_P(EqualPaths, EndWhereTheHeapSortLeavesThem) {
    const TieCase& c = GetParam();
    HandTable hand;
    for (const char* name : c.names) {
        hand.add(0, name);
    }
    const DirectoryTable table = hand.table();
    std::vector<Size> order(c.names.size() + 1);
    for (Size p = 0; p < order.size(); ++p) {
        order[p] = p;
    }

    sort_directory_order(table, root, order.data(), static_cast<Size>(order.size()));

    EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Cases, EqualPaths,
                         ::testing::Values(TieCase{{"A", "A", "A"}, {0, 2, 3, 1}},
                                           TieCase{{"A", "A", "A", "A", "A"}, {0, 2, 3, 4, 5, 1}},
                                           TieCase{{"B", "A", "B", "A", "B"}, {0, 2, 4, 3, 5, 1}}));

// Random trees of up to 500 subdirectories, names drawn from a few bytes that include
// the neighbours of the separator and bytes above 7Fh, so prefixes and repeats are common.
TEST(DirectoryOrder, AgreesWithByteOrderOfWholePathsOnRandomTrees) {
    std::mt19937 random(20261222);
    const std::string alphabet = "-AZ[]_a~\x82\xE9";
    for (int tree = 0; tree < 60; ++tree) {
        const Size count = tree < 50 ? static_cast<Size>(tree + 2) : 500;
        HandTable hand;
        for (Size i = 0; i < count; ++i) {
            const Size parent = static_cast<Size>(random() % hand.entries.size());
            std::string name;
            for (unsigned length = 1 + random() % 3; length > 0; --length) {
                name += alphabet[random() % alphabet.size()];
            }
            hand.add(parent, name);
        }
        const DirectoryTable table = hand.table();
        std::vector<Size> order(count + 1);
        for (Size p = 0; p <= count; ++p) {
            order[p] = p;
        }
        std::shuffle(order.begin() + 1, order.end(), random);

        sort_directory_order(table, root, order.data(), static_cast<Size>(count + 1));

        std::vector<std::string> sorted_paths;
        std::vector<std::string> expected_paths;
        std::vector<Size> indices(order.begin(), order.end());
        for (Size p = 1; p <= count; ++p) {
            sorted_paths.push_back(hand.path(root, order[p]));
            expected_paths.push_back(hand.path(root, p));
        }
        // std::string compares as unsigned char, the listing's own byte order.
        std::sort(expected_paths.begin(), expected_paths.end());
        EXPECT_EQ(sorted_paths, expected_paths) << "tree " << tree;
        EXPECT_EQ(order[0], 0u);
        std::sort(indices.begin(), indices.end());
        for (Size p = 0; p <= count; ++p) {
            ASSERT_EQ(indices[p], p) << "tree " << tree << ": an index was lost";
        }
    }
}

// The comparison through parent links must answer exactly as the whole path texts do
// for every pair, so that the heap sort moves every index, ties included, as before.
struct TreeCase {
    const char* what;
    HandTable hand;
};

HandTable listing_tree() {
    HandTable hand;
    for (const char* path : {"DOS_X", "DOSA", "DOS", "DOS-2", "DOS\\SUB"}) {
        enter(hand, path);
    }
    for (int k = 30; k >= 1; --k) {
        std::string name = k < 10 ? "D00" : "D0";
        name += std::to_string(k);
        enter(hand, name);
    }
    return hand;
}

HandTable chains_of_equal_names() {
    HandTable hand;
    Size left = hand.add(0, "x");
    Size right = hand.add(0, "x"); // a twin: every byte below decides
    Size single = hand.add(0, "d");
    for (int depth = 0; depth < 60; ++depth) {
        left = hand.add(left, "d");
        right = hand.add(right, depth == 45 ? "e" : "d");
        single = hand.add(single, "d");
    }
    return hand;
}

// Names of bytes around the separator, the separator itself and high bytes, with
// repeats under one parent; the later trees also grow deep.
HandTable random_tree(std::mt19937& random, Size count, bool deep) {
    const std::string alphabet = "-A\\\\[_a\x82";
    HandTable hand;
    for (Size i = 0; i < count; ++i) {
        const Size size = hand.entries.size();
        const Size parent = deep && random() % 2 == 0 ? size - 1 : random() % size;
        std::string name;
        for (unsigned length = 1 + random() % 3; length > 0; --length) {
            name += alphabet[random() % alphabet.size()];
        }
        hand.add(parent, name);
    }
    return hand;
}

TEST(DirectoryOrder, ParentLinksCompareAsWholePathTextsForEveryPair) {
    std::vector<TreeCase> cases;
    cases.push_back({"the listing tests' tree", listing_tree()});
    cases.push_back({"chains of equal names", chains_of_equal_names()});
    std::mt19937 random(9);
    for (int tree = 0; tree < 20; ++tree) {
        cases.push_back({"random tree", random_tree(random, 150, tree >= 10)});
    }
    for (TreeCase& c : cases) {
        const DirectoryTable table = c.hand.table();
        std::vector<std::string> paths;
        for (Size i = 0; i < c.hand.entries.size(); ++i) {
            paths.push_back(c.hand.path(root, i));
        }
        for (Size first = 0; first < paths.size(); ++first) {
            for (Size second = 0; second < paths.size(); ++second) {
                // std::string compares as unsigned char, the listing's own byte order.
                ASSERT_EQ(path_sorts_before(table, root, first, second),
                          paths[first] < paths[second])
                    << c.what << ": " << paths[first] << " against " << paths[second];
            }
        }
    }
}

} // namespace
} // namespace zemrath
