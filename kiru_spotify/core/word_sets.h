// Membership in the word tables, for words that the caller has already lowercased.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiru::vocabulary {

bool is_filler(std::string_view word);
bool is_ignored(std::string_view word);
bool is_variant(std::string_view word);

// No word longer than this is a filler word; lets a caller stop lowercasing early.
std::size_t longest_filler();

}  // namespace kiru::vocabulary
