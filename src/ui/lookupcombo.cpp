/*
 * Fills a combo from a query result, one item for each row in the same order, so currentRow() also
 * indexes rows(). The key travels as the item's user data. userChanged() hangs on activated, which
 * Qt emits for the user's choices and not for changes made in code.
 */
#include "ui/lookupcombo.h"

namespace dovra {

LookupCombo::LookupCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT userChanged(); });
}

void LookupCombo::setRows(const ResultSet &rows, const QString &keyField, const QString &listField)
{
    m_rows = rows;
    const QSignalBlocker block(this);
    clear();
    const int key = rows.columnIndex(keyField);
    const int list = rows.columnIndex(listField);
    // A field without a column leaves blank texts or null keys, but each row still takes its
    // place.
    for (int r = 0; r < rows.rowCount(); ++r)
        addItem(list >= 0 ? variantText(rows.value(r, list)) : QString(), key >= 0 ? rows.value(r, key) : QVariant());
    // Qt makes the first item added to an empty combo current; this undoes it.
    setCurrentIndex(-1);
}

QVariant LookupCombo::keyValue() const
{
    return currentIndex() < 0 ? QVariant() : currentData();
}

bool LookupCombo::setKeyValue(const QVariant &key)
{
    for (int i = 0; i < count(); ++i) {
        // A null key matches no row, even one whose own key is null.
        if (!key.isNull() && itemData(i) == key) {
            setCurrentIndex(i);
            return true;
        }
    }
    setCurrentIndex(-1);
    return false;
}

bool LookupCombo::selectText(const QString &text)
{
    // MatchFixedString ignores case; -1 for no match clears the choice.
    const int i = findText(text, Qt::MatchFixedString);
    setCurrentIndex(i);
    return i >= 0;
}

} // namespace dovra
