#pragma once

#include "db/querymodel.h"
#include "ui/page.h"

#include <QDate>
#include <memory>

class QComboBox;

namespace Ui {
class MemberReport;
}

namespace dovra {

class Database;

// Income and expense per family member and month, with the difference, as a list with totals
// and as monthly bars; for all members or one. Figures are built in the scratch table s_renls.
class Tf_renyuanbaobiao : public Page
{
    Q_OBJECT
public:
    explicit Tf_renyuanbaobiao(QWidget *parent = nullptr);
    ~Tf_renyuanbaobiao() override;

    void FormCreate() override;
    void FormShow() override;
    void TabSheet7Show();               // tab 人员报表 shown: refresh the list
    void TabSheet8Show();               // tab 统计图表 shown: refresh the chart
    void Button45Click();               // 刷新 (人员报表): rebuild s_renls for the period and list it
    void Button56Click();               // 刷新 (统计图表): rebuild s_renls for the period and chart it

private:
    // Empties s_renls and fills it with the month totals of every member for the period, in one
    // transaction: a failure leaves the table as it was.
    void fillScratch(QDate from, QDate to);
    // The chosen member, or an empty text for "全部用户".
    static QString chosenMember(const QComboBox *combo);

    std::unique_ptr<Ui::MemberReport> ui;
    Database &db;
    QueryModel ADOQuery22; // the report list
};

} // namespace dovra
