// The assistant's dark look: Fusion style and a green-on-black palette.
#pragma once

class QApplication;

namespace olen {

// Colour texts, exposed to the host as module constants.
inline constexpr const char* BG = "#020b04";      // window background
inline constexpr const char* BG2 = "#050f07";     // input-field background
inline constexpr const char* BG3 = "#0d1525";     // alternate rows and buttons
inline constexpr const char* ACCENT = "#00ff41";  // selection highlight
inline constexpr const char* TEXT = "#b0ffcc";    // all text
inline constexpr const char* HIGHLIGHTED_TEXT = "#000000";

// Sets the Fusion style, then the nine dark roles for every colour group on a palette that
// starts from the application palette; the roles not set keep their values. GUI thread only.
void apply_dark_palette(QApplication& app);

}  // namespace olen
