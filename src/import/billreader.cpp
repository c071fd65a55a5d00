#include "import/billreader.h"

#include "format/csvreader.h"
#include "format/htmltables.h"
#include "format/pdfreader.h"
#include "format/xlsreader.h"
#include "import/statementformats.h"
#include "format/xlsxreader.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <limits>
#include <optional>

namespace dovra {

namespace {

// Column titles each field may have, in the exporters' various versions.
enum Field { Time, Counterparty, Item, Direction, Amount, Method, Status, OrderNo, Category, Remark, Refunded, FieldCount };
const QStringList Titles[FieldCount] = {
    {QStringLiteral("交易时间"), QStringLiteral("交易创建时间"), QStringLiteral("付款时间")},
    {QStringLiteral("交易对方")},
    {QStringLiteral("商品说明"), QStringLiteral("商品"), QStringLiteral("商品名称")},
    {QStringLiteral("收/支")},
    {QStringLiteral("金额"), QStringLiteral("金额(元)"), QStringLiteral("金额（元）")},
    {QStringLiteral("收/付款方式"), QStringLiteral("支付方式")},
    {QStringLiteral("交易状态"), QStringLiteral("当前状态")},
    {QStringLiteral("交易订单号"), QStringLiteral("交易单号"), QStringLiteral("交易号")},
    {QStringLiteral("交易分类"), QStringLiteral("交易类型"), QStringLiteral("类型")},
    {QStringLiteral("备注")},
    {QStringLiteral("成功退款（元）"), QStringLiteral("成功退款(元)")},
};

BillFormat formatOf(const QStringList &header)
{
    const auto has = [&header](const char16_t *title) { return header.contains(QString::fromUtf16(title)); };
    if (has(u"交易时间") && has(u"交易类型") && has(u"交易对方") && has(u"交易单号"))
        return BillFormat::WeChat;
    if (has(u"交易时间") && has(u"交易对方") && has(u"收/支") && has(u"交易订单号"))
        return BillFormat::Alipay;
    if (has(u"交易创建时间") && has(u"交易号") && has(u"交易对方"))
        return BillFormat::AlipayWeb;
    return BillFormat::Generic;
}

// Digits from text[at], at least `fewest` and at most `most` of them; at is moved past them.
bool readNumber(QStringView text, qsizetype &at, int fewest, int most, int *value)
{
    int n = 0;
    int v = 0;
    while (at < text.size() && n < most && text[at] >= u'0' && text[at] <= u'9') {
        v = v * 10 + (text[at].unicode() - u'0');
        ++at;
        ++n;
    }
    *value = v;
    return n >= fewest && (at == text.size() || text[at] < u'0' || text[at] > u'9');
}

// The times the exporters write: 2024-05-03 12:01:02, 2024/5/3 9:05, 2024.5.3, 20240503 (the
// seconds and the time may be left out), or Excel's day number in an .xlsx cell. Read by hand:
// the conversions of QDateTime::fromString look up the local time zone for every row.
std::optional<QDateTime> parseTime(QStringView text)
{
    text = text.trimmed();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    qsizetype at = 0;
    bool ok = false;
    if (text.size() == 8 && readNumber(text, at, 8, 8, &year)) {
        month = year / 100 % 100;
        day = year % 100;
        year /= 10000;
        ok = true;
    } else if (at = 0; readNumber(text, at, 4, 4, &year) && at < text.size()) {
        const QChar separator = text[at];
        ok = (separator == u'-' || separator == u'/' || separator == u'.') && readNumber(text, ++at, 1, 2, &month)
             && at < text.size() && text[at] == separator && readNumber(text, ++at, 1, 2, &day);
        if (ok && at < text.size()) {
            ok = separator != u'.' && text[at] == u' ';
            while (ok && at < text.size() && text[at] == u' ')
                ++at;
            ok = ok && readNumber(text, at, 1, 2, &hour) && at < text.size() && text[at] == u':' && readNumber(text, ++at, 2, 2, &minute);
            if (ok && at < text.size())
                ok = text[at] == u':' && readNumber(text, ++at, 2, 2, &second) && at == text.size();
        }
    }
    if (ok) {
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::UTC);
        return std::nullopt;
    }
    // An .xlsx cell may hold Excel's day number (days from 1899-12-30, the fraction the time).
    const double serial = text.toDouble(&ok);
    if (ok && serial > 60 && serial < 2958466) {
        const qint64 days = qint64(serial);
        const int seconds = int(qRound((serial - double(days)) * 86400.0));
        return QDateTime(QDate(1899, 12, 30).addDays(days), QTime(0, 0), Qt::UTC).addSecs(seconds);
    }
    return std::nullopt;
}

// The amount a status such as 已退款(￥24.00) names; 0 when it names none.
Money refundInStatus(const QString &status)
{
    if (!status.contains(u"退款"))
        return {};
    static const QRegularExpression pattern(QStringLiteral("退款\\s*[(（]?\\s*[¥￥]\\s*([0-9][0-9,]*(?:\\.[0-9]+)?)"));
    const QRegularExpressionMatch m = pattern.match(status);
    if (!m.hasMatch())
        return {};
    return parseBillAmount(m.captured(1)).value_or(Money());
}

QString rowError(int line, const QString &what, const QString &value)
{
    return QStringLiteral("第 %1 行的%2“%3”无法识别。").arg(line).arg(what, value.left(100));
}

// An amount of ten-thousandths as the bills write sums: 1000.00.
QString yuanText(__int128 units)
{
    if (units > std::numeric_limits<qint64>::max() || units < std::numeric_limits<qint64>::min())
        return Money::displayText(units).remove(u'￥');
    const qint64 cents = qint64(units) / 100;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(cents) / 100)
        .arg(qAbs(cents) % 100, 2, 10, QLatin1Char('0'));
}

// The rows, income and expense a bill says it holds (its preamble: "共30笔记录",
// "收入：10笔 1000.00元", "支出：…"); -1 where it says nothing.
struct BillStatement
{
    int rows = -1;
    int count[2] = {-1, -1}; // 收入, 支出
    Money sum[2];

    void read(const QString &line)
    {
        static const QRegularExpression total(QStringLiteral("^共\\s*(\\d{1,9})\\s*笔记录"));
        static const QRegularExpression part(QStringLiteral("^(收入|支出)\\s*[：:]\\s*(\\d{1,9})\\s*笔\\s*[¥￥]?\\s*([0-9][0-9,]*(?:\\.[0-9]+)?)\\s*元"));
        static const QRegularExpression said(QStringLiteral("^(共|收入\\s*[：:]|支出\\s*[：:]).*笔"));
        if (const QRegularExpressionMatch m = total.match(line); m.hasMatch()) {
            rows = m.captured(1).toInt();
        } else if (const QRegularExpressionMatch m = part.match(line); m.hasMatch()) {
            const int i = m.captured(1) == u"收入" ? 0 : 1;
            if (const auto amount = parseBillAmount(m.captured(3))) {
                count[i] = m.captured(2).toInt();
                sum[i] = *amount;
            } else {
                unread << line.left(40);
            }
        } else if (said.match(line).hasMatch()) {
            unread << line.left(40); // a count the bill gives that cannot be read: not checked, and said so
        }
    }
    QStringList unread; // the bill's own counts that could not be read

    BillFormat format = BillFormat::Generic;

    // Whether a row counts in the bill's own sum of its direction, by the exporter's arithmetic:
    // Alipay leaves closed trades out, Meituan counts a 还款 among 支出 but not its amount.
    bool inSum(const BillRow &row) const
    {
        if (format == BillFormat::Alipay || format == BillFormat::AlipayWeb)
            return !row.status.contains(u"关闭");
        if (format == BillFormat::Meituan)
            return !row.category.contains(u"还款");
        return true;
    }
    // What a row adds to that sum: Alipay's and JD's sums are net of the refunds.
    qint64 sumPart(const BillRow &row) const
    {
        const bool net = format == BillFormat::Alipay || format == BillFormat::AlipayWeb || format == BillFormat::Jd;
        if (!net)
            return row.amount.units();
        if (row.refunded == Money() && row.status.contains(u"退款"))
            return 0; // 退款成功: refunded whole
        return row.amount.units() - qMin(row.refunded.units(), row.amount.units());
    }

    // What the rows read say against it: differing counts in `warning` (a cut or changed file:
    // nothing is ticked), differing sums in `notice` (the exporters' arithmetic is not always
    // known: told, nothing unticked). Empty when they agree.
    void against(const QVector<BillRow> &read, QString *warning, QString *notice) const
    {
        QStringList counts, sums;
        if (rows >= 0 && rows != read.size())
            counts << (read.size() < rows ? QStringLiteral("账单上写着共 %1 笔，只读到 %2 笔，文件可能不完整")
                                          : QStringLiteral("账单上写着共 %1 笔，却读到 %2 笔，文件可能被改动过"))
                          .arg(rows)
                          .arg(read.size());
        for (int i = 0; i < 2; ++i) {
            if (count[i] < 0)
                continue;
            const QString direction = i == 0 ? QStringLiteral("收入") : QStringLiteral("支出");
            int n = 0;
            __int128 units = 0;
            for (const BillRow &row : read) {
                if (row.direction == direction) {
                    ++n;
                    if (inSum(row))
                        units += sumPart(row);
                }
            }
            if (n != count[i])
                counts << QStringLiteral("账单上写着%1 %2 笔，读到的是 %3 笔，文件可能不完整或被改动过").arg(direction).arg(count[i]).arg(n);
            else if (units != __int128(sum[i].units()))
                sums << QStringLiteral("账单上写着%1共 %2 元，各笔加起来是 %3 元").arg(direction, yuanText(sum[i].units()), yuanText(units));
        }
        *warning = counts.join(QStringLiteral("；"));
        for (const QString &line : unread)
            sums << QStringLiteral("账单开头的“%1”读不出笔数，没有核对").arg(line);
        *notice = sums.join(QStringLiteral("；"));
    }
};

// The characters of a row's text a bill keeps (see keepRow).
constexpr qsizetype KeptChars = 1024;

// Whether two rows of a bill say the same in every field.
bool sameBillRow(const BillRow &a, const BillRow &b)
{
    return a.time == b.time && a.amount == b.amount && a.refunded == b.refunded && a.orderNo == b.orderNo
           && a.counterparty == b.counterparty && a.item == b.item && a.direction == b.direction && a.method == b.method
           && a.status == b.status && a.category == b.category && a.remark == b.remark;
}

// Takes the file's rows one by one and makes the bill of them: the header is the first row that
// names the columns of a known bill, and the rows after it become bill rows at once (until the
// exporter's closing lines); for any other file, the first row that is not empty is the header and
// the rest are kept as records for the mapping.
class BillBuilder : public RowSink
{
public:
    BillBuilder(const QString &path, const BillLimits &limits)
        : m_path(path)
        , m_limits(limits)
        , m_keep(limits.columns)
        , m_seed(QHashSeed::globalSeed())
    {
    }

    // How many leading fields of a row are kept; the others are only counted.
    int keepColumns() const override { return m_keep; }
    // The statement's layout once its header is found; nullptr before (or for the apps' bills).
    const StatementLayout *layout() const { return m_statementLayout ? &m_layout : nullptr; }
    // A statement whose rows were put together from words on pages: its balances are checked
    // row by row, since a row lost or split there leaves no other trace.
    void checkBalances() { m_checkBalances = true; }
    // Whether a header of a known bill has been found.
    bool known() const { return m_known; }

    // A row of the file: its line, the fields kept (trimmed here; taken over when held), how
    // many fields it had and how it stood. False once the rest of the file does not matter.
    bool take(int line, QStringList &fields, int count, const RowShape &shape) override
    {
        // Told apart from the other rows as written, before the trimming.
        const size_t digest = qHashRange(fields.cbegin(), fields.cend(), m_seed ^ size_t(count));
        bool empty = true;
        for (QString &f : fields) {
            f = std::move(f).trimmed(); // also the tab Alipay puts after order numbers
            empty = empty && f.isEmpty();
        }
        if (empty)
            return true;
        if (m_known) {
            if (fields.first().startsWith(QLatin1String("--")) || fields.first().startsWith(u'#'))
                return false; // the exporter's closing lines
            if (m_statementLayout && m_layout.isFooter(fields))
                return false; // a statement's sums and notes: not rows, and not checked against
            if (m_statementLayout && m_layout.isNoTransaction(fields)) {
                // A section's title (主卡 卡号末四位 8888), the header again, a notice.
                StatementLayout::readPreamble(fields, &m_bill.cardTail, &m_statementDate);
                return true;
            }
            countRow();
            readRow(line, fields, count, shape, digest);
            return true;
        }
        const BillFormat format = formatOf(fields);
        if (format != BillFormat::Generic) {
            start(format, fields, count, std::nullopt);
            return true;
        }
        // A statement's header stands near the top, under a few title lines: the rows of a big
        // file of no known exporter are not all tried.
        if (auto layout = m_held.size() < 100 ? StatementLayout::find(fields, m_above) : std::nullopt) {
            start(layout->format(), fields, count, std::move(layout));
            return true;
        }
        StatementLayout::readPreamble(fields, &m_bill.cardTail, &m_statementDate);
        if (m_above.size() < 4096)
            m_above += fields.join(u' ') + u'\n'; // the title lines, for the layout and its sign
        if (const QString &first = fields.first(); first.startsWith(u'共') || first.startsWith(u'收') || first.startsWith(u'支'))
            m_statement.read(first);
        countRow();
        charge(line, heldSize(fields) + qint64(sizeof(Held)));
        m_held.push_back({line, std::move(fields), count, shape, digest});
        fields = QStringList();
        return true;
    }

    Bill finish()
    {
        if (m_known) {
            m_bill.source = m_statementLayout ? m_layout.source() : StatementLayout::sourceName(m_bill.format);
            QStringList warnings;
            if (m_statementLayout) {
                m_bill.title = m_layout.name();
                settleSign();
                if (m_checkBalances)
                    warnings << balanceBreaks();
            }
            m_statement.format = m_bill.format;
            QString counts;
            m_statement.against(m_bill.rows, &counts, &m_bill.notice);
            if (!m_signNotice.isEmpty())
                m_bill.notice = m_bill.notice.isEmpty() ? m_signNotice : m_signNotice + QStringLiteral("；") + m_bill.notice;
            warnings << counts;
            warnings.removeAll(QString());
            m_bill.warning = warnings.join(QStringLiteral("；"));
            return std::move(m_bill);
        }
        if (m_held.isEmpty())
            throw BillError(readRefusal(m_path, QStringLiteral("文件是空的。")));
        // The header: of the opening rows, the first with about as many cells filled as the
        // fullest (title lines and the account's details above it have fewer).
        const qsizetype opening = qMin<qsizetype>(m_held.size(), 20);
        const auto filled = [&](qsizetype i) {
            return int(std::count_if(m_held[i].fields.cbegin(), m_held[i].fields.cend(), [](const QString &f) { return !f.isEmpty(); }));
        };
        int most = 0;
        for (qsizetype i = 0; i < opening; ++i)
            most = qMax(most, filled(i));
        qsizetype header = 0;
        while (header < opening && filled(header) < qMax(2, (2 * most + 2) / 3))
            ++header;
        if (header == opening)
            header = 0;
        for (qsizetype i = 0; i < header; ++i) {
            m_bill.preamble << m_held[i].fields;
            m_bill.preambleLines << m_held[i].line;
        }
        setHeader(m_held[header].fields, m_held[header].count);
        QHash<size_t, qsizetype> seen; // a record's digest → the first record with it
        for (qsizetype i = header + 1; i < m_held.size(); ++i) {
            Held &held = m_held[i];
            QStringList &fields = held.fields;
            if (!held.shape.csv && fields.size() < m_bill.header.size())
                throw BillError(readRefusal(m_path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(held.line)));
            const QString refusal = fieldCountRefusal(held.line, held.count, held.shape);
            fields.resize(m_bill.header.size()); // the mapping chooses among the titled columns
            int sameAs = 0;
            if (refusal.isEmpty()) {
                const auto it = seen.constFind(held.digest);
                if (it == seen.constEnd())
                    seen.insert(held.digest, m_bill.records.size());
                else if (m_bill.records.at(*it) == fields)
                    sameAs = m_bill.recordLines.at(*it);
            }
            m_bill.records << std::move(fields);
            m_bill.recordLines << held.line;
            m_bill.recordRefusals << refusal;
            m_bill.recordSameAs << sameAs;
        }
        m_held.clear();
        return std::move(m_bill);
    }

private:
    struct Held
    {
        int line;
        QStringList fields;
        int count;
        RowShape shape;
        size_t digest;
    };

    void countRow()
    {
        if (++m_rows > m_limits.rows)
            throw BillError(readRefusal(m_path, QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(m_limits.rows)));
    }

    void setHeader(const QStringList &fields, int count)
    {
        m_bill.header = fields;
        while (!m_bill.header.isEmpty() && m_bill.header.last().isEmpty())
            m_bill.header.removeLast();
        m_bill.headerLine = m_bill.header.join(u',');
        m_headerCount = count;
    }

    // A CSV row whose fields do not line up with the header's titles is not read as if they did:
    // an amount such as 1,000.00 without quotes moves every column after it. Empty fields past
    // the titles are no harm (exporters end each line with a comma, the header too), one of them
    // even where the header has none.
    QString fieldCountRefusal(int line, int count, const RowShape &shape) const
    {
        if (!shape.csv)
            return {};
        const int titles = int(m_bill.header.size());
        if (!shape.ended && count < m_headerCount)
            return QStringLiteral("第 %1 行不完整（文件在这一行中间结束，可能没有下载完整），不能记账").arg(line);
        if (count < titles)
            return QStringLiteral("第 %1 行只有 %2 列，比标题行少，不能记账").arg(line).arg(count);
        if (count > titles && (shape.lastFilled >= titles || count > qMax(titles + 1, m_headerCount)))
            return QStringLiteral("第 %1 行有 %2 列，比标题行多（可能有金额或文字中的逗号没有加引号），不能记账").arg(line).arg(count);
        return {};
    }

    void start(BillFormat format, const QStringList &fields, int count, std::optional<StatementLayout> layout)
    {
        m_known = true;
        m_held.clear();
        m_rows = 0;
        m_bill.format = format;
        setHeader(fields, count);
        // Every titled column is kept: a row is the same as another only when all of them are.
        m_keep = qMax(1, int(m_bill.header.size()));
        for (int f = 0; f < FieldCount; ++f) {
            m_column[f] = -1;
            for (const QString &title : Titles[f]) {
                m_column[f] = int(m_bill.header.indexOf(title));
                if (m_column[f] >= 0)
                    break;
            }
            m_keep = qMax(m_keep, m_column[f] + 1);
        }
        m_needed = qMax(m_column[Time], m_column[Amount]) + 1;
        m_statementLayout = layout.has_value();
        if (m_statementLayout) {
            m_layout = std::move(*layout);
            m_layout.setStatementDate(m_statementDate);
            m_needed = m_layout.neededColumns();
            m_keep = qMax(m_keep, int(m_bill.header.size()));
        }
    }

    // A row after the header of a known format, by column titles.
    void readRow(int line, const QStringList &fields, int count, const RowShape &shape, size_t digest)
    {
        QString refusal = fieldCountRefusal(line, count, shape);
        // A worksheet's or page's row ends at its last cell that is not empty: a statement's row
        // short of cells is read as far as it goes (a missing date or amount refuses it).
        if (refusal.isEmpty() && (shape.csv || !m_statementLayout) && (count < m_needed || count < m_bill.header.size() - 2))
            throw BillError(readRefusal(m_path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(line)));
        const auto at = [&](int f) { return m_column[f] >= 0 ? fields.value(m_column[f]) : QString(); };
        BillRow row;
        row.line = line;
        if (m_statementLayout) {
            qint64 units = 0;
            std::optional<qint64> balance;
            const QString unread = m_layout.read(fields, line, row, &units, &balance);
            if (unread.isEmpty())
                m_chain.push_back({units, balance});
            else
                m_chain.push_back({0, std::nullopt});
            if (refusal.isEmpty())
                refusal = unread;
            if (m_bill.cardTail.isEmpty() && row.method.size() == 4 && row.method.toInt() > 0 && m_bill.format != BillFormat::Jd
                && m_bill.format != BillFormat::Meituan)
                m_bill.cardTail = row.method; // CITIC's and BOCOM's 卡末四位
            row.counterparty = common(row.counterparty);
            row.direction = common(row.direction);
            row.status = common(row.status);
            row.category = common(row.category);
            keepRow(std::move(row), refusal, digest);
            return;
        }
        // A refused row is shown as far as it reads; it is never booked.
        const auto time = parseTime(at(Time));
        if (!time && refusal.isEmpty())
            throw BillError(readRefusal(m_path, rowError(line, QStringLiteral("交易时间"), at(Time))));
        row.time = time.value_or(QDateTime());
        bool negative = false;
        const auto amount = parseBillAmount(at(Amount), &negative);
        if (!amount && refusal.isEmpty())
            throw BillError(readRefusal(m_path, rowError(line, QStringLiteral("金额"), at(Amount))));
        row.amount = amount.value_or(Money());
        row.counterparty = common(at(Counterparty));
        row.item = at(Item);
        row.direction = common(at(Direction));
        // The web export leaves 收/支 empty where the app says 不计收支 (余额宝 收益发放, moving money
        // between one's own accounts); its 资金状态 then still says 已收入 and is no guide.
        if (row.direction.isEmpty())
            row.direction = QStringLiteral("不计收支");
        // The apps write every amount without a sign and say which way it went in 收/支: a minus
        // there is not theirs, and which way the money went is anybody's guess.
        if (refusal.isEmpty() && negative && (row.direction == u"支出" || row.direction == u"收入"))
            refusal = QStringLiteral("第 %1 行的金额“%2”是负数，与收/支“%3”不符，不能记账").arg(line).arg(at(Amount).left(40), row.direction);
        row.method = common(at(Method));
        row.status = common(at(Status));
        if (const auto refunded = parseBillAmount(at(Refunded)))
            row.refunded = *refunded;
        row.refunded = qMax(row.refunded, refundInStatus(row.status));
        row.orderNo = at(OrderNo);
        row.category = common(at(Category));
        const QString remark = at(Remark);
        row.remark = remark == u"/" ? QString() : remark;
        keepRow(std::move(row), refusal, digest);
    }

    void keepRow(BillRow row, const QString &refusal, size_t digest)
    {
        // Nothing uses more of a text than this (a remark keeps 250 characters, a key 300): a
        // file of long cells costs no more than a file of short ones.
        for (QString *text : {&row.counterparty, &row.item, &row.remark, &row.method, &row.status, &row.orderNo, &row.category}) {
            if (text->size() > KeptChars) {
                text->truncate(KeptChars);
                if (text->back().isHighSurrogate())
                    text->chop(1);
                text->squeeze();
            }
        }
        row.item = common(row.item);
        row.refusal = refusal;
        if (refusal.isEmpty()) {
            // Five purchases of one time, number and amount are more likely five copies of one.
            const auto it = m_seen.constFind(digest);
            if (it == m_seen.constEnd())
                m_seen.insert(digest, m_bill.rows.size());
            else if (sameBillRow(m_bill.rows.at(*it), row))
                row.sameAs = m_bill.rows.at(*it).line;
        }
        qint64 size = qint64(sizeof(BillRow)) + 40; // and its place among the digests
        for (const QString *text : {&row.counterparty, &row.item, &row.direction, &row.method, &row.status, &row.orderNo, &row.category,
                                    &row.remark, &row.refusal, &row.doubt})
            size += heldSize(*text) - qint64(sizeof(QString));
        charge(row.line, size);
        m_bill.rows.push_back(std::move(row));
    }

    // What is kept of the file grows by `bytes` at `line`; past the limit the file is refused
    // while the memory it takes is still small.
    void charge(int line, qint64 bytes)
    {
        m_heldBytes += bytes;
        if (m_heldBytes > m_limits.heldBytes)
            throw BillError(readRefusal(m_path, QStringLiteral("文件的内容太多，读到第 %1 行已超出可以导入的范围。请按较短的时间段分几次导出再导入。").arg(line)));
    }

    // One copy of a text that recurs from row to row (收/支, 交易状态, a counterparty); a bill of
    // a million rows has a few hundred of them.
    QString common(const QString &text)
    {
        if (text.size() > 64)
            return text;
        const auto it = m_common.constFind(text);
        if (it != m_common.constEnd())
            return *it;
        if (m_common.size() < 65536)
            m_common.insert(text, text);
        return text;
    }

    // A signed amount whose sign the layout could only guess (a statement of no listed layout):
    // its balances decide. Each row's balance is the one before plus what came in, rows in
    // either order; the rule that the most neighbouring rows follow wins.
    // A sign still guessed after that (no balances, or none that follow from the amounts) is said,
    // so the user looks at 收/支 before booking.
    void settleSign()
    {
        const StatementSign sign = m_layout.sign();
        if (!m_layout.signGuessed())
            return;
        const QString guessed = sign == StatementSign::PlusIn ? QStringLiteral("这份明细的正数按收入、负数按支出记，是推测的，请核对各笔的收/支")
                                                              : QStringLiteral("这份明细的正数按支出、负数按收入记，是推测的，请核对各笔的收/支");
        if (!m_layout.hasBalance()) {
            m_signNotice = guessed;
            return;
        }
        int asRead = 0, turned = 0;
        for (qsizetype i = 1; i < m_chain.size(); ++i) {
            const Chained &a = m_chain.at(i - 1), &b = m_chain.at(i);
            if (!a.balance || !b.balance || a.units == 0 || b.units == 0)
                continue;
            const qint64 step = *b.balance - *a.balance;
            if (step == b.units || -step == a.units)
                ++asRead;
            else if (step == -b.units || step == a.units)
                ++turned;
        }
        if (turned == 0 && asRead == 0)
            m_signNotice = guessed;
        if (turned <= asRead)
            return;
        m_layout.setSign(sign == StatementSign::PlusIn ? StatementSign::PlusOut : StatementSign::PlusIn);
        for (BillRow &row : m_bill.rows) {
            if (row.direction == u"收入")
                row.direction = QStringLiteral("支出");
            else if (row.direction == u"支出")
                row.direction = QStringLiteral("收入");
        }
    }

    // Where the balances do not follow from the amounts: each row's balance is the one before
    // plus what came in (rows oldest first; newest first the other way round). Said with the
    // rows' lines; empty when the chain holds or there is none.
    QString balanceBreaks() const
    {
        if (!m_layout.hasBalance() || m_chain.size() < 2)
            return {};
        int ascending = 0, descending = 0;
        for (qsizetype i = 1; i < m_chain.size(); ++i) {
            const Chained &a = m_chain.at(i - 1), &b = m_chain.at(i);
            if (a.balance && b.balance) {
                ascending += *b.balance - *a.balance == b.units ? 1 : 0;
                descending += *a.balance - *b.balance == a.units ? 1 : 0;
            }
        }
        QStringList breaks;
        int count = 0;
        for (qsizetype i = 1; i < m_chain.size(); ++i) {
            const Chained &a = m_chain.at(i - 1), &b = m_chain.at(i);
            if (!a.balance || !b.balance)
                continue;
            const bool holds = ascending >= descending ? *b.balance - *a.balance == b.units : *a.balance - *b.balance == a.units;
            if (!holds && ++count <= 5)
                breaks << QString::number(m_bill.rows.at(ascending >= descending ? i : i - 1).line);
        }
        if (breaks.isEmpty())
            return {};
        return QStringLiteral("第 %1 行余额对不上%2，可能有一行没有读到或被拆开了，请核对").arg(breaks.join(QStringLiteral("、")),
                                                                                         count > 5 ? QStringLiteral("（共 %1 处）").arg(count) : QString());
    }

    struct Chained
    {
        qint64 units; // money in positive
        std::optional<qint64> balance;
    };
    QVector<Chained> m_chain;
    QString m_above; // the lines above the header
    bool m_checkBalances = false;
    QString m_signNotice; // a sign of amounts only guessed

    const QString &m_path;
    const BillLimits &m_limits;
    Bill m_bill;
    QHash<QString, QString> m_common;
    bool m_known = false;
    int m_keep;
    int m_column[FieldCount] = {};
    int m_needed = 0;
    int m_headerCount = 0; // fields of the header line, empty ones at its end included
    int m_rows = 0;
    QVector<Held> m_held;
    qint64 m_heldBytes = 0;
    BillStatement m_statement;
    size_t m_seed;
    QHash<size_t, qsizetype> m_seen; // a row's digest → the first row with it
    bool m_statementLayout = false;  // a bank's or another wallet's statement, read by m_layout
    StatementLayout m_layout;
    QDate m_statementDate;           // what the preamble says, for dates without a year
};

// The words of a PDF line joined into phrases (a title, a name): words closer than a third of
// the line's height, each phrase with where it stands.
struct Phrase
{
    QString text;
    double left, right;
};

QVector<Phrase> phrasesOf(const PdfLine &line)
{
    QVector<Phrase> out;
    for (const PdfWord &w : line.words) {
        if (!out.isEmpty() && w.box.left() - out.last().right < line.height() / 3) {
            out.last().text += w.text;
            out.last().right = w.box.right();
        } else {
            out.push_back({w.text, w.box.left(), w.box.right()});
        }
    }
    return out;
}

// A statement read from a PDF's text: the header row found among the lines (the BillBuilder
// knows a header when it sees one), its titles' places taken as the columns, and found again on
// each page; a row is a line with a date in the date column, and the lines without one that
// stand nearer to it than to another row or to the header (a name wrapped above and below the
// row's line) are part of it. Page headers, footers and notices are no rows.
class PdfStatement
{
public:
    explicit PdfStatement(BillBuilder &builder)
        : m_builder(builder)
    {
    }

    bool line(const PdfLine &l)
    {
        if (l.page != m_page) {
            flushPage();
            m_page = l.page;
            m_headerY = -1;
        }
        const QVector<Phrase> phrases = phrasesOf(l);
        QStringList titles;
        for (const Phrase &p : phrases)
            titles << p.text;
        if (!m_builder.layout()) {
            QStringList fields = titles;
            m_builder.take(0, fields, int(fields.size()), RowShape{});
            if (m_builder.layout())
                setColumns(phrases, l);
            return true;
        }
        if (isHeaderAgain(titles)) {
            setColumns(phrases, l);
            m_lines.clear(); // the page's own header lines above it
            return true;
        }
        m_lines << l;
        return true;
    }

    void finish() { flushPage(); }
    bool headerFound() const { return m_builder.layout() != nullptr; }

private:
    void setColumns(const QVector<Phrase> &phrases, const PdfLine &l)
    {
        m_columns.clear();
        for (const Phrase &p : phrases)
            m_columns << qMakePair(p.left, p.right);
        m_headerY = l.middle();
    }

    bool isHeaderAgain(const QStringList &titles) const
    {
        const QStringList &header = m_builder.layout()->plainHeader();
        int same = 0;
        for (const QString &t : titles)
            same += header.contains(StatementLayout::plainTitle(t)) ? 1 : 0;
        return same >= 2 && same * 2 >= header.size();
    }

    // Where one column ends and the next begins: in the gap the page's rows leave between two
    // titles that comes nearest the second title's left edge (amounts right-aligned past their
    // title end before the next column's text; text under a title begins at or before it), else
    // half way between the titles.
    void setBoundaries(const QVector<const PdfLine *> &rows)
    {
        m_bounds.clear();
        for (int c = 0; c + 1 < m_columns.size(); ++c) {
            const double from = (m_columns[c].first + m_columns[c].second) / 2;
            const double to = (m_columns[c + 1].first + m_columns[c + 1].second) / 2;
            QVector<QPair<double, double>> covered;
            for (const PdfLine *l : rows)
                for (const PdfWord &w : l->words)
                    if (w.box.right() > from && w.box.left() < to)
                        covered << qMakePair(w.box.left(), w.box.right());
            std::sort(covered.begin(), covered.end());
            const double title = m_columns[c + 1].first;
            double best = -1, bestDistance = 1e18, at = from;
            const auto gap = [&](double start, double end) {
                if (end <= start)
                    return;
                const double distance = title < start ? start - title : title > end ? title - end : 0;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = (start + end) / 2;
                }
            };
            for (const auto &[left, right] : std::as_const(covered)) {
                gap(at, left);
                at = qMax(at, right);
            }
            gap(at, to);
            m_bounds << (best >= 0 ? best : (m_columns[c].second + m_columns[c + 1].first) / 2);
        }
    }

    int columnOf(const PdfWord &w) const
    {
        const double x = w.box.center().x();
        if (m_bounds.size() + 1 == m_columns.size()) {
            int c = 0;
            while (c < m_bounds.size() && x >= m_bounds[c])
                ++c;
            return c;
        }
        int best = 0;
        double bestDistance = 1e18;
        for (int c = 0; c < m_columns.size(); ++c) {
            const double d = x < m_columns[c].first ? m_columns[c].first - x : x > m_columns[c].second ? x - m_columns[c].second : 0;
            if (d < bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
        return best;
    }

    QStringList cellsOf(const PdfLine &l) const
    {
        QStringList cells(m_columns.size());
        QVector<bool> spaced(m_columns.size(), false);
        for (const PdfWord &w : l.words) {
            const int c = columnOf(w);
            if (!cells[c].isEmpty() && spaced[c])
                cells[c] += u' ';
            cells[c] += w.text;
            spaced[c] = w.spaceAfter;
        }
        return cells;
    }

    void flushPage()
    {
        if (m_lines.isEmpty() || !m_builder.layout())
            return;
        const StatementLayout &layout = *m_builder.layout();
        const int dateColumn = layout.column(StatementRole::Date);
        struct Row
        {
            double y, height;
            QStringList cells;
            bool dated;
        };
        // The rows' lines first (a figure under the date title), for where the columns part.
        m_bounds.clear();
        QVector<const PdfLine *> dated;
        for (const PdfLine &l : std::as_const(m_lines))
            for (const PdfWord &w : l.words)
                if (!w.text.isEmpty() && w.text.front().isDigit() && columnOf(w) == dateColumn) {
                    dated << &l;
                    break;
                }
        setBoundaries(dated);
        QVector<Row> rows;
        for (const PdfLine &l : std::as_const(m_lines)) {
            const QStringList cells = cellsOf(l);
            const QString date = cells.value(dateColumn).trimmed();
            rows.push_back({l.middle(), l.height(), cells, !date.isEmpty() && date.front().isDigit()});
        }
        m_lines.clear();
        // Lines without a date join the dated line nearest to them, when that is near (a row's
        // own lines are closer to it than to the rows around it) and nearer than the header.
        QVector<QStringList> above(rows.size()), below(rows.size());
        QVector<Row> loose;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].dated)
                continue;
            if (!rows[i].cells.isEmpty() && layout.isFooter(QStringList{rows[i].cells.join(QString()).trimmed()}))
                continue; // 本页合计, a notice
            qsizetype nearest = -1;
            double distance = 1e18;
            for (qsizetype j = 0; j < rows.size(); ++j) {
                if (!rows[j].dated)
                    continue;
                const double d = qAbs(rows[j].y - rows[i].y);
                if (d < distance || (d == distance && j > i)) {
                    distance = d;
                    nearest = j;
                }
            }
            const bool near = nearest >= 0 && distance < rows[i].height * 2.2
                              && (m_headerY < 0 || distance < qAbs(rows[i].y - m_headerY));
            if (!near) {
                loose << rows[i];
                continue;
            }
            (rows[i].y < rows[nearest].y ? above[nearest] : below[nearest]) << rows[i].cells.join(QChar(0x1F)); // the cells, kept apart
        }
        const auto join = [](QString &cell, const QString &more, bool before) {
            if (more.isEmpty())
                return;
            cell = cell.isEmpty() ? more : before ? more + cell : cell + more;
        };
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!rows[i].dated)
                continue;
            QStringList cells = rows[i].cells;
            for (const QString &packed : std::as_const(above[i])) {
                const QStringList extra = packed.split(QChar(0x1F));
                for (qsizetype c = 0; c < cells.size() && c < extra.size(); ++c)
                    join(cells[c], extra[c], true);
            }
            for (const QString &packed : std::as_const(below[i])) {
                const QStringList extra = packed.split(QChar(0x1F));
                for (qsizetype c = 0; c < cells.size() && c < extra.size(); ++c)
                    join(cells[c], extra[c], false);
            }
            emitRow(cells);
        }
        // A line that is no part of a row but holds figures where the amounts stand reads as a row
        // of its own: it is listed with its line, not passed over.
        for (const Row &r : std::as_const(loose)) {
            bool figures = false;
            for (const StatementRole role : {StatementRole::Amount, StatementRole::Income, StatementRole::Expense}) {
                const QString text = r.cells.value(layout.column(role));
                figures = figures || std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
            }
            if (figures)
                emitRow(r.cells);
        }
    }

    void emitRow(QStringList cells)
    {
        m_builder.take(++m_row, cells, int(cells.size()), RowShape{});
    }

    BillBuilder &m_builder;
    QVector<QPair<double, double>> m_columns; // the header's titles: left and right
    QVector<double> m_bounds;                  // where each column ends, for the page being read
    QVector<PdfLine> m_lines;                 // the current page's lines below its header
    double m_headerY = -1;
    int m_page = 0;
    int m_row = 0;
};

} // namespace

std::optional<QDateTime> parseBillTime(QStringView text)
{
    return parseTime(text);
}

QString ColumnMapping::toText() const
{
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7").arg(date).arg(amount).arg(direction).arg(category).arg(remark).arg(headerRow).arg(plusIsSpending ? 1 : 0);
}

ColumnMapping ColumnMapping::fromText(const QString &text)
{
    const QStringList parts = text.split(u',');
    ColumnMapping m;
    if (parts.size() == 5 || parts.size() == 7) {
        m.date = parts[0].toInt();
        m.amount = parts[1].toInt();
        m.direction = parts[2].toInt();
        m.category = parts[3].toInt();
        m.remark = parts[4].toInt();
    }
    if (parts.size() == 7) {
        m.headerRow = parts[5].toInt();
        m.plusIsSpending = parts[6] == u"1";
    }
    return m;
}

void chooseHeader(Bill &bill, int row)
{
    const int above = int(bill.preamble.size());
    if (row > above && row - above - 1 < bill.records.size()) {
        // A row below the one found: it and the rows above it were title lines.
        const qsizetype at = row - above - 1;
        bill.header = bill.records.at(at);
        while (!bill.header.isEmpty() && bill.header.last().isEmpty())
            bill.header.removeLast();
        bill.headerLine = bill.header.join(u',');
        bill.records.remove(0, at + 1);
        bill.recordLines.remove(0, at + 1);
        bill.recordRefusals.remove(0, at + 1);
        bill.recordSameAs.remove(0, at + 1);
        return;
    }
    if (row < 0 || row >= above)
        return;
    QVector<QStringList> records;
    QVector<int> lines;
    for (qsizetype i = row + 1; i < bill.preamble.size(); ++i) {
        records << bill.preamble[i];
        lines << bill.preambleLines[i];
    }
    records << bill.header;
    lines << (bill.recordLines.isEmpty() ? lines.value(lines.size() - 1, bill.preambleLines[row]) + 1 : bill.recordLines.first() - 1);
    const qsizetype moved = records.size();
    bill.header = bill.preamble[row];
    while (!bill.header.isEmpty() && bill.header.last().isEmpty())
        bill.header.removeLast();
    bill.headerLine = bill.header.join(u',');
    bill.preamble.resize(row);
    bill.preambleLines.resize(row);
    bill.records = records + bill.records;
    bill.recordLines = lines + bill.recordLines;
    bill.recordRefusals = QStringList(QVector<QString>(moved)) + bill.recordRefusals;
    bill.recordSameAs = QVector<int>(moved, 0) + bill.recordSameAs;
}

QStringList knownSources()
{
    QStringList out{QStringLiteral("支付宝"), QStringLiteral("微信支付")};
    for (const BillFormat f : {BillFormat::IcbcCredit, BillFormat::Ccb, BillFormat::Citic, BillFormat::Spdb, BillFormat::Bocom,
                               BillFormat::Jd, BillFormat::Meituan})
        out << StatementLayout::sourceName(f);
    for (const QString &bank : StatementLayout::words(QStringLiteral("layout source")))
        if (!out.contains(bank))
            out << bank;
    return out;
}

std::optional<Money> parseBillAmount(QString text, bool *negative)
{
    text = text.trimmed();
    text.remove(u'¥').remove(u'￥').remove(u',').remove(u' ').remove(u'"');
    bool minus = false;
    if (text.startsWith(u'-')) {
        minus = true;
        text.remove(0, 1);
    } else if (text.startsWith(u'+')) {
        text.remove(0, 1);
    }
    if (negative)
        *negative = minus;
    if (text.isEmpty())
        return std::nullopt;
    Money::AmountError error = Money::AmountError::None;
    return Money::parseAmount(text, &error);
}

Bill readBill(const QString &path, const ImportProgress &progress, const BillLimits &limits, const QByteArray &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BillError(readRefusal(path, QStringLiteral("文件打不开，请检查它是否存在、是否允许读取。")));
    const qint64 size = file.size();
    if (size > limits.fileBytes)
        throw BillError(readRefusal(path, QStringLiteral("文件有 %1 MB，超出了可以导入的大小（最多 %2 MB），请检查是否选错了文件。")
                                            .arg(megabytesText(size), megabytesText(limits.fileBytes))));
    if (size == 0)
        throw BillError(readRefusal(path, QStringLiteral("文件是空的。")));
    const QByteArray start = file.peek(65536);
    if (looksLikeXls(start)) {
        file.close();
        XlsWorkbook book(path, limits);
        // The statement's sheet is the first one with the columns of a known bill (a CITIC
        // statement may put its 本期账单明细(人民币) after others); else the first sheet.
        std::optional<BillBuilder> builder;
        for (int sheet = 0; sheet < book.sheetCount(); ++sheet) {
            builder.emplace(path, limits);
            book.readSheet(sheet, *builder, progress);
            if (builder->known())
                return builder->finish();
        }
        builder.emplace(path, limits);
        if (book.sheetCount() > 0)
            book.readSheet(0, *builder, progress);
        return builder->finish();
    }
    if (looksLikePdf(start)) {
        file.close();
        BillBuilder builder(path, limits);
        builder.checkBalances();
        PdfStatement statement(builder);
        readPdfLines(path, password, limits, progress, [&](const PdfLine &l) { return statement.line(l); });
        statement.finish();
        if (!statement.headerFound())
            throw BillError(readRefusal(path, QStringLiteral("PDF 里没有找到认得的明细表头（交易日期、金额、余额……），读不出账单。能直接读出的有%1的账单和明细。")
                                                  .arg(knownSources().join(u'、'))));
        return builder.finish();
    }
    if (looksLikeHtml(start) || looksLikeMail(start)) {
        // Read piece by piece: a page or mail is never held whole.
        BillBuilder builder(path, limits);
        const bool cut = looksLikeHtml(start) ? readHtmlFile(path, file, builder, limits) : readMailFile(path, file, builder, limits);
        Bill bill = builder.finish();
        if (cut) {
            // A page or mail that stops inside its table lost the rows after the cut.
            const QString said = QStringLiteral("文件在账单表格中间结束（只读到 %1 笔），可能没有下载或保存完整").arg(bill.rows.size() + bill.records.size());
            bill.warning = bill.warning.isEmpty() ? said : said + QStringLiteral("；") + bill.warning;
        }
        return bill;
    }
    if (start.startsWith("PK\x03\x04")) {
        file.close();
        BillBuilder builder(path, limits);
        readXlsx(path, size, builder, progress, limits);
        return builder.finish();
    }
    std::optional<BillBuilder> builder;
    readCsv(path, file, [&]() -> RowSink & { return builder.emplace(path, limits); }, progress, limits);
    return builder->finish();
}

void applyMapping(Bill &bill, const ColumnMapping &m)
{
    bill.rows.clear();
    bill.rows.reserve(bill.records.size());
    for (qsizetype i = 0; i < bill.records.size(); ++i) {
        const QStringList &fields = bill.records[i];
        const int line = bill.recordLines.value(i);
        const auto at = [&](int c) { return c >= 0 ? fields.value(c) : QString(); };
        BillRow row;
        row.line = line;
        // A refused record is shown as far as it reads; it is never booked.
        row.refusal = bill.recordRefusals.value(i);
        row.sameAs = bill.recordSameAs.value(i);
        const auto time = parseTime(at(m.date));
        if (!time && row.refusal.isEmpty())
            throw BillError(rowError(line, QStringLiteral("日期"), at(m.date)));
        row.time = time.value_or(QDateTime());
        bool negative = false;
        const auto amount = parseBillAmount(at(m.amount), &negative);
        if (!amount && row.refusal.isEmpty())
            throw BillError(rowError(line, QStringLiteral("金额"), at(m.amount)));
        row.amount = amount.value_or(Money());
        if (m.direction >= 0) {
            const QString d = at(m.direction);
            row.direction = d.contains(u'支') ? QStringLiteral("支出") : d.contains(u'收') ? QStringLiteral("收入") : d;
        } else {
            row.direction = negative != m.plusIsSpending ? QStringLiteral("支出") : QStringLiteral("收入");
        }
        row.category = at(m.category);
        row.remark = at(m.remark);
        row.status = QStringLiteral("交易成功");
        bill.rows.push_back(std::move(row));
    }
}

} // namespace dovra
