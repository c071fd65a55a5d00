#include "import/billreader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cerrno>
#include <limits>
#include <iconv.h>
#include <memory>
#include <minizip/unzip.h>

namespace dovra {

namespace {

QString fileError(const QString &path, const QString &what)
{
    return QStringLiteral("无法导入“%1”：%2").arg(QFileInfo(path).fileName(), what);
}

QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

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

// How a row of the file stood: what the CSV reader saw beyond its fields.
struct RowShape
{
    bool csv = false;  // from a CSV file, where fields are told apart by commas only
    int lastFilled = -1; // the index of its last field that is not empty (-1: none)
    bool ended = true; // it had its line end (the last line of a cut file has none)
};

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
        if (const QRegularExpressionMatch m = total.match(line); m.hasMatch()) {
            rows = m.captured(1).toInt();
        } else if (const QRegularExpressionMatch m = part.match(line); m.hasMatch()) {
            const int i = m.captured(1) == u"收入" ? 0 : 1;
            if (const auto amount = parseBillAmount(m.captured(3))) {
                count[i] = m.captured(2).toInt();
                sum[i] = *amount;
            }
        }
    }

    // What the rows read say against it; empty when they agree.
    QString against(const QVector<BillRow> &read) const
    {
        QStringList said;
        if (rows >= 0 && rows != read.size())
            said << (read.size() < rows ? QStringLiteral("账单上写着共 %1 笔，只读到 %2 笔，文件可能不完整")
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
                    units += row.amount.units();
                }
            }
            if (n != count[i] || units != __int128(sum[i].units()))
                said << QStringLiteral("账单上写着%1 %2 笔共 %3 元，读到的是 %4 笔共 %5 元，文件可能不完整或被改动过")
                            .arg(direction)
                            .arg(count[i])
                            .arg(yuanText(sum[i].units()))
                            .arg(n)
                            .arg(yuanText(units));
        }
        return said.join(QStringLiteral("；"));
    }
};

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
class BillBuilder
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
    int keepColumns() const { return m_keep; }

    // A row of the file: its line, the fields kept (trimmed here; taken over when held), how
    // many fields it had and how it stood. False once the rest of the file does not matter.
    bool take(int line, QStringList &fields, int count, const RowShape &shape = {})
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
            countRow();
            readRow(line, fields, count, shape, digest);
            return true;
        }
        if (const BillFormat format = formatOf(fields); format != BillFormat::Generic) {
            start(format, fields, count);
            return true;
        }
        if (const QString &first = fields.first(); first.startsWith(u'共') || first.startsWith(u'收') || first.startsWith(u'支'))
            m_statement.read(first);
        countRow();
        m_heldCells += fields.size();
        if (m_heldCells > m_limits.heldCells)
            throw BillError(fileError(m_path, QStringLiteral("文件的内容超过了 %1 格，超出了可以导入的范围。").arg(m_limits.heldCells)));
        m_held.push_back({line, std::move(fields), count, shape, digest});
        fields = QStringList();
        return true;
    }

    Bill finish()
    {
        if (m_known) {
            m_bill.warning = m_statement.against(m_bill.rows);
            return std::move(m_bill);
        }
        if (m_held.isEmpty())
            throw BillError(fileError(m_path, QStringLiteral("文件是空的。")));
        setHeader(m_held.first().fields, m_held.first().count);
        QHash<size_t, qsizetype> seen; // a record's digest → the first record with it
        for (qsizetype i = 1; i < m_held.size(); ++i) {
            Held &held = m_held[i];
            QStringList &fields = held.fields;
            if (!held.shape.csv && fields.size() < m_bill.header.size())
                throw BillError(fileError(m_path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(held.line)));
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
            throw BillError(fileError(m_path, QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(m_limits.rows)));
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

    void start(BillFormat format, const QStringList &fields, int count)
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
    }

    // A row after the header of a known format, by column titles.
    void readRow(int line, const QStringList &fields, int count, const RowShape &shape, size_t digest)
    {
        QString refusal = fieldCountRefusal(line, count, shape);
        if (refusal.isEmpty() && (count < m_needed || count < m_bill.header.size() - 2))
            throw BillError(fileError(m_path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(line)));
        const auto at = [&](int f) { return m_column[f] >= 0 ? fields.value(m_column[f]) : QString(); };
        BillRow row;
        row.line = line;
        // A refused row is shown as far as it reads; it is never booked.
        const auto time = parseTime(at(Time));
        if (!time && refusal.isEmpty())
            throw BillError(fileError(m_path, rowError(line, QStringLiteral("交易时间"), at(Time))));
        row.time = time.value_or(QDateTime());
        bool negative = false;
        const auto amount = parseBillAmount(at(Amount), &negative);
        if (!amount && refusal.isEmpty())
            throw BillError(fileError(m_path, rowError(line, QStringLiteral("金额"), at(Amount))));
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
        row.refusal = refusal;
        if (refusal.isEmpty()) {
            // Five purchases of one time, number and amount are more likely five copies of one.
            const auto it = m_seen.constFind(digest);
            if (it == m_seen.constEnd())
                m_seen.insert(digest, m_bill.rows.size());
            else if (sameBillRow(m_bill.rows.at(*it), row))
                row.sameAs = m_bill.rows.at(*it).line;
        }
        m_bill.rows.push_back(std::move(row));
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
    qint64 m_heldCells = 0;
    BillStatement m_statement;
    size_t m_seed;
    QHash<size_t, qsizetype> m_seen; // a row's digest → the first row with it
};

// CSV records with quotes ("" inside a quoted field is a quote), read piece by piece as the text
// is decoded; a quote still open at the end means the file was cut inside a row.
class CsvParser
{
public:
    CsvParser(const QString &path, const BillLimits &limits, BillBuilder &rows)
        : m_path(path)
        , m_limits(limits)
        , m_rows(rows)
    {
    }

    // False once the rows want no more.
    bool feed(QStringView text)
    {
        qsizetype i = 0;
        const qsizetype n = text.size();
        if (m_crPending) { // a CR LF across two pieces: the row ended at the CR
            m_crPending = false;
            if (n > 0 && text[0] == u'\n')
                i = 1;
        }
        while (i < n) {
            if (m_quotePending) { // a quote inside quotes: doubled it is one, else it closed them
                m_quotePending = false;
                if (text[i] == u'"') {
                    append(QStringView(u"\""));
                    ++i;
                    continue;
                }
                m_quoted = false;
            }
            if (m_quoted) {
                qsizetype j = i;
                while (j < n && text[j] != u'"') {
                    if (text[j] == u'\n')
                        ++m_line;
                    ++j;
                }
                append(text.sliced(i, j - i));
                m_quotePending = j < n;
                i = j < n ? j + 1 : n;
                continue;
            }
            const QChar c = text[i];
            if (c == u'"' && !m_started) {
                m_quoted = true;
                m_started = true;
                ++i;
            } else if (c == u',') {
                endField();
                ++i;
            } else if (c == u'\n' || c == u'\r') {
                if (c == u'\r') {
                    if (i + 1 == n)
                        m_crPending = true;
                    else if (text[i + 1] == u'\n')
                        ++i;
                }
                ++i;
                if (!endRecord())
                    return false;
            } else {
                qsizetype j = i + 1;
                while (j < n && text[j] != u',' && text[j] != u'\n' && text[j] != u'\r')
                    ++j;
                append(text.sliced(i, j - i));
                m_started = true;
                i = j;
            }
        }
        return true;
    }

    void finish()
    {
        if (m_quoted && !m_quotePending)
            throw BillError(fileError(m_path, QStringLiteral("文件在第 %1 行的一个引号里就结束了，可能没有下载完整。").arg(m_recordLine)));
        if (m_started || m_count > 0 || m_length > 0)
            endRecord(false); // the last line, without its line end
    }

private:
    void append(QStringView text)
    {
        m_length += text.size();
        if (m_length > m_limits.cellChars)
            throw BillError(fileError(m_path, QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。")
                                                  .arg(m_recordLine).arg(m_limits.cellChars)));
        if (m_count < m_rows.keepColumns())
            m_field += text;
        if (!text.isEmpty())
            m_lastFilled = m_count;
    }

    void endField()
    {
        if (++m_count > m_limits.columns)
            throw BillError(fileError(m_path, QStringLiteral("第 %1 行超过了 %2 列，超出了可以导入的范围。").arg(m_recordLine).arg(m_limits.columns)));
        if (m_count <= m_rows.keepColumns())
            m_fields << std::move(m_field);
        m_field = QString();
        m_length = 0;
        m_started = false;
    }

    bool endRecord(bool ended = true)
    {
        endField();
        const int line = m_recordLine;
        m_recordLine = ++m_line;
        const bool more = m_rows.take(line, m_fields, m_count, RowShape{true, m_lastFilled, ended});
        m_fields.clear();
        m_count = 0;
        m_lastFilled = -1;
        return more;
    }

    const QString &m_path;
    const BillLimits &m_limits;
    BillBuilder &m_rows;
    QStringList m_fields;
    QString m_field;
    qsizetype m_length = 0; // of the field, kept or not
    int m_count = 0;        // fields of the record so far
    int m_lastFilled = -1;  // the last of them that is not empty
    bool m_quoted = false;
    bool m_quotePending = false;
    bool m_started = false;
    bool m_crPending = false;
    int m_line = 1;
    int m_recordLine = 1;
};

// How much of bytes ends with a whole UTF-8 sequence; the rest waits for the next piece.
qsizetype wholeUtf8(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// GB18030 through the C library's iconv, piece by piece (a character split between two pieces
// waits for the second).
class Gb18030Decoder
{
public:
    Gb18030Decoder() : m_cd(iconv_open("UTF-8", "GB18030")) {}
    ~Gb18030Decoder()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    Gb18030Decoder(const Gb18030Decoder &) = delete;
    Gb18030Decoder &operator=(const Gb18030Decoder &) = delete;

    // False when the bytes are not GB18030.
    bool decode(const QByteArray &piece, QString *out)
    {
        if (m_cd == iconv_t(-1))
            return false;
        m_pending += piece;
        QByteArray result(m_pending.size() * 2 + 16, '\0');
        char *in = m_pending.data();
        size_t inLeft = size_t(m_pending.size());
        char *outPtr = result.data();
        size_t outLeft = size_t(result.size());
        if (iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) == size_t(-1) && errno != EINVAL)
            return false;
        result.truncate(result.size() - qsizetype(outLeft));
        m_pending.remove(0, m_pending.size() - qsizetype(inLeft));
        *out = QString::fromUtf8(result);
        return true;
    }
    bool complete() const { return m_pending.isEmpty(); }

private:
    iconv_t m_cd;
    QByteArray m_pending;
};

// A CSV bill read in pieces: UTF-8 (with or without BOM) when the file is valid UTF-8, else read
// again from the start as GB18030.
Bill readCsv(const QString &path, QFile &file, const ImportProgress &progress, const BillLimits &limits)
{
    constexpr qint64 Piece = 1 << 20;
    const qint64 size = file.size();
    for (const bool utf8 : {true, false}) {
        file.seek(0);
        const bool bom = file.peek(3) == "\xEF\xBB\xBF";
        if (bom)
            file.seek(3);
        BillBuilder builder(path, limits);
        CsvParser parser(path, limits, builder);
        Gb18030Decoder gb;
        QByteArray carried; // the start of a UTF-8 sequence the piece cut
        bool failed = false;
        while (!file.atEnd()) {
            QByteArray piece = file.read(Piece);
            if (piece.isEmpty() && file.error() != QFileDevice::NoError)
                throw BillError(fileError(path, QStringLiteral("读取文件时出错，请检查它是否还在、是否允许读取。")));
            QString text;
            if (utf8) {
                piece.prepend(carried);
                const qsizetype whole = wholeUtf8(piece);
                carried = piece.mid(whole);
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                text = decoder.decode(QByteArrayView(piece).first(whole));
                failed = decoder.hasError() && !bom; // a file that says it is UTF-8 is read as such
            } else if (!gb.decode(piece, &text)) {
                failed = true;
            }
            if (failed)
                break;
            if (!parser.feed(text))
                break; // the exporter's closing lines: the rest does not matter
            if (progress && !progress(file.pos(), size))
                throw ImportCancelled();
        }
        if (!failed && (utf8 ? carried.isEmpty() || bom : gb.complete())) {
            parser.finish();
            return builder.finish();
        }
    }
    throw BillError(fileError(path, QStringLiteral("文件的文字编码无法识别（只认 UTF-8 和 GB18030），文件可能已损坏。")));
}

// One member of a zip file, unpacked as it is read, through the system's minizip (the library
// libxlsxwriter writes with; QuaZip carries its own copy of the same functions, and the two in one
// process call each other's). Reading fails past the member's limit: its unpacked size, or its
// packing ratio once past the first MiB (a zip bomb packs a thousand times over). minizip never
// unpacks more than the zip's directory says, so what the directory says is checked before
// anything is unpacked; what comes out is counted all the same.
class ZipMember : public QIODevice
{
public:
    enum class Failure { None, Missing, Broken, TooLarge, TooPacked };

    ZipMember(unzFile zip, const char *name, qint64 limit, int ratio, qint64 fileSize)
        : m_zip(zip)
        , m_limit(limit)
        , m_ratio(ratio)
    {
        unz_file_info64 info{};
        if (unzLocateFile(zip, name, 0) != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            m_failure = Failure::Missing;
            return;
        }
        m_packed = qint64(qMin<ZPOS64_T>(info.compressed_size, ZPOS64_T(fileSize)));
        if (!allowed(qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(limit) + 1))))
            return; // what the directory says is already too much
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            m_failure = Failure::Broken;
            return;
        }
        m_open = true;
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~ZipMember() override
    {
        if (m_open)
            unzCloseCurrentFile(m_zip);
    }

    bool isSequential() const override { return true; }
    Failure failure() const { return m_failure; }
    qint64 unpacked() const { return m_unpacked; }

    // The rest of the member read to its end, so that a damaged one fails its check.
    void finish()
    {
        char buffer[16384];
        while (m_open && m_failure == Failure::None && readData(buffer, sizeof buffer) > 0) {
        }
    }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (!m_open || m_failure != Failure::None)
            return m_failure == Failure::None ? 0 : -1;
        const int n = unzReadCurrentFile(m_zip, data, unsigned(qMin<qint64>(most, 1 << 20)));
        if (n < 0) {
            m_failure = Failure::Broken;
            return -1;
        }
        if (n == 0) {
            m_open = false;
            if (unzCloseCurrentFile(m_zip) != UNZ_OK) { // where the CRC is checked
                m_failure = Failure::Broken;
                return -1;
            }
            return 0;
        }
        m_unpacked += n;
        return allowed(m_unpacked) ? n : -1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool allowed(qint64 unpacked)
    {
        if (unpacked > m_limit)
            m_failure = Failure::TooLarge;
        else if (unpacked > (1 << 20) && unpacked / m_ratio > m_packed)
            m_failure = Failure::TooPacked;
        return m_failure == Failure::None;
    }

    unzFile m_zip;
    qint64 m_limit;
    int m_ratio;
    qint64 m_packed = 0;
    qint64 m_unpacked = 0;
    bool m_open = false;
    Failure m_failure = Failure::None;
};

// What the zip's directory says a member unpacks to, up to the limit; 0 when it is missing.
qint64 memberSize(unzFile zip, const char *name, qint64 limit)
{
    unz_file_info64 info{};
    if (unzLocateFile(zip, name, 0) != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return 0;
    return qint64(qMin<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(limit)));
}

// The XML of one member of a workbook, token by token, within the limits: elements inside each
// other, elements in all, the input one token may take, the text of a cell; a DTD (which no
// workbook has) is refused. Nothing here recurses.
class WorkbookXml
{
public:
    // What the user is told the member is, and what it may unpack to.
    struct Shown
    {
        QString name;
        qint64 limit;
    };

    WorkbookXml(const QString &path, const Shown &shown, ZipMember &member, const BillLimits &limits, const ImportProgress &progress,
               qint64 doneBefore, qint64 total)
        : m_path(path)
        , m_shown(shown)
        , m_member(member)
        , m_limits(limits)
        , m_progress(progress)
        , m_doneBefore(doneBefore)
        , m_total(total)
        , m_xml(&member)
    {
    }

    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (m_member.unpacked() - m_lastTokenAt > m_limits.xmlTokenBytes)
            refuse(QStringLiteral("里有一段超过 %1 KB 的内容，不是正常的 Excel 文件。").arg(m_limits.xmlTokenBytes >> 10));
        m_lastTokenAt = m_member.unpacked();
        if (token == QXmlStreamReader::StartElement) {
            if (++m_depth > m_limits.xmlDepth)
                refuse(QStringLiteral("的元素嵌套超过了 %1 层，不是正常的 Excel 文件。").arg(m_limits.xmlDepth));
            if (++m_elements > m_limits.xmlElements)
                refuse(QStringLiteral("超过了 %1 个元素，超出了可以导入的范围。").arg(m_limits.xmlElements));
        } else if (token == QXmlStreamReader::EndElement) {
            --m_depth;
        } else if (token == QXmlStreamReader::DTD) {
            refuse(QStringLiteral("带有文档类型定义，不是正常的 Excel 文件。"));
        }
        if ((++m_tokens & 4095) == 0 && m_progress && !m_progress(m_doneBefore + m_member.unpacked(), m_total))
            throw ImportCancelled();
        return token;
    }

    QStringView name() const { return m_xml.name(); }
    QStringView attribute(QLatin1StringView name) const { return m_xml.attributes().value(name); }

    // Adds the text of the current token to a cell's text, within a cell's limit.
    void appendText(QString &text, int line)
    {
        if (text.size() + m_xml.text().size() > m_limits.cellChars)
            throw BillError(fileError(m_path, line > 0 ? QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。").arg(line).arg(m_limits.cellChars)
                                                       : QStringLiteral("Excel 文件的%1有一段文字超过了 %2 个字，超出了可以导入的范围。").arg(m_shown.name).arg(m_limits.cellChars)));
        text += m_xml.text();
    }

    bool atEnd() const { return m_member.failure() != ZipMember::Failure::None || m_xml.atEnd(); }

    // What went wrong, once the reading has stopped: the member's limit first (the XML only saw
    // its data end), then the XML itself.
    void check()
    {
        if (!m_xml.hasError())
            m_member.finish();
        switch (m_member.failure()) {
        case ZipMember::Failure::None:
        case ZipMember::Failure::Missing:
            break;
        case ZipMember::Failure::Broken:
            refuse(QStringLiteral("无法解压，文件可能已损坏。"));
        case ZipMember::Failure::TooLarge:
            refuse(QStringLiteral("解压后超过了 %1 MB，超出了可以导入的范围。").arg(megabytes(m_shown.limit)));
        case ZipMember::Failure::TooPacked:
            refuse(QStringLiteral("解压后是压缩时的 %1 倍以上，正常的 Excel 文件压缩不了这么多，这个文件可能是故意做成的。").arg(m_limits.packRatio));
        }
        if (m_xml.hasError())
            throw BillError(fileError(m_path, QStringLiteral("Excel 文件的内容不完整，可能已损坏。")));
    }

    [[noreturn]] void refuse(const QString &what) const
    {
        throw BillError(fileError(m_path, QStringLiteral("Excel 文件的%1").arg(m_shown.name) + what));
    }

private:
    const QString &m_path;
    Shown m_shown;
    ZipMember &m_member;
    const BillLimits &m_limits;
    const ImportProgress &m_progress;
    qint64 m_doneBefore;
    qint64 m_total;
    QXmlStreamReader m_xml;
    qint64 m_lastTokenAt = 0;
    int m_depth = 0;
    qint64 m_elements = 0;
    quint32 m_tokens = 0;
};

// A cell reference such as B12: its column (0 = A) and row (1 = the first; 0 when it names none),
// each within the worksheet's limits. False when it is no reference.
bool parseCellReference(QStringView reference, int *column, int *row, const BillLimits &limits, bool *outside)
{
    qsizetype at = 0;
    qint64 c = 0;
    while (at < reference.size() && at < 8 && reference[at].toUpper() >= u'A' && reference[at].toUpper() <= u'Z')
        c = c * 26 + (reference[at++].toUpper().unicode() - u'A' + 1);
    if (at == 0)
        return false;
    qint64 r = 0;
    qsizetype digits = 0;
    while (at < reference.size() && digits < 10 && reference[at] >= u'0' && reference[at] <= u'9') {
        r = r * 10 + (reference[at++].unicode() - u'0');
        ++digits;
    }
    *outside = at < reference.size() || c > limits.columns || r > limits.rows;
    *column = int(qMin<qint64>(c, limits.columns + 1)) - 1;
    *row = int(qMin<qint64>(r, limits.rows + 1));
    return true;
}

// The first worksheet of an .xlsx file, row by row into the builder.
Bill readXlsx(const QString &path, qint64 fileSize, const ImportProgress &progress, const BillLimits &limits)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        throw BillError(fileError(path, QStringLiteral("这不是一个完整的 Excel 文件（.xlsx），可能没有下载完整。")));
    const std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    const char *const StringsName = "xl/sharedStrings.xml";
    const char *const SheetName = "xl/worksheets/sheet1.xml";
    const qint64 total = memberSize(zip, StringsName, limits.stringsBytes) + memberSize(zip, SheetName, limits.sheetBytes);

    QStringList shared;
    qint64 stringsBytes = 0;
    {
        ZipMember strings(zip, StringsName, limits.stringsBytes, limits.packRatio, fileSize);
        WorkbookXml xml(path, {QStringLiteral("共享文字表"), limits.stringsBytes}, strings, limits, progress, 0, total);
        if (strings.failure() != ZipMember::Failure::Missing) {
            QString text;
            bool inText = false;
            int phonetic = 0; // inside a reading aid (rPh), which is not the cell's text
            while (!xml.atEnd()) {
                switch (xml.next()) {
                case QXmlStreamReader::StartElement:
                    if (xml.name() == u"si") {
                        text.clear();
                    } else if (xml.name() == u"rPh") {
                        ++phonetic;
                    } else if (xml.name() == u"t") {
                        inText = phonetic == 0;
                    }
                    break;
                case QXmlStreamReader::EndElement:
                    if (xml.name() == u"si") {
                        if (shared.size() >= limits.sharedStrings)
                            xml.refuse(QStringLiteral("超过了 %1 条文字，超出了可以导入的范围。").arg(limits.sharedStrings));
                        shared << text;
                        text = QString();
                    } else if (xml.name() == u"rPh") {
                        --phonetic;
                    } else if (xml.name() == u"t") {
                        inText = false;
                    }
                    break;
                case QXmlStreamReader::Characters:
                    if (inText)
                        xml.appendText(text, 0);
                    break;
                default:
                    break;
                }
            }
        }
        xml.check();
        stringsBytes = strings.unpacked();
    }

    ZipMember sheetData(zip, SheetName, limits.sheetBytes, limits.packRatio, fileSize);
    if (sheetData.failure() == ZipMember::Failure::Missing)
        throw BillError(fileError(path, QStringLiteral("Excel 文件里没有工作表，可能已损坏。")));
    WorkbookXml sheet(path, {QStringLiteral("工作表"), limits.sheetBytes}, sheetData, limits, progress, stringsBytes, total);
    BillBuilder builder(path, limits);
    QStringList fields;
    QString value;
    QString type;
    int line = 0;
    int count = 0;  // the fields of the row so far (one past the last cell's column)
    int column = -1;
    bool inRow = false, inCell = false, inValue = false;
    int phonetic = 0;
    const auto outside = [&](const QString &what) {
        sheet.refuse(QStringLiteral("%1超出了工作表的范围（最多 XFD 列、%2 行）。").arg(what).arg(limits.rows));
    };
    while (!sheet.atEnd()) {
        switch (sheet.next()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = sheet.name();
            if (name == u"row") {
                const QStringView r = sheet.attribute(QLatin1StringView("r"));
                bool ok = false;
                const qint64 number = r.toLongLong(&ok);
                if (!r.isEmpty() && (!ok || number < 1 || number > limits.rows))
                    outside(QStringLiteral("的行号“%1”").arg(r.left(20)));
                line = ok ? int(number) : line + 1; // rows without a number follow the one before
                if (line > limits.rows)
                    outside(QStringLiteral("第 %1 行").arg(line));
                inRow = true;
                fields.clear();
                count = 0;
            } else if (name == u"c" && inRow) {
                inCell = true;
                type = sheet.attribute(QLatin1StringView("t")).toString();
                value.clear();
                const QStringView r = sheet.attribute(QLatin1StringView("r"));
                int cellRow = 0;
                bool beyond = false;
                if (!parseCellReference(r, &column, &cellRow, limits, &beyond))
                    column = count; // no reference: the next column
                else if (beyond)
                    outside(QStringLiteral("第 %1 行的单元格“%2”").arg(line).arg(r.left(20)));
                if (column >= limits.columns)
                    outside(QStringLiteral("第 %1 行").arg(line));
                count = qMax(count, column + 1);
            } else if (inCell && (name == u"v" || (name == u"t" && phonetic == 0))) {
                inValue = true;
            } else if (inCell && name == u"rPh") {
                ++phonetic;
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = sheet.name();
            if (name == u"v" || name == u"t") {
                inValue = false;
            } else if (name == u"rPh") {
                --phonetic;
            } else if (name == u"c" && inCell) {
                inCell = false;
                if (column < builder.keepColumns()) {
                    while (fields.size() <= column)
                        fields << QString();
                    if (type == u"s") {
                        bool ok = false;
                        const int index = value.toInt(&ok);
                        fields[column] = ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
                    } else {
                        fields[column] = value;
                    }
                }
                value = QString();
            } else if (name == u"row" && inRow) {
                inRow = false;
                if (!builder.take(line, fields, count))
                    return builder.finish(); // the exporter's closing lines
                fields.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inValue)
                sheet.appendText(value, line);
            break;
        default:
            break;
        }
    }
    sheet.check();
    if (progress && !progress(total, total))
        throw ImportCancelled();
    return builder.finish();
}

} // namespace

QString ColumnMapping::toText() const
{
    return QStringLiteral("%1,%2,%3,%4,%5").arg(date).arg(amount).arg(direction).arg(category).arg(remark);
}

ColumnMapping ColumnMapping::fromText(const QString &text)
{
    const QStringList parts = text.split(u',');
    ColumnMapping m;
    if (parts.size() == 5) {
        m.date = parts[0].toInt();
        m.amount = parts[1].toInt();
        m.direction = parts[2].toInt();
        m.category = parts[3].toInt();
        m.remark = parts[4].toInt();
    }
    return m;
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

Bill readBill(const QString &path, const ImportProgress &progress, const BillLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BillError(fileError(path, QStringLiteral("文件打不开，请检查它是否存在、是否允许读取。")));
    const qint64 size = file.size();
    if (size > limits.fileBytes)
        throw BillError(fileError(path, QStringLiteral("文件有 %1 MB，超出了可以导入的大小（最多 %2 MB），请检查是否选错了文件。")
                                            .arg(megabytes(size), megabytes(limits.fileBytes))));
    if (size == 0)
        throw BillError(fileError(path, QStringLiteral("文件是空的。")));
    if (file.peek(4) == "PK\x03\x04") {
        file.close();
        return readXlsx(path, size, progress, limits);
    }
    return readCsv(path, file, progress, limits);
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
            row.direction = negative ? QStringLiteral("支出") : QStringLiteral("收入");
        }
        row.category = at(m.category);
        row.remark = at(m.remark);
        row.status = QStringLiteral("交易成功");
        bill.rows.push_back(std::move(row));
    }
}

} // namespace dovra
