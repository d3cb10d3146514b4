// Small UTF-8 helpers with the host's notion of a character (one code point) and of
// whitespace (str.isspace), for the controller's texts that never leave C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiru::utf8 {

// Number of code points. Lone surrogates (kept by the host as three bytes) count as one.
std::size_t length(std::string_view text);
// The first `count` code points.
std::string_view prefix(std::string_view text, std::size_t count);
// The text without the host's whitespace at both ends (as str.strip() does).
std::string_view strip(std::string_view text);
// ASCII letters lowered; every other byte kept. Enough wherever the result is only
// compared with ASCII words: no character outside ASCII lowercases to an ASCII-only text
// except the Kelvin sign (to "k"), which no word compared here contains.
std::string ascii_lower(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
// The code points, as the host would hold the text (a malformed byte counts as one).
void code_points(std::string_view text, std::vector<std::uint32_t>& out);

}  // namespace kiru::utf8
