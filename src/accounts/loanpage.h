#pragma once

#include "db/batchmodel.h"
#include "ui/page.h"

#include <QDate>
#include <QTimer>
#include <memory>

namespace Ui {
class LoanPage;
}

namespace dovra {

class Database;

// Money borrowed ("S") or lent ("Z"): one list per kind over s_jie, with the account, the amount,
// what has been repaid and what is still outstanding, filtered by period and repayment status.
class LoanPage : public Page
{
    Q_OBJECT
public:
    explicit LoanPage(const QString &kind, QWidget *parent = nullptr);
    ~LoanPage() override;

    void FormCreate() override;
    void Button35Click();               // 增加: append an empty loan of the page's kind
    void Button36Click();               // 删除: delete the current loan after a question
    void Button37Click();               // 保存: write pending edits and recompute outstanding amounts
    void Button41Click();               // 查询: list the period's loans of the chosen status
    void DBGridEh6CellClick();          // a cell clicked: the row carries the page's kind
    void Timer1Timer();                 // first query, 50 ms after creation


private:
    void openList();
    bool saveLoans();
    // Why a pending row may not be saved, or nothing.
    QString missingField() const;

    const QString LoanKind;
    std::unique_ptr<Ui::LoanPage> ui;
    Database &db;
    BatchModel ADOQuery11; // the loan list
    QString m_listSql;     // the query of the last 查询
    QDate m_from, m_to;    // and its period
    QTimer Timer1;
};

class Tf_jieru : public LoanPage
{
    Q_OBJECT
public:
    explicit Tf_jieru(QWidget *parent = nullptr) : LoanPage(QStringLiteral("S"), parent) {}
};

class Tf_jiechu : public LoanPage
{
    Q_OBJECT
public:
    explicit Tf_jiechu(QWidget *parent = nullptr) : LoanPage(QStringLiteral("Z"), parent) {}
};

} // namespace dovra
