// update: the companion that brings a new DovraBook2012 from the update server.

#include "startup.h"
#include "updatewindow.h"

#include "ui/fonts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The main program's faces for 宋体 and 黑体 (the fonts.conf beside it), not a Latin fallback.
    dovra::prepareFontConfiguration();
    QApplication app(argc, argv);
    dovra::installFontSubstitutions();
    QApplication::setFont(dovra::formFont(13));
    // The files it replaces are those beside it, wherever it was started from; the settings are
    // those the main program handed over, or those it would read.
    const QString folder = QCoreApplication::applicationDirPath();
    dovra::updater::TForm1 window(folder, dovra::updater::settingsFor(QCoreApplication::arguments(), folder));
    // Ending the session or a kill ends it as 退出 does, its download removed.
    dovra::updater::closeOnEndSignals(&window);
    window.show();
    return app.exec();
}
