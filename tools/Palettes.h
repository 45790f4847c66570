#pragma once

// Palettes of desktops other than a light one, to look at the windows and test them as a user of such a
// desktop sees them.

#include <QPalette>
#include <QString>

#include <optional>

// A dark theme's, with Adwaita:dark's window face and light text.
QPalette darkPalette();
// A high-contrast theme's: white text on black, a yellow highlight.
QPalette highContrastPalette();
// "dark" or "high-contrast"; none for another name.
std::optional<QPalette> paletteNamed(const QString& name);
