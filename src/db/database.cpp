#include "db/database.h"

#include "db/dberror.h"

#include <QFileInfo>
#include <sqlcipher/sqlite3.h>

namespace dovra {

Database::~Database()
{
    close();
}

void Database::open(const QString &path, const QString &password)
{
    openWith(path, password, SQLITE_OPEN_READWRITE);
}

void Database::create(const QString &path, const QString &password)
{
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("文件已存在：%1").arg(path));
    openWith(path, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Database::openWith(const QString &path, const QString &password, int flags)
{
    close();
    sqlite3 *db = nullptr;
    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DbError(QStringLiteral("%1: %2").arg(msg, path));
    }
    m_db = db;
    m_path = QFileInfo(path).absoluteFilePath();
    try {
        const QByteArray key = password.toUtf8();
        if (sqlite3_key(m_db, key.constData(), int(key.size())) != SQLITE_OK)
            throwError();
        execScript(QStringLiteral("PRAGMA cipher_page_size = 4096;"));
        // The key is only checked when the first page is read.
        execScript(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
        execScript(QStringLiteral("PRAGMA cache_size = -65536; PRAGMA temp_store = MEMORY;"));
        sqlite3_busy_timeout(m_db, 5000);
    } catch (...) {
        close();
        throw;
    }
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

sqlite3 *Database::handle() const
{
    if (!m_db)
        throw DbError(QStringLiteral("数据库未连接"));
    return m_db;
}

void Database::throwError(const QString &context) const
{
    QString msg = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("数据库未连接");
    if (!context.isEmpty())
        msg += QStringLiteral("\n") + context;
    throw DbError(msg);
}

void Database::execScript(const QString &sql)
{
    char *err = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(handle(), text.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_free(err);
        throw DbError(msg);
    }
}

void Database::beginTransaction()
{
    execScript(QStringLiteral("BEGIN"));
}

void Database::commit()
{
    execScript(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    if (inTransaction())
        execScript(QStringLiteral("ROLLBACK"));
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
