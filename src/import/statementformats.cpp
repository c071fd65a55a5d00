#include "import/statementformats.h"

#include "core/clock.h"

#include <QRegularExpression>

namespace dovra {

namespace {

// A title as the banks vary it: full-width brackets and spaces do not matter.
QString plainTitle(QString title)
{
    title.replace(u'（', u'(').replace(u'）', u')');
    title.remove(u' ').remove(u'\u3000');
    return title;
}

bool hasTitles(const QStringList &plain, std::initializer_list<const char16_t *> titles)
{
    for (const char16_t *t : titles)
        if (!plain.contains(QString::fromUtf16(t)))
            return false;
    return true;
}

// An amount cell of a statement: "4,621.01", "-", "CNY 123.18", "-¥22.30", "RMB -50.00".
// Nothing for an empty cell or a placeholder.
std::optional<Money> statementAmount(QString text, bool *negative)
{
    text = text.trimmed();
    bool minus = false;
    if (text.startsWith(u'-')) {
        minus = true;
        text.remove(0, 1);
    }
    qsizetype letters = 0;
    while (letters < text.size() && letters < 4 && text[letters].isLetter() && text[letters].unicode() < 128)
        ++letters;
    text.remove(0, letters); // a currency code before the figure
    text = text.trimmed();
    if (text.isEmpty() || text == u"-" || text == u"--")
        return std::nullopt;
    bool inner = false;
    const auto amount = parseBillAmount(text, &inner);
    *negative = minus != inner;
    return amount;
}

// JD's amount with a refund inside: "131.77(已退款89.84)", "25.00(已全额退款)".
std::optional<Money> amountWithRefund(const QString &text, Money *refunded, bool *negative)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([-+]?[¥￥]?\\s*[0-9][0-9,]*(?:\\.[0-9]+)?)\\s*[(（]\\s*已(全额)?退款\\s*[¥￥]?\\s*([0-9][0-9,]*(?:\\.[0-9]+)?)?\\s*[)）]\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return statementAmount(text, negative);
    const auto amount = statementAmount(m.captured(1), negative);
    if (amount)
        *refunded = m.capturedLength(3) > 0 ? parseBillAmount(m.captured(3)).value_or(Money()) : *amount;
    return amount;
}

// A date written without its year (12/28, 12-28) in a statement of `statement`: a month after
// the statement's is of the year before (a December row in a January statement).
std::optional<QDate> dateWithoutYear(QStringView text, QDate statement)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})[/-](\\d{1,2})$"));
    const QRegularExpressionMatch m = pattern.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    const int month = m.captured(1).toInt();
    const int day = m.captured(2).toInt();
    const QDate reference = statement.isValid() ? statement : Clock::today();
    const int year = month > reference.month() ? reference.year() - 1 : reference.year();
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

BillFormat StatementLayout::formatOf(const QStringList &header)
{
    QStringList plain;
    plain.reserve(header.size());
    for (const QString &t : header)
        plain << plainTitle(t);
    if (hasTitles(plain, {u"交易日期", u"摘要", u"交易场所"}) && (plain.contains(u"记账金额(支出)") || plain.contains(u"交易金额(支出)")))
        return plain.contains(u"记账日期") ? BillFormat::IcbcCredit : BillFormat::IcbcDebit;
    if (hasTitles(plain, {u"交易日期", u"交易时间", u"支出", u"收入", u"摘要"}) && (plain.contains(u"记账日") || plain.contains(u"账户余额")))
        return BillFormat::Ccb;
    if (hasTitles(plain, {u"交易日期", u"交易描述", u"结算金额"}))
        return BillFormat::Citic;
    if (hasTitles(plain, {u"交易日期", u"交易类型", u"存入金额", u"取出金额"}))
        return BillFormat::Spdb;
    if (hasTitles(plain, {u"交易时间", u"商户名称", u"交易说明", u"金额", u"收/支"}))
        return BillFormat::Jd;
    if (hasTitles(plain, {u"交易类型", u"订单标题", u"收/支", u"实付金额"}))
        return BillFormat::Meituan;
    if (hasTitles(plain, {u"交易日期", u"交易说明"}) && std::any_of(plain.cbegin(), plain.cend(), [](const QString &t) { return t.startsWith(u"入账币种"); }))
        return BillFormat::Bocom;
    return BillFormat::Generic;
}

QString StatementLayout::sourceName(BillFormat format)
{
    switch (format) {
    case BillFormat::IcbcCredit:
    case BillFormat::IcbcDebit:
        return QStringLiteral("工商银行");
    case BillFormat::Ccb:
        return QStringLiteral("建设银行");
    case BillFormat::Citic:
        return QStringLiteral("中信银行");
    case BillFormat::Spdb:
        return QStringLiteral("浦发银行");
    case BillFormat::Bocom:
        return QStringLiteral("交通银行");
    case BillFormat::Jd:
        return QStringLiteral("京东");
    case BillFormat::Meituan:
        return QStringLiteral("美团");
    case BillFormat::Alipay:
    case BillFormat::AlipayWeb:
        return QStringLiteral("支付宝");
    case BillFormat::WeChat:
        return QStringLiteral("微信");
    case BillFormat::Generic:
        break;
    }
    return {};
}

bool StatementLayout::isStatement(BillFormat format)
{
    return format != BillFormat::Generic && format != BillFormat::Alipay && format != BillFormat::AlipayWeb && format != BillFormat::WeChat;
}

int StatementLayout::column(std::initializer_list<const char16_t *> titles) const
{
    for (const char16_t *t : titles) {
        const QString title = QString::fromUtf16(t);
        for (qsizetype i = 0; i < m_header.size(); ++i)
            if (m_header[i] == title || (title.endsWith(u'*') && m_header[i].startsWith(title.chopped(1))))
                return int(i);
    }
    return -1;
}

StatementLayout::StatementLayout(BillFormat format, const QStringList &header)
    : m_format(format)
{
    for (const QString &t : header)
        m_header << plainTitle(t);
    switch (format) {
    case BillFormat::IcbcCredit:
    case BillFormat::IcbcDebit:
        m_date = column({u"交易日期"});
        m_settledIncome = column({u"记账金额(收入)"});
        m_settledExpense = column({u"记账金额(支出)"});
        m_income = column({u"交易金额(收入)"});
        m_expense = column({u"交易金额(支出)"});
        m_item = column({u"摘要"});
        m_place = column({u"交易场所"});
        m_counterparty = column({u"对方户名"});
        m_remark = column({u"交易详情"});
        break;
    case BillFormat::Ccb:
        m_date = column({u"交易日期"});
        m_time = column({u"交易时间"});
        m_expense = column({u"支出"});
        m_income = column({u"收入"});
        m_item = column({u"摘要"});
        m_counterparty = column({u"对方户名"});
        m_place = column({u"交易地点"});
        m_remark = column({u"交易地点"});
        break;
    case BillFormat::Citic:
        m_date = column({u"交易日期"});
        m_signed = column({u"结算金额"});
        m_item = column({u"交易描述"});
        m_counterparty = m_item;
        m_card = column({u"卡末四位"});
        break;
    case BillFormat::Spdb:
        m_date = column({u"交易日期"});
        m_income = column({u"存入金额"});
        m_expense = column({u"取出金额"});
        m_item = column({u"交易类型"});
        m_counterparty = column({u"交易对手名称"});
        m_remark = column({u"附言"});
        break;
    case BillFormat::Jd:
        m_date = column({u"交易时间"});
        m_counterparty = column({u"商户名称"});
        m_item = column({u"交易说明"});
        m_amount = column({u"金额"});
        m_direction = column({u"收/支"});
        m_method = column({u"收/付款方式"});
        m_status = column({u"交易状态"});
        m_category = column({u"交易分类"});
        m_orderNo = column({u"交易订单号"});
        m_remark = column({u"备注"});
        break;
    case BillFormat::Meituan:
        m_date = column({u"交易成功时间", u"交易创建时间"});
        m_time = -1;
        m_category = column({u"交易类型"});
        m_item = column({u"订单标题"});
        m_counterparty = m_item;
        m_direction = column({u"收/支"});
        m_method = column({u"支付方式"});
        m_amount = column({u"实付金额"});
        m_orderNo = column({u"交易单号"});
        m_remark = column({u"备注"});
        break;
    case BillFormat::Bocom:
        m_date = column({u"交易日期"});
        m_signed = column({u"入账币种/金额", u"入账币种*"});
        m_item = column({u"交易说明"});
        m_card = column({u"卡号末四位", u"卡末四位"});
        break;
    default:
        break;
    }
    m_needed = std::max({m_date, m_signed, m_amount, m_income, m_expense, m_settledIncome, m_settledExpense}) + 1;
}

bool StatementLayout::isFooter(const QStringList &fields) const
{
    const QString &first = fields.first();
    for (const char16_t *word : {u"合计", u"人民币合计", u"总计", u"本页合计", u"以上数据", u"温馨提示", u"注：", u"说明："})
        if (first.startsWith(QString::fromUtf16(word)))
            return true;
    return false;
}

QString StatementLayout::read(const QStringList &fields, int line, BillRow &row) const
{
    const auto at = [&](int c) {
        const QString text = c >= 0 ? fields.value(c) : QString();
        return text == u"-" || text == u"--" ? QString() : text;
    };
    const auto refuse = [&](const QString &what, const QString &value) {
        return QStringLiteral("第 %1 行的%2“%3”无法识别，不能记账").arg(line).arg(what, value.left(60));
    };

    // The date, and the time where the statement gives one.
    const QString dateText = at(m_date);
    std::optional<QDateTime> time;
    if (const auto day = dateWithoutYear(dateText, m_statementDate))
        time = QDateTime(*day, QTime(0, 0), Qt::UTC);
    else
        time = parseBillTime(dateText);
    if (time && m_time >= 0 && !at(m_time).isEmpty()) {
        QTime t = QTime::fromString(at(m_time), QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(at(m_time), QStringLiteral("H:mm"));
        if (t.isValid())
            time->setTime(t);
    }
    if (!time)
        return refuse(QStringLiteral("交易日期"), dateText);
    row.time = *time;

    // The amount and which way it went.
    bool negative = false;
    std::optional<Money> amount;
    QString direction;
    if (m_signed >= 0) {
        amount = statementAmount(at(m_signed), &negative);
        direction = negative ? QStringLiteral("收入") : QStringLiteral("支出");
    } else if (m_amount >= 0) {
        Money refunded;
        amount = amountWithRefund(at(m_amount), &refunded, &negative);
        row.refunded = refunded;
        direction = at(m_direction);
        if (direction.isEmpty())
            direction = QStringLiteral("不计收支");
    } else {
        const auto first = [&](int a, int b, bool *neg) {
            std::optional<Money> m = statementAmount(at(a), neg);
            if (!m || *m == Money())
                m = statementAmount(at(b), neg);
            return m;
        };
        bool outNegative = false, inNegative = false;
        const std::optional<Money> out = first(m_settledExpense, m_expense, &outNegative);
        const std::optional<Money> in = first(m_settledIncome, m_income, &inNegative);
        if (out && *out != Money()) {
            amount = out;
            direction = outNegative ? QStringLiteral("收入") : QStringLiteral("支出"); // a reversal written as a negative expense
        } else if (in && *in != Money()) {
            amount = in;
            direction = inNegative ? QStringLiteral("支出") : QStringLiteral("收入");
        } else {
            amount = out ? out : in;
            direction = QStringLiteral("支出");
        }
        negative = false;
    }
    if (!amount) {
        const int shown = m_signed >= 0 ? m_signed : m_amount >= 0 ? m_amount : m_settledExpense >= 0 ? m_settledExpense : m_expense;
        return refuse(QStringLiteral("金额"), fields.value(shown));
    }
    row.amount = *amount;
    if (m_amount >= 0 && negative && (direction == u"支出" || direction == u"收入"))
        return QStringLiteral("第 %1 行的金额“%2”是负数，与收/支“%3”不符，不能记账").arg(line).arg(at(m_amount).left(40), direction);
    row.direction = direction;

    row.item = at(m_item);
    row.counterparty = at(m_counterparty);
    if (m_format == BillFormat::Bocom) {
        // The kind is the first word of 交易说明; the rest names the merchant.
        const QString text = row.item.simplified();
        const qsizetype space = text.indexOf(u' ');
        const QString word = space > 0 ? text.left(space) : text;
        row.counterparty = space > 0 ? text.mid(space + 1) : text;
        if (word.contains(u"消费") || word.contains(u"取现") || word.contains(u"年费") || word.contains(u"利息"))
            row.direction = QStringLiteral("支出");
        else if (word.contains(u"退货") || word.contains(u"退款") || word.contains(u"还款") || word.contains(u"返现"))
            row.direction = QStringLiteral("收入");
    }
    if (row.counterparty.isEmpty())
        row.counterparty = at(m_place);
    row.method = m_card >= 0 ? at(m_card) : at(m_method);
    row.status = m_status >= 0 ? at(m_status) : QStringLiteral("交易成功");
    row.orderNo = at(m_orderNo);
    row.category = at(m_category);
    const QString remark = at(m_remark);
    row.remark = remark == row.counterparty || remark == u"/" ? QString() : remark;
    return {};
}

void StatementLayout::readPreamble(const QStringList &fields, QString *cardTail, QDate *statementDate)
{
    const QString text = fields.join(u' ');
    static const QRegularExpression card(QStringLiteral("(?:卡号|账号|卡末四位)[^0-9*]{0,12}([0-9*]{4,24})"));
    if (const QRegularExpressionMatch m = card.match(text); m.hasMatch()) {
        const QString digits = m.captured(1).right(4);
        if (!digits.contains(u'*'))
            *cardTail = digits;
    }
    static const QRegularExpression date(QStringLiteral("(\\d{4})\\s*[年/.-]\\s*(\\d{1,2})\\s*[月/.-]\\s*(\\d{1,2})?"));
    if (text.contains(u"账单") || text.contains(u"Statement", Qt::CaseInsensitive)) {
        QRegularExpressionMatchIterator it = date.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.capturedLength(3) > 0 ? m.captured(3).toInt() : 1);
            if (d.isValid())
                *statementDate = d; // the last one: a period's end
        }
    }
}

} // namespace dovra
