// Trees laid out as the walk lays them out, and the checks of the listing's order read
// off such a tree against a plain sort of the whole path texts, for the core at the
// widths of any target.
#pragma once

#include "hand_directory_table.h"
#include "report/directory_tree_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zemrath {

constexpr Text tree_root = text_of("C:\\");

// A tree as a walk finds it: each directory's children in the order its search gives
// them. table() lays it out as the walk does, level by level, each parent's children
// together and the parents in table order.
struct Tree {
    struct Node {
        std::string name;
        std::vector<size_t> children;
    };
    std::vector<Node> nodes{Node{}};

    size_t add(size_t parent, const std::string& name) {
        nodes.push_back(Node{name, {}});
        nodes[parent].children.push_back(nodes.size() - 1);
        return nodes.size() - 1;
    }
    // Enters "A\\B" as B under A, creating each of them that is not there yet.
    void enter(const std::string& below_root) {
        size_t parent = 0;
        size_t start = 0;
        for (;;) {
            const size_t cut = below_root.find('\\', start);
            const std::string name = below_root.substr(start, cut - start);
            size_t found = 0;
            for (size_t child : nodes[parent].children) {
                if (nodes[child].name == name) {
                    found = child;
                }
            }
            parent = found != 0 ? found : add(parent, name);
            if (cut == std::string::npos) {
                return;
            }
            start = cut + 1;
        }
    }
    HandTable table() const {
        HandTable hand;
        std::vector<std::pair<size_t, Size>> level{{0, 0}}; // node, table index
        while (!level.empty()) {
            std::vector<std::pair<size_t, Size>> below;
            for (const auto& [node, index] : level) {
                for (size_t child : nodes[node].children) {
                    below.emplace_back(child, hand.add(index, nodes[child].name));
                }
            }
            level = std::move(below);
        }
        return hand;
    }
};

inline std::vector<Size> identity(size_t entries) {
    std::vector<Size> order(entries);
    for (size_t p = 0; p < entries; ++p) {
        order[p] = static_cast<Size>(p);
    }
    return order;
}

// The table's subdirectories sorted by their whole path texts; std::string compares as
// unsigned char, the listing's own byte order.
inline std::vector<Size> sorted_by_whole_paths(HandTable& hand) {
    std::vector<std::pair<std::string, Size>> paths;
    for (Size i = 1; i < hand.entries.size(); ++i) {
        paths.emplace_back(hand.path(tree_root, i), i);
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Size> order{0};
    for (const auto& path : paths) {
        order.push_back(path.second);
    }
    return order;
}

// Runs order_by_tree on the table with exactly the work it asks for, guarded on both
// sides, so that a write past either end is seen.
constexpr Size guard = 0x5A5A;

inline bool ordered_by_tree(HandTable& hand, std::vector<Size>& order) {
    const DirectoryTable table = hand.table();
    const auto entries = static_cast<Size>(order.size());
    const Size words = tree_order_work_words(entries);
    std::vector<Size> work(words + 2, guard);
    order.push_back(guard);
    const bool done = order_by_tree(table, order.data(), entries, work.data() + 1);
    EXPECT_EQ(order.back(), guard) << "written past the order";
    order.pop_back();
    EXPECT_EQ(work.front(), guard) << "written before the work";
    EXPECT_EQ(work.back(), guard) << "written past the work";
    return done;
}

inline void expect_whole_path_order(HandTable& hand, const std::string& what) {
    std::vector<Size> order = identity(hand.entries.size());
    ASSERT_TRUE(ordered_by_tree(hand, order)) << what;
    const std::vector<Size> expected = sorted_by_whole_paths(hand);
    ASSERT_EQ(order.size(), expected.size()) << what;
    for (size_t p = 0; p < order.size(); ++p) {
        ASSERT_EQ(order[p], expected[p])
            << what << ": position " << p << " holds " << hand.path(tree_root, order[p]) << ", not "
            << hand.path(tree_root, expected[p]);
    }
}

} // namespace zemrath
