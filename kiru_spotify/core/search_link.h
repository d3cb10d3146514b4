#pragma once

#include <string>
#include <string_view>

namespace kiru {

// "spotify:search:" and the UTF-8 search text percent-encoded, keeping ASCII letters,
// digits, _ . - ~ and / (a space becomes %20).
std::string spotify_search_link(std::string_view utf8_query);

}  // namespace kiru
