// update: the companion that brings a new DovraBook2012 from the update server.

#include "updatewindow.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // The files it replaces are those beside it, wherever it was started from.
    dovra::updater::TForm1 window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
