/*
 * Steers the Windows font names to Linux faces at two levels: fontconfig, through an environment
 * variable, and Qt's own substitution table.
 */
#include "ui/fonts.h"

#include <QStringList>
#include <filesystem>

namespace dovra {

void prepareFontConfiguration()
{
    // A configuration chosen from outside wins over the one beside the program.
    if (qEnvironmentVariableIsSet("FONTCONFIG_FILE"))
        return;
    // With an error code these calls do not throw: if the link cannot be read, fontconfig keeps
    // its defaults.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const auto conf = exe.parent_path() / "fonts.conf";
    if (std::filesystem::exists(conf, ec))
        qputenv("FONTCONFIG_FILE", QByteArray::fromStdString(conf.string()));
}

void installFontSubstitutions()
{
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    // The faces are tried in the order listed, so the sans face serves only where the serif one is
    // missing.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("SimSun"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("新宋体"), {serif, sans});
    QFont::insertSubstitutions(QStringLiteral("黑体"), {sans});
    QFont::insertSubstitutions(QStringLiteral("SimHei"), {sans});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("DejaVu Sans"), sans});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), sans});
    QFont::insertSubstitutions(QStringLiteral("Arial Black"), {QStringLiteral("DejaVu Sans"), sans});
}

QFont formFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("宋体"));
    // The fallbacks are named in the font itself, so it does not depend on
    // installFontSubstitutions having run.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace dovra
