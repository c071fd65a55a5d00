/*
 * Writes a time-stamped backup of the database and then thins out the older ones in the same
 * folder. The time in the file name, not the file's own date, decides what is kept, so fileName
 * and namePattern must stay in step. A failure can be noted in the data folder by one call and
 * collected later by another.
 */
#include "core/autobackup.h"

#include "core/backup.h"
#include "core/bookkey.h"
#include "core/programsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace dovra::AutoBackup {

namespace {
const QRegularExpression &namePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^fmy-(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.bak$"));
    return pattern;
}

QString failureFile(const ProgramSettings &settings)
{
    return QDir(settings.dataDir).filePath(QStringLiteral(".backup-failed"));
}
} // namespace

QString folder(const ProgramSettings &settings)
{
    // A relative backupFolder is resolved against the data folder; an absolute one is taken as it
    // stands.
    if (!settings.backupFolder.isEmpty())
        return QDir(settings.dataDir).absoluteFilePath(settings.backupFolder);
    return QDir(settings.dataDir).filePath(QStringLiteral("backups"));
}

QString fileName(const QDateTime &when)
{
    // Two backups within the same second get the same name.
    return QStringLiteral("fmy-%1.bak").arg(when.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

// Only picks names and touches no file. With keep = 2 and months = 2 in March, backups of 5, 4 and
// 1 March, 20 and 3 February and 9 January lose 1 March, 3 February and 9 January.
QStringList toDelete(const QStringList &names, int keep, int months, const QDateTime &now)
{
    QList<QPair<QDateTime, QString>> backups;
    for (const QString &name : names) {
        const auto m = namePattern().match(name);
        if (!m.hasMatch())
            continue;
        const QDateTime when = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
        // A name with the right digits but an impossible date, such as month 13, is left out and
        // so never deleted.
        if (when.isValid())
            backups.append({when, name});
    }
    // Newest first: both the keep count and the first backup seen in each month depend on this
    // order.
    std::sort(backups.begin(), backups.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QSet<QString> kept;
    for (int i = 0; i < backups.size() && i < keep; ++i)
        kept.insert(backups[i].second);
    // The newest of each month, for this month and the months - 1 before it.
    const QDate thisMonth(now.date().year(), now.date().month(), 1);
    const QDate firstMonth = thisMonth.addMonths(-(months - 1));
    QSet<QString> monthsSeen;
    for (const auto &[when, name] : backups) {
        const QDate month(when.date().year(), when.date().month(), 1);
        if (months <= 0 || month < firstMonth || month > thisMonth)
            continue;
        const QString key = month.toString(QStringLiteral("yyyy-MM"));
        if (!monthsSeen.contains(key)) {
            monthsSeen.insert(key);
            kept.insert(name);
        }
    }
    QStringList out;
    for (const auto &[when, name] : backups)
        if (!kept.contains(name))
            out << name;
    return out;
}

QString write(Database &db, const ProgramSettings &settings, const QDateTime &now, const QString &spare)
{
    if (settings.backupKeep <= 0)
        return QString();
    const QString dir = folder(settings);
    // Must be asked before mkpath, after which the folder exists in either case.
    const bool made = !QFileInfo(dir).isDir();
    if (!QDir().mkpath(dir))
        throw BackupError(QStringLiteral("无法建立备份文件夹“%1”。").arg(QDir::toNativeSeparators(dir)));
    if (made) // a folder of the user's own keeps its permissions
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = QDir(dir).filePath(fileName(now));
    writeBackup(db, currentBookKey(), target);
    // Listed after the write, so the new backup takes one of the keep places. An exception from
    // writeBackup leaves before any old file is removed.
    const QStringList names = QDir(dir).entryList(QStringList{QStringLiteral("fmy-*.bak")}, QDir::Files);
    // Canonical paths also match when spare was reached through a symbolic link. A spare that does
    // not exist gives an empty path and protects nothing.
    const QString spared = spare.isEmpty() ? QString() : QFileInfo(spare).canonicalFilePath();
    for (const QString &old : toDelete(names, settings.backupKeep, settings.backupMonths, now)) {
        const QString path = QDir(dir).filePath(old);
        if (spared.isEmpty() || QFileInfo(path).canonicalFilePath() != spared)
            QFile::remove(path);
    }
    return target;
}

void rememberFailure(const ProgramSettings &settings, const QString &reason)
{
    QFile file(failureFile(settings));
    // Truncating leaves just the latest reason; if the file cannot be opened, the reason is
    // dropped silently.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reason.toUtf8());
}

QString takeFailure(const ProgramSettings &settings)
{
    QFile file(failureFile(settings));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString reason = QString::fromUtf8(file.readAll());
    file.close();
    // Removed once read, so that a failure is reported a single time.
    file.remove();
    return reason;
}

} // namespace dovra::AutoBackup
