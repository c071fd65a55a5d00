#pragma once

#include "db/money.h"
#include "format/readlimits.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace dovra {

// A bill is read by the readers of src/format, within their limits (format/readlimits.h).
using BillError = ReadError;           // a bill that cannot be read; the message is for the user
using ImportProgress = ReadProgress;   // done of total → false to stop (reads and bookings)
using ImportCancelled = ReadCancelled; // a read or a booking the user stopped; nothing of it is kept
using BillLimits = ReadLimits;

enum class BillFormat {
    Alipay,    // the Alipay app's CSV export (GB18030)
    AlipayWeb, // the older export of Alipay's web site
    WeChat,    // WeChat Pay's bill, CSV or .xlsx
    Generic,   // any other CSV: the user says which column is which
    // Statements of banks and other wallets (import/statementformats.h).
    IcbcCredit, // 工商银行 credit card, CSV
    IcbcDebit,  // 工商银行 debit card, CSV
    Ccb,        // 建设银行, .xls
    Citic,      // 中信银行 credit card, .xls
    Spdb,       // 浦发银行 debit card, .xls
    Jd,         // 京东, CSV
    Meituan,    // 美团, CSV
    Bocom,      // 交通银行 credit card, e-mail statement (.eml or saved .html)
    Statement,  // another statement of data/statements.txt, or one whose column titles say enough
};

// One payment of a bill as the exporter wrote it.
struct BillRow
{
    int line = 0; // where it is in the file (1 = the first line), for messages
    QDateTime time; // as the bill writes it, held as UTC: no time zone or summer time moves it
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
    // Why the row cannot be booked as read (its fields do not line up with the header, it is cut
    // off, its amount contradicts its 收/支), said with its line; empty for a row that reads.
    QString refusal;
    int sameAs = 0; // the line of an earlier row of the file identical to it in every field; 0 for none
    // Why the row, though it reads, should be looked at before it is booked (a year guessed for
    // a date written without one); empty for none. Such a row is listed unticked.
    QString doubt;
};

// Which column of a generic CSV holds what; -1 for none.
struct ColumnMapping
{
    int date = -1;
    int amount = -1;
    int direction = -1; // 收入/支出; without it the amount's sign decides (negative = expense)
    int category = -1;
    int remark = -1;
    int headerRow = -1;          // the header chosen (chooseHeader's row); -1: the one found
    bool plusIsSpending = false; // without 收/支: a positive amount is spending (a credit card's)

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
    QStringList recordRefusals;      // as BillRow::refusal, for each record
    QVector<int> recordSameAs;       // as BillRow::sameAs, for each record
    QVector<QStringList> preamble;   // the rows above the header of a generic CSV (title lines), up to 20
    QVector<int> preambleLines;
    QVector<BillRow> rows;
    QString source;   // whose bill it is (支付宝, 微信, 工商银行, 京东…); empty for a generic CSV
    QString title;    // what kind of statement it is (招商银行账户明细); empty for the apps' bills
    QString cardTail; // the last four digits of the card or account the file names; empty when none
    // What the bill says of itself (its count of rows, of income and expense and their sums)
    // against what was read, when they differ ("账单上写着共 30 笔，只读到 11 笔，文件可能不完整");
    // empty when they agree or the bill says nothing.
    QString warning;
    // What else the bill says of itself that does not add up the way it was read (its sums),
    // told without unticking anything; empty for nothing.
    QString notice;
};

// Reads a bill: the text encoding (UTF-8 with or without BOM, or GB18030) and the format are
// recognised from the content, the columns found by their titles. A generic CSV comes back with
// its header and records for applyMapping. Throws BillError for an empty, cut or unreadable file
// and for one past the limits, ImportCancelled when progress says stop.
// A PDF asking for its password throws PdfPasswordNeeded (format/pdfreader.h) until `password`
// opens it; the password is only passed on, never kept.
Bill readBill(const QString &path, const ImportProgress &progress = {}, const BillLimits &limits = {}, const QByteArray &password = {});

// Makes another row a generic CSV's header: counted from the file's first row kept, `row` below
// the preamble's size is a row of the preamble (the rows below it become records), the
// preamble's size is the header found, past it a record (it and the records above it go, as
// title lines). Other values change nothing.
void chooseHeader(Bill &bill, int row);

// The sources whose bills and statements are read without asking, for messages.
QStringList knownSources();

// Turns a generic CSV's records into rows. Throws BillError naming the first row it cannot read
// (a record refused already is passed on with its refusal).
void applyMapping(Bill &bill, const ColumnMapping &mapping);

// The times the bills write (2024-05-03 12:01:02, 2024/5/3 9:05, 20240503, Excel's day number),
// held as UTC; nothing when the text is no time.
std::optional<QDateTime> parseBillTime(QStringView text);

// "¥1,234.56", "￥12.50", "-3.2", " 8 " → the amount; nothing when it is not one.
std::optional<Money> parseBillAmount(QString text, bool *negative = nullptr);

} // namespace dovra
