/*
 * Writes, checks and restores encrypted copies of the data file, with each new file built under a
 * hidden scratch name beside its destination and then renamed over it. A backup goes through the
 * engine's page copy and is opened again before the rename; a restore copies the bytes of a file
 * as they are, so checkBackup has to be called before replaceDataFile, which looks at nothing
 * inside. Both keep a file lock on their scratch while they work, and the cleanup of leftovers
 * reads that lock to tell a dead file from a live one.
 */
#include "core/backup.h"

#include "core/datafile.h"
#include "core/ownfile.h"
#include "core/schemacheck.h"
#include "core/schemaupgrade.h"
#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <cstdio>
#include <optional>
#include <sqlcipher/sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovra {

namespace {

// A name beside `target` that nothing uses: ".fmy.dll.<random>.tmp".
QString scratchBeside(const QString &target)
{
    // Staying in the target's folder keeps both names on one file system, which the later rename
    // needs. The 12 hex digits are what scratchName() looks for, so a change to this pattern has
    // to be made there too.
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.tmp")
                                           .arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
}

void removeScratch(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// While a backup or restore writes its scratch file it holds this lock on it, so that a start
// cleaning up what killed runs left never takes a file another program is still writing (a
// backup folder may be shared by several books).
class ScratchHold
{
public:
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting if
    // the name turns out to be a pipe. After a failed open the descriptor is -1 and holds()
    // answers false.
    explicit ScratchHold(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX | LOCK_NB);
    }
    // Closing the descriptor also gives up the lock, so the object has to live until the scratch
    // is renamed or removed.
    ~ScratchHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ScratchHold(const ScratchHold &) = delete;
    ScratchHold &operator=(const ScratchHold &) = delete;
    // Whether `path` still names the file held (made by us, not put in its place by another).
    bool holds(const QString &path) const
    {
        // Device and inode together identify a file whatever its name. lstat looks at the name
        // itself, so a link put there shows up as a link and is refused, even if it points to the
        // held file.
        struct stat held {}, named {};
        return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
               && S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    }

private:
    int m_fd;
};

const QRegularExpression &scratchName()
{
    // Matches ".fmy.dll.0123456789ab.tmp" and the same name with "-journal", but not "fmy.dll" or
    // a .tmp file without the 12 hex digits.
    static const QRegularExpression re(QStringLiteral("^\\..+\\.[0-9a-f]{12}\\.tmp(-journal)?$"));
    return re;
}

QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// Copies every page of `source` into `destination`. Another connection committing at that
// moment makes the engine answer "busy": try again for a while.
void copyPages(Database &source, Database &destination)
{
    sqlite3_backup *backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!backup)
        destination.throwError();
    int rc = SQLITE_OK;
    // A step of -1 asks for all remaining pages in one call, and success is SQLITE_DONE, not
    // SQLITE_OK. The pauses add up to 100 x 50 ms, about 5 seconds, before a busy source counts as
    // a failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        QThread::msleep(50);
    }
    // Finished before the result is looked at, so the backup handle is released on the error path
    // as well.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw DbError(engineErrorText(rc, destination.path()), rc);
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

void writeBackup(Database &source, const BookKey &password, const QString &target)
{
    const QString scratch = scratchBeside(target);
    // Declared outside the try so that the handler below can still ask it, and so that the lock
    // lasts until after the rename.
    std::optional<ScratchHold> hold;
    try {
        {
            // The copy lives only in this block: its connection is gone before checkReadable opens
            // the finished file afresh.
            Database copy;
            try {
                copy.create(scratch, password);
            } catch (const DbError &) {
                throw BackupError(QStringLiteral("无法在文件夹“%1”中写入备份文件，请检查文件夹是否存在、是否允许写入。")
                                      .arg(folderOf(target)));
            }
            hold.emplace(scratch);
            try {
                // The copy's journal stays in memory: no second file to be made under a name
                // someone could have put a link under.
                copy.execScript(QStringLiteral("PRAGMA journal_mode = MEMORY"));
                copyPages(source, copy);
            } catch (const DbError &) {
                throw BackupError(QStringLiteral("写入备份文件时出错（磁盘空间可能不足），备份没有完成。"));
            }
        }
        try {
            checkReadable(scratch, password);
        } catch (const BackupError &) {
            throw BackupError(QStringLiteral("写好的备份文件无法用数据库密码打开，备份没有完成。"));
        }
        // The last look at the name comes right before the rename, so that what lands on the
        // target is the file that was written and checked.
        if (!hold->holds(scratch) || !renameOver(scratch, target))
            throw BackupError(QStringLiteral("无法写入文件“%1”，请检查是否允许写入。备份没有完成。")
                                  .arg(QDir::toNativeSeparators(target)));
    } catch (...) {
        // Deleting goes by name, so it is done only while that name still belongs to the held
        // file.
        if (hold && hold->holds(scratch))
            removeScratch(scratch);
        throw;
    }
}

void checkBackup(const QString &path, const BookKey &password)
{
    Database db;
    // Hands its connection over in db, so the tests below run on the file just checked without
    // opening it again.
    checkReadable(path, password, &db);
    const QString file = QDir::toNativeSeparators(path);
    QString foreign;
    qint64 members = 0;
    try {
        foreign = foreignSchemaObject(db);
        if (foreign.isEmpty()) {
            sqlite3_stmt *stmt = nullptr;
            // If the query cannot be prepared or gives no row, members stays 0 and the file is
            // refused below for having no member.
            if (sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM s_user", -1, &stmt, nullptr) == SQLITE_OK
                && sqlite3_step(stmt) == SQLITE_ROW)
                members = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
        }
    } catch (const DbError &) {
        // Not an object's name but a text that fits the same message, so unreadable contents are
        // refused by the branch below.
        foreign = QStringLiteral("无法读取的内容");
    }
    if (!foreign.isEmpty())
        throw BackupError(QStringLiteral("文件“%1”不是本软件做的数据库备份：其中有本软件不会建立的%2，"
                                         "它可能改变数据的保存或读取方式。无法用它还原，现有数据没有改变。")
                              .arg(file, foreign));
    if (members < 1)
        throw BackupError(QStringLiteral("文件“%1”中没有任何成员，用它还原后谁也无法登录。无法用它还原，现有数据没有改变。")
                              .arg(file));
}

void checkReadable(const QString &path, const BookKey &password, Database *opened)
{
    try {
        Database own;
        // With `opened` given, the connection outlives this call for the caller; otherwise it ends
        // here.
        Database &db = opened ? *opened : own;
        db.open(path, password);
        db.checkIntegrity(schemaTables());
        // Caught just below, so a layout newer than this program gives the same message as a wrong
        // password. The text can be empty because it is dropped there.
        if (schemaVersionOf(db) > SchemaVersion)
            throw DbError(QString());
    } catch (const DbError &) {
        throw BackupError(QStringLiteral("文件“%1”不是本软件的数据库备份（或者它的密码不同），无法用它还原。")
                              .arg(QDir::toNativeSeparators(path)));
    }
}

void replaceDataFile(const QString &backup, const QString &dataFile)
{
    const QString scratch = scratchBeside(dataFile);
    // Removes the scratch and builds the error in one go, for `throw failed()`. It is used only
    // once the scratch has been created by this call.
    const auto failed = [&] {
        removeScratch(scratch);
        return BackupError(QStringLiteral("无法在文件夹“%1”中写入数据文件（磁盘空间可能不足，或者不允许写入），"
                                          "数据没有还原，现有数据没有改变。")
                               .arg(folderOf(dataFile)));
    };
    QFile in(backup);
    if (!in.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("无法读取文件“%1”，数据没有还原，现有数据没有改变。")
                              .arg(QDir::toNativeSeparators(backup)));
    // Made new here (never through a link) and held while it is written.
    const int fd = createOwnFile(scratch);
    if (fd < 0)
        throw BackupError(QStringLiteral("无法在文件夹“%1”中写入数据文件（磁盘空间可能不足，或者不允许写入），"
                                         "数据没有还原，现有数据没有改变。")
                              .arg(folderOf(dataFile)));
    ::flock(fd, LOCK_EX | LOCK_NB);
    QFile out;
    // From a successful open on, `out` owns the descriptor and closes it; after a failed one it
    // still has to be closed by hand.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw failed();
    }
    // Copied in pieces of at most 1 MiB, so memory use does not grow with the size of the book.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.close();
            removeScratch(scratch);
            throw BackupError(QStringLiteral("读取文件“%1”时出错，数据没有还原，现有数据没有改变。")
                                  .arg(QDir::toNativeSeparators(backup)));
        }
        if (out.write(chunk) != chunk.size()) {
            out.close();
            throw failed();
        }
    }
    // flush hands Qt's buffer to the system and fsync then puts it on disk. Both come before the
    // rename, or a power cut could leave the data file's name on incomplete contents.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        out.close();
        throw failed();
    }
    // Renamed only while the name is still the file written here.
    if (!namesOpenFile(scratch, out.handle())) {
        out.close();
        throw BackupError(QStringLiteral("无法在文件夹“%1”中写入数据文件（磁盘空间可能不足，或者不允许写入），"
                                         "数据没有还原，现有数据没有改变。")
                              .arg(folderOf(dataFile)));
    }
    // `out` is still open here, which keeps the lock until the scratch name is gone; closed
    // earlier, a cleanup in between could delete the finished copy.
    const bool renamed = renameOver(scratch, dataFile);
    out.close();
    if (!renamed)
        throw failed();
}

int removeLeftScratch(const QString &folder)
{
    int removed = 0;
    // Scratch names start with a dot, so they are listed only with QDir::Hidden.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        if (!scratchName().match(file.fileName()).hasMatch())
            continue;
        const QByteArray native = QFile::encodeName(file.absoluteFilePath());
        // Only plain files; one a running backup or restore holds is still being written.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The lock is tried without waiting: if another open descriptor holds it, flock fails and
        // the file stays.
        const bool left = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (left && ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace dovra
