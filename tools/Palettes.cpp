/*
 * Builds palettes from fixed colours, so that windows can be shown in them whatever the desktop
 * uses. The dark and high-contrast ones hand a set of Shades to paletteOf, which spreads it over
 * the palette's roles; the light one lets Qt derive its roles from a single colour. paletteNamed
 * chooses by exact name and does not offer the light one.
 */
#include "Palettes.h"

namespace {

// Callers fill this by position, so reordering the fields swaps colours without a compile error.
struct Shades {
    QColor face, text, base, light, dark, highlight, highlightedText;
};

QPalette paletteOf(const Shades& shades) {
    const QColor mid = QColor::fromRgbF((shades.light.redF() + shades.dark.redF()) / 2,
                                        (shades.light.greenF() + shades.dark.greenF()) / 2,
                                        (shades.light.blueF() + shades.dark.blueF()) / 2);
    QPalette palette(shades.text, shades.face, shades.light, shades.dark, mid, shades.text, shades.text, shades.base,
                     shades.face);
    palette.setColor(QPalette::Highlight, shades.highlight);
    palette.setColor(QPalette::HighlightedText, shades.highlightedText);
    palette.setColor(QPalette::AlternateBase, shades.face);
    palette.setColor(QPalette::ToolTipBase, shades.base);
    palette.setColor(QPalette::ToolTipText, shades.text);
    palette.setColor(QPalette::PlaceholderText, shades.text.darker(180));
    // The constructor gives disabled text the same colour as enabled text. darker(180) divides
    // brightness by 1.8, from 238 to about 132 in the dark palette; that dims the text only
    // because both sets put light text on a dark face.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, shades.text.darker(180));
    return palette;
}

} // namespace

QPalette lightPalette() {
    QPalette palette(QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    return palette;
}

QPalette darkPalette() {
    return paletteOf({QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec), QColor(0x2d, 0x2d, 0x2d),
                      QColor(0x50, 0x50, 0x50), QColor(0x1b, 0x1b, 0x1b), QColor(0x15, 0x53, 0x9e), Qt::white});
}

QPalette highContrastPalette() {
    return paletteOf(
        {Qt::black, Qt::white, Qt::black, Qt::white, QColor(0x80, 0x80, 0x80), QColor(0xff, 0xff, 0x00), Qt::black});
}

std::optional<QPalette> paletteNamed(const QString& name) {
    if (name == QLatin1String("dark"))
        return darkPalette();
    if (name == QLatin1String("high-contrast"))
        return highContrastPalette();
    return std::nullopt;
}
