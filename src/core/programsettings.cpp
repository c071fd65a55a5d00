/*
 * Reads the program's settings from an ini file, fills in defaults, and holds one shared copy for
 * the running process. The folder of the ini file also becomes the data folder, from which the
 * paths of the data file and the ini file are built. Callers may pick a folder with dataFolder,
 * load from it and install the result with setProgramSettings; otherwise the first use loads from
 * the working directory.
 */
#include "core/programsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace dovra {

namespace {
// The static is built on the first call, even when that call comes from setProgramSettings, whose
// assignment then replaces what was loaded.
ProgramSettings &current()
{
    static ProgramSettings s = ProgramSettings::load(QDir::currentPath());
    return s;
}

QString joined(const QString &site, const QString &path)
{
    QString s = site;
    while (s.endsWith(u'/'))
        s.chop(1);
    return s + path;
}
} // namespace

QString ProgramSettings::dataFile() const
{
    return QDir(dataDir).filePath(DataFileName);
}

QString ProgramSettings::iniFile() const
{
    return QDir(dataDir).filePath(IniName);
}

QString ProgramSettings::feedbackUrl() const
{
    return joined(webSite, QStringLiteral("/help.htm"));
}

QString ProgramSettings::homeUrl() const
{
    return joined(webSite, QStringLiteral("/?id=2012_1"));
}

ProgramSettings ProgramSettings::load(const QString &dir)
{
    return loadFile(QDir(QFileInfo(dir).absoluteFilePath()).filePath(IniName));
}

QString ProgramSettings::dataFolder(const QString &given, const QString &programFolder)
{
    // A given folder is used even if it holds no data file; it is only made absolute.
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    if (QFileInfo::exists(QDir(programFolder).filePath(DataFileName)))
        return QDir(programFolder).absolutePath();
    return userDataFolder();
}

QString ProgramSettings::userDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("DovraBook2012"));
}

ProgramSettings ProgramSettings::loadFile(const QString &iniFile)
{
    ProgramSettings s;
    const QFileInfo file(iniFile);
    s.dataDir = file.absolutePath();
    QSettings ini(file.absoluteFilePath(), QSettings::IniFormat);
    s.databasePassword = ini.value(QStringLiteral("Database/Password"), DefaultPassword).toString();
    // Read before the addresses below, because their defaults are built from it: changing the site
    // moves each of them that has no key of its own.
    s.webSite = ini.value(QStringLiteral("Web/Site"), DefaultWebSite).toString();
    s.versionUrl = ini.value(QStringLiteral("Web/VersionUrl"), joined(s.webSite, QStringLiteral("/var2012.asp"))).toString();
    s.downloadUrl = ini.value(QStringLiteral("Web/DownloadUrl"), joined(s.webSite, QStringLiteral("/DovraBook2012.exe"))).toString();
    s.contact = ini.value(QStringLiteral("Web/Contact"),
                          QStringLiteral("网址：dovrabook.example　客服：help@dovrabook.example")).toString();
    s.helpTarget = ini.value(QStringLiteral("Web/HelpTarget"), joined(s.webSite, QStringLiteral("/manual/2012/index.htm"))).toString();
    // Negative numbers become 0, and so does text that is not a number, since toInt gives 0 for
    // it.
    s.backupKeep = qMax(0, ini.value(QStringLiteral("Backup/Keep"), s.backupKeep).toInt());
    s.backupMonths = qMax(0, ini.value(QStringLiteral("Backup/Months"), s.backupMonths).toInt());
    s.backupFolder = ini.value(QStringLiteral("Backup/Folder")).toString();
    s.updateKey = ini.value(QStringLiteral("Web/UpdateKey"), DefaultUpdateKey).toString();
    // Unlike the backup counts, 0, a negative number or unreadable text keeps the default of 30
    // here; the download limit works the same way.
    const int timeout = ini.value(QStringLiteral("Web/Timeout"), s.webTimeoutSeconds).toInt();
    if (timeout > 0)
        s.webTimeoutSeconds = timeout;
    const int maxDownload = ini.value(QStringLiteral("Web/MaxDownloadMB"), s.maxDownloadMB).toInt();
    if (maxDownload > 0)
        s.maxDownloadMB = maxDownload;
    return s;
}

const ProgramSettings &programSettings()
{
    return current();
}

void setProgramSettings(const ProgramSettings &settings)
{
    // Replaces the contents of the one shared object, so references handed out by programSettings
    // see the new values.
    current() = settings;
}

} // namespace dovra
