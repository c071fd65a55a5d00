#include "startup.h"

#include <QCommandLineParser>

namespace dovra::updater {

ProgramSettings settingsFor(const QStringList &arguments, const QString &programFolder)
{
    QCommandLineParser parser;
    const QCommandLineOption settings(QStringLiteral("settings"), QStringLiteral("DovraBook2012.ini"), QStringLiteral("file"));
    parser.addOption(settings);
    parser.parse(arguments); // anything else on the line is ignored
    if (parser.isSet(settings))
        return ProgramSettings::loadFile(parser.value(settings));
    return ProgramSettings::load(ProgramSettings::dataFolder(QString(), programFolder));
}

} // namespace dovra::updater
