#pragma once

#include "core/recurring.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dovra {

class Database;

// The occurrences of recurring entries waiting for the user: one row each (date, item, amount to
// book, 记账 and 跳过), 全部记账 and 全部跳过 below. The rows are plain widgets in a scrolled
// column, so Tab reaches each amount and button and a screen reader hears them by name. Each one is booked or skipped in a transaction
// of its own; one that fails stays listed with its message shown. Closing (以后再说) leaves the
// rest for the next time.
class DueEntriesDialog : public QDialog
{
    Q_OBJECT
public:
    DueEntriesDialog(Database &db, const QVector<Occurrence> &due, QWidget *parent = nullptr);

    int rowCount() const;
    QLineEdit *amountEdit(int row) const;
    QPushButton *bookButton(int row) const;
    QPushButton *skipButton(int row) const;
    // How many entries this dialog has made.
    int booked() const { return m_booked; }

    void bookRow(int row);
    void skipRow(int row);
    void Button1Click(); // 全部记账
    void Button2Click(); // 全部跳过

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Books or skips row `row`; false (message shown, row kept) when it failed.
    bool handle(int row, bool book);
    void addRow(const Occurrence &o);
    void removeRow(int row);
    // Only the oldest waiting occurrence of a schedule can be handled: the others wait for it.
    void enableRows();
    void fitToScreen();
    void showCount();
    void orderTabs();

    struct Row
    {
        QWidget *box;
        QLineEdit *amount;
        QPushButton *book, *skip;
    };

    Database &m_db;
    QVector<Occurrence> m_due;
    QVector<Row> m_rows;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QPushButton *m_all, *m_none, *m_later;
    QLabel *m_caption;
    int m_booked = 0;
};

} // namespace dovra
