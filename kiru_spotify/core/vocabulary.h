// The controller's fixed word tables. All words are lowercase; membership is exact equality.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kiru::vocabulary {

// Words that only ask for a song to be played; dropped from a request before searching.
inline constexpr std::array<std::string_view, 43> kFiller = {
    "spotify", "spotifi", "pe",     "par",    "pr",   "me",    "mein", "play",  "chalao", "chalado", "chala",
    "bajao",   "baja",    "bajado", "lagao",  "laga", "gaana", "gana", "gaane", "gane",   "song",    "songs",
    "music",   "karo",    "kar",    "do",     "de",   "mere",  "meri", "ka",    "ki",     "ke",      "wala",
    "wali",    "sunao",   "suna",   "please", "plz",  "ek",    "the",  "a",     "on",     "app",
};

// Words that never count as tokens when a request and a title are compared.
inline constexpr std::array<std::string_view, 11> kIgnore = {
    "from", "the", "a", "of", "feat", "ft", "original", "motion", "picture", "soundtrack", "movie",
};

// Words that mark another version of a recording ("lo" and "fi" because lo-fi splits in two).
inline constexpr std::array<std::string_view, 32> kVariant = {
    "remix",   "lofi",     "lo",      "fi",        "slowed", "reverb",    "instrumental", "karaoke",
    "cover",   "mashup",   "teaser",  "dance",     "mix",    "acoustic",  "live",         "sped",
    "speed",   "version",  "kannada", "tamil",     "telugu", "malayalam", "bengali",      "punjabi",
    "marathi", "gujarati", "reprise", "unplugged", "audio",  "8d",        "bass",         "boosted",
};

// The labels of Spotify's search page, in the order in which a row's label is matched,
// and the row type each one gives.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypeMark = {{
    {"playlist", "playlist"},
    {"album", "album"},
    {"single", "album"},
    {"ep", "album"},
    {"artist", "artist"},
    {"profile", "artist"},
    {"podcast", "podcast"},
    {"show", "podcast"},
    {"episode", "podcast"},
}};

}  // namespace kiru::vocabulary
