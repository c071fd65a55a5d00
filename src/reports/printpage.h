#pragma once

#include "db/querymodel.h"
#include "ui/page.h"

#include <memory>

namespace Ui {
class PrintPage;
}

namespace dovra {

class Database;

// 打印\导出: the income or the expense entries of a period, for all members or one, in date order,
// printed through a preview or exported to an Excel worksheet.
class Tf_dayin : public Page
{
    Q_OBJECT
public:
    explicit Tf_dayin(QWidget *parent = nullptr);
    ~Tf_dayin() override;

    void FormCreate() override;
    void Button58Click(); // 查询: list the chosen kind, period and member
    void Button59Click(); // 打印: preview of the list as shown, from where it prints
    void Button61Click(); // 导出Excel: query again, then write the list to a worksheet file
    void Button62Click(); // 导入账单: book a bill of Alipay, WeChat Pay or a CSV file

private:
    std::unique_ptr<Ui::PrintPage> ui;
    Database &db;
    QueryModel ADOQuery35; // the list
    QString m_heading;     // the printout's title line for the list as last asked for
};

} // namespace dovra
