// The similarity of two texts from 0 to 100, as _sim and the playback check use it: on the
// texts' normal forms (text::normal_form), with whichever scorer the module loaded.
#pragma once

#include <string_view>

#include "core/sequence_matcher.h"

namespace kiru::matching {

// A text with no letters or digits is like nothing, whatever the scorer would say: 0.
// Otherwise `scorer(a, b, score)` gives the score on the 0–100 scale; false from it (a
// failed scorer) stops with false.
template <typename Scorer>
bool similarity(std::string_view normal_a, std::string_view normal_b, Scorer&& scorer, double& score) {
    if (normal_a.empty() || normal_b.empty()) {
        score = 0.0;
        return true;
    }
    return scorer(normal_a, normal_b, score);
}

// The sequence matcher as a scorer: its ratio on the 0–100 scale.
inline bool sequence_scorer(std::string_view a, std::string_view b, double& score) {
    score = 100.0 * sequence_ratio(a, b);
    return true;
}

}  // namespace kiru::matching
