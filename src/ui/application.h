#pragma once

#include "ui/fonts.h"

#include <QApplication>

namespace dovra {

// The application object: an error that escapes an event handler ends up in the default error
// box instead of ending the program.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Substitutions and the application font; call once the application object exists.
void installFonts();
// Qt's own Chinese texts for standard dialogs.
void installChineseTranslation();

} // namespace dovra
