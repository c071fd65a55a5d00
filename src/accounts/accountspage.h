#pragma once

#include "db/batchmodel.h"
#include "ui/page.h"

#include <memory>

namespace Ui {
class AccountsPage;
}

namespace dovra {

class Database;

// The household's money accounts: names, opening amounts and remarks edited in place, the
// rolled-up totals shown beside them, and three pie charts of how the money is spread.
class Tf_zhanghu : public Page
{
    Q_OBJECT
public:
    explicit Tf_zhanghu(QWidget *parent = nullptr);
    ~Tf_zhanghu() override;

    void FormCreate() override;
    void RefreshAccounts();                // reopen the list (pending edits go), columns and footer
    void Button27Click();                  // 增加: append an empty account row
    void Button28Click();                  // 删除: delete the selected account after its checks
    void Button9Click();                   // 保存: write pending edits after a question (Cancel keeps them)
    void DBGridEh3CellClick(int row);      // remember the clicked account in Label23
    void TabSheet6Show();                  // 图表分析: load the three pie charts


private:
    // Checks and writes the edits, rolls the balances up and reads the list again; false when
    // refused or failed (said why), the edits kept.
    bool saveAccounts();

    std::unique_ptr<Ui::AccountsPage> ui;
    Database &db;
    BatchModel ADOQuery8; // the account list
};

} // namespace dovra
