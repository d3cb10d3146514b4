#include "core/ranking.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/text.h"
#include "core/word_sets.h"

namespace kiru::ranking {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only words longer than this match by a prefix: "ho" must not be found in "hona".
constexpr std::size_t kExactOnlyLength = 3;

// A hash of a word, 8 bytes at a time: the words are short, and each is hashed once per use.
std::uint64_t word_hash(std::string_view word) {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t hash = word.size() * kMultiplier;
    std::size_t at = 0;
    for (; at + 8 <= word.size(); at += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, word.data() + at, 8);
        hash = (hash ^ chunk) * kMultiplier;
        hash ^= hash >> 31;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = at; i < word.size(); ++i)
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(word[i])) << (8 * (i - at));
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 29);
}

// `size` zeroed elements of a plain type: in place when they fit (only those are zeroed,
// since a usual row needs only a few), else on the heap.
template <typename T, std::size_t InPlace>
class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t size) {
        if (size > InPlace) {
            heap_.reset(new T[size]);
            data_ = heap_.get();
        }
        std::fill_n(data_, size, T{});
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    T& operator[](std::size_t i) { return data_[i]; }

private:
    std::array<T, InPlace> in_place_;
    std::unique_ptr<T[]> heap_;
    T* data_ = in_place_.data();
};

// The distinct words of a list, so that each word is looked up once instead of being
// searched for in another list: ranking stays linear in the words however long a title or
// a request is. A word is known by its position in the caller's list (`word_at`); each slot
// holds such a position and 32 bits of the word's hash, 8 bytes in all, so that the table
// of a long title stays small. Open addressing over slots at most half full; a small table
// (a request, a usual title) lives in the object itself. No list here comes near 2^32
// words (their views alone would take 64 GiB).
class WordIndex {
public:
    // `expected`: at least the number of distinct words that will be added.
    explicit WordIndex(std::size_t expected) : mask_(slot_count(expected) - 1), slots_(mask_ + 1) {}
    WordIndex(const WordIndex&) = delete;
    WordIndex& operator=(const WordIndex&) = delete;

    // The position of the first word added that equals the word at `position`; that is
    // `position` itself when the word is new, which adds it.
    template <typename WordAt>
    std::size_t first_of(std::size_t position, WordAt&& word_at) {
        const std::string_view word = word_at(position);
        const std::uint64_t hash = word_hash(word);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.position_plus_one == 0) {
                slot = Slot{static_cast<std::uint32_t>(position + 1), tag};
                return position;
            }
            if (slot.tag == tag && word_at(slot.position_plus_one - 1) == word) return slot.position_plus_one - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t position_plus_one;  // 0: free
        std::uint32_t tag;                // the hash's high half, compared before the word
    };
    static constexpr std::size_t kInPlaceSlots = 32;

    static std::size_t slot_count(std::size_t expected) {
        std::size_t slots = 8;
        while (slots < expected * 2) slots *= 2;
        return slots;
    }

    std::size_t mask_;
    ZeroedArray<Slot, kInPlaceSlots> slots_;
};

// Whether one of the words begins with the other, for two words longer than kExactOnlyLength.
bool prefix_related(std::string_view a, std::string_view b) { return starts_with(a, b) || starts_with(b, a); }

// The prefix rule for the request words that no row word equals: whether a row word longer
// than kExactOnlyLength begins with such a word or is begun by it. A short row is scanned;
// a long one is sorted once, at its first such word, and searched.
class PrefixIndex {
public:
    PrefixIndex(const std::vector<std::string_view>& title, const std::vector<std::string_view>& links)
        : title_(title), links_(links) {}

    // `word` is longer than kExactOnlyLength.
    bool related_to_some_word(std::string_view word) {
        if (title_.size() + links_.size() <= kScanLimit) {
            for (const auto* words : {&title_, &links_}) {
                for (std::string_view x : *words) {
                    if (x.size() > kExactOnlyLength && prefix_related(word, x)) return true;
                }
            }
            return false;
        }
        if (!sorted_) sort_words();
        // The words that begin with `word` follow it directly in sorted order.
        const auto after = std::lower_bound(words_.begin(), words_.end(), word);
        if (after != words_.end() && starts_with(*after, word)) return true;
        // A word x that `word` begins with also begins the last row word at or before
        // `word` (everything between x and `word` in sorted order begins with x), so x
        // begins what that row word and `word` have in common: look again with that
        // common part, which is shorter each time.
        std::string_view rest = word;
        while (rest.size() > kExactOnlyLength) {
            const auto upper = std::upper_bound(words_.begin(), words_.end(), rest);
            if (upper == words_.begin()) return false;
            const std::string_view before = *(upper - 1);
            if (starts_with(rest, before)) return true;
            std::size_t common = 0;
            while (common < before.size() && common < rest.size() && before[common] == rest[common]) ++common;
            rest = rest.substr(0, common);
        }
        return false;
    }

private:
    static constexpr std::size_t kScanLimit = 16;

    void sort_words() {
        for (const auto* words : {&title_, &links_}) {
            for (std::string_view word : *words) {
                if (word.size() > kExactOnlyLength) words_.push_back(word);
            }
        }
        std::sort(words_.begin(), words_.end());
        words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
        sorted_ = true;
    }

    const std::vector<std::string_view>& title_;
    const std::vector<std::string_view>& links_;
    std::vector<std::string_view> words_;
    bool sorted_ = false;
};

}  // namespace

void make_token_set(const std::vector<std::string_view>& tokens, std::vector<std::string_view>& set) {
    set.clear();
    WordIndex seen(tokens.size());
    auto token_at = [&tokens](std::size_t i) { return tokens[i]; };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (seen.first_of(i, token_at) == i) set.push_back(tokens[i]);
    }
}

// A request word is covered by an equal row word or, when both are longer than
// kExactOnlyLength, by a row word that begins with it or that it begins with.
double content_score(const std::vector<std::string_view>& query_set, const std::vector<std::string_view>& title,
                     const std::vector<std::string_view>& links) {
    // The words of the request, then the title's, then the links', as one list; each word
    // is marked, at its first position, with where it was seen.
    const std::size_t request_end = query_set.size(), title_end = request_end + title.size();
    auto word_at = [&](std::size_t i) {
        if (i < request_end) return query_set[i];
        return i < title_end ? title[i - request_end] : links[i - title_end];
    };
    constexpr std::uint8_t kInRequest = 1, kInRow = 2;
    const std::size_t word_count = title_end + links.size();
    ZeroedArray<std::uint8_t, 64> marks(word_count);
    WordIndex words(word_count);
    for (std::size_t i = 0; i < request_end; ++i) marks[words.first_of(i, word_at)] |= kInRequest;

    // One pass over the title: its words join the row's, and its surplus words are counted.
    std::size_t extra = 0, variants = 0;
    for (std::size_t i = request_end; i < title_end; ++i) {
        std::uint8_t& mark = marks[words.first_of(i, word_at)];
        mark |= kInRow;
        if (mark & kInRequest) continue;
        ++extra;
        if (vocabulary::is_variant(title[i - request_end])) ++variants;
    }
    for (std::size_t i = title_end; i < word_count; ++i) marks[words.first_of(i, word_at)] |= kInRow;

    std::size_t covered_count = 0;
    PrefixIndex prefixes(title, links);
    for (std::size_t i = 0; i < request_end; ++i) {
        // The request's words are distinct, so each is marked at its own position.
        const std::string_view word = query_set[i];
        if ((marks[i] & kInRow) || (word.size() > kExactOnlyLength && prefixes.related_to_some_word(word)))
            ++covered_count;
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

namespace {

// A C++ row as row_score reads it.
class WalkedRow {
public:
    WalkedRow(const Query& query, std::string_view title, const std::vector<std::string>& links,
              std::string_view type, std::size_t position, RowForms& forms,
              const std::exception_ptr& refused_links)
        : query_(query),
          title_(title),
          links_(links),
          type_(type),
          position_(position),
          f_(forms),
          refused_links_(refused_links) {}

    const std::vector<std::string_view>& title_tokens() {
        text::normal_form_of_utf8(title_, f_.points, f_.title_normal);
        f_.title.clear();
        text::append_comparison_tokens(f_.title_normal, f_.title);
        return f_.title;
    }
    // Each link's normal form, the non-empty ones joined by single spaces, then tokenised.
    const std::vector<std::string_view>& link_tokens() {
        if (refused_links_) std::rethrow_exception(refused_links_);
        f_.links_normal.clear();
        for (const std::string& link : links_) {
            text::normal_form_of_utf8(link, f_.points, f_.link_normal);
            f_.join_link();
        }
        f_.links.clear();
        text::append_comparison_tokens(f_.links_normal, f_.links);
        return f_.links;
    }
    double position_penalty() const { return ranking::position_penalty(static_cast<double>(position_)); }
    // The C++ comparisons cannot fail.
    double type_adjustment() const {
        double adjustment = 0.0;
        kind_adjustment(
            query_.rule(),
            [&](Name name, bool& equal) {
                equal = type_ == kNameTexts[static_cast<std::size_t>(name)];
                return true;
            },
            [&](bool& equal) {
                equal = type_ == query_.kind();
                return true;
            },
            adjustment);
        return adjustment;
    }

private:
    const Query& query_;
    std::string_view title_;
    const std::vector<std::string>& links_;
    std::string_view type_;
    std::size_t position_;
    RowForms& f_;
    const std::exception_ptr& refused_links_;
};

std::string normal_form(std::string_view text) {
    std::vector<std::uint32_t> points;
    std::string normal;
    text::normal_form_of_utf8(text, points, normal);
    return normal;
}

}  // namespace

QueryTokens::QueryTokens(std::string normal) : normal_(std::move(normal)) {
    text::append_comparison_tokens(normal_, tokens_);
    make_token_set(tokens_, set_);
}

Query::Query(std::string_view query, std::string kind) : tokens_(normal_form(query)), kind_(std::move(kind)) {
    kind_rule(
        [&](Name name, bool& equal) {
            equal = kind_ == kNameTexts[static_cast<std::size_t>(name)];
            return true;
        },
        rule_);
}

double row_score(const Query& query, std::string_view title, const std::vector<std::string>& links,
                 std::string_view type, std::size_t position, RowForms& forms,
                 const std::exception_ptr& refused_links) {
    WalkedRow row(query, title, links, type, position, forms, refused_links);
    return row_score(query.token_set(), row);
}

}  // namespace kiru::ranking
