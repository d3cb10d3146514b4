// Membership in the word tables, for words that the caller has already lowercased. The
// sets are built at compile time: a request word is tested for every word of every row,
// so this is on the ranking's hot path.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/vocabulary.h"

namespace kiru::vocabulary {

// An open-addressing hash set over one of the fixed tables.
class WordSet {
public:
    template <std::size_t N>
    constexpr explicit WordSet(const std::array<std::string_view, N>& words) {
        static_assert(N * 2 <= kSlots, "the table must stay at most half full");
        for (std::string_view word : words) {
            std::size_t slot = hash(word) & (kSlots - 1);
            while (!slots_[slot].empty() && slots_[slot] != word) slot = (slot + 1) & (kSlots - 1);
            slots_[slot] = word;
            longest_ = std::max(longest_, word.size());
        }
    }

    constexpr bool contains(std::string_view word) const {
        if (word.empty() || word.size() > longest_) return false;
        for (std::size_t slot = hash(word) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
            if (slots_[slot].empty()) return false;
            if (slots_[slot] == word) return true;
        }
    }

    // No word longer than this is in the set; lets a caller stop early.
    constexpr std::size_t longest() const { return longest_; }

private:
    static constexpr std::size_t kSlots = 128;

    static constexpr std::size_t hash(std::string_view word) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }

    std::array<std::string_view, kSlots> slots_{};
    std::size_t longest_ = 0;
};

inline constexpr WordSet kFillerSet(kFiller);
inline constexpr WordSet kIgnoreSet(kIgnore);
inline constexpr WordSet kVariantSet(kVariant);

inline bool is_filler(std::string_view word) { return kFillerSet.contains(word); }
inline bool is_ignored(std::string_view word) { return kIgnoreSet.contains(word); }
inline bool is_variant(std::string_view word) { return kVariantSet.contains(word); }

}  // namespace kiru::vocabulary
