// Which top-level window is Spotify's main window, and whether a title names a playing track.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows_api.h"

namespace kiru {

struct SpotifyWindow {
    platform::WindowHandle handle;
    std::string title;
};

// The first visible "Chrome_WidgetWin_1" window with a title whose process runs an
// executable named spotify (any case, any extension), in enumeration order. A window that
// fails a test or cannot be tested is skipped; a failure that is not ordinary passes on,
// as does a failure of the enumeration itself.
std::optional<SpotifyWindow> find_spotify_window(platform::WindowsApi& api);

// The file name of an executable path without directory and last extension, ASCII-lowered.
std::string executable_stem(std::string_view path);

// "Artist - Title", but not Spotify's own titles ("Spotify Premium", "Spotify - ...").
bool is_playing_title(std::string_view title);

}  // namespace kiru
