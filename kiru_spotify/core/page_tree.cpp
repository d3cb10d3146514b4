#include "core/page_tree.h"

#include <string>

namespace kiru::page_tree {

std::vector<std::size_t> parents_in_tree_order(std::size_t count,
                                               const std::function<bool(std::size_t, std::size_t)>& is_parent) {
    if (count > kMaxElements)
        throw Unrecordable("the page holds " + std::to_string(count) + " elements, more than the " +
                           std::to_string(kMaxElements) + " a recording may hold");
    std::vector<std::size_t> parents;
    parents.reserve(count);
    std::vector<std::size_t> path;  // the element before and its ancestors below the window
    for (std::size_t element = 0; element < count; ++element) {
        while (!path.empty() && !is_parent(element, path.back())) path.pop_back();
        if (path.empty() && !is_parent(element, kWindow))
            throw Unrecordable("element " + std::to_string(element) +
                               " of the walk is not below the elements before it: the page changed while it "
                               "was walked, record it again");
        if (path.size() + 1 > kMaxDepth)
            throw Unrecordable("the page is more than " + std::to_string(kMaxDepth) +
                               " levels deep, deeper than a recording may be");
        parents.push_back(path.empty() ? kWindow : path.back());
        path.push_back(element);
    }
    return parents;
}

}  // namespace kiru::page_tree
