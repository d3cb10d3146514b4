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

// A set of words of at most 8 bytes, each held as one integer (its bytes, the first in the
// lowest place, zero beyond its end): a lookup is a multiplication and integer compares.
class ShortWordSet {
public:
    static constexpr std::size_t kLongest = 8;

    static constexpr std::uint64_t pack(std::string_view word) {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < word.size(); ++i)
            key |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
        return key;
    }

    template <std::size_t N>
    constexpr explicit ShortWordSet(const std::array<std::string_view, N>& words) {
        static_assert(N * 2 <= kSlots, "the table must stay at most half full");
        for (std::string_view word : words) {
            if (word.empty() || word.size() > kLongest || word.find('\0') != std::string_view::npos)
                throw "unusable word";
            const std::uint64_t key = pack(word);
            std::size_t slot = slot_of(key);
            while (slots_[slot] != 0 && slots_[slot] != key) slot = (slot + 1) & (kSlots - 1);
            slots_[slot] = key;
        }
    }

    // `key` is pack(word) of a word without zero bytes.
    constexpr bool contains(std::uint64_t key) const {
        if (key == 0) return false;
        for (std::size_t slot = slot_of(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (slots_[slot] == key) return true;
            if (slots_[slot] == 0) return false;
        }
    }

private:
    static constexpr std::size_t kSlots = 128;

    static constexpr std::size_t slot_of(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 57);  // top 7 bits
    }

    std::array<std::uint64_t, kSlots> slots_{};
};

// Filler words are tested for every word of every request, as packed integers.
inline constexpr ShortWordSet kFillerSet(kFiller);
inline constexpr WordSet kIgnoreSet(kIgnore);
inline constexpr WordSet kVariantSet(kVariant);

inline bool is_ignored(std::string_view word) { return kIgnoreSet.contains(word); }
inline bool is_variant(std::string_view word) { return kVariantSet.contains(word); }

}  // namespace kiru::vocabulary
