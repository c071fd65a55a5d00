#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace dovra {

class Database;
struct ProgramSettings;

// Automatic backups: a consistent copy of the data file in a folder beside it (`backups/` unless
// set), named by date and time, the 10 newest kept plus the newest of each of the last 12 months.
namespace AutoBackup {

// The folder the backups go to.
QString folder(const ProgramSettings &settings);
// "fmy-2026-12-15-183000.bak"
QString fileName(const QDateTime &when);

// Of these backup file names, the ones the rotation deletes at `now`: all but the `keep` newest
// and the newest of each of the last `months` months (this month included). Names that are not
// backups of this kind are never in the answer.
QStringList toDelete(const QStringList &names, int keep, int months, const QDateTime &now);

// Writes a backup of the open data file and rotates the folder; nothing when backups are off
// (Keep=0). The file `spare` (a backup about to be restored) is never rotated away. Gives the new
// file's path (empty when off); throws BackupError.
QString write(Database &db, const ProgramSettings &settings, const QDateTime &now, const QString &spare = QString());

// A failure at the end of a run, told once at the next start: remembered beside the data file.
void rememberFailure(const ProgramSettings &settings, const QString &reason);
// The remembered failure, forgotten as it is read; empty when there is none.
QString takeFailure(const ProgramSettings &settings);

} // namespace AutoBackup

} // namespace dovra
