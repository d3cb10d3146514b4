// The start-up's console lines and the main window's title, as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace olen::text {

inline constexpr std::string_view kRunningFaceAuth = "[Startup] Running face authentication...";
inline constexpr std::string_view kFaceAuthNotFound = u8"[Startup] face_auth not found \u2014 skipping";
inline constexpr std::string_view kFaceAuthError = "[Startup] Face auth error: ";
inline constexpr std::string_view kFaceAuthPassed = u8"[Startup] Face auth passed \u2014 loading VORNA...";
inline constexpr std::string_view kLoginNotFound =
    u8"[Startup] VORNA_login not found \u2014 launching VORNA directly";
inline constexpr std::string_view kSessionError = "[Session] ";
inline constexpr std::string_view kMainWindowFound = "[Startup] Using VORNAWindow from VORNA";
inline constexpr std::string_view kMainWindowNotFound = "[Startup] ERROR: VORNA not found!";
inline constexpr std::string_view kWorkerSignalsError = "[Startup] Worker signals: ";
inline constexpr std::string_view kSaveError = "[Firebase] ";

inline constexpr std::string_view kWindowName = "VORNA";
inline constexpr std::string_view kTitleSeparator = u8"  \u2014  ";

// "VORNA", the separator and the name; "VORNA" alone when the name is empty.
inline std::string window_title(std::string_view name) {
    std::string title(kWindowName);
    if (!name.empty()) title.append(kTitleSeparator).append(name);
    return title;
}

// "[Startup] VORNA window launched. User: name" (nothing after the colon's space when empty).
inline std::string window_launched(std::string_view name) {
    std::string line("[Startup] ");
    line.append(kWindowName).append(" window launched. User: ").append(name);
    return line;
}

inline std::string tagged(std::string_view tag_line, std::string_view detail) {
    std::string line(tag_line);
    return line.append(detail);
}

}  // namespace olen::text
