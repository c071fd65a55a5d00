#pragma once

#include "import/billreader.h"

#include <QDate>

namespace dovra {

// What a statement's column holds (data/statements.txt names them).
enum class StatementRole {
    Date, Time, Income, Expense, Amount, Direction, Balance, Counterparty, Place, Item, Remark,
    Card, Currency, Status, Order, Category, Method, Count
};

// How a statement says which way money went.
enum class StatementSign {
    Split,     // income and expense in columns of their own
    PlusIn,    // one signed amount, + is money in
    PlusOut,   // one signed amount, + is spending
    Direction, // an amount without sign beside a 收/支 or 借/贷 column
};

// One layout of data/statements.txt: how a header is recognised and its rows read.
struct StatementLayoutRow
{
    QString name;      // what the preview calls it (招商银行账户明细)
    QString source;    // whose statement it is (招商银行)
    BillFormat format = BillFormat::Statement;
    QList<QStringList> identify; // every entry must be a title of the header (one of its alternatives)
    QStringList title;           // words one of which must stand above the header; empty: none needed
    QStringList roles[int(StatementRole::Count)];
    StatementSign sign = StatementSign::Split;
    bool signGiven = false;
    bool itemIsCounterparty = false;
    bool kindFirstWord = false;
    bool refundInAmount = false;
};

// The statements of banks and wallets other than Alipay and WeChat Pay, as data/statements.txt
// describes them: which header line is whose, and how a row of it becomes a bill row. Columns
// are found by their titles (a bank's newer layout moves them); a header of no listed layout
// whose titles say enough (a date, an amount, and what a statement has besides: a balance, a
// counterparty, a description…) is read the same way through the common titles. Amounts in
// separate 收入/支出 cells, signed ones, ones beside 借/贷, ones with the currency in the cell
// ("CNY 123.18") or a refund inside ("131.77(已退款89.84)") come out as an amount without sign
// and a direction (支出, 收入); the kind of row (a repayment, a withdrawal, a refund) is left to
// BillImport, which reads it from the row's texts.
class StatementLayout
{
public:
    // The layout a header line names, given what the lines above it say; nothing for none.
    static std::optional<StatementLayout> find(const QStringList &header, const QString &above);
    // The statement format a header line names, as find() would (Generic for none).
    static BillFormat formatOf(const QStringList &header, const QString &above = {});
    // Whose statement a format is, as the preview and the duplicate check name it (工商银行, 京东…);
    // empty for Alipay, WeChat Pay and generic files, which name themselves elsewhere.
    static QString sourceName(BillFormat format);
    // Whether a format is a statement of this kind (a bank or a wallet other than the two).
    static bool isStatement(BillFormat format);
    // The words of data/statements.txt: transfer, refund, person, processor, bank, credit.
    static const QStringList &words(const QString &kind);
    // A column title as the layouts compare it: full-width brackets made ASCII, spaces and the
    // English words beside Chinese ones left out ("记账日期 Date" → 记账日期).
    static QString plainTitle(QString title);
    // Whether a text is a payment company's own name or masked (中***融科技有限公司): then it
    // does not say who was paid.
    static bool namesNobody(const QString &text);

    StatementLayout() = default;

    BillFormat format() const { return m_row.format; }
    const QString &name() const { return m_row.name; }
    const QString &source() const { return m_row.source; }
    StatementSign sign() const { return m_sign; }
    // Whether the sign of a signed amount is a guess (a header of no listed layout, nothing but
    // the title to go by), to be settled by the balances where there are any.
    bool signGuessed() const
    {
        return !m_row.signGiven && (m_sign == StatementSign::PlusIn || m_sign == StatementSign::PlusOut);
    }
    bool hasBalance() const { return m_columns[int(StatementRole::Balance)][0] >= 0; }
    // The columns a row must reach for the date and the amount.
    int neededColumns() const { return m_needed; }
    // Whether a row after the header is the statement's closing part (合计, 以上数据仅供参考…).
    bool isFooter(const QStringList &fields) const;
    // Whether a row after the header is no transaction: a section's title, the header again, a
    // notice (such rows have neither a date nor an amount where the header puts them).
    bool isNoTransaction(const QStringList &fields) const;
    // Fills `row` from the fields; gives the refusal of a row whose amount or date does not read
    // (with its line), empty when it reads. `signedUnits` gets the amount with money in positive,
    // `balance` the balance after the row where the statement gives one.
    QString read(const QStringList &fields, int line, BillRow &row, qint64 *signedUnits = nullptr,
                 std::optional<qint64> *balance = nullptr) const;

    // What the lines before the header say: the card's last four digits (卡号: 1234****5678,
    // 账号 …) and the statement's last date (a statement date, the end of its period or month),
    // for dates written without a year.
    static void readPreamble(const QStringList &fields, QString *cardTail, QDate *statementDate);
    void setStatementDate(QDate date) { m_statementDate = date; }
    // Where the statement names no date: today bounds the dates written without a year.
    bool yearGuessed() const { return !m_statementDate.isValid(); }
    // The sign rule turned round (a balance chain showed the statement's + is the other way).
    void setSign(StatementSign sign) { m_sign = sign; }

    // The column of a role (-1: none); `at` 1 for a role's second column (income, expense).
    int column(StatementRole role, int at = 0) const { return m_columns[int(role)][at]; }
    // The header's titles as compared (plainTitle).
    const QStringList &plainHeader() const { return m_header; }

private:
    StatementLayout(const StatementLayoutRow &row, const QStringList &header, const QString &above);
    QString cell(const QStringList &fields, StatementRole role, int at = 0) const;

    StatementLayoutRow m_row;
    QStringList m_header; // plain titles
    int m_columns[int(StatementRole::Count)][2];
    StatementSign m_sign = StatementSign::Split;
    int m_needed = 0;
    QDate m_statementDate;
    QDate m_today;
};

// A statement's amount cell read strictly: "4,621.01", "-10.00", "+10,000.00", "CNY 123.18",
// "-¥22.30", "RMB -50.00", "12.00元". Thousands separators only every three digits, one sign at
// most; the currency, where the cell names one, in `currency` (CNY for RMB, 人民币, ¥). Nothing
// for a text that is not such an amount; `empty` tells an empty cell (or a placeholder "-", "--")
// from one that does not read.
std::optional<Money> statementAmount(const QString &text, bool *negative, QString *currency = nullptr, bool *empty = nullptr);

} // namespace dovra
