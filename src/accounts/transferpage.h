#pragma once

#include "db/batchmodel.h"
#include "ui/page.h"

#include <memory>

namespace Ui {
class TransferPage;
}

namespace dovra {

class Database;

// Money moved from one of the household's accounts to another, listed for a period and edited
// in place; the accounts' transfer totals follow at the next roll-up.
class Tf_zhuanzhang : public Page
{
    Q_OBJECT
public:
    explicit Tf_zhuanzhang(QWidget *parent = nullptr);
    ~Tf_zhuanzhang() override;

    void FormCreate() override;
    void Button38Click(); // 增加: append an empty transfer
    void Button39Click(); // 删除: delete the current transfer after a question
    void Button40Click(); // 保存: write pending edits after a question (Cancel keeps them)
    void Button41Click(); // 查询: list the period's transfers (pending edits settled first)


private:
    void openList();
    bool saveTransfers();
    // Why a pending row may not be saved (the first such row), or nothing.
    QString refusal() const;

    std::unique_ptr<Ui::TransferPage> ui;
    Database &db;
    BatchModel ADOQuery13; // the transfer list
};

} // namespace dovra
