// The start-up's console lines and the main window's title, as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace olen::text {

inline constexpr std::string_view RUNNING_FACE_AUTH = "[Startup] Running face authentication...";
inline constexpr std::string_view FACE_AUTH_NOT_FOUND = u8"[Startup] face_auth not found \u2014 skipping";
inline constexpr std::string_view FACE_AUTH_ERROR = "[Startup] Face auth error: ";
inline constexpr std::string_view FACE_AUTH_PASSED = u8"[Startup] Face auth passed \u2014 loading VORNA...";
inline constexpr std::string_view LOGIN_NOT_FOUND =
    u8"[Startup] VORNA_login not found \u2014 launching VORNA directly";
inline constexpr std::string_view SESSION_ERROR = "[Session] ";
inline constexpr std::string_view MAIN_WINDOW_FOUND = "[Startup] Using VORNAWindow from VORNA";
inline constexpr std::string_view MAIN_WINDOW_NOT_FOUND = "[Startup] ERROR: VORNA not found!";
inline constexpr std::string_view WORKER_SIGNALS_ERROR = "[Startup] Worker signals: ";
inline constexpr std::string_view SAVE_ERROR = "[Firebase] ";

inline constexpr std::string_view WINDOW_NAME = "VORNA";
inline constexpr std::string_view TITLE_SEPARATOR = u8"  \u2014  ";

// "VORNA", the separator and the name; "VORNA" alone when the name is empty.
inline std::string window_title(std::string_view name) {
    std::string title(WINDOW_NAME);
    if (!name.empty()) title.append(TITLE_SEPARATOR).append(name);
    return title;
}

// "[Startup] VORNA window launched. User: name" (nothing after the colon's space when empty).
inline std::string window_launched(std::string_view name) {
    std::string line("[Startup] ");
    line.append(WINDOW_NAME).append(" window launched. User: ").append(name);
    return line;
}

inline std::string tagged(std::string_view tag_line, std::string_view detail) {
    std::string line(tag_line);
    return line.append(detail);
}

}  // namespace olen::text
