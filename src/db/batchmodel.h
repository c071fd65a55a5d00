#pragma once

#include "db/dberror.h"
#include "db/query.h"
#include "db/querymodel.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

namespace dovra {

class Database;

// A value the user gave that its column cannot take; the message says why, in the user's words.
class ValueRefused : public DbError
{
public:
    using DbError::DbError;
};

// An editable list over a SELECT on one base table, whose first field is the table's key.
// Edits, appended rows and removals stay in memory; submitAll writes them all in one transaction
// of the shared connection (rolled back on failure, the edits kept); revertAll drops them.
// Inside a transaction the page opened, the edits count as saved only once that one commits.
// Values typed into a cell are converted by the base column's type: money as exact decimal
// text, dates as 'YYYY-MM-DD', whole numbers; a value that does not convert is not taken.
class BatchModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles {
        LookupRole = Qt::UserRole + 1, // QVariantList of {key, name} pairs for a lookup column
        ColumnTypeRole,                // the column's type name: "CURRENCY", "DATE", "INTEGER", "TEXT"
        MaxLengthRole,                 // the most characters a text column holds; none when unsized
    };
    enum class RowState { Unchanged, Inserted, Updated };

    explicit BatchModel(Database &db, QObject *parent = nullptr);

    // Runs the SELECT (its :named parameters bound from `params`) and shows its rows; pending
    // changes are dropped.
    void open(const QString &sql, const QString &baseTable, const QHash<QString, QVariant> &params = {});
    void close();
    bool isOpen() const { return m_open; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Field access by result name or base column name (either, without regard to case).
    int fieldIndex(const QString &name) const;
    QVariant value(int row, const QString &field) const;
    // Puts the row into edit and sets a field; false when the value does not fit the column.
    bool setValue(int row, const QString &field, const QVariant &value);
    QVariant keyValue(int row) const; // the first field; invalid on a row not saved yet

    int appendRow(); // an empty row at the end; returns its index
    bool removeRowAt(int row);
    // Throws ValueRefused (a message for the user) for a text longer than its column, DbError
    // (the engine's message) when the database refuses; nothing is written then.
    bool submitAll();
    void revertAll();
    bool isDirty() const;
    // The first row whose `field` is blank, or repeats an earlier row's without regard to case
    // (and, with `ignoreSpaces`, to spaces around it): a list of names users pick from.
    struct NameFault
    {
        int row = -1; // -1: none
        bool blank = false;
    };
    NameFault firstBadName(const QString &field, bool ignoreSpaces) const;
    // Saved rows removed from the list, to be deleted at the next submit.
    bool hasRemovedRows() const { return !m_removed.empty(); }
    RowState rowState(int row) const;

    void setColumnFormat(int column, ColumnFormat format);
    void setColumnReadOnly(int column, bool readOnly);
    // The title a column shows instead of its result name (fields are still found by that name).
    void setColumnTitle(int column, const QString &title);
    // Money cells take typed amounts with Money::parseAmount: not negative unless allowed here.
    // A refused text leaves the cell as it was and is reported through `refused`, with
    // `refusal` as the message, or one that names the column when it is empty.
    void setAmountColumn(int column, bool allowNegative, const QString &refusal = QString());
    // A column that stores a number and shows the name of the row with that key.
    void setLookup(int column, const ResultSet &rows, const QString &keyField, const QString &listField);
    // An extra read-only column computed from a row's values, after the base columns.
    void addCalculatedColumn(const QString &title, std::function<QVariant(const BatchModel &, int row)> compute,
                             ColumnFormat format = ColumnFormat::Plain);
    // A secret column (a password hash): shown and read out to screen readers as `mask` when it
    // holds anything; edited and read through value() as stored.
    void setMaskedColumn(int column, const QString &mask);
    QString columnType(int column) const;
    // The most characters the column's text may have (its length check); 0 when unsized.
    int columnSize(int column) const;

Q_SIGNALS:
    // A cell's value changed through setData (typed, or set by the page).
    void valueChanged(int row, int column);
    // A typed value the cell did not take, with the message for the user.
    void refused(int row, int column, const QString &message);

private:
    struct Row
    {
        std::vector<QVariant> values;
        std::vector<QVariant> original;
        RowState state = RowState::Unchanged;
        QSet<int> changed;
    };
    struct Lookup
    {
        QList<QVariant> keys;
        QStringList names;
    };
    struct AmountPolicy
    {
        bool allowNegative = false;
        QString refusal;
    };
    struct Calculated
    {
        QString title;
        std::function<QVariant(const BatchModel &, int)> compute;
        ColumnFormat format;
    };

    bool isBaseColumn(int column) const { return column >= 0 && column < m_baseColumns; }
    std::optional<QVariant> convert(int column, const QVariant &value) const;
    QString displayText(int row, int column) const;
    void checkSizes() const;
    void markSaved(const std::vector<std::pair<size_t, qint64>> &newKeys);

    Database &m_db;
    bool m_open = false;
    QString m_table;
    QStringList m_titles;      // result names
    QStringList m_fields;      // base table column per result column
    QStringList m_types;       // base column types
    QList<int> m_sizes;        // base column text sizes, 0 when unsized
    int m_baseColumns = 0;
    std::vector<Row> m_rows;
    std::vector<Row> m_removed; // saved rows removed from the list, deleted at submit
    QHash<int, ColumnFormat> m_formats;
    QSet<int> m_readOnly;
    QHash<int, Lookup> m_lookups;
    std::vector<Calculated> m_calculated;
    QHash<int, AmountPolicy> m_amountPolicies;
    QHash<int, QString> m_shownTitles;
    QHash<int, QString> m_masks;
    mutable QString m_refusal; // why the last conversion failed
    quint64 m_generation = 0;  // bumped whenever the rows are replaced
};

} // namespace dovra
