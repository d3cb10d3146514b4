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
        {QPalette::Window, kWindowBackground},
        {QPalette::WindowText, kText},
        {QPalette::Base, kInputBackground},
        {QPalette::AlternateBase, kAlternateBackground},
        {QPalette::Text, kText},
        {QPalette::Button, kAlternateBackground},
        {QPalette::ButtonText, kText},
        {QPalette::Highlight, kAccent},
        {QPalette::HighlightedText, kHighlightedText},
    };
    for (const auto& entry : roles) palette.setColor(entry.role, QColor(QLatin1String(entry.colour)));
    app.setPalette(palette);
}

}  // namespace olen
