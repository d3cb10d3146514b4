// The assistant's dark look: Fusion style and a green-on-black palette.
#pragma once

class QApplication;

namespace olen {

// Colour texts; the first five are the host's module constants BG, BG2, BG3, ACCENT, TEXT.
inline constexpr const char* kWindowBackground = "#020b04";
inline constexpr const char* kInputBackground = "#050f07";
inline constexpr const char* kAlternateBackground = "#0d1525";  // alternate rows and buttons
inline constexpr const char* kAccent = "#00ff41";               // selection highlight
inline constexpr const char* kText = "#b0ffcc";                 // all text
inline constexpr const char* kHighlightedText = "#000000";

// Sets the Fusion style, then the nine dark roles for every colour group on a palette that
// starts from the application palette; the roles not set keep their values. GUI thread only.
void apply_dark_palette(QApplication& app);

}  // namespace olen
