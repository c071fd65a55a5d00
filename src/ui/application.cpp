/*
 * Routes errors from event handlers to a message box and sets the fonts and Chinese texts used by
 * the whole program.
 */
#include "ui/application.h"

#include "ui/messageboxes.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dovra {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

// After a caught error the event counts as not handled, and the event loop goes on.
bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        MessageBoxes::defaultError(QString::fromUtf8(e.what()));
    } catch (...) {
        MessageBoxes::defaultError(QStringLiteral("未知错误"));
    }
    return false;
}

void installFonts()
{
    installFontSubstitutions();
    QApplication::setFont(formFont());
}

void installChineseTranslation()
{
    // Calendars, month and weekday names speak Chinese whatever the desktop's locale is.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The application object owns the translator, which must live as long as its texts are used;
    // one that found no file is deleted at once.
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace dovra
