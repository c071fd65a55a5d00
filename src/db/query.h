#pragma once

#include "db/money.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace dovra {

class Database;

// The rows of one SELECT, read whole (a static cursor): later changes to the tables do not move it.
class ResultSet
{
public:
    QStringList columns;   // names as the statement gives them (aliases become grid titles)
    QStringList declTypes; // declared type of a plain column ("CURRENCY", "DATE", ...), else empty
    QStringList originNames; // the table column a result column reads, else empty
    std::vector<std::vector<QVariant>> rows;

    int columnIndex(const QString &name) const; // case-insensitive; -1 when absent
    int rowCount() const { return int(rows.size()); }
    bool isEmpty() const { return rows.empty(); }
    const QVariant &value(int row, int column) const { return rows.at(size_t(row)).at(size_t(column)); }
    const QVariant &value(int row, const QString &column) const;
};

// What a statement reports when a sum of amounts would not fit (the engine stops, never wraps).
inline const QString SumOverflowMessage = QStringLiteral("金额合计太大，超出了可以计算的范围。");

// One SQL statement on a connection, with :named parameters. Set the text, bind, then open (a
// query returning rows) or exec (anything else). Values typed by users reach SQL only this way.
class Query
{
public:
    explicit Query(Database &db) : m_db(&db) {}
    Database &database() const { return *m_db; }

    void clear(); // drops the text, the parameters and the rows
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }

    void bind(const QString &name, const QVariant &value);
    void bind(const QString &name, const QString &value) { bind(name, QVariant(value)); }
    void bind(const QString &name, const char *value) { bind(name, QVariant(QString::fromUtf8(value))); }
    void bind(const QString &name, qint64 value) { bind(name, QVariant::fromValue<qlonglong>(value)); }
    void bind(const QString &name, int value) { bind(name, QVariant::fromValue<qlonglong>(value)); }
    void bind(const QString &name, Money value) { bind(name, value.toVariant()); }
    void bind(const QString &name, QDate value); // as 'YYYY-MM-DD'
    void bindNull(const QString &name) { bind(name, QVariant()); }

    // Runs a statement that returns rows and keeps them all.
    void open();
    // Runs a statement that returns no rows; gives the number of rows it changed.
    int exec();

    const ResultSet &result() const { return m_result; }
    bool isEmpty() const { return m_result.isEmpty(); }
    int rowCount() const { return m_result.rowCount(); }
    const QVariant &value(int row, const QString &column) const { return m_result.value(row, column); }
    // First row, as a page reads "the field" of an opened query.
    QVariant field(const QString &column) const;
    QString fieldText(const QString &column) const;            // NULL gives ""
    std::optional<Money> fieldMoney(const QString &column) const; // NULL gives no value

private:
    void run(bool keepRows);

    Database *m_db;
    QString m_sql;
    QHash<QString, QVariant> m_params;
    ResultSet m_result;
};

// How many leading rows of a result sorted by `column` descending make its "top n": the first n
// and every further row that ties with the n-th.
int topWithTiesCount(const ResultSet &rows, int n, const QString &column);

// Text of a database value as a page shows a field: NULL is empty, numbers in plain form.
QString variantText(const QVariant &v);

} // namespace dovra
