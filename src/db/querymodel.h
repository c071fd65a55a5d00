#pragma once

#include "db/query.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

namespace dovra {

// How a grid column shows its values.
enum class ColumnFormat {
    Plain, // the value's text ("" for NULL)
    Money, // "￥#.00"
    Date,  // 'YYYY-MM-DD'
};

// A read-only table model over the rows of one query. Column titles are the statement's aliases.
class QueryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QueryModel(QObject *parent = nullptr);

    // Takes the rows of an opened query (a copy: later changes to the query leave the grid alone).
    void setResult(const ResultSet &result);
    const ResultSet &result() const { return m_result; }

    void setColumnFormat(int column, ColumnFormat format);
    ColumnFormat columnFormat(int column) const;
    // The title a column shows instead of its result name (values are still found by that name).
    void setColumnTitle(int column, const QString &title);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QVariant value(int row, const QString &column) const { return m_result.value(row, column); }
    // Text of a cell as the grid shows it.
    QString displayText(int row, int column) const;

private:
    ResultSet m_result;
    QVector<ColumnFormat> m_formats;
    QHash<int, QString> m_titles;
};

} // namespace dovra
