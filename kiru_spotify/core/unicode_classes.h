// The character classes of the text functions, from tables generated at build time out of
// the host interpreter's own re and str (tools/generate_unicode_tables.py), so that the
// module and the host agree on every character.
#pragma once

#include <cstdint>
#include <string_view>

#include "unicode_tables.h"

namespace kiru::unicode {

inline std::uint8_t flags_of(char32_t c) {
    using namespace unicode_tables;
    constexpr char32_t low_mask = (char32_t{1} << kBlockShift) - 1;
    if (c <= low_mask) return kBlocks[kBlockOf[0]][c];  // the first block, ASCII included
    if (c >= kCodePointLimit) return 0;
    return kBlocks[kBlockOf[c >> kBlockShift]][c & low_mask];
}

// re's \w: letters, characters with a numeric value, the underscore.
inline bool is_word_char(char32_t c) { return (flags_of(c) & unicode_tables::kWord) != 0; }

// re's \s, which is also what str.split() and str.strip() break at.
inline bool is_whitespace(char32_t c) { return (flags_of(c) & unicode_tables::kSpace) != 0; }

// The full lowercase mapping (str.lower()) of a character above ASCII, when that mapping
// contains an ASCII character; empty for every other character above ASCII. ASCII
// characters are lowercased by the caller (A to Z only).
inline std::u32string_view lowercase_with_ascii(char32_t c) {
    if ((flags_of(c) & unicode_tables::kLowerHasAscii) == 0) return {};
    for (const auto& entry : unicode_tables::kLowerWithAscii) {
        if (entry.code_point == c) return {entry.lower, entry.length};
    }
    return {};
}

}  // namespace kiru::unicode
