// update: the companion that brings a new DovraBook2012 from the update server.

#include "startup.h"
#include "updatewindow.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The files it replaces are those beside it, wherever it was started from; the settings are
    // those the main program handed over, or those it would read.
    const QString folder = QCoreApplication::applicationDirPath();
    dovra::updater::TForm1 window(folder, dovra::updater::settingsFor(QCoreApplication::arguments(), folder));
    window.show();
    return app.exec();
}
