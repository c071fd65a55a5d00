#pragma once

#include "db/query.h"

#include <QComboBox>

namespace dovra {

// A drop-down list over the rows of a query: shows one field, keeps another as the key.
// With nothing chosen it shows no text.
class LookupCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit LookupCombo(QWidget *parent = nullptr);

    void setRows(const ResultSet &rows, const QString &keyField, const QString &listField);
    const ResultSet &rows() const { return m_rows; }

    QVariant keyValue() const;           // invalid when nothing is chosen
    bool setKeyValue(const QVariant &key); // chooses the row with that key, else nothing
    bool selectText(const QString &text);  // chooses the first row showing that text, else nothing
    QString text() const { return currentIndex() < 0 ? QString() : currentText(); }
    int currentRow() const { return currentIndex(); }

Q_SIGNALS:
    // The user chose another row.
    void userChanged();

private:
    ResultSet m_rows;
};

} // namespace dovra
