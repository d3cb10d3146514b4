// The page's tree rebuilt from a walk in tree order: the parents, the questions it asks (what
// a recording costs in calls), and the limits.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/page_tree.h"

namespace kiru::page_tree {
namespace {

// A tree given by each element's true parent; counts the questions.
struct Tree {
    std::vector<std::size_t> parent;
    std::size_t questions = 0;

    std::vector<std::size_t> rebuilt() {
        return parents_in_tree_order(parent.size(), [this](std::size_t element, std::size_t candidate) {
            ++questions;
            return parent.at(element) == candidate;
        });
    }
};

TEST(PageTree, RebuildsEveryShapeAndAsksOncePerElementPlusOncePerLevelClimbed) {
    struct Case {
        const char* shape;
        std::vector<std::size_t> parent;
        std::size_t questions;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"siblings", {kWindow, kWindow, kWindow}, 1 + 2 + 2},
        {"a chain", {kWindow, 0, 1, 2}, 4},
        // 0(1 2(3)) 4: element 3 climbs nothing, 4 climbs from 3 to the window.
        {"a row and a bar", {kWindow, 0, 0, 2, kWindow}, 1 + 1 + 2 + 1 + 4},
    };
    for (const Case& each : cases) {
        Tree tree{each.parent};
        EXPECT_EQ(tree.rebuilt(), each.parent) << each.shape;
        EXPECT_EQ(tree.questions, each.questions) << each.shape;
    }
}

TEST(PageTree, AnElementWhoseParentIsNotOnThePathIsRefused) {
    // Element 2's parent is element 1's sibling that the walk never listed before it.
    Tree tree{{kWindow, 0, 7}};
    EXPECT_THROW(tree.rebuilt(), Unrecordable);
}

TEST(PageTree, TheLimitsHoldAtTheirValueAndRefuseOneMore) {
    std::vector<std::size_t> deepest{kWindow};
    for (std::size_t level = 1; level < kMaxDepth; ++level) deepest.push_back(level - 1);
    Tree at_limit{deepest};
    EXPECT_EQ(at_limit.rebuilt().size(), kMaxDepth);
    deepest.push_back(kMaxDepth - 1);
    Tree too_deep{deepest};
    EXPECT_THROW(too_deep.rebuilt(), Unrecordable);

    Tree widest{std::vector<std::size_t>(kMaxElements, kWindow)};
    EXPECT_EQ(widest.rebuilt().size(), kMaxElements);
    std::size_t asked = 0;
    EXPECT_THROW(parents_in_tree_order(kMaxElements + 1,
                                       [&](std::size_t, std::size_t) {
                                           ++asked;
                                           return true;
                                       }),
                 Unrecordable);
    EXPECT_EQ(asked, 0u);  // refused before any call into the application
}

TEST(PageTree, AFailedQuestionPassesOn) {
    EXPECT_THROW(
        parents_in_tree_order(2, [](std::size_t, std::size_t) -> bool { throw std::logic_error("gone"); }),
        std::logic_error);
}

}  // namespace
}  // namespace kiru::page_tree
