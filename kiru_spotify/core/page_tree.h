// A recording of the Spotify window's page for the tests' replay: the tree of the elements
// that one cached walk lists in tree order, rebuilt from each element's parent, and the
// limits every recording keeps to (the replay refuses a file beyond them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kiru::page_tree {

// Spotify's page holds a few thousand elements a few dozen levels deep; these leave room for
// much more while keeping a runaway file out of the tests.
inline constexpr std::size_t kMaxElements = 20000;
inline constexpr std::size_t kMaxDepth = 128;  // levels below the window (its children: 1)

// The window itself: the parent of the page's top elements.
inline constexpr std::size_t kWindow = SIZE_MAX;

// What the walk listed cannot be recorded (the text says why).
class Unrecordable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parent of each of `count` elements listed in tree order (an element before its
// children, siblings in order): kWindow or the index of an earlier element.
// `is_parent(element, candidate)` says whether `candidate` (an earlier index, or kWindow) is
// `element`'s parent. It is asked only about the path from the window to the element before,
// nearest first, so an element costs one question plus one for each level the walk climbs
// back. Throws Unrecordable beyond the limits, or when an element's parent is not on that
// path (the page changed during the walk); a failure of `is_parent` passes on.
std::vector<std::size_t> parents_in_tree_order(std::size_t count,
                                               const std::function<bool(std::size_t, std::size_t)>& is_parent);

}  // namespace kiru::page_tree
