// The similarity's rule: empty normal forms score 0 without asking the scorer, the others
// take the scorer's score or its failure; the sequence matcher on the 0–100 scale.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/similarity.h"

namespace kiru::matching {
namespace {

TEST(Similarity, AnEmptyNormalFormScoresZeroAndTheScorerIsNotAsked) {
    // Covers an empty form on either side and on both, since one alone is enough to decide the
    // score.
    const std::pair<std::string_view, std::string_view> cases[] = {{"", "tum hi ho"}, {"tum", ""}, {"", ""}};
    for (const auto& [a, b] : cases) {
        bool asked = false;
        // Starts at a value no case expects, so a score left unwritten fails the check.
        double score = -1.0;
        auto scorer = [&](std::string_view, std::string_view, double& out) {
            asked = true;
            out = 55.0;
            return true;
        };
        // An empty form is a valid answer of 0, not a failure, hence true.
        EXPECT_TRUE(similarity(a, b, scorer, score)) << a << "|" << b;
        EXPECT_EQ(score, 0.0) << a << "|" << b;
        EXPECT_FALSE(asked) << a << "|" << b;
    }
}

TEST(Similarity, OtherwiseTheScorersScoreOrItsFailure) {
    // Holds copies of the scorer's arguments, so the check shows that both texts arrive unchanged
    // and in the caller's order.
    std::vector<std::string> seen;
    double score = -1.0;
    auto scorer = [&](std::string_view a, std::string_view b, double& out) {
        seen.assign({std::string(a), std::string(b)});
        out = 42.5;
        return true;
    };
    EXPECT_TRUE(similarity("tum hi", "tum hi ho", scorer, score));
    EXPECT_EQ(score, 42.5);
    EXPECT_EQ(seen, (std::vector<std::string>{"tum hi", "tum hi ho"}));

    auto failing = [](std::string_view, std::string_view, double&) { return false; };
    // Only the return value is checked; what score holds after a failure is left open.
    EXPECT_FALSE(similarity("a", "b", failing, score));
}

TEST(SequenceScorer, TheRatioOnTheHundredScale) {
    struct Case {
        std::string_view a, b;
        double score;
    };
    // The score is 100 times twice the matched characters over the total length: identical texts
    // of 9 give 2·9 / 18, so 100, and texts sharing nothing give 0 / 6, so 0.
    const Case cases[] = {
        {"abcd", "bcde", 75.0},  // one block of 3: 2·3 / 8
        {"tum hi ho", "tum hi ho", 100.0},
        {"abc", "xyz", 0.0},
    };
    for (const Case& c : cases) {
        double score = -1.0;
        EXPECT_TRUE(sequence_scorer(c.a, c.b, score));
        EXPECT_DOUBLE_EQ(score, c.score) << c.a << "|" << c.b;
    }
}

}  // namespace
}  // namespace kiru::matching
