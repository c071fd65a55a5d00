#pragma once

#include "import/billreader.h"

#include <QDate>

namespace dovra {

// The statements of banks and wallets other than Alipay and WeChat Pay: which header line is
// whose, and how a row of it becomes a bill row. Columns are found by their titles (a bank's
// newer layout moves them); amounts in separate 收入/支出 cells, signed ones, ones with the
// currency in the cell ("CNY 123.18") or a refund inside ("131.77(已退款89.84)") come out as an
// amount without sign and a direction (支出, 收入); the kind of row (a repayment, a withdrawal,
// a refund) is left to BillImport, which reads it from the row's texts.
class StatementLayout
{
public:
    // The statement format a header line names; Generic for none.
    static BillFormat formatOf(const QStringList &header);
    // Whose statement a format is, as the preview and the duplicate check name it (工商银行, 京东…);
    // empty for Alipay, WeChat Pay and generic files, which name themselves elsewhere.
    static QString sourceName(BillFormat format);
    // Whether a format is a statement of this kind (a bank or a wallet other than the two).
    static bool isStatement(BillFormat format);

    StatementLayout() = default;
    StatementLayout(BillFormat format, const QStringList &header);

    // The columns a row must reach for the date and the amount.
    int neededColumns() const { return m_needed; }
    // Whether a row after the header is the statement's closing part (合计, 以上数据仅供参考…).
    bool isFooter(const QStringList &fields) const;
    // Fills `row` from the fields; gives the refusal of a row whose amount or date does not read
    // (with its line), empty when it reads.
    QString read(const QStringList &fields, int line, BillRow &row) const;

    // What the lines before the header say: the card's last four digits (卡号: 1234****5678,
    // 账号 …) and the statement's date (for dates written without a year).
    static void readPreamble(const QStringList &fields, QString *cardTail, QDate *statementDate);
    void setStatementDate(QDate date) { m_statementDate = date; }

private:
    int column(std::initializer_list<const char16_t *> titles) const;

    BillFormat m_format = BillFormat::Generic;
    QStringList m_header;
    int m_date = -1, m_time = -1;
    int m_income = -1, m_expense = -1;               // separate cells
    int m_settledIncome = -1, m_settledExpense = -1; // ICBC's 记账金额, which come first
    int m_signed = -1;                               // one amount, negative = money in (CITIC)
    int m_amount = -1;                               // an amount beside 收/支 (JD, Meituan)
    int m_direction = -1;
    int m_counterparty = -1, m_place = -1, m_item = -1, m_summary = -1;
    int m_method = -1, m_status = -1, m_orderNo = -1, m_category = -1, m_remark = -1;
    int m_card = -1;
    int m_needed = 0;
    QDate m_statementDate;
};

} // namespace dovra
