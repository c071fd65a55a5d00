#include "import/billreader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cerrno>
#include <iconv.h>
#include <minizip/unzip.h>

namespace dovra {

namespace {

struct Record
{
    int line;
    QStringList fields;
};

QString fileError(const QString &path, const QString &what)
{
    return QStringLiteral("无法导入“%1”：%2").arg(QFileInfo(path).fileName(), what);
}

// GB18030 through the C library's iconv; false when the bytes are not GB18030 either.
bool fromGb18030(const QByteArray &bytes, QString *out)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        return false;
    QByteArray result(bytes.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *outPtr = result.data();
    size_t outLeft = size_t(result.size());
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0)
        return false;
    result.truncate(result.size() - qsizetype(outLeft));
    *out = QString::fromUtf8(result);
    return true;
}

// The file's text: UTF-8 (with or without BOM) when it is valid UTF-8, else GB18030.
QString decode(const QString &path, const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString gb;
    if (fromGb18030(bytes, &gb))
        return gb;
    throw BillError(fileError(path, QStringLiteral("文件的文字编码无法识别（只认 UTF-8 和 GB18030），文件可能已损坏。")));
}

// CSV records with quotes ("" inside a quoted field is a quote); a quote still open at the end
// means the file was cut inside a row.
QVector<Record> parseCsv(const QString &path, const QString &text)
{
    QVector<Record> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    int line = 1;
    int recordLine = 1;
    const auto endField = [&] {
        fields << field;
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            endField();
            records.push_back({recordLine, fields});
            fields.clear();
            recordLine = ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw BillError(fileError(path, QStringLiteral("文件在第 %1 行的一个引号里就结束了，可能没有下载完整。").arg(recordLine)));
    if (fieldStarted || !fields.isEmpty() || !field.isEmpty()) {
        endField();
        records.push_back({recordLine, fields});
    }
    return records;
}

int columnOf(QStringView reference)
{
    int column = 0;
    for (QChar ch : reference) {
        if (!ch.isLetter())
            break;
        column = column * 26 + (ch.toUpper().unicode() - 'A' + 1);
    }
    return column - 1;
}

// One member of a zip file, through the system's minizip (the library libxlsxwriter writes
// with; QuaZip carries its own copy of the same functions, and the two in one process call each
// other's). Empty when it is missing or broken.
QByteArray zipMember(unzFile zip, const char *name)
{
    if (unzLocateFile(zip, name, 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return {};
    QByteArray data;
    char buffer[65536];
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    const bool whole = n == 0 && unzCloseCurrentFile(zip) == UNZ_OK; // the CRC is checked at the close
    return whole ? data : QByteArray();
}

// The first worksheet of an .xlsx file as records, one per row.
QVector<Record> readXlsx(const QString &path)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        throw BillError(fileError(path, QStringLiteral("这不是一个完整的 Excel 文件（.xlsx），可能没有下载完整。")));
    const QByteArray stringsXml = zipMember(zip, "xl/sharedStrings.xml");
    const QByteArray sheetXml = zipMember(zip, "xl/worksheets/sheet1.xml");
    unzClose(zip);
    QStringList shared;
    QXmlStreamReader strings(stringsXml);
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"si")
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
    if (sheetXml.isEmpty())
        throw BillError(fileError(path, QStringLiteral("Excel 文件里没有工作表，可能已损坏。")));

    QVector<Record> records;
    QXmlStreamReader sheet(sheetXml);
    QString type;
    int column = 0;
    while (!sheet.atEnd()) {
        const auto token = sheet.readNext();
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (sheet.name() == u"row") {
            records.push_back({sheet.attributes().value(QLatin1String("r")).toInt(), {}});
        } else if (sheet.name() == u"c" && !records.isEmpty()) {
            type = sheet.attributes().value(QLatin1String("t")).toString();
            column = columnOf(sheet.attributes().value(QLatin1String("r")));
            if (column < 0)
                column = int(records.last().fields.size());
            QStringList &fields = records.last().fields;
            while (fields.size() <= column)
                fields << QString();
        } else if ((sheet.name() == u"v" || sheet.name() == u"is") && !records.isEmpty()) {
            const QString v = sheet.readElementText(QXmlStreamReader::IncludeChildElements);
            QStringList &fields = records.last().fields;
            if (column >= 0 && column < fields.size())
                fields[column] = type == u"s" ? shared.value(v.toInt()) : v;
        }
    }
    if (sheet.hasError())
        throw BillError(fileError(path, QStringLiteral("Excel 文件的内容不完整，可能已损坏。")));
    return records;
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

QStringList trimmed(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out << f.trimmed(); // also the tab Alipay puts after order numbers
    return out;
}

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

std::optional<QDateTime> parseTime(QString text)
{
    text = text.trimmed();
    static const QStringList formats = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd H:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("yyyy/M/d H:mm:ss"),    QStringLiteral("yyyy/M/d H:mm"),      QStringLiteral("yyyy-M-d H:mm:ss"),
        QStringLiteral("yyyy-MM-dd"),          QStringLiteral("yyyy/M/d"),           QStringLiteral("yyyy-M-d"),
        QStringLiteral("yyyy.M.d"),            QStringLiteral("yyyyMMdd"),
    };
    for (const QString &f : formats) {
        const QDateTime t = QDateTime::fromString(text, f);
        if (t.isValid())
            return t;
    }
    // An .xlsx cell may hold Excel's day number (days from 1899-12-30, the fraction the time).
    bool ok = false;
    const double serial = text.toDouble(&ok);
    if (ok && serial > 60 && serial < 2958466) {
        const qint64 days = qint64(serial);
        const int seconds = int(qRound((serial - double(days)) * 86400.0));
        return QDateTime(QDate(1899, 12, 30).addDays(days), QTime(0, 0)).addSecs(seconds);
    }
    return std::nullopt;
}

// The amount a status such as 已退款(￥24.00) names; 0 when it names none.
Money refundInStatus(const QString &status)
{
    static const QRegularExpression pattern(QStringLiteral("退款\\s*[(（]?\\s*[¥￥]\\s*([0-9][0-9,]*(?:\\.[0-9]+)?)"));
    const QRegularExpressionMatch m = pattern.match(status);
    if (!m.hasMatch())
        return {};
    return parseBillAmount(m.captured(1)).value_or(Money());
}

QString rowError(int line, const QString &what, const QString &value)
{
    return QStringLiteral("第 %1 行的%2“%3”无法识别。").arg(line).arg(what, value);
}

// The rows after the header of a known format, by column titles.
void readRows(const QString &path, Bill &bill, const QVector<Record> &records, qsizetype first)
{
    int column[FieldCount];
    for (int f = 0; f < FieldCount; ++f) {
        column[f] = -1;
        for (const QString &title : Titles[f]) {
            column[f] = int(bill.header.indexOf(title));
            if (column[f] >= 0)
                break;
        }
    }
    int needed = 0;
    for (const int f : {Time, Amount})
        needed = qMax(needed, column[f] + 1);
    for (qsizetype i = first; i < records.size(); ++i) {
        const QStringList fields = trimmed(records[i].fields);
        const int line = records[i].line;
        if (fields.join(QString()).isEmpty())
            continue;
        if (fields.first().startsWith(QLatin1String("--")) || fields.first().startsWith(u'#'))
            break; // the exporter's closing lines
        if (fields.size() < needed || fields.size() < bill.header.size() - 2)
            throw BillError(fileError(path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(line)));
        const auto at = [&](int f) { return column[f] >= 0 ? fields.value(column[f]) : QString(); };
        BillRow row;
        row.line = line;
        const auto time = parseTime(at(Time));
        if (!time)
            throw BillError(fileError(path, rowError(line, QStringLiteral("交易时间"), at(Time))));
        row.time = *time;
        const auto amount = parseBillAmount(at(Amount));
        if (!amount)
            throw BillError(fileError(path, rowError(line, QStringLiteral("金额"), at(Amount))));
        row.amount = *amount;
        row.counterparty = at(Counterparty);
        row.item = at(Item);
        row.direction = at(Direction);
        // The web export leaves 收/支 empty where the app says 不计收支 (余额宝 收益发放, moving money
        // between one's own accounts); its 资金状态 then still says 已收入 and is no guide.
        if (row.direction.isEmpty())
            row.direction = QStringLiteral("不计收支");
        row.method = at(Method);
        row.status = at(Status);
        if (const auto refunded = parseBillAmount(at(Refunded)))
            row.refunded = *refunded;
        row.refunded = qMax(row.refunded, refundInStatus(row.status));
        row.orderNo = at(OrderNo);
        row.category = at(Category);
        const QString remark = at(Remark);
        row.remark = remark == u"/" ? QString() : remark;
        bill.rows.push_back(row);
    }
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

Bill readBill(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BillError(fileError(path, QStringLiteral("文件打不开，请检查它是否存在、是否允许读取。")));
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        throw BillError(fileError(path, QStringLiteral("文件是空的。")));

    const QVector<Record> records = bytes.startsWith("PK\x03\x04") ? readXlsx(path) : parseCsv(path, decode(path, bytes));
    Bill bill;
    // The header is the first line that names the columns of a known bill; otherwise, for any
    // other CSV, the first line that is not empty.
    qsizetype headerAt = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList fields = trimmed(records[i].fields);
        if (formatOf(fields) != BillFormat::Generic) {
            headerAt = i;
            bill.format = formatOf(fields);
            break;
        }
    }
    if (headerAt < 0) {
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!trimmed(records[i].fields).join(QString()).isEmpty()) {
                headerAt = i;
                break;
            }
        }
    }
    if (headerAt < 0)
        throw BillError(fileError(path, QStringLiteral("文件是空的。")));
    bill.header = trimmed(records[headerAt].fields);
    while (!bill.header.isEmpty() && bill.header.last().isEmpty())
        bill.header.removeLast();
    bill.headerLine = bill.header.join(u',');
    if (bill.format == BillFormat::Generic) {
        for (qsizetype i = headerAt + 1; i < records.size(); ++i) {
            const QStringList fields = trimmed(records[i].fields);
            if (fields.join(QString()).isEmpty())
                continue;
            if (fields.size() < bill.header.size())
                throw BillError(fileError(path, QStringLiteral("第 %1 行不完整，文件可能没有下载完整。").arg(records[i].line)));
            bill.records << fields;
            bill.recordLines << records[i].line;
        }
        return bill;
    }
    readRows(path, bill, records, headerAt + 1);
    return bill;
}

void applyMapping(Bill &bill, const ColumnMapping &m)
{
    bill.rows.clear();
    for (qsizetype i = 0; i < bill.records.size(); ++i) {
        const QStringList &fields = bill.records[i];
        const int line = bill.recordLines.value(i);
        const auto at = [&](int c) { return c >= 0 ? fields.value(c) : QString(); };
        BillRow row;
        row.line = line;
        const auto time = parseTime(at(m.date));
        if (!time)
            throw BillError(rowError(line, QStringLiteral("日期"), at(m.date)));
        row.time = *time;
        bool negative = false;
        const auto amount = parseBillAmount(at(m.amount), &negative);
        if (!amount)
            throw BillError(rowError(line, QStringLiteral("金额"), at(m.amount)));
        row.amount = *amount;
        if (m.direction >= 0) {
            const QString d = at(m.direction);
            row.direction = d.contains(u'支') ? QStringLiteral("支出") : d.contains(u'收') ? QStringLiteral("收入") : d;
        } else {
            row.direction = negative ? QStringLiteral("支出") : QStringLiteral("收入");
        }
        row.category = at(m.category);
        row.remark = at(m.remark);
        row.status = QStringLiteral("交易成功");
        bill.rows.push_back(row);
    }
}

} // namespace dovra
