#pragma once

#include <QApplication>
#include <QFont>

namespace dovra {

// The application object: an error that escapes an event handler ends up in the default error
// box instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Fonts the pages ask for by their Windows names map to installed faces; Chinese always in its
// Simplified Chinese forms. Call before the application object exists.
void prepareFontConfiguration();
// Substitutions and the application font; call once the application object exists.
void installFonts();
// The forms' font: 宋体 at a pixel size (mapped to Noto Serif CJK SC).
QFont formFont(int pixelSize = 12, bool bold = false);
// Qt's own Chinese texts for standard dialogs.
void installChineseTranslation();

} // namespace dovra
