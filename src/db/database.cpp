#include "db/database.h"

#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace dovra {

namespace {
constexpr int PageSize = 4096;
constexpr int BusyTimeoutMs = 5000;

QString onFile(const QString &text, const QString &path)
{
    return path.isEmpty() ? text : QStringLiteral("%1：%2").arg(text, QDir::toNativeSeparators(path));
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}
} // namespace

QString engineErrorText(int code, const QString &path)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return onFile(QStringLiteral("磁盘空间已满，无法保存数据。请腾出磁盘空间后再试"), path);
    case SQLITE_READONLY:
        return onFile(QStringLiteral("数据文件是只读的，无法保存数据。请检查文件和所在文件夹的权限"), path);
    case SQLITE_IOERR:
        return onFile(QStringLiteral("读写数据文件时发生磁盘错误，数据可能没有保存"), path);
    case SQLITE_CANTOPEN:
        return onFile(QStringLiteral("无法打开数据文件或它旁边的日志文件。请检查文件和所在文件夹的权限"), path);
    case SQLITE_CORRUPT:
        return onFile(QStringLiteral("数据文件已损坏"), path);
    case SQLITE_NOTADB:
        return onFile(QStringLiteral("数据文件已损坏或数据库密码不正确，无法打开"), path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return onFile(QStringLiteral("数据文件正被其他程序使用，请稍后再试"), path);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return onFile(QStringLiteral("没有访问数据文件的权限"), path);
    case SQLITE_PROTOCOL:
        return onFile(QStringLiteral("无法锁定数据文件，请稍后再试"), path);
    case SQLITE_NOLFS:
        return onFile(QStringLiteral("数据文件太大，本系统无法处理"), path);
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("数据不符合数据库的要求，没有保存");
    case SQLITE_MISMATCH:
        return QStringLiteral("数据类型不匹配，没有保存");
    case SQLITE_TOOBIG:
        return QStringLiteral("数据太长，没有保存");
    case SQLITE_SCHEMA:
        return QStringLiteral("数据库结构已改变，请重试");
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
        return QStringLiteral("数据库操作被中断");
    case SQLITE_ERROR:
        return QStringLiteral("数据库语句执行出错（数据表或字段不存在，或语句有误）");
    default:
        return QStringLiteral("数据库内部错误（代码 %1）").arg(code);
    }
}

QString damagedFileText(const QString &path)
{
    return onFile(QStringLiteral("数据文件已损坏，无法打开"), path);
}

Database::~Database()
{
    close();
}

void Database::open(const QString &path, const BookKey &key)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw DbError(onFile(QStringLiteral("找不到数据文件"), path), SQLITE_CANTOPEN);
    if (!info.isFile())
        throw DbError(engineErrorText(SQLITE_CANTOPEN, path), SQLITE_CANTOPEN);
    // Every data file has at least its first page; an empty file would be taken for a new,
    // empty database that any key opens.
    if (info.size() < PageSize)
        throw DbError(damagedFileText(path), SQLITE_NOTADB);
    openWith(path, key, SQLITE_OPEN_READWRITE);
}

void Database::create(const QString &path, const BookKey &key)
{
    // Without a key the engine would write the household's books in the clear.
    if (key.secret.isEmpty())
        throw DbError(QStringLiteral("数据库密码不能为空"));
    // Made here, not by the engine: only if it does not exist, and private to its owner.
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // Never through a link: a link under the name (even one to nowhere) counts as a file there.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST || errno == ELOOP)
            throw FileExistsError(QStringLiteral("文件已存在：%1").arg(path), SQLITE_CANTOPEN);
        throw DbError(onFile(QStringLiteral("无法创建数据文件"), path), SQLITE_CANTOPEN);
    }
    const bool modeSet = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    try {
        if (!modeSet)
            throw DbError(onFile(QStringLiteral("无法设置数据文件的权限"), path), SQLITE_PERM);
        // The engine takes an empty file for a new database. It opens the name again: the name
        // must still be the file made here, or nothing is written.
        openWith(path, key, SQLITE_OPEN_READWRITE);
        struct stat made {}, named {};
        if (::fstat(fd, &made) != 0 || ::lstat(native.constData(), &named) != 0 || !S_ISREG(named.st_mode)
            || made.st_dev != named.st_dev || made.st_ino != named.st_ino) {
            close();
            throw DbError(onFile(QStringLiteral("无法创建数据文件"), path), SQLITE_CANTOPEN);
        }
        ::close(fd);
    } catch (...) {
        // Only the file made here goes, not what may have been put under its name since.
        struct stat made {}, named {};
        if (::fstat(fd, &made) == 0 && ::lstat(native.constData(), &named) == 0 && made.st_dev == named.st_dev
            && made.st_ino == named.st_ino)
            ::unlink(native.constData());
        ::close(fd);
        throw;
    }
}

void Database::openWith(const QString &path, const BookKey &bookKey, int flags)
{
    close();
    sqlite3 *db = nullptr;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        sqlite3_close(db);
        throw DbError(engineErrorText(code, path), code);
    }
    sqlite3_extended_result_codes(db, 1);
    m_db = db;
    m_path = QFileInfo(path).absoluteFilePath();
    try {
        const QByteArray key = bookKey.secret.toUtf8();
        if (sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
            throwError();
        // Every cipher setting is the program's own, not the engine's default of the day.
        execScript(QStringLiteral("PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = %1; PRAGMA cipher_use_hmac = ON;").arg(bookKey.rounds));
        // The key is only checked when the first page is read.
        execScript(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
        execScript(QStringLiteral("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY;"));
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    } catch (...) {
        close();
        throw;
    }
}

void Database::checkIntegrity(const QStringList &tables)
{
    sqlite3 *db = handle();
    // Any engine error while reading the pages (a page that fails its check) means damage too.
    sqlite3_stmt *stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK
              && sqlite3_step(stmt) == SQLITE_ROW
              && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    if (!ok)
        throw DbError(damagedFileText(m_path), SQLITE_CORRUPT);
    checkTables(tables);
}

void Database::checkTables(const QStringList &tables)
{
    sqlite3 *db = handle();
    QSet<QString> present;
    sqlite3_stmt *stmt = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr) == SQLITE_OK;
    int rc = SQLITE_ROW;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        present.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))).toLower());
    sqlite3_finalize(stmt);
    if (!ok || rc != SQLITE_DONE)
        throw DbError(damagedFileText(m_path), SQLITE_CORRUPT);
    for (const QString &table : tables)
        if (!present.contains(table.toLower()))
            throw DbError(damagedFileText(m_path) + QStringLiteral("（缺少数据表 %1）").arg(table), SQLITE_CORRUPT);
}

void Database::checkJournal() const
{
    // The engine writes its journal beside the file under a fixed name and would follow a link
    // put there (writing wherever it leads) or fill a file of somebody else's.
    QStringList names{m_path + QStringLiteral("-journal")};
    const QString real = QFileInfo(m_path).canonicalFilePath();
    if (!real.isEmpty() && real != m_path)
        names << real + QStringLiteral("-journal");
    for (const QString &name : std::as_const(names)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
            continue; // none: the engine makes its own
        QString shape;
        if (S_ISLNK(st.st_mode))
            shape = QStringLiteral("一个链接");
        else if (S_ISDIR(st.st_mode))
            shape = QStringLiteral("一个目录");
        else if (S_ISFIFO(st.st_mode))
            shape = QStringLiteral("一个管道");
        else if (!S_ISREG(st.st_mode))
            shape = QStringLiteral("一个特殊文件");
        else if (st.st_nlink > 1)
            shape = QStringLiteral("另一个文件的硬链接");
        else if (st.st_uid != ::geteuid())
            shape = QStringLiteral("别的用户的文件");
        if (!shape.isEmpty())
            throw DbError(QStringLiteral("数据无法保存：账本的日志文件“%1”是%2，不是本软件的文件，程序不会通过它写入。请检查后删除它。")
                              .arg(QDir::toNativeSeparators(name), shape),
                          SQLITE_CANTOPEN);
    }
}

void Database::checkWritable()
{
    sqlite3 *db = handle();
    checkJournal();
    const QString folder = folderOf(m_path);
    const QString readOnly = engineErrorText(SQLITE_READONLY, m_path);

    // The engine makes its journal beside the file, so the folder must take new files.
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".dovra-probe-XXXXXX")));
    QByteArray name = probe;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int err = errno;
        if (err == ENOSPC || err == EDQUOT)
            throw DbError(engineErrorText(SQLITE_FULL, m_path), SQLITE_FULL);
        throw DbError(onFile(QStringLiteral("数据文件所在的文件夹不能写入，数据无法保存。请检查文件夹的权限"), m_path),
                      SQLITE_READONLY);
    }
    ::close(fd);
    ::unlink(name.constData());

    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < MinFreeBytes)
        throw DbError(engineErrorText(SQLITE_FULL, m_path), SQLITE_FULL);

    // The engine opens a file it may not write read-only without saying so.
    if (sqlite3_db_readonly(db, "main") == 1)
        throw DbError(readOnly, SQLITE_READONLY);
    // A write lock taken and given back at once: refused for a file that cannot be written,
    // and nothing reaches the file. Another program writing just now is no reason to stop.
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
        throw DbError(engineErrorText(rc, m_path), rc);
}

void Database::close()
{
    m_whenCommitted.clear();
    m_beforeCommit = nullptr;
    m_changeLog = false;
    m_openChangeSet = 0;
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    m_lastGiven.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3_stmt *Database::takeStatement(const QByteArray &sql)
{
    return m_statements.take(sql);
}

void Database::giveStatement(const QByteArray &sql, sqlite3_stmt *statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A second one of the same text (in use at once) is not kept. Past a few hundred texts the
    // one given back longest ago goes: texts made once (a number written into them) must not
    // keep out the statements run for every row of a booking, whose triggers make each
    // preparing cost a tenth of a millisecond.
    if (!m_db || m_statements.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    if (m_statements.size() >= 256) {
        auto oldest = m_statements.begin();
        for (auto it = m_statements.begin(); it != m_statements.end(); ++it)
            if (m_lastGiven.value(it.key()) < m_lastGiven.value(oldest.key()))
                oldest = it;
        sqlite3_finalize(oldest.value());
        m_lastGiven.remove(oldest.key());
        m_statements.erase(oldest);
    }
    m_statements.insert(sql, statement);
    m_lastGiven.insert(sql, ++m_givenCount);
}

sqlite3 *Database::handle() const
{
    if (!m_db)
        throw DbError(QStringLiteral("数据库未连接"));
    return m_db;
}

void Database::throwError(const QString &context) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : 0;
    QString msg = m_db ? engineErrorText(code, m_path) : QStringLiteral("数据库未连接");
    if (!context.isEmpty())
        msg += QStringLiteral("\n") + context;
    throw DbError(msg, code);
}

void Database::execScript(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_exec(handle(), text.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(engineErrorText(rc, m_path), rc);
}

void Database::beginTransaction()
{
    m_whenCommitted.clear();
    checkJournal();
    execScript(QStringLiteral("BEGIN"));
}

void Database::commit()
{
    if (m_beforeCommit && !m_inBeforeCommit) {
        m_inBeforeCommit = true;
        const auto done = qScopeGuard([this] { m_inBeforeCommit = false; });
        m_beforeCommit();
    }
    execScript(QStringLiteral("COMMIT"));
    auto actions = std::move(m_whenCommitted);
    m_whenCommitted.clear();
    for (const auto &action : actions)
        action();
}

void Database::rollback()
{
    m_whenCommitted.clear();
    if (inTransaction())
        execScript(QStringLiteral("ROLLBACK"));
}

void Database::whenCommitted(std::function<void()> action)
{
    if (inTransaction())
        m_whenCommitted.push_back(std::move(action));
    else
        action();
}

void Database::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(handle(), milliseconds);
}

bool Database::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

int Database::changes() const
{
    return sqlite3_changes(handle());
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(handle());
}

} // namespace dovra
