#include "core/palette.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace olen {

void apply_dark_palette(QApplication& app) {
    app.setStyle(QStringLiteral("Fusion"));
    // A default-constructed palette is a copy of the application palette, which the style
    // change has just replaced with Fusion's own.
    QPalette palette;
    const struct {
        QPalette::ColorRole role;
        const char* colour;
    } roles[] = {
        {QPalette::Window, BG},          {QPalette::WindowText, TEXT},
        {QPalette::Base, BG2},           {QPalette::AlternateBase, BG3},
        {QPalette::Text, TEXT},          {QPalette::Button, BG3},
        {QPalette::ButtonText, TEXT},    {QPalette::Highlight, ACCENT},
        {QPalette::HighlightedText, HIGHLIGHTED_TEXT},
    };
    for (const auto& entry : roles) palette.setColor(entry.role, QColor(QLatin1String(entry.colour)));
    app.setPalette(palette);
}

}  // namespace olen
