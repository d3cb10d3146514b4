/*
 * Picks out Spotify's main window and tells from a title whether something is playing. The search
 * puts each enumerated window through one chain of tests and keeps the first that passes, with the
 * title read then.
 */
#include "core/spotify_window.h"

#include "core/utf8_text.h"

namespace kiru {
namespace {

constexpr std::string_view kWindowClass = "Chrome_WidgetWin_1";
constexpr std::string_view kProcessStem = "spotify";
constexpr std::string_view kTitleSeparator = " - ";

bool is_spotify_main_window(platform::WindowsApi& api, platform::WindowHandle window, std::string& title) {
    // The process lookup comes last, so a window that fails an earlier test never reaches it.
    if (!api.is_window_visible(window)) return false;
    if (api.get_class_name(window) != kWindowClass) return false;
    title = api.get_window_text(window);
    if (title.empty()) return false;
    return executable_stem(api.process_image_name(api.get_window_process_id(window))) == kProcessStem;
}

}  // namespace

std::optional<SpotifyWindow> find_spotify_window(platform::WindowsApi& api) {
    std::optional<SpotifyWindow> first;
    // Every window is tested, even after a match, so that each poll costs the same.
    for (platform::WindowHandle window : api.enum_windows()) {
        std::string title;
        try {
            if (is_spotify_main_window(api, window, title) && !first) first = SpotifyWindow{window, title};
        } catch (const platform::CallError& error) {
            // An ordinary failure drops this window alone; any other error ends the search.
            if (!error.ordinary()) throw;
        }
    }
    return first;
}

std::string executable_stem(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".exe" stays whole, while "Spotify.exe" gives "spotify".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return utf8::ascii_lower(name);
}

bool is_playing_title(std::string_view title) {
    std::string_view trimmed = utf8::strip(title);
    if (trimmed.empty() || trimmed.find(kTitleSeparator) == std::string_view::npos) return false;
    // "Artist - Song" passes; "Spotify - Song" does not, in any letter case.
    return !utf8::starts_with(utf8::ascii_lower(trimmed.substr(0, kProcessStem.size())), kProcessStem);
}

}  // namespace kiru
