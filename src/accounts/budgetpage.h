#pragma once

#include "db/batchmodel.h"
#include "db/querymodel.h"
#include "ui/page.h"

#include <memory>

class QPushButton;

namespace Ui {
class BudgetPage;
}

namespace dovra {

class Database;

// A monthly budget per top-level expense category, and a chosen month's spending beside it.
class Tf_yushuan : public Page
{
    Q_OBJECT
public:
    explicit Tf_yushuan(QWidget *parent = nullptr);
    ~Tf_yushuan() override;

    void FormCreate() override;
    void Button42Click(); // 刷新: compare the chosen month's spending with the budgets
    void Button1Click();  // 保存: write the budget list, empty amounts as 0
    void TabSheet1Show(); // 预算查询 shown: 保存 hides
    void TabSheet2Show(); // 预算定制 shown: the budget list opens, 保存 shows


private:
    bool saveBudgets();

    std::unique_ptr<Ui::BudgetPage> ui;
    Database &db;
    QPushButton *Button1; // 保存, at the right end of the tab strip
    BatchModel ADOQuery14; // the budget list
    QueryModel ADOQuery16; // the comparison
};

} // namespace dovra
