#pragma once

#include <QDateTime>
#include <QString>

namespace dovra {

// Reading every page of a large data file before the first page can show costs a third of a
// second at a million entries. A normal end reads every page anyway (the automatic backup copies
// them through the engine, which refuses a page that fails its check, and then checks the copy),
// so it leaves a note beside the file: its size, modification time, inode and the bytes of its
// first page, which the engine rewrites with every commit. At the next start a file that matches
// the note exactly is the file that was found whole; any other — changed by another program,
// copied in, written by a run that did not end normally — is checked whole again.
//
// The same end rolls the account totals up before the backup, so the note also says that the
// totals stored in the file are what the roll-up makes of its entries: the roll-up reads only the
// file and gives the same result for the same file, so a start that finds the file as noted skips
// it too (a tenth of a second at a million entries). Notes from builds that did not roll up at
// the end carry another version and never match.

class Database;
struct ProgramSettings;

// Notes that `dataFile`, closed, was just found whole with its totals rolled up.
void rememberCheckedFile(const QString &dataFile);
// Whether `dataFile` is exactly as it was when last noted.
bool checkedAsLeft(const QString &dataFile);

// A normal end: the totals rolled up, the automatic backup written (AutoBackup::write, whose
// BackupError comes through), `db` closed and the file noted. A roll-up that fails (the file
// locked by another program, a sum out of range) leaves the file unnoted: the next start does
// the whole check and the roll-up, and tells what is wrong. Returns the backup written, or an
// empty string when none is kept (the file is then left open and unnoted).
QString endWithCheckedFile(Database &db, const ProgramSettings &settings, const QString &dataFile,
                           const QDateTime &now);

} // namespace dovra
