#pragma once

#include "db/money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <stdexcept>

namespace dovra {

// A bill file that cannot be read; the message is for the user and says what is wrong.
class BillError : public std::runtime_error
{
public:
    explicit BillError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

enum class BillFormat {
    Alipay,    // the Alipay app's CSV export (GB18030)
    AlipayWeb, // the older export of Alipay's web site
    WeChat,    // WeChat Pay's bill, CSV or .xlsx
    Generic,   // any other CSV: the user says which column is which
};

// One payment of a bill as the exporter wrote it.
struct BillRow
{
    int line = 0; // where it is in the file (1 = the first line), for messages
    QDateTime time;
    QString counterparty;
    QString item;
    QString direction; // 收入, 支出, or the exporter's word for neither (/, 不计收支, …)
    Money amount;      // never negative
    Money refunded;    // what the bill says was refunded of it (成功退款, 已退款(￥24.00)); 0 when it says nothing
    QString method;
    QString status;
    QString orderNo;
    QString category; // the exporter's own category text
    QString remark;
};

// Which column of a generic CSV holds what; -1 for none.
struct ColumnMapping
{
    int date = -1;
    int amount = -1;
    int direction = -1; // 收入/支出; without it the amount's sign decides (negative = expense)
    int category = -1;
    int remark = -1;

    bool complete() const { return date >= 0 && amount >= 0; }
    QString toText() const;
    static ColumnMapping fromText(const QString &text);
};

struct Bill
{
    BillFormat format = BillFormat::Generic;
    QString headerLine;              // the column header as it stands in the file
    QStringList header;              // its column titles
    QVector<QStringList> records;    // the rows of a generic CSV, until mapped
    QVector<int> recordLines;
    QVector<BillRow> rows;
};

// Reads a bill: the text encoding (UTF-8 with or without BOM, or GB18030) and the format are
// recognised from the content, the columns found by their titles. A generic CSV comes back with
// its header and records for applyMapping. Throws BillError for an empty, cut or unreadable file.
Bill readBill(const QString &path);

// Turns a generic CSV's records into rows. Throws BillError naming the first row it cannot read.
void applyMapping(Bill &bill, const ColumnMapping &mapping);

// "¥1,234.56", "￥12.50", "-3.2", " 8 " → the amount; nothing when it is not one.
std::optional<Money> parseBillAmount(QString text, bool *negative = nullptr);

} // namespace dovra
