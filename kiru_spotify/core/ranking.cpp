#include "core/ranking.h"

#include <algorithm>
#include <cstddef>

#include "core/word_sets.h"

namespace kiru::ranking {
namespace {

bool contains(const std::vector<std::string_view>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Words of 3 characters or fewer match only exactly: "ho" must not be found in "hona".
bool covers(std::string_view request_word, std::string_view row_word) {
    if (request_word == row_word) return true;
    if (request_word.size() <= 3 || row_word.size() <= 3) return false;
    return starts_with(row_word, request_word) || starts_with(request_word, row_word);
}

bool covered(std::string_view word, const std::vector<std::string_view>& title,
             const std::vector<std::string_view>& links) {
    for (std::string_view x : title) {
        if (covers(word, x)) return true;
    }
    for (std::string_view x : links) {
        if (covers(word, x)) return true;
    }
    return false;
}

}  // namespace

void make_token_set(const std::vector<std::string_view>& tokens, std::vector<std::string_view>& set) {
    set.clear();
    for (std::string_view token : tokens) {
        if (!contains(set, token)) set.push_back(token);
    }
}

double content_score(const std::vector<std::string_view>& query_set, const std::vector<std::string_view>& title,
                     const std::vector<std::string_view>& links) {
    std::size_t covered_count = 0;
    for (std::string_view word : query_set) {
        if (covered(word, title, links)) ++covered_count;
    }
    std::size_t extra = 0, variants = 0;
    for (std::string_view word : title) {
        if (contains(query_set, word)) continue;
        ++extra;
        if (vocabulary::is_variant(word)) ++variants;
    }
    const double cover = static_cast<double>(covered_count) / static_cast<double>(query_set.size());
    const double plain_extra = static_cast<double>(extra - variants);
    double score = 100.0 * cover;
    score -= 2.0 * plain_extra;
    score -= 22.0 * static_cast<double>(variants);
    return score;
}

double type_adjustment(RowType type) {
    switch (type) {
        case RowType::Track: return 0.0;
        case RowType::Artist: return -3.0;
        case RowType::Album: return -12.0;
        case RowType::Playlist: return -18.0;
        case RowType::Other: break;
    }
    return -35.0;
}

}  // namespace kiru::ranking
