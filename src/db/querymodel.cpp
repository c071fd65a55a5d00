/*
 * Presents a copied ResultSet to Qt views as a read-only table. Formats and titles are kept apart
 * from the rows, by column number, and are applied only when a view asks for text, alignment or a
 * header. The raw values stay available under the edit role.
 */
#include "db/querymodel.h"

#include "db/money.h"
#include "db/sqldate.h"

namespace dovra {

QueryModel::QueryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void QueryModel::setResult(const ResultSet &result)
{
    beginResetModel();
    m_result = result;
    // Formats already set for the remaining columns survive a new result, new columns start as
    // Plain, and those beyond the last column are dropped. Titles are left as they are.
    m_formats.resize(m_result.columns.size(), ColumnFormat::Plain);
    endResetModel();
}

void QueryModel::setColumnFormat(int column, ColumnFormat format)
{
    if (column < 0)
        return;
    // Lets a format be chosen before any result is set: column 3 on an empty list grows it to four
    // entries, the first three Plain.
    if (column >= m_formats.size())
        m_formats.resize(column + 1, ColumnFormat::Plain);
    m_formats[column] = format;
    if (column < columnCount() && rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

ColumnFormat QueryModel::columnFormat(int column) const
{
    return column >= 0 && column < m_formats.size() ? m_formats[column] : ColumnFormat::Plain;
}

// A cell has no children in a table, so a valid parent gives 0, as Qt expects of table models.
int QueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_result.rowCount();
}

int QueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_result.columns.size());
}

QString QueryModel::displayText(int row, int column) const
{
    const QVariant &v = m_result.value(row, column);
    if (v.isNull())
        return QString();
    switch (columnFormat(column)) {
    case ColumnFormat::Money:
        // A value that cannot be read as money is shown as its plain text rather than hidden.
        if (const auto m = Money::fromVariant(v))
            return m->displayText();
        return variantText(v);
    case ColumnFormat::Date:
    case ColumnFormat::Plain:
        return variantText(v);
    }
    return variantText(v);
}

QVariant QueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case Qt::EditRole:
        // The unformatted value, so code using this role gets the number and not its display text.
        return m_result.value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        if (columnFormat(index.column()) == ColumnFormat::Money)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

void QueryModel::setColumnTitle(int column, const QString &title)
{
    m_titles.insert(column, title);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // A title set by hand goes before the statement's own column name.
    if (orientation == Qt::Horizontal && m_titles.contains(section))
        return m_titles.value(section);
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_result.columns.size() ? QVariant(m_result.columns[section]) : QVariant();
    // Row headers count from 1.
    return section + 1;
}

} // namespace dovra
