#pragma once

// Palettes of desktops, to look at the windows and test them as a user of such a desktop sees them.

#include <QPalette>
#include <QString>

#include <optional>

// A light desktop's, with Fusion's window face, whatever palette the desktop gives.
QPalette lightPalette();
// A dark theme's, with Adwaita:dark's window face and light text.
QPalette darkPalette();
// A high-contrast theme's: white text on black, a yellow highlight.
QPalette highContrastPalette();
// "dark" or "high-contrast"; none for another name.
std::optional<QPalette> paletteNamed(const QString& name);
