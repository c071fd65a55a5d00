#pragma once

#include "db/money.h"
#include "db/query.h"
#include "ui/page.h"

#include <memory>

class QLabel;

namespace Ui {
class Tf_main;
}

namespace dovra {

class HorizontalBarChart;


// The desktop: the household's position, this and last month's figures, the largest categories
// of both kinds, and the note line.
class Tf_main : public Page
{
    Q_OBJECT
public:
    explicit Tf_main(QWidget *parent = nullptr);
    ~Tf_main() override;

    void FormCreate() override;
    void Label1Click();   // 编辑: open the note editor
    void Button52Click(); // 取消: close the note editor
    void Button57Click(); // 确定: save the note and close the editor
    // The line on what the start of the session booked by itself; hidden when empty.
    void setRecurringNote(const QString &text);
    // The figures, charts and the coming-week line read again (after a day change or a booking);
    // the note and its editor stay as they are.
    void readFigures();

    Query ADOQuery1{*connection()}; // totals, note update
    Query ADOQuery4{*connection()}; // note, charts

private:
    static Database *connection();
    QString monthSum(QDate first, const char *kind, const QString &alias);
    void fillChart(HorizontalBarChart *chart, const char *kind);

    void showComing();

    std::unique_ptr<Ui::Tf_main> ui;
    QLabel *l_zhouqi;  // 已自动记账 N 笔（周期记账）
    QLabel *l_coming;  // the next seven days' recurring entries
};

} // namespace dovra
