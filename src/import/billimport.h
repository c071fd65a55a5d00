#pragma once

#include "import/billreader.h"

#include <QHash>
#include <QVector>

namespace dovra {

class Database;

// One row of a bill as it will be booked, or why it will not be.
struct ImportLine
{
    // Transfer: money between two accounts of the book (a card repaid, cash drawn, a wallet's
    // credit repaid), booked as a 转账 once the statement's other account is chosen.
    enum class Kind { Expense, Income, Neither, Transfer };

    BillRow row;
    Kind kind = Kind::Neither;
    Money amount;            // what is booked: the bill's amount less what was refunded of it
    Money refunded;          // what was refunded of it (by the bill's own word or its refund rows)
    bool bookable = false;   // whether the user may tick it
    bool ticked = false;
    QString reason;          // why it is left out; empty when it is booked
    QString note;            // what the preview says of a row that is booked (a refund taken off)
    bool alreadyImported = false;
    bool dateRefused = false; // its date is one no entry may have
    bool rowRefused = false;  // the reader refused it (BillRow::refusal), said in `reason`
    bool transferIn = false;  // a transfer into the statement's account (a card repaid), else out of it
    QString channel;          // the wallet a bank's or JD's/Meituan's row names (支付宝, 微信, 京东, 美团); empty for none
    QString key;             // what marks it as imported: kind, time and order number (or amount and counterparty)
    qint64 categoryId = 0;   // the sub-category it goes to; 0 while it needs a choice
    QString categoryName;

    // The remark stored with the entry: counterparty｜item｜the bill's remark, and the refund taken
    // off; empty parts left out, cut to the entries' remark column.
    QString remark() const;
};

// Prepares a bill for booking (kinds, reasons, categories, rows imported before) and books the
// rows the user kept.
class BillImport
{
public:
    explicit BillImport(Database &db);

    // Reasons a row is left out.
    static inline const QString NeitherReason = QStringLiteral("不计收支（充值、提现或自己账户间转账）");
    static inline const QString ClosedReason = QStringLiteral("交易关闭或支付失败");
    static inline const QString RefundReason = QStringLiteral("退款");
    static inline const QString RefundTakenOffReason = QStringLiteral("退款，已从原来的付款中扣除");
    static inline const QString FullRefundReason = QStringLiteral("已全额退款");
    static inline const QString ZeroReason = QStringLiteral("金额为 0");
    static inline const QString ImportedReason = QStringLiteral("已导入");
    static inline const QString UntickedReason = QStringLiteral("没有勾选");
    static inline const QString NoCategoryReason = QStringLiteral("没有选择类别");
    static inline const QString DateReason = QStringLiteral("日期不在 1900-01-01 到 2199-12-31 之间");
    static inline const QString RowReason = QStringLiteral("账单中这一行无法照原样读出");
    static inline const QString TransferReason = QStringLiteral("还款、取现或自己账户之间转账：请在上方选择另一个账户后记为转账");
    static inline const QString PersonTransferReason = QStringLiteral("转账：请确认是收支还是自己的账户之间");

    // The dates an entry may have: those the date boxes take.
    static inline const QDate FirstDate{1900, 1, 1};
    static inline const QDate LastDate{2199, 12, 31};

    // The lines of a bill (its rows are moved into them). Progress counts rows. A row the reader
    // refused is shown with its refusal and never booked; a row identical to an earlier one is
    // left unticked (two identical purchases do happen: the user may tick it); when the bill's
    // own count or sums disagree with what was read (Bill::warning), nothing is ticked.
    QVector<ImportLine> prepare(Bill bill, const ImportProgress &progress = {}) const;

    // The statement's other account, where its transfers go to or come from (0: none chosen yet).
    // Prepared lines follow it with applyTransferAccount.
    void setTransferAccount(qint64 accountId) { m_transferAccount = accountId; }
    qint64 transferAccount() const { return m_transferAccount; }
    // Ticks the transfers (other account chosen) or leaves them unticked with TransferReason.
    void applyTransferAccount(QVector<ImportLine> &lines) const;

    // The sub-categories of a kind ('Z' expense, 'S' income): id → name.
    QVector<QPair<qint64, QString>> categories(ImportLine::Kind kind) const;

    struct Summary
    {
        int booked = 0;
        int alreadyImported = 0;
        QHash<QString, int> leftOut; // reason → rows
        QString text() const;
    };
    // Books every ticked line that has a category for the member and account (a transfer between
    // the account and the transfer account), all in one
    // transaction with the keys and the counterparties' categories remembered; a failure books
    // nothing and is thrown (DbError), and so does progress saying stop (ImportCancelled).
    // Progress counts the rows booked.
    Summary book(const QVector<ImportLine> &lines, qint64 memberId, qint64 accountId, const ImportProgress &progress = {});

private:
    struct Category
    {
        qint64 id;
        QString name;
        QString kind; // Z or S
    };
    void load() const;
    void loadImported() const;
    qint64 suggest(const ImportLine &line, QString *name, QHash<QString, const Category *> &byText) const;
    const Category *matchCategory(const QString &kind, const QString &text) const;

    Database &m_db;
    mutable bool m_loaded = false;
    mutable QVector<Category> m_categories;
    mutable QHash<QString, qint64> m_remembered; // counterparty (folded) → category
    // The keys of rows booked before whose entries still exist → the entry's kind letter.
    mutable QHash<QString, QString> m_imported;
    // Entries imported from other bills, for the same payment in two bills.
    struct Booked
    {
        QDate day;
        qint64 units;
        QString kind;    // Z or S
        QString source;  // the bill it came from
        QString channel; // the wallet its row named
    };
    mutable QVector<Booked> m_booked;
    qint64 m_transferAccount = 0;
    mutable QString m_source; // of the bill prepared last
};

} // namespace dovra
