// The listing's order in the Linux program: the host's storage gives the room to read it
// off the walk's tree, and at the host's widths (names of up to 255 bytes, keys of eight)
// the order is still that of the whole path texts, in directories far wider than the
// 16-bit target's table. Where paths tie, the heap sort still decides.
#include "console/services.h"
#include "report/directory_order.h"
#include "tests/unit/walk_built_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zemrath {
namespace {

TEST(HostDirectoryOrder, WorkIsGivenAndSizesNoMachineHasAreRefused) {
    Size* work = nullptr;
    reserve_directory_order_work(10, work);
    ASSERT_NE(work, nullptr);
    work[9] = 1;
    reserve_directory_order_work(SIZE_MAX, work);
    EXPECT_EQ(work, nullptr);
    reserve_directory_order_work(SIZE_MAX / sizeof(Size) + 1, work);
    EXPECT_EQ(work, nullptr);
}

// Names that share their first eight bytes and more, and differ around the backslash.
std::string long_name(std::mt19937& random) {
    const std::string alphabet = "!A[]_a\x82";
    std::string name = random() % 2 == 0 ? "node_mod" : "node_modules";
    for (unsigned length = random() % 4; length > 0; --length) {
        name += alphabet[random() % alphabet.size()];
    }
    return name;
}

TEST(HostDirectoryOrder, IsTheOrderOfWholePathsAtTheHostsWidths) {
    std::mt19937 random(20261225);
    for (int round = 0; round < 40; ++round) {
        Tree tree;
        while (tree.nodes.size() <= 400) {
            const size_t parent = random() % tree.nodes.size();
            const std::string name = long_name(random);
            bool repeated = false;
            for (size_t child : tree.nodes[parent].children) {
                repeated = repeated || tree.nodes[child].name == name;
            }
            if (!repeated) {
                tree.add(parent, name);
            }
        }
        HandTable hand = tree.table();
        expect_whole_path_order(hand, "round " + std::to_string(round));
    }
}

TEST(HostDirectoryOrder, IsTheOrderOfWholePathsInADirectoryOf200000) {
    std::vector<std::string> names;
    for (int i = 0; i < 200000; ++i) {
        std::string name = std::to_string(i);
        if (i % 7 == 0) {
            name += '!';
        }
        names.push_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    Tree tree;
    for (const std::string& name : names) {
        tree.add(0, name);
    }
    HandTable hand = tree.table();
    expect_whole_path_order(hand, "200,000 children");
}

// Through the listing's own entry point, which takes its room from the host.
TEST(HostDirectoryOrder, SortsTheWalksTreeAndLeavesTiesToTheHeapSort) {
    Tree tree;
    for (const char* path : {"b\\c", "a_", "a\\x", "a!", "\xE9"}) {
        tree.enter(path);
    }
    HandTable ordered = tree.table();
    std::vector<Size> order = identity(ordered.entries.size());
    sort_directory_order(ordered.table(), tree_root, order.data(), order.size());
    EXPECT_EQ(order, sorted_by_whole_paths(ordered));

    // Where the heap leaves three equal paths: the left child wins a tie and a held
    // index stops at an equal one.
    HandTable twins;
    for (const char* name : {"A", "A", "A"}) {
        twins.add(0, name);
    }
    order = identity(4);
    sort_directory_order(twins.table(), tree_root, order.data(), order.size());
    EXPECT_EQ(order, (std::vector<Size>{0, 2, 3, 1}));
}

} // namespace
} // namespace zemrath
