#include "ui/application.h"

#include "ui/messageboxes.h"

#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <filesystem>

namespace dovra {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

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

void prepareFontConfiguration()
{
    if (qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        return;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const auto conf = exe.parent_path() / "fonts.conf";
    if (std::filesystem::exists(conf, ec))
        qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(conf.string()));
}

void installFonts()
{
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    QFont::insertSubstitutions(QStringLiteral("宋体"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("SimSun"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("新宋体"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("黑体"), {sans});
    QFont::insertSubstitutions(QStringLiteral("SimHei"), {sans});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("DejaVu Sans"), sans});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), sans});
    QFont::insertSubstitutions(QStringLiteral("Arial Black"), {QStringLiteral("DejaVu Sans"), sans});

    QApplication::setFont(formFont());
}

QFont formFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("宋体"));
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void installChineseTranslation()
{
    // Calendars, month and weekday names speak Chinese whatever the desktop's locale is.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace dovra
