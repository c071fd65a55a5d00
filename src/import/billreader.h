#pragma once

#include "db/money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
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

// Told how far a long read or booking has come (done of total, in any unit); answers false to
// stop it, which then throws ImportCancelled.
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;

// A read or a booking the user stopped; nothing of it is kept.
class ImportCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// How much of a bill file is read at most; past any of these the file is refused with a
// BillError. Each is far above what a real bill needs: a year of a busy household is some
// thousands of rows, and a worksheet cannot hold more than 1,048,576 rows of 16,384 columns.
// Tests lower them to show them at work.
struct BillLimits
{
    qint64 fileBytes = qint64(256) << 20;    // the file on disk (a full worksheet of WeChat's bill: 55 MB as .xlsx)
    qint64 sheetBytes = qint64(1) << 30;     // a worksheet's XML unpacked (a full one of WeChat's 11 columns: 442 MB)
    qint64 stringsBytes = qint64(256) << 20; // the shared strings' XML unpacked (the same sheet's: 87 MB)
    int packRatio = 100;                     // unpacked ÷ packed once past the first MiB (real members: 9–13)
    int xmlDepth = 32;                       // elements inside each other (a worksheet has 7)
    qint64 xmlElements = qint64(64) << 20;   // elements of one member (a full worksheet of 17 columns: 37M)
    qint64 xmlTokenBytes = qint64(1) << 20;  // input one tag or text may take (a cell holds 32,767 characters)
    int sharedStrings = 16 << 20;            // entries of the shared strings
    int cellChars = 32767;                   // characters of a cell (a worksheet cell holds no more)
    int rows = 1048576;                      // rows of a bill (a worksheet's)
    int columns = 16384;                     // columns of a row (a worksheet's: A to XFD)
    qint64 heldCells = qint64(16) << 20;     // cells of a CSV of no known exporter, kept for its mapping (1M rows of 16)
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
    QStringList recordRefusals;      // as BillRow::refusal, for each record
    QVector<int> recordSameAs;       // as BillRow::sameAs, for each record
    QVector<BillRow> rows;
    // What the bill says of itself (its count of rows, of income and expense and their sums)
    // against what was read, when they differ ("账单上写着共 30 笔，只读到 11 笔，文件可能不完整");
    // empty when they agree or the bill says nothing.
    QString warning;
};

// Reads a bill: the text encoding (UTF-8 with or without BOM, or GB18030) and the format are
// recognised from the content, the columns found by their titles. A generic CSV comes back with
// its header and records for applyMapping. Throws BillError for an empty, cut or unreadable file
// and for one past the limits, ImportCancelled when progress says stop.
Bill readBill(const QString &path, const ImportProgress &progress = {}, const BillLimits &limits = {});

// Turns a generic CSV's records into rows. Throws BillError naming the first row it cannot read
// (a record refused already is passed on with its refusal).
void applyMapping(Bill &bill, const ColumnMapping &mapping);

// "¥1,234.56", "￥12.50", "-3.2", " 8 " → the amount; nothing when it is not one.
std::optional<Money> parseBillAmount(QString text, bool *negative = nullptr);

} // namespace dovra
