#pragma once

#include "db/querymodel.h"
#include "ui/page.h"

#include <QTimer>
#include <memory>

namespace Ui {
class JournalReport;
}

namespace dovra {

class Database;

// The journal: one line per day of a period with the day's income and expense, newest first,
// and the selected day's expense and income entries beside it.
class Tf_liushuibaobiao : public Page
{
    Q_OBJECT
public:
    explicit Tf_liushuibaobiao(QWidget *parent = nullptr);
    ~Tf_liushuibaobiao() override;

    void FormCreate() override;
    void Button43Click();           // 刷新: rebuild the daily totals of the period
    void ADOQuery17AfterScroll();   // another day: its expense and income entries
    void Timer1Timer();             // first refresh, 50 ms after creation

private:
    std::unique_ptr<Ui::JournalReport> ui;
    Database &db;
    QueryModel ADOQuery17; // daily totals
    QueryModel ADOQuery18; // expense entries of the day
    QueryModel ADOQuery19; // income entries of the day
    QTimer Timer1;
};

} // namespace dovra
