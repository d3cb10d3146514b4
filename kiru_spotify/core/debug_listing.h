#pragma once

#include <string>
#include <string_view>

namespace kiru {

// One line of the KIRU_DEBUG listing of the best rows:
// "[Spotify] " score as %7.1f, the type padded to 8 characters, the title's first 60.
std::string debug_listing_line(double score, std::string_view type, std::string_view title);

}  // namespace kiru
