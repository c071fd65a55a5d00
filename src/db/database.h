#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "db/bookkey.h"

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dovra {

// The one connection to an encrypted data file. The database password is the cipher key; every
// file uses 4 KiB cipher pages. Other processes may open the same file while we hold it.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file (never creates one) and checks the key on its first page; writes
    // nothing. Throws DbError when the file is missing, shorter than one page, not a data file or
    // the password does not fit.
    void open(const QString &path, const BookKey &key);
    // Throws DbError (damaged file) unless PRAGMA quick_check passes and every one of tables exists.
    void checkIntegrity(const QStringList &tables);
    // The quick part of that: throws DbError (damaged file) unless every one of tables exists.
    void checkTables(const QStringList &tables);
    // Throws DbError unless changes can be saved: the file and its folder (where the engine puts
    // its journal) can be written and the disk has room. Writes nothing to the file.
    void checkWritable();
    // Creates a new, empty encrypted file, readable and writable by its owner only (0600; the
    // engine gives its journal the same mode). Throws FileExistsError when the file exists already.
    void create(const QString &path, const BookKey &key);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Throws DbError when the engine's journal name beside the file holds anything but a plain
    // file of this user (a link, a pipe, another's file); nothing there is fine. Checked by
    // checkWritable and before every transaction.
    void checkJournal() const;
    const QString &path() const { return m_path; }

    // Runs a script of one or more statements without parameters.
    void execScript(const QString &sql);

    void beginTransaction();
    // A COMMIT that fails (another program reads or locks the file, the disk is full) throws and
    // leaves the transaction open for the owner to roll back.
    void commit();
    void rollback();
    bool inTransaction() const;
    // Runs `action` once the open transaction is committed; dropped when it is rolled back. Lists
    // that wrote their edits inside someone else's transaction mark them saved only then. Without
    // an open transaction it runs at once.
    void whenCommitted(std::function<void()> action);
    // Runs before every COMMIT of this connection (until it is closed): work that belongs in the
    // transaction it ends (the kept sums of what it changed). A throw leaves the transaction open
    // for its owner to roll back.
    void setBeforeCommit(std::function<void()> action) { m_beforeCommit = std::move(action); }
    // How long a statement waits for another program's lock before giving up (tests shorten it).
    void setBusyTimeout(int milliseconds);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    qint64 lastInsertId() const;

    // Whether this connection records its changes (db/changelog.h installed it since it opened).
    bool recordsChanges() const { return m_changeLog; }
    void setRecordsChanges() { m_changeLog = true; }
    // The change set its writes are recorded under (0: none, -1: not recorded), which the
    // connection's change_set_open() gives the triggers.
    qint64 &openChangeSet() { return m_openChangeSet; }

    // Prepared statements kept for another run of the same text (a booking runs a few texts
    // thousands of times); the engine prepares one again by itself when the layout changed.
    // take gives a kept one (reset, no values bound) or nullptr; give keeps it or finalizes it.
    sqlite3_stmt *takeStatement(const QByteArray &sql);
    void giveStatement(const QByteArray &sql, sqlite3_stmt *statement);

    sqlite3 *handle() const;
    [[noreturn]] void throwError(const QString &context = QString()) const;

private:
    void openWith(const QString &path, const BookKey &key, int flags);

    // The disk room below which a data file is not opened for work.
    static constexpr qint64 MinFreeBytes = 1024 * 1024;

    sqlite3 *m_db = nullptr;
    QString m_path;
    std::vector<std::function<void()>> m_whenCommitted;
    std::function<void()> m_beforeCommit;
    bool m_inBeforeCommit = false;
    bool m_changeLog = false;
    qint64 m_openChangeSet = 0;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    QHash<QByteArray, quint64> m_lastGiven; // when each kept one was last given back
    quint64 m_givenCount = 0;
};

} // namespace dovra
