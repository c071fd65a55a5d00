/*
 * Runs one SQL statement with named parameters through SQLite and keeps its rows in memory. A
 * caller sets the text, binds values, then opens or executes; both go through run(), which takes a
 * prepared statement from the connection or compiles one, binds, steps to the end and gives the
 * statement back. Rows are copied into a ResultSet, so reading fields afterwards no longer touches
 * the database. Misuse, such as an unknown column or parameter, is reported by throwing DbError.
 */
#include "db/query.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sqldate.h"

#include <sqlcipher/sqlite3.h>

#include <QSet>
#include <memory>

namespace dovra {

// Linear search, so when two columns share a name the leftmost wins.
int ResultSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The reference points into this result's own rows: it does not outlive them, so copy the value
// before the owning query is cleared or run again.
const QVariant &ResultSet::value(int row, const QString &column) const
{
    const int c = columnIndex(column);
    if (c < 0)
        throw DbError(QStringLiteral("字段不存在：%1").arg(column));
    // Checked here so that reading past the end gives a DbError with a message; the overload by
    // column number would throw std::out_of_range instead.
    if (row < 0 || row >= rowCount())
        throw DbError(QStringLiteral("没有当前记录"));
    return value(row, c);
}

void Query::clear()
{
    m_sql.clear();
    m_params.clear();
    m_result = ResultSet();
}

// Drops earlier parameters and rows along with the old text, so bind only after setting the text.
void Query::setSql(const QString &sql)
{
    clear();
    m_sql = sql;
}

void Query::bind(const QString &name, const QVariant &value)
{
    // Keys are stored with the colon and in lower case: "First" and ":first" both become ":first",
    // and binding the second replaces the first. run() builds its lookup keys the same way.
    QString key = name.startsWith(u':') ? name : QStringLiteral(":") + name;
    m_params.insert(key.toLower(), value);
}

void Query::bind(const QString &name, QDate value)
{
    // An invalid date is bound as NULL, not as empty text.
    bind(name, value.isValid() ? QVariant(SqlDate::toText(value)) : QVariant());
}

void Query::open()
{
    run(true);
}

// The count is read from the connection straight after the run, before another statement can
// replace it.
int Query::exec()
{
    run(false);
    return m_db->changes();
}

namespace {

// Binds one value by its Qt type; index counts from 1, as SQLite numbers parameters.
// SQLITE_TRANSIENT makes SQLite copy text and bytes during the call, which is necessary because
// the buffers here are temporaries gone before the statement is stepped.
void bindValue(const Database &db, sqlite3_stmt *stmt, int index, const QVariant &v)
{
    int rc;
    if (v.isNull() || !v.isValid()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QDate:
            rc = sqlite3_bind_text(stmt, index, SqlDate::toText(v.toDate()).toUtf8().constData(), -1,
                                   SQLITE_TRANSIENT);
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        // Types not listed above go in as their text form, QString among them. The byte length is
        // passed, so SQLite need not look for a terminator.
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        db.throwError();
}

// Chooses by the storage class of this very cell, not the declared column type, so two rows of one
// column may give different QVariant types. NULL becomes an invalid QVariant.
QVariant columnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}
} // namespace

void Query::run(bool keepRows)
{
    // Emptied before anything can fail, so a refused statement does not leave the rows of the
    // previous run behind.
    m_result = ResultSet();
    sqlite3 *db = m_db->handle();
    const QByteArray text = m_sql.toUtf8();
    sqlite3_stmt *raw = m_db->takeStatement(text);
    if (!raw) {
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, &tail) != SQLITE_OK)
            m_db->throwError();
        // SQLite reports success with no statement when the text holds only blanks or comments.
        if (!raw)
            throw DbError(QStringLiteral("SQL 语句为空"));
        // Only blanks and semicolons may follow the first statement: "select 1; " passes, "select
        // 1; select 2" is refused, and so is a trailing comment. A statement taken from the
        // connection skips this, since only texts that passed are given back.
        for (const char *p = tail; p && *p; ++p) {
            if (!QChar::isSpace(uchar(*p)) && *p != ';') {
                // giveBack is not in place yet, so the statement is freed by hand here.
                sqlite3_finalize(raw);
                throw DbError(QStringLiteral("一次只能执行一条 SQL 语句"));
            }
        }
    }
    // Back to the connection once run (or refused), for the next run of the same text.
    Database *owner = m_db;
    // Holds its own copy of the text as the key and runs when stmt goes out of scope, so the
    // statement also returns to the connection when a bind or a step throws.
    const auto giveBack = [owner, text](sqlite3_stmt *s) { owner->giveStatement(text, s); };
    std::unique_ptr<sqlite3_stmt, decltype(giveBack)> stmt(raw, giveBack);

    // Names match without regard to case; binding a name the statement lacks is a mistake.
    QSet<QString> present;
    const int count = sqlite3_bind_parameter_count(stmt.get());
    for (int index = 1; index <= count; ++index) {
        const char *name = sqlite3_bind_parameter_name(stmt.get(), index);
        // A plain ? has no name and cannot be reached through bind().
        if (!name)
            continue;
        const QString key = QString::fromUtf8(name).toLower();
        present.insert(key);
        const auto it = m_params.constFind(key);
        if (it != m_params.cend())
            bindValue(*m_db, stmt.get(), index, it.value());
    }
    // Without this check a misspelt name would go unnoticed, and the parameter it was meant for
    // would miss its value.
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        if (!present.contains(it.key()))
            throw DbError(QStringLiteral("参数不存在：%1").arg(it.key()));

    const int columns = sqlite3_column_count(stmt.get());
    if (keepRows) {
        for (int i = 0; i < columns; ++i) {
            m_result.columns << QString::fromUtf8(sqlite3_column_name(stmt.get(), i));
            // Null for an expression such as sum(x). An empty string is stored then, so the three
            // lists stay parallel and one index serves them all.
            const char *decl = sqlite3_column_decltype(stmt.get(), i);
            m_result.declTypes << (decl ? QString::fromUtf8(decl).toUpper() : QString());
            const char *origin = sqlite3_column_origin_name(stmt.get(), i);
            m_result.originNames << (origin ? QString::fromUtf8(origin) : QString());
        }
    }
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // sum() stops rather than wrap; the user reads why in Chinese.
            if (qstrcmp(sqlite3_errmsg(db), "integer overflow") == 0)
                throw DbError(SumOverflowMessage);
            m_db->throwError();
        }
        // exec() still steps to the end, but discards any rows and leaves the result empty.
        if (!keepRows)
            continue;
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i)
            row.push_back(columnValue(stmt.get(), i));
        m_result.rows.push_back(std::move(row));
    }
}

QVariant Query::field(const QString &column) const
{
    // On an empty result every field reads as NULL, as a page expects of an empty query.
    if (m_result.isEmpty()) {
        // A wrong name is reported even without rows. Before open() there are no columns either,
        // so any name throws.
        if (m_result.columnIndex(column) < 0)
            throw DbError(QStringLiteral("字段不存在：%1").arg(column));
        return QVariant();
    }
    return m_result.value(0, column);
}

QString Query::fieldText(const QString &column) const
{
    return variantText(field(column));
}

std::optional<Money> Query::fieldMoney(const QString &column) const
{
    return Money::fromVariant(field(column));
}

QString variantText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    return v.toString();
}

} // namespace dovra

namespace dovra {

int topWithTiesCount(const ResultSet &rows, int n, const QString &column)
{
    // With the values 9, 7, 7, 5 and n = 2, the n-th value is 7; row 2 ties with it and row 3 does
    // not, so the answer is 3. Only neighbouring rows are compared, which is why the rows must be
    // sorted by the column.
    if (n <= 0)
        return 0;
    if (rows.rowCount() <= n)
        return rows.rowCount();
    const int c = rows.columnIndex(column);
    if (c < 0)
        throw DbError(QStringLiteral("字段不存在：%1").arg(column));
    const QVariant &last = rows.value(n - 1, c);
    int count = n;
    while (count < rows.rowCount() && rows.value(count, c) == last)
        ++count;
    return count;
}

} // namespace dovra
