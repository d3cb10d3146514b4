// How well one search-result row answers the request: coverage of the request's tokens,
// surplus title words, version words, the row's position and its type against the kind
// of item asked for. The caller supplies the tokens (text::append_comparison_tokens).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiru::ranking {

// The score of a row whose title or request has no tokens at all.
inline constexpr double kCannotCompare = -999.0;

// The request's tokens as a set: each token once, in first-seen order.
void make_token_set(const std::vector<std::string_view>& tokens, std::vector<std::string_view>& set);

// 100·cover − 2·(surplus title words that are not version words) − 22·(version words among
// the surplus ones), subtracted in that order: a surplus version word costs 22, not 24.
// `query_set` (distinct words, as make_token_set gives them) and `title` are not empty;
// `links` are the tokens of the row's link texts, which cover request words but are never
// surplus. Linear in the words (the prefix rule aside, which sorts a long row's words).
double content_score(const std::vector<std::string_view>& query_set, const std::vector<std::string_view>& title,
                     const std::vector<std::string_view>& links);

// Subtracted from the content score for the row's place in the results: the place times
// this factor (a place that is no plain number is multiplied by the host).
inline constexpr double kPositionFactor = 1.2;
inline double position_penalty(double position) { return kPositionFactor * position; }

// How `kind` judges a row's type.
enum class KindRule {
    TrackOnly,  // "song" or "track": a track, or −60
    SameType,   // "artist", "album" or "playlist": that very type, or −60
    ByType,     // anything else: a fixed adjustment for each type
};

enum class RowType { Track, Artist, Album, Playlist, Other };

// For TrackOnly and SameType: whether the row's type is the one asked for.
inline double kind_match_adjustment(bool type_matches) { return type_matches ? 0.0 : -60.0; }

// For ByType.
double type_adjustment(RowType type);

// The texts that kinds and row types are compared with (exact, case-sensitive equality).
enum class Name { Song, Track, Artist, Album, Playlist };
inline constexpr std::array<std::string_view, 5> kNameTexts = {"song", "track", "artist", "album", "playlist"};

// The rule of a kind. `kind_equals(Name, bool& equal)` compares the kind with one text and
// returns false for a comparison that failed, which stops the rule with false.
template <typename KindEquals>
bool kind_rule(KindEquals&& kind_equals, KindRule& rule) {
    constexpr std::pair<Name, KindRule> kRules[] = {
        {Name::Song, KindRule::TrackOnly},    {Name::Track, KindRule::TrackOnly},
        {Name::Artist, KindRule::SameType},   {Name::Album, KindRule::SameType},
        {Name::Playlist, KindRule::SameType},
    };
    bool equal = false;
    for (const auto& [name, value] : kRules) {
        if (!kind_equals(name, equal)) return false;
        if (equal) {
            rule = value;
            return true;
        }
    }
    rule = KindRule::ByType;
    return true;
}

// How the kind's rule adjusts a row of some type; only the comparisons the rule needs are
// made, in order. `type_equals(Name, bool&)` compares the row's type with a text,
// `type_is_kind(bool&)` with the kind itself; false from either stops with false.
template <typename TypeEquals, typename TypeIsKind>
bool kind_adjustment(KindRule rule, TypeEquals&& type_equals, TypeIsKind&& type_is_kind, double& adjustment) {
    bool equal = false;
    switch (rule) {
        case KindRule::TrackOnly:
            if (!type_equals(Name::Track, equal)) return false;
            adjustment = kind_match_adjustment(equal);
            return true;
        case KindRule::SameType:
            if (!type_is_kind(equal)) return false;
            adjustment = kind_match_adjustment(equal);
            return true;
        case KindRule::ByType: break;
    }
    constexpr std::pair<Name, RowType> kKnown[] = {
        {Name::Track, RowType::Track},
        {Name::Artist, RowType::Artist},
        {Name::Album, RowType::Album},
        {Name::Playlist, RowType::Playlist},
    };
    RowType row_type = RowType::Other;
    for (const auto& [name, value] : kKnown) {
        if (!type_equals(name, equal)) return false;
        if (equal) {
            row_type = value;
            break;
        }
    }
    adjustment = type_adjustment(row_type);
    return true;
}

// A row's score: the content score, minus the position penalty, plus the type adjustment.
// The row's parts are read in that order and only as far as needed: a row whose title
// (or a request that) has no tokens scores kCannotCompare and is read no further. `Row`
// gives `const std::vector<std::string_view>& title_tokens()`, `const
// std::vector<std::string_view>& link_tokens()`, `double position_penalty()` and `double
// type_adjustment()`; what one of them throws stops the score.
template <typename Row>
double row_score(const std::vector<std::string_view>& query_set, Row& row) {
    const std::vector<std::string_view>& title = row.title_tokens();
    if (query_set.empty() || title.empty()) return kCannotCompare;
    const double content = content_score(query_set, title, row.link_tokens());
    const double penalty = row.position_penalty();
    return content - penalty + row.type_adjustment();
}

// The choice among scored rows, fed their scores in order: the first row with the highest
// score (a later row must score strictly more to replace it).
class FirstBest {
public:
    // Whether the row that scored `score` is the best so far.
    bool better(double score) {
        if (any_ && !(score > best_)) return false;
        any_ = true;
        best_ = score;
        return true;
    }

private:
    bool any_ = false;
    double best_ = 0.0;
};

// A request's normal form and tokens, made once for every row it is ranked against. Holds
// views into itself, so it stays where it was made.
class QueryTokens {
public:
    // `normal`: the request's normal form (text::normal_form_of_utf8 or the host's own text).
    explicit QueryTokens(std::string normal);
    QueryTokens(const QueryTokens&) = delete;
    QueryTokens& operator=(const QueryTokens&) = delete;

    const std::vector<std::string_view>& set() const { return set_; }

private:
    std::string normal_;
    std::vector<std::string_view> tokens_, set_;
};

// A request as a command ranks every row against it: its tokens and kind's rule made once.
class Query {
public:
    // `query` and `kind` as UTF-8 (lone surrogates kept as the host's three bytes).
    Query(std::string_view query, std::string kind);

    const std::vector<std::string_view>& token_set() const { return tokens_.set(); }
    const std::string& kind() const { return kind_; }
    KindRule rule() const { return rule_; }

private:
    QueryTokens tokens_;
    std::string kind_;
    KindRule rule_ = KindRule::ByType;
};

// Buffers for scoring rows, reused from row to row.
struct RowForms {
    std::string title_normal, link_normal;
    std::string links_normal;           // every link's normal form, joined by single spaces
    std::vector<std::uint32_t> points;  // scratch for text::normal_form_of_utf8
    std::vector<std::string_view> title, links;

    // Adds link_normal to links_normal, where it is not empty.
    void join_link() {
        if (link_normal.empty()) return;
        if (!links_normal.empty()) links_normal.push_back(' ');
        links_normal += link_normal;
    }
};

// The score of a row of the walk (title, link names, type, position as its harvest gave
// them), by the same rule as a host row's: row_score. `refused_links`, when set, is thrown
// where the links are read, as the host's ranking fails on a link it refuses.
double row_score(const Query& query, std::string_view title, const std::vector<std::string>& links,
                 std::string_view type, std::size_t position, RowForms& forms,
                 const std::exception_ptr& refused_links = nullptr);

}  // namespace kiru::ranking
