#pragma once

#include <QDateTime>
#include <QString>

#include "db/bookkey.h"
#include <stdexcept>

namespace dovra {

class Database;

// A backup or a restore that could not be done. The message is for the user and says what
// happened to the data.
class BackupError : public std::runtime_error
{
public:
    explicit BackupError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Writes a consistent copy of the open data file to `target`, keyed with `password`: the
// engine's online backup reads a snapshot even while other connections have edits pending. The
// copy is made beside the target under a scratch name and renamed into place (replacing a file
// there) only once it opens again with the password and holds every table. Throws BackupError;
// nothing is left behind then.
void writeBackup(Database &source, const BookKey &password, const QString &target);

// Throws BackupError unless `path` opens with `password`, every page reads, and it holds every
// table of a data file of a layout version this program knows.
void checkReadable(const QString &path, const BookKey &password, Database *opened = nullptr);

// What a file must be before it may replace the data file: readable as above, made by this
// program (no table, index, view or trigger it does not make itself: such a thing could change
// what a save stores or a list shows) and holding at least one member to log in with. Throws
// BackupError naming what is wrong.
void checkBackup(const QString &path, const BookKey &password);

// Puts a copy of `backup` in place of `dataFile`, which nobody may have open: copied to a
// scratch file beside it, flushed to disk and renamed over it, so the data file is always either
// the old one or the whole copy. Throws BackupError with the old file untouched.
void replaceDataFile(const QString &backup, const QString &dataFile);

// Removes the scratch files killed backups and restores left in `folder` (".NAME.<id>.tmp" and
// its journal, plain files only); other files are never touched, nor a scratch file a running
// backup or restore (of another book sharing the folder) is writing: each holds a lock on its own
// while it writes. Gives how many were removed.
int removeLeftScratch(const QString &folder);

} // namespace dovra
