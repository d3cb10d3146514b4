/*
 * Answers whether a word belongs to one of the fixed vocabulary tables. Each query goes through an
 * accessor that builds its hash set on the first call and reuses it afterwards. Matching is by
 * exact bytes, so words must arrive already lowercased.
 */
#include "core/word_sets.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/vocabulary.h"

namespace kiru::vocabulary {
namespace {

// An open-addressing hash set over the fixed tables: a request word is tested for every
// word of every row, so this is on the ranking's hot path.
class WordSet {
public:
    template <std::size_t N>
    explicit WordSet(const std::array<std::string_view, N>& words) {
        // Half the slots staying empty guarantees that a probe in contains() reaches an empty slot
        // and ends; 43 filler words need 86 of 128.
        static_assert(N * 2 <= kSlots, "the table must stay at most half full");
        for (std::string_view word : words) {
            std::size_t slot = hash(word) & (kSlots - 1);
            while (!slots_[slot].empty() && slots_[slot] != word) slot = (slot + 1) & (kSlots - 1);
            slots_[slot] = word;
            longest_ = std::max(longest_, word.size());
        }
    }

    bool contains(std::string_view word) const {
        // An empty view marks a free slot, so an empty word must be turned away before probing.
        if (word.empty() || word.size() > longest_) return false;
        for (std::size_t slot = hash(word) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            if (slots_[slot].empty()) return false;
            if (slots_[slot] == word) return true;
        }
    }

    std::size_t longest() const { return longest_; }

private:
    // Must stay a power of two, since kSlots - 1 serves as the mask that wraps slot 127 to 0.
    static constexpr std::size_t kSlots = 128;

    static std::size_t hash(std::string_view word) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (unsigned char c : word) h = (h ^ c) * 16777619u;
        return h;
    }

    // Views into the tables' string literals, so nothing is copied.
    std::array<std::string_view, kSlots> slots_{};
    std::size_t longest_ = 0;
};

const WordSet& filler_set() {
    static const WordSet set(kFiller);
    return set;
}
const WordSet& ignore_set() {
    static const WordSet set(kIgnore);
    return set;
}
const WordSet& variant_set() {
    static const WordSet set(kVariant);
    return set;
}

}  // namespace

bool is_filler(std::string_view word) { return filler_set().contains(word); }
bool is_ignored(std::string_view word) { return ignore_set().contains(word); }
bool is_variant(std::string_view word) { return variant_set().contains(word); }
std::size_t longest_filler() { return filler_set().longest(); }

}  // namespace kiru::vocabulary
