#pragma once

#include "core/keptsums.h"
#include "db/querymodel.h"
#include "ui/page.h"

#include <QTimer>
#include <memory>

namespace Ui {
class CategoryReport;
}

namespace dovra {

class Database;

// Income or expenses of a period per top-level category, and the selected one split into its
// sub-categories; and a chosen category month by month as a bar chart.
class Tf_fenleibaobiao : public Page
{
    Q_OBJECT
public:
    explicit Tf_fenleibaobiao(QWidget *parent = nullptr);
    ~Tf_fenleibaobiao() override;

    void FormCreate() override;
    void Button44Click();          // 查询: totals per top-level category of the kind and period
    void ADOQuery20AfterScroll();  // another top-level line: its sub-category totals
    void Timer1Timer();            // first query, 50 ms after creation
    void TabSheet2Show();          // 分类图表 shown: last 180 days, category lists of the kind
    void RadioButton1Click();      // 收入 or 支出 clicked: top-level categories of that kind
    void ComboBox1Select();        // top-level category chosen: its sub-categories, "全部" first
    void Button1Click();           // 查询 (chart): the chosen category's month totals as bars

private:
    void fillMinors();

    std::unique_ptr<Ui::CategoryReport> ui;
    Database &db;
    QueryModel ADOQuery20; // top-level totals
    QueryModel ADOQuery21; // sub-category totals of the selected line
    // The period of the last 查询: the breakdown adds up to its line only over the same days.
    KeptSums::Split m_split; // the range last asked for, as the kept sums can serve it
    QTimer Timer1;
};

} // namespace dovra
