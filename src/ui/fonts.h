#pragma once

#include <QFont>

// Font set-up without widgets: the program and the updater both use it.
namespace dovra {

// Fonts the pages ask for by their Windows names map to installed faces; Chinese always in its
// Simplified Chinese forms. Call before the application object exists.
void prepareFontConfiguration();
// The Windows names map to the same faces inside Qt too; call once the application object exists.
void installFontSubstitutions();
// The forms' font: 宋体 at a pixel size (mapped to Noto Serif CJK SC).
QFont formFont(int pixelSize = 12, bool bold = false);

} // namespace dovra
