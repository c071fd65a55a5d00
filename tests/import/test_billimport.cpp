/*
 * Checks how exported payment bills become entries in the books, from raw bytes to database rows.
 * Helpers write the same payments in five export shapes or build raw CSV and workbook bytes;
 * readBill turns such a file into a Bill, BillImport::prepare turns that into lines with tick,
 * category and reason, and book stores the ticked ones. The database tests then look at s_shouru,
 * bill_imported and bill_category by SQL, often with a second BillImport on the same connection to
 * see what was remembered. Generic CSV files need applyMapping between reading and preparing.
 * Cases come from the _data slots, and the clock is fixed around each test.
 */
#include "import/billimport.h"
#include "import/billreader.h"
#include "format/xlsxwriter.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "fixtures/fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <new>

using namespace dovra;

namespace {

// Writes the bytes as they are, so encoding and BOM are the caller's choice. The QFile is flushed
// and closed when it goes out of scope, so the returned path can be read at once. A second call
// with the same name replaces the file, and the file lives only as long as dir.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// An Alipay app export: account lines, the header, rows (order numbers with a trailing tab), the
// closing lines.
const QString AlipayCsv = QStringLiteral(
    "------------------------------------------------------------------------------------\n"
    "导出信息：\n"
    "姓名：张三\n"
    "支付宝账户：zhang***@example.com\n"
    "交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,\n"
    "2024-05-03 12:01:02,餐饮美食,美团,mei***@meituan.com,午餐外卖,支出,35.50,花呗,交易成功,2024050322001\t,M001\t,,\n"
    "2024-05-04 09:00:00,日用百货,超市,/,\"纸巾,洗衣液\",支出,\"1,234.56\",余额宝,等待确认收货,2024050422002\t,M002\t,,\n"
    "2024-05-05 10:00:00,转账红包,李四,li***,红包,收入,88.00,,交易成功,2024050522003\t,,,\n"
    "2024-05-06 10:00:00,投资理财,余额宝,/,转入,不计收支,500.00,余额,交易成功,2024050622004\t,,,\n"
    "2024-05-07 11:00:00,餐饮美食,美团,/,晚餐,支出,20.00,花呗,交易关闭,2024050722005\t,,,\n"
    "2024-05-08 11:00:00,退款,美团,/,退款-午餐外卖,不计收支,35.50,花呗,退款成功,2024050822006\t,,,\n"
    "------------------------------------------------------------------------------------\n"
    "共6笔记录\n");

// A WeChat Pay CSV export, with BOM.
const QString WeChatCsv = QStringLiteral(
    "微信支付账单明细\n"
    "微信昵称：[张三]\n"
    "起始时间：[2024-05-01 00:00:00] 终止时间：[2024-05-31 23:59:59]\n"
    "----------------------微信支付账单明细列表--------------------\n"
    "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
    "2024-05-10 08:30:00,商户消费,滴滴出行,快车,支出,¥18.20,零钱,支付成功,4200001\t,T1\t,/\n"
    "2024-05-11 19:00:00,微信红包,妈妈,/,收入,\"￥2,000.00\",/,已存入零钱,1000002\t,/,/\n"
    "2024-05-12 20:00:00,零钱提现,招商银行,/,/,¥100.00,招商银行,提现已到账,1000003\t,/,/\n"
    "2024-05-13 21:00:00,商户消费-退款,滴滴出行,/,收入,¥18.20,零钱,已全额退款,1000004\t,/,/\n");


// One payment as the tests write it into a bill of any shape.
struct Pay
{
    // The tests fill this struct by position, so the order of the fields is part of its use: a
    // remark is the ninth value, and fund can only be given after refunded.
    QString time {};         // yyyy-MM-dd HH:mm:ss
    QString category {};     // the exporter's 交易分类 / 交易类型 / 类型
    QString counterparty {};
    QString item {};
    QString direction {};    // 支出, 收入, 不计收支 or empty
    // Plain digits without sign or currency. The writers add what their format has: ¥ in front for
    // WeChat's CSV, a minus for a 支出 in the generic CSV, a bare number in the .xlsx.
    QString amount {};       // 30.00
    QString status {};
    QString number {};       // the order number, empty for none
    QString remark {};
    // Read only by alipayWebCells; the other shapes have no such column and ignore it.
    QString refunded = QStringLiteral("0.00"); // the web export's 成功退款（元）
    QString fund {};         // the web export's 资金状态; by the direction when empty
    // Read only by writeWeChatXlsx, where it takes the place of the time. A Pay copied with a
    // serial into a CSV shape still shows its time.
    QString serial {};       // in an .xlsx, Excel's day number written instead of the time
};
using Pays = QList<Pay>;

// The order is that of the names in shapeName, which uses the value as an index. A new shape needs
// a name there and a case in writeBill.
enum class Shape { AlipayApp, AlipayWeb, WeChatCsv, WeChatXlsx, Generic };

// Quotes a field only when it has a comma or a quote, doubling inner quotes: 纸巾,洗衣液 becomes
// "纸巾,洗衣液", while 午餐 stays bare. A line break alone does not bring quotes, so payments with one
// belong in the .xlsx shape.
QString csvField(const QString &text)
{
    // Leaving the other fields bare keeps the lines like the exporters' own, where most fields
    // have no quotes.
    if (!text.contains(u',') && !text.contains(u'"'))
        return text;
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// Gives the line without its line end; writeBill joins the lines, as the end differs between the
// shapes (LF or CRLF).
QString csvLine(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields)
        out << csvField(f);
    return out.join(u',');
}

// A row's cells in the exporter's column order.
QStringList alipayAppCells(const Pay &p)
{
    // Thirteen cells for twelve titles: the header ends in a comma and so does each row, which
    // makes the last cell an empty one. The order number carries a trailing tab, but an empty
    // number stays empty, so that a row without a number does not get a number made of a tab.
    return {p.time, p.category, p.counterparty, QStringLiteral("/"), p.item, p.direction, p.amount, QStringLiteral("余额"),
            p.status, p.number.isEmpty() ? QString() : p.number + u'\t', QString(), p.remark, QString()};
}

// Seventeen cells for sixteen titles and the closing comma. The one time of the payment fills the
// created, paid and changed columns alike, and the order number ends in a space where the app's
// ends in a tab.
QStringList alipayWebCells(const Pay &p)
{
    // An explicit fund wins; otherwise 支出 gives 已支出 and 收入 gives 已收入. With 不计收支 or an empty
    // direction the column is empty, which is why the 收益发放 case has to give 已收入 itself.
    const QString fund = !p.fund.isEmpty()             ? p.fund
                         : p.direction == u"支出"      ? QStringLiteral("已支出")
                         : p.direction == u"收入"      ? QStringLiteral("已收入")
                                                       : QString();
    return {p.number.isEmpty() ? QString() : p.number + u' ', QString(), p.time, p.time, p.time, QStringLiteral("支付宝网站"),
            p.category, p.counterparty, p.item, p.amount, p.direction, p.status, QStringLiteral("0.00"), p.refunded, p.remark,
            fund, QString()};
}

// Eleven cells, one for each title of WeChatHeader and no closing comma. An empty item, direction
// or remark is written as "/", WeChat's sign for nothing, so the tests see whether the reader
// takes "/" as empty. The order number gets a trailing tab as in the app export.
QStringList wechatCells(const Pay &p)
{
    return {p.time, p.category, p.counterparty, p.item.isEmpty() ? QStringLiteral("/") : p.item,
            p.direction.isEmpty() ? QStringLiteral("/") : p.direction, QStringLiteral("¥") + p.amount, QStringLiteral("零钱"), p.status,
            p.number.isEmpty() ? QString() : p.number + u'\t', QStringLiteral("/"), p.remark.isEmpty() ? QStringLiteral("/") : p.remark};
}

// No title holds a comma, so the workbook writers can split this text to get the titles. The
// amount is the sixth title, index 5, which writeWeChatXlsx relies on.
const QString WeChatHeader = QStringLiteral("交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注");
const QStringList WeChatPreface = {
    QStringLiteral("微信支付账单明细"), QStringLiteral("微信昵称：[张三]"),
    QStringLiteral("起始时间：[2024-05-01 00:00:00] 终止时间：[2024-05-31 23:59:59]"), QStringLiteral("导出类型：[全部]"),
    QString(), QStringLiteral("----------------------微信支付账单明细列表--------------------")};

// WeChat Pay's .xlsx: the preface, the header, the rows with the time as Excel's day number and
// the amount as a number shown "¥#,##0.00", every text a shared string.
QString writeWeChatXlsx(const QTemporaryDir &dir, const QString &name, const Pays &pays)
{
    // The texts in the order the cells were written; a cell holds only its index here. Equal texts
    // are stored again rather than shared, which keeps index and position the same.
    QStringList shared;
    // Appends first and then takes size() - 1, so the index is that of the text just added.
    // Escaping happens here, so the strings can be joined into the XML as they are. One letter
    // names the column, which is enough for A to K.
    const auto text = [&](int row, int column, const QString &value) {
        shared << value.toHtmlEscaped();
        return QStringLiteral("<c r=\"%1%2\" t=\"s\"><v>%3</v></c>").arg(QChar(u'A' + column)).arg(row).arg(shared.size() - 1);
    };
    // Has no t attribute, which makes the value a number. The style is an index into cellXfs
    // below: 1 shows a date and time, 2 an amount with ¥.
    const auto number = [](int row, int column, int style, const QString &value) {
        return QStringLiteral("<c r=\"%1%2\" s=\"%3\"><v>%4</v></c>").arg(QChar(u'A' + column)).arg(row).arg(style).arg(value);
    };
    QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    // Worksheet rows count from 1, so r is raised before each row is written and always holds the
    // number of the last row.
    int r = 0;
    for (const QString &line : WeChatPreface) {
        ++r;
        // The empty preface line still gets its row element, so the rows after it keep the same
        // numbers as the lines of the CSV.
        sheet += QStringLiteral("<row r=\"%1\">%2</row>").arg(r).arg(line.isEmpty() ? QString() : text(r, 0, line));
    }
    ++r;
    sheet += QStringLiteral("<row r=\"%1\">").arg(r);
    // The titles go in as shared strings too; only the time and amount of a payment are numbers.
    const QStringList titles = WeChatHeader.split(u',');
    for (int c = 0; c < titles.size(); ++c)
        sheet += text(r, c, titles[c]);
    sheet += QStringLiteral("</row>");
    for (const Pay &p : pays) {
        ++r;
        sheet += QStringLiteral("<row r=\"%1\">").arg(r);
        const QStringList cells = wechatCells(p);
        for (int c = 0; c < cells.size(); ++c) {
            // A given serial is written untouched, which allows day numbers that no QDateTime text
            // in the tests could stand for.
            if (c == 0 && !p.serial.isEmpty()) {
                sheet += number(r, c, 1, p.serial);
            } else if (c == 0) {
                const QDateTime t = QDateTime::fromString(p.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // Excel counts days from 1899-12-30, with the time as a fraction of a day.
                // 2024-05-10 08:30:00 is day 45422 plus 30600000 / 86400000, about 45422.354167.
                const double serial = double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
                // Seventeen significant digits bring a double back exactly; the default six would
                // cut 45422.354167 to 45422.4 and move the time by more than an hour.
                sheet += number(r, c, 1, QString::number(serial, 'g', 17));
            } else if (c == 5) {
                // The amount loses its ¥ and its trailing zeros: 18.20 is stored as 18.2, so the
                // reader has to get the amount from a number and not from the text of the cell.
                // QString::number keeps six significant digits here, enough for amounts such as
                // 200.00.
                sheet += number(r, c, 2, QString::number(p.amount.toDouble()));
            } else {
                sheet += text(r, c, cells[c]);
            }
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");
    // The items must follow in the order of the shared list, since the cells written above already
    // hold their positions.
    QString strings = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                     "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
    for (const QString &s : shared)
        strings += QStringLiteral("<si><t>%1</t></si>").arg(s);
    strings += QStringLiteral("</sst>");
    // The order of the xf elements matters: s="1" is the second one with format 164, the date, and
    // s="2" the third with format 165, the amount. Without the date format a time would be no more
    // than a number such as 45422.35.
    const QString styles = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"&quot;¥&quot;#,##0.00\"/></numFmts>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" applyNumberFormat=\"1\"/></cellXfs>"
        "</styleSheet>");
    // Holds the members only until they are packed and is removed on return. The workbook itself
    // goes to the caller's dir, which outlives it.
    QTemporaryDir book;
    QDir(book.path()).mkpath(QStringLiteral("xl/worksheets"));
    write(book, QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8());
    write(book, QStringLiteral("xl/sharedStrings.xml"), strings.toUtf8());
    write(book, QStringLiteral("xl/styles.xml"), styles.toUtf8());
    const QString path = dir.filePath(name);
    QProcess zip;
    // The script names its members by relative path, and these become the names inside the zip, so
    // it has to run in the folder that holds xl.
    zip.setWorkingDirectory(book.path());
    // Needs python3 on the PATH. The archive gets only the worksheet, the strings and the styles,
    // without a workbook.xml or content types, so the reader must find these members by their
    // names.
    zip.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                          QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                                         "for n in ('xl/worksheets/sheet1.xml','xl/sharedStrings.xml','xl/styles.xml'): z.write(n)\n"
                                                         "z.close()"),
                                          path});
    // A helper that returns a value cannot use QVERIFY, whose failure is a plain return; qFatal
    // ends the run instead, so no test goes on with half a workbook.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        qFatal("zip failed");
    return path;
}

// A bill of these payments in the shape the exporter writes: the Alipay app's GB18030 file with
// its account lines and closing block; the web export (GB18030); WeChat's CSV with BOM and CRLF;
// WeChat's .xlsx; any other CSV (date, signed amount, 备注).
QString writeBill(const QTemporaryDir &dir, const QString &name, Shape shape, const Pays &pays)
{
    // Each case fills this with its preamble, header, rows and end, then joins it with its own
    // line end and encoding. The extension is added here, so callers pass the bare name.
    QStringList lines;
    switch (shape) {
    case Shape::AlipayApp:
        lines << QStringLiteral("------------------------------------------------------------------------------------")
              << QStringLiteral("导出信息：") << QStringLiteral("姓名：张三") << QStringLiteral("支付宝账户：zhang***@example.com")
              << QStringLiteral("交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,");
        for (const Pay &p : pays)
            lines << csvLine(alipayAppCells(p));
        // The empty string at the end makes join finish the file with a line end, so the last line
        // does not look cut off. The closing block must not be read as payments.
        lines << QStringLiteral("------------------------------------------------------------------------------------")
              << QStringLiteral("共%1笔记录").arg(pays.size()) << QString();
        return write(dir, name + QStringLiteral(".csv"), gb18030(lines.join(u'\n')));
    case Shape::AlipayWeb:
        lines << QStringLiteral("支付宝交易记录明细查询") << QStringLiteral("账号:[zhang***@example.com]")
              << QStringLiteral("起始日期:[2024-05-01 00:00:00]    终止日期:[2024-06-01 00:00:00]")
              << QStringLiteral("---------------------------------交易记录明细列表------------------------------------")
              << QStringLiteral("交易号,商户订单号,交易创建时间,付款时间,最近修改时间,交易来源地,类型,交易对方,商品名称,金额（元）,收/支,"
                                "交易状态,服务费（元）,成功退款（元）,备注,资金状态,");
        for (const Pay &p : pays)
            lines << csvLine(alipayWebCells(p));
        lines << QStringLiteral("------------------------------------------------------------------------------------")
              << QStringLiteral("共%1笔记录").arg(pays.size()) << QString();
        return write(dir, name + QStringLiteral(".csv"), gb18030(lines.join(u'\n')));
    case Shape::WeChatCsv:
        // The preface and header are those of the .xlsx, so the same payment has the same line
        // number in both WeChat shapes.
        lines << WeChatPreface << WeChatHeader;
        for (const Pay &p : pays)
            lines << csvLine(wechatCells(p));
        // Gives the last payment its CRLF; this shape has no closing block behind the rows.
        lines << QString();
        return write(dir, name + QStringLiteral(".csv"), "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8());
    case Shape::WeChatXlsx:
        return writeWeChatXlsx(dir, name + QStringLiteral(".xlsx"), pays);
    case Shape::Generic:
        // Only three columns: the direction lives in the sign and the time is cut to its date. A
        // 支出 of 25.50 on 2024-05-03 12:00:00 becomes 2024-05-03,-25.50, and a 收入 of the same
        // amount 25.50. Category, counterparty, item, status and number are not written.
        lines << QStringLiteral("日期,金额,备注");
        for (const Pay &p : pays)
            lines << csvLine({p.time.left(10), (p.direction == u"支出" ? QStringLiteral("-") : QString()) + p.amount, p.remark});
        lines << QString();
        return write(dir, name + QStringLiteral(".csv"), lines.join(u'\n').toUtf8());
    }
    // Each Shape returns from its case, so this is reached by none of them; it only gives the path
    // after the switch a value.
    return {};
}

// Reads a bill written by writeBill; the generic CSV with its columns mapped.
Bill readShaped(const QString &path)
{
    // The Alipay and WeChat formats have their rows after this call. Another CSV has only its
    // header and records, and gets rows once it is mapped.
    Bill bill = readBill(path);
    // The mapping is by column index, -1 for a column the file does not have: 日期 is 0, 金额 is 1 and
    // 备注, the last number, is 2, just the columns that writeBill gives the generic shape.
    if (bill.format == BillFormat::Generic)
        applyMapping(bill, ColumnMapping::fromText(QStringLiteral("0,1,-1,-1,2")));
    return bill;
}

// The categories the bills go to: 餐饮美食 (300) and 红包 (302).
void addCategories(FixtureFile &f)
{
    // The ids are fixed so that withCategories and the expected results can name them without a
    // query. Class Z is an expense category and S an income category.
    f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values"
                          " (300, 1, 'Z', '餐饮美食', 'cyms'), (301, 1, 'Z', '日用', 'ry'), (302, 12, 'S', '红包', 'hb')"));
}

// Lines without a suggested category go to 餐饮美食 or 红包.
QVector<ImportLine> withCategories(QVector<ImportLine> lines)
{
    // Works on its own copy and keeps a category that prepare suggested; only lines with id 0 are
    // filled. A line that is neither income nor expense gets 300 as well, so when such a line is
    // left out it is for its reason and not for want of a category.
    for (ImportLine &l : lines)
        if (l.categoryId == 0)
            l.categoryId = l.kind == ImportLine::Kind::Income ? 302 : 300;
    return lines;
}

// "1" for each line already imported, "0" for the others.
QString importedFlags(const QVector<ImportLine> &lines)
{
    // The flags follow the order of the bill's rows, so "01" says that the first row is new and
    // the second known. The tests also count the zeros to get the number of rows that should still
    // be booked.
    QString out;
    for (const ImportLine &l : lines)
        out += l.alreadyImported ? u'1' : u'0';
    return out;
}

QString shapeName(Shape s)
{
    // Indexed by the value of the enum, so the names must stand in the order of Shape.
    const char *names[] = {"alipay app", "alipay web", "wechat csv", "wechat xlsx", "generic csv"};
    return QString::fromLatin1(names[int(s)]);
}

// A member of a workbook packed with deflate: its start, a piece written `times` times (a large
// member from a small test), its end.
struct ZipEntry
{
    // The full path inside the archive, such as xl/worksheets/sheet1.xml, by which the reader
    // finds the member.
    QByteArray name;
    QByteArray head;
    QByteArray piece {};
    // With 0 the piece is not written, so a member given whole needs only name and head.
    int times = 0;
    QByteArray tail {};
    // One entry with a claim is enough to make zipEntries write the whole archive a second time.
    qint64 claimed = -1; // what the zip's directory says it unpacks to; -1 for the truth
};
using ZipEntries = QList<ZipEntry>;

// Builds the archive in one pass, or in two when an entry is to claim a false size. The first pass
// lets minizip compress and record the truth; the second copies the packed bytes unchanged and
// closes each member with the size given. The compressed data and the checksum stay right, so only
// the size is false.
QString zipEntries(const QTemporaryDir &dir, const QString &fileName, const ZipEntries &entries)
{
    const QString path = dir.filePath(fileName);
    // APPEND_STATUS_CREATE starts a new archive and replaces a file already at this path.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        qFatal("zipOpen64 failed");
    for (const ZipEntry &p : entries) {
        if (zipOpenNewFileInZip(zip, p.name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) != ZIP_OK)
            qFatal("zipOpenNewFileInZip failed");
        zipWriteInFileInZip(zip, p.head.constData(), unsigned(p.head.size()));
        // The piece is streamed as often as asked, so a member of several megabytes never has to
        // be held in memory as a whole.
        for (int i = 0; i < p.times; ++i)
            zipWriteInFileInZip(zip, p.piece.constData(), unsigned(p.piece.size()));
        zipWriteInFileInZip(zip, p.tail.constData(), unsigned(p.tail.size()));
        zipCloseFileInZip(zip);
    }
    // Writes the central directory; until then the file cannot be opened as a zip, so this must
    // come before the copy below.
    zipClose(zip, nullptr);
    bool lying = false;
    for (const ZipEntry &p : entries)
        lying = lying || p.claimed >= 0;
    // With true sizes throughout, the archive of the first pass is the result.
    if (!lying)
        return path;
    // Copied member by member as packed, each closed with the size it is to claim.
    const QString honest = path + QStringLiteral(".honest");
    // The second archive must carry the requested name, because the tests look for it in the
    // message, so the first one makes room.
    QFile::rename(path, honest);
    unzFile in = unzOpen64(QFile::encodeName(honest).constData());
    zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    for (const ZipEntry &p : entries) {
        unz_file_info64 info{};
        int method = 0, level = 0;
        unzLocateFile(in, p.name.constData(), 0);
        // The true size and checksum are needed later, as a raw copy gives minizip nothing to work
        // them out from.
        unzGetCurrentFileInfo64(in, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        // The last argument asks for the raw bytes: they come as packed, without being inflated.
        // The call also gives the method and level that the new member has to be opened with.
        unzOpenCurrentFile2(in, &method, &level, 1);
        // Raw here as well; without it the packed bytes would be compressed a second time.
        zipOpenNewFileInZip2(zip, p.name.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, method, level, 1);
        char buffer[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(in, buffer, sizeof buffer)) > 0)
            zipWriteInFileInZip(zip, buffer, unsigned(n));
        // In raw mode the caller states the unpacked size and the checksum, and this is where the
        // claim goes in. An entry with -1 passes on its true size, so honest and lying members can
        // stand in one archive.
        zipCloseFileInZipRaw(zip, uLong(p.claimed >= 0 ? p.claimed : qint64(info.uncompressed_size)), uLong(info.crc));
        unzCloseCurrentFile(in);
    }
    zipClose(zip, nullptr);
    // The source is closed before its file is removed, since an open file cannot be deleted on
    // every platform.
    unzClose(in);
    QFile::remove(honest);
    return path;
}

// Carries its text in the cell, so the sheet needs no shared strings member. The reference goes in
// unchecked, which lets tests name cells outside a worksheet, such as XFE3; only the text is
// escaped.
QByteArray inlineCell(const QByteArray &reference, const QString &text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text.toHtmlEscaped().toUtf8() + "</t></is></c>";
}

// Cells A, B, … of a row holding these texts.
QByteArray cells(int row, const QStringList &texts)
{
    QByteArray xml;
    // Builds the reference from a letter and the row number: the second text of row 2 goes to B2.
    // One letter reaches as far as Z, and the eleven titles need only A to K.
    for (int c = 0; c < texts.size(); ++c)
        xml += inlineCell(QByteArray(1, char('A' + c)) + QByteArray::number(row), texts[c]);
    return xml;
}

// A WeChat payment's cells up to (not including) its 备注.
QByteArray paymentCells(int row)
{
    // Ten cells, A to J. Column K is left to the caller, so a test can put its own 备注 there
    // without naming the same cell twice.
    return cells(row, {"2024-05-10 08:30:00", "商户消费", "滴滴出行", "快车", "支出", "¥18.20", "零钱", "支付成功", "4200001", "/"});
}

// A WeChat bill as a worksheet of inline texts: the header in row 1, a payment in row 2, then
// `more` as it stands (rows or anything else inside sheetData).
QByteArray wechatSheet(const QByteArray &more = {})
{
    // Has no preface, so the bill must be known by its header alone. The text in `more` goes in
    // unescaped and should start at row 3, as rows 1 and 2 are taken.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData><row r=\"1\">" + cells(1, WeChatHeader.split(u','))
           + "</row><row r=\"2\">" + paymentCells(2) + inlineCell("K2", "/") + "</row>" + more + "</sheetData></worksheet>";
}

// The worksheet split where `more` goes, for a member whose middle is written many times.
ZipEntry sheetEntry(const QByteArray &piece, int times, const QByteArray &head = {}, const QByteArray &tail = {})
{
    // Puts a marker into the sheet and cuts there. Head and tail then stand around the repeated
    // piece: with head "<!--", piece "x" and tail "-->", the sheet has one long comment after row
    // 2. The marker must not occur in the sheet's own text.
    const QByteArray whole = wechatSheet("@@");
    const qsizetype at = whole.indexOf("@@");
    // Skips the two characters of the marker. The claimed size stays -1, so the entry tells the
    // truth unless the test changes it.
    return {"xl/worksheets/sheet1.xml", whole.left(at) + head, piece, times, tail + whole.mid(at + 2)};
}

// Limits as a test names them: "sheetBytes=32768,rows=3"; the defaults for anything unnamed.
BillLimits limitsFrom(const QString &text)
{
    // Starts from the defaults, so a case names only the limit it moves.
    BillLimits l;
    for (const QString &item : text.split(u',')) {
        // Splitting an empty text gives one empty item; skipping it makes "" mean the defaults.
        if (item.isEmpty())
            continue;
        const QString name = item.section(u'=', 0, 0);
        const qint64 value = item.section(u'=', 1).toLongLong();
        // The names must match the members of BillLimits. An unknown name ends the run, because a
        // misspelt limit would otherwise leave a case running under the defaults.
        if (name == u"fileBytes") l.fileBytes = value;
        else if (name == u"sheetBytes") l.sheetBytes = value;
        else if (name == u"stringsBytes") l.stringsBytes = value;
        else if (name == u"packRatio") l.packRatio = int(value);
        else if (name == u"xmlDepth") l.xmlDepth = int(value);
        else if (name == u"xmlElements") l.xmlElements = value;
        else if (name == u"xmlTokenBytes") l.xmlTokenBytes = value;
        else if (name == u"sharedStrings") l.sharedStrings = int(value);
        else if (name == u"cellChars") l.cellChars = int(value);
        else if (name == u"rows") l.rows = int(value);
        else if (name == u"columns") l.columns = int(value);
        else if (name == u"heldBytes") l.heldBytes = value;
        else qFatal("unknown limit %s", qPrintable(name));
    }
    return l;
}

// What reading the file says: "" when it reads, else the refusal.
QString refusal(const QString &path, const BillLimits &limits)
{
    // Only BillError counts as a refusal. Another exception leaves this function and fails the
    // test, so a crash of the parser cannot pass for a message.
    try {
        const Bill bill = readBill(path, {}, limits);
        // A generic bill has no rows before its mapping, so being recognised is enough for it. A
        // known format without rows gives "no rows", which matches neither an expected message nor
        // the empty text of a file that reads.
        return bill.format == BillFormat::Generic || !bill.rows.isEmpty() ? QString() : QStringLiteral("no rows");
    } catch (const BillError &e) {
        return e.message();
    }
}

// A WeChat CSV bill as written here: its title, the preamble lines given, the list line, the
// header and the rows (line 4 is the first row without a preamble); the last line end left out
// when asked.
QByteArray wechatRaw(const QStringList &preamble, const QStringList &rows, bool lastLineEnd = true)
{
    QStringList lines{QStringLiteral("微信支付账单明细")};
    lines << preamble << QStringLiteral("----------------------微信支付账单明细列表--------------------") << WeChatHeader << rows;
    // Without the last line end the file stops right after the final row's text, which is how a
    // download that broke off is made.
    return "\xEF\xBB\xBF" + (lines.join(QStringLiteral("\r\n")) + (lastLineEnd ? QStringLiteral("\r\n") : QString())).toUtf8();
}

// An Alipay app bill (GB18030): two lines, the header (ending in a comma, as every row), the rows
// from line 4; the last line end left out when asked.
QByteArray alipayRaw(const QStringList &rows, bool lastLineEnd = true)
{
    // The header has twelve titles and a closing comma, so a whole row has thirteen fields, the
    // last one empty.
    QStringList lines{QStringLiteral("------------------------------------------------------------------------------------"), QStringLiteral("导出信息："),
                      QStringLiteral("交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,")};
    lines << rows;
    return gb18030(lines.join(u'\n') + (lastLineEnd ? QStringLiteral("\n") : QString()));
}

// A WeChat payment row: an expense of `amount` (as written) with order number `number`.
QString wechatRow(const QString &amount, const QString &number, const QString &remark = QStringLiteral("/"))
{
    // The amount is not quoted, on purpose: ¥1,000.00 falls into two fields and makes a row of 12
    // instead of 11. The three values are put in by a single arg call, so a percent sign in one of
    // them is not taken for a placeholder.
    return QStringLiteral("2024-05-10 08:30:00,商户消费,滴滴出行,快车,支出,%1,零钱,支付成功,%2\t,T1\t,%3").arg(amount, number, remark);
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types in a QVariant. The macro has to stand outside
// the anonymous namespace, since it specialises a template of Qt's own.
Q_DECLARE_METATYPE(Pays)
Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(ZipEntries)

class TestBillImport : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no result depends on the day of the
    // run. Rows dated after this moment, such as 2024-06-05, are still expected to book.
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(9, 0))); }
    // Runs after a failed test as well, so the fixed time does not stay behind for what follows.
    void cleanup() { Clock::setFixed({}); }

    // Each format is recognised from its content, whatever the file is called.
    void recognition()
    {
        QTemporaryDir dir;
        // The name ends in .txt and the bytes are GB18030, so neither extension nor encoding can
        // be what tells the reader that this is a bill.
        Bill alipay = readBill(write(dir, QStringLiteral("a.txt"), gb18030(AlipayCsv)));
        QCOMPARE(alipay.format, BillFormat::Alipay);
        // Six payments: the account lines, the dashes and the closing 共6笔记录 are not rows. Closed
        // and refund rows are read too; leaving them out is the work of prepare.
        QCOMPARE(alipay.rows.size(), 6);
        const BillRow &first = alipay.rows.at(0);
        QCOMPARE(first.time, QDateTime(QDate(2024, 5, 3), QTime(12, 1, 2), Qt::UTC)); // the wall-clock time, in no zone
        QCOMPARE(first.counterparty, QStringLiteral("美团"));
        QCOMPARE(first.item, QStringLiteral("午餐外卖"));
        // Money counts in ten-thousandths of a yuan, so 35.50 is 355000 units.
        QCOMPARE(first.amount, Money::fromUnits(355000));
        QCOMPARE(first.orderNo, QStringLiteral("2024050322001")); // without the tab
        QCOMPARE(first.category, QStringLiteral("餐饮美食"));
        // The quoted comma belongs to the text. Were it taken as a separator, the amount in the
        // next check would be read from the wrong column.
        QCOMPARE(alipay.rows.at(1).item, QStringLiteral("纸巾,洗衣液"));
        QCOMPARE(alipay.rows.at(1).amount, Money::fromUnits(12345600));

        Bill wechat = readBill(write(dir, QStringLiteral("w.csv"), "\xEF\xBB\xBF" + WeChatCsv.toUtf8()));
        QCOMPARE(wechat.format, BillFormat::WeChat);
        QCOMPARE(wechat.rows.size(), 4);
        QCOMPARE(wechat.rows.at(0).amount, Money::fromUnits(182000));
        // The fullwidth ￥ and the thousands comma both have to go before 2,000.00 gives 20000000
        // units.
        QCOMPARE(wechat.rows.at(1).amount, Money::fromUnits(20000000));
        QCOMPARE(wechat.rows.at(0).orderNo, QStringLiteral("4200001"));
        QCOMPARE(readBill(write(dir, QStringLiteral("w2.csv"), WeChatCsv.toUtf8())).rows.size(), 4); // without BOM

        // The file has two lines before the header, not the four that writeBill gives this shape,
        // so the header must be found by its titles and not by a fixed line.
        Bill web = readBill(write(dir, QStringLiteral("web.csv"), gb18030(QStringLiteral(
            "支付宝交易记录明细查询\n账号:[x]\n"
            "交易号,商户订单号,交易创建时间,付款时间,最近修改时间,交易来源地,类型,交易对方,商品名称,金额（元）,收/支,交易状态,服务费（元）,成功退款（元）,备注,资金状态,\n"
            "T9 ,M9 ,2016-03-01 10:00:00,2016-03-01 10:00:01,2016-03-01 10:00:01,其他,即时到账交易,商店,书,12.00,支出,交易成功,0.00,0.00,,已支出,\n"
            "------------------------------------------------------------------------------------\n"))));
        QCOMPARE(web.format, BillFormat::AlipayWeb);
        QCOMPARE(web.rows.size(), 1);
        // The number is written as "T9 " and has to lose its space, or the same payment would get
        // another key.
        QCOMPARE(web.rows.at(0).orderNo, QStringLiteral("T9"));
        QCOMPARE(web.rows.at(0).direction, QStringLiteral("支出"));

        Bill generic = readBill(write(dir, QStringLiteral("g.csv"), QByteArray("日期,金额,说明\n2024-05-01,-12.5,咖啡\n2024/5/2,3000,工资\n")));
        QCOMPARE(generic.format, BillFormat::Generic);
        // An unknown CSV offers its titles so that the columns can be chosen; its rows come from
        // applyMapping only.
        QCOMPARE(generic.header, (QStringList{"日期", "金额", "说明"}));
        ColumnMapping m;
        m.date = 0;
        m.amount = 1;
        m.remark = 2;
        applyMapping(generic, m);
        QCOMPARE(generic.rows.size(), 2);
        // Without a 收/支 column the sign decides: -12.5 is a 支出 and 3000 a 收入.
        QCOMPARE(generic.rows.at(0).direction, QStringLiteral("支出"));
        QCOMPARE(generic.rows.at(1).direction, QStringLiteral("收入"));
        // The date is written 2024/5/2, with slashes and no leading zeros, beside 2024-05-01 in
        // the same file.
        QCOMPARE(generic.rows.at(1).time.date(), QDate(2024, 5, 2));
        // The mapping goes to text and back, the form that readShaped also uses.
        QCOMPARE(ColumnMapping::fromText(m.toText()).remark, 2);
    }

    // WeChat's .xlsx export reads like its CSV.
    void wechatXlsx()
    {
        QTemporaryDir dir;
        // A minimal workbook of the same bill: a sheet whose cells are shared strings.
        QTemporaryDir book;
        // Built here by hand rather than by writeWeChatXlsx: times and amounts are all texts, and
        // there is no styles member, so the reader has to do without one.
        QDir(book.path()).mkpath(QStringLiteral("xl/worksheets"));
        // Skipping empty parts drops the piece after the last line end; the bill has no empty line
        // inside, so row r of the list is line r + 1.
        QStringList rows = WeChatCsv.split(u'\n', Qt::SkipEmptyParts);
        QString sheet = QStringLiteral("<?xml version=\"1.0\"?><worksheet><sheetData>");
        QStringList shared;
        for (int r = 0; r < rows.size(); ++r) {
            sheet += QStringLiteral("<row r=\"%1\">").arg(r + 1);
            // The quoted amount with a comma stays one cell.
            QStringList cells;
            QString cur;
            bool q = false;
            for (QChar c : rows[r]) {
                // A quote only switches the state and is not copied, so "￥2,000.00" becomes one
                // cell without its quotes. Doubled quotes are not handled, as this bill has none.
                if (c == u'"') q = !q;
                else if (c == u',' && !q) { cells << cur; cur.clear(); }
                else cur += c;
            }
            // The last field has no comma behind it and must be added after the loop.
            cells << cur;
            for (int c = 0; c < cells.size(); ++c) {
                shared << cells[c].toHtmlEscaped();
                sheet += QStringLiteral("<c r=\"%1%2\" t=\"s\"><v>%3</v></c>").arg(QChar(u'A' + c)).arg(r + 1).arg(shared.size() - 1);
            }
            sheet += QStringLiteral("</row>");
        }
        sheet += QStringLiteral("</sheetData></worksheet>");
        QString strings = QStringLiteral("<?xml version=\"1.0\"?><sst>");
        for (const QString &s : shared)
            strings += QStringLiteral("<si><t>%1</t></si>").arg(s);
        strings += QStringLiteral("</sst>");
        write(book, QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8());
        write(book, QStringLiteral("xl/sharedStrings.xml"), strings.toUtf8());
        // A name outside ASCII, to have the path pass through the zip library as well.
        const QString xlsx = dir.filePath(QStringLiteral("微信账单.xlsx"));
        QProcess zip;
        zip.setWorkingDirectory(book.path());
        // ZipFile is opened without a compression here, so the members are stored as they are;
        // writeWeChatXlsx covers deflated ones.
        zip.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                              QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                                             "z.write('xl/worksheets/sheet1.xml')\nz.write('xl/sharedStrings.xml')\nz.close()"),
                                              xlsx});
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);
        const Bill bill = readBill(xlsx);
        QCOMPARE(bill.format, BillFormat::WeChat);
        QCOMPARE(bill.rows.size(), 4);
        QCOMPARE(bill.rows.at(1).amount, Money::fromUnits(20000000));
        QCOMPARE(bill.rows.at(0).counterparty, QStringLiteral("滴滴出行"));
    }

    // A workbook written by the program's own .xlsx export reads back in the same process: both
    // zip libraries live side by side.
    void xlsxWrittenByTheExport()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("w.xlsx"));
        {
            // The inner block ends the writer's life before the file is read again.
            XlsxWriter w;
            w.addSheet(QStringLiteral("Sheet1"));
            const QStringList rows = WeChatCsv.split(u'\n', Qt::SkipEmptyParts);
            for (int r = 0; r < rows.size(); ++r) {
                // A plain split cuts the quoted ￥2,000.00 into two cells and shifts the rest of
                // that row. That is why only the format and the first row are compared here.
                const QStringList cells = rows[r].split(u',');
                for (int c = 0; c < cells.size(); ++c)
                    w.writeText(r, c, cells[c]);
            }
            w.save(path);
        }
        const Bill bill = readBill(path);
        QCOMPARE(bill.format, BillFormat::WeChat);
        QCOMPARE(bill.rows.at(0).counterparty, QStringLiteral("滴滴出行"));
    }

    // Files that are not bills, or not whole, are refused with a message that says why.
    void malformedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A part of the message and not the whole, so the wording around it may change.
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "文件是空的";
        // The quote before 某店 is never closed, so the end of the file comes inside a field.
        QTest::newRow("cut inside a quoted field") << (WeChatCsv.toUtf8() + "2024-05-14 08:00:00,商户消费,\"某店") << "引号里就结束了";
        // The length is given because the bytes hold a zero, at which a plain C string would end.
        QTest::newRow("wrong encoding") << QByteArray("\xff\xfe\x00\x41\x80\x80\xff", 7) << "编码无法识别";
        QTest::newRow("bad amount") << (WeChatCsv.toUtf8() + "2024-05-14 08:00:00,商户消费,某店,/,支出,¥abc,零钱,支付成功,9,/,/\n") << "金额“¥abc”无法识别";
        // The four bytes at the start are those of a zip, so the file is taken for a workbook
        // although it is saved as bill.csv, and the message has to speak of Excel.
        QTest::newRow("broken xlsx") << QByteArray("PK\x03\x04garbage", 11) << "Excel";
    }
    void malformedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        try {
            // Has to throw; getting past this line fails the test at once.
            readBill(write(dir, QStringLiteral("bill.csv"), bytes));
            QFAIL("read");
        } catch (const BillError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Workbooks made to hurt: nesting as deep as a stack, cells past the worksheet's last column
    // or row, a cell longer than a cell can be, a DTD, members that unpack a thousand times over.
    // Each is refused with a message naming the file; where the limit is one a test can move,
    // the same file reads with the limit moved out of its way.
    void xlsxPastTheLimits_data()
    {
        // Each row gives the members of the archive, the limits that refuse it, a part of the
        // message and the limits under which the same archive reads. An empty limits text means
        // the defaults.
        QTest::addColumn<ZipEntries>("entries");
        QTest::addColumn<QString>("limits");  // under which the file is refused
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("readsWith"); // limits under which it reads; "-" for none
        // Opens an inline text in A3, below the two rows that wechatSheet already has, and leaves
        // room inside for the nested elements.
        const QByteArray open = "<c r=\"A3\" t=\"inlineStr\"><is>";
        const QByteArray close = "</is></c>";
        // The elements are closed as often as they are opened, so the XML is well formed and only
        // its depth, 100,000 against 32, can be the reason to refuse it.
        QTest::newRow("100,000 elements nested in a cell")
            << ZipEntries{sheetEntry("<r>", 100000, "<row r=\"3\">" + open, "<t>x</t>" + QByteArray("</r>").repeated(100000) + close + "</row>")}
            << "" << "的元素嵌套超过了 32 层" << "-";
        // XFD is the last column, so XFE3 is one past it, and A1048577 is one past the last row.
        // FXSHRXW is column 2147483647, the largest 32-bit int, and the two long references
        // overflow wider integers too, so the check must come before the number wraps.
        for (const char *reference : {"XFE3", "FXSHRXW3", "ZZZZZZZZZZZZZZZZZZZZZZZZ3", "A1048577", "A99999999999999999999"})
            QTest::newRow(qPrintable(QStringLiteral("cell %1").arg(QLatin1String(reference).left(12))))
                << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet("<row r=\"3\">" + inlineCell(reference, "x") + "</row>")}} << ""
                << "超出了工作表的范围" << "-";
        // Here the row element itself carries the number, so the row is refused by its own r and
        // the message names it.
        QTest::newRow("row number past the last row")
            << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet("<row r=\"1048577\">" + inlineCell("A1048577", "x") + "</row>")}} << ""
            << "的行号“1048577”" << "-";
        // One character more than the 32,767 allowed. The cell is of type str with its text in v,
        // so the limit is tried on another path than that of inline texts.
        QTest::newRow("a 备注 of 32,768 characters")
            << ZipEntries{sheetEntry("x", 32768, "<row r=\"3\">" + paymentCells(3) + "<c r=\"K3\" t=\"str\"><v>", "</v></c></row>")} << ""
            << "第 3 行有一格超过了 32767 个字" << "cellChars=40000";
        // No cell uses this string; the table is held to the same limit as the cells.
        QTest::newRow("a shared string of 32,768 characters")
            << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet()}, {"xl/sharedStrings.xml", "<sst><si><t>", "x", 32768, "</t></si></sst>"}}
            << "" << "共享文字表有一段文字超过了 32767 个字" << "cellChars=40000";
        QByteArray dtd = wechatSheet();
        // A DTD has to stand after the XML declaration and before the root element, hence the
        // insertion in front of <worksheet>.
        dtd.insert(dtd.indexOf("<worksheet>"), "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>");
        QTest::newRow("a DTD") << ZipEntries{{"xl/worksheets/sheet1.xml", dtd}} << "" << "文档类型定义" << "-";
        // Whitespace packs about a thousand times over: 4 MiB of it is a few KB in the file.
        const QByteArray blanks = "<b/>" + QByteArray(65532, ' ');
        QTest::newRow("worksheet bomb") << ZipEntries{sheetEntry(blanks, 64)} << "" << "工作表解压后是压缩时的 100 倍以上"
                                        << "packRatio=100000";
        ZipEntry lying = sheetEntry(blanks, 64);
        // The directory now says 4,096 bytes for a member of about 4 MiB. The message expected is
        // that of a damaged file, and no limit makes it read.
        lying.claimed = 4096;
        QTest::newRow("worksheet bomb claiming 4 KB") << ZipEntries{lying} << "" << "工作表无法解压，文件可能已损坏" << "-";
        // 250,000 items of 17 bytes unpack to about 4.25 MB, although the sheet refers to none of
        // them.
        QTest::newRow("shared strings bomb")
            << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet()}, {"xl/sharedStrings.xml", "<sst>", "<si><t>a</t></si>", 250000, "</sst>"}}
            << "" << "共享文字表解压后是压缩时的 100 倍以上" << "packRatio=100000";
        // Limits a real bill never comes near, moved down to a small file.
        const QByteArray rows = [] { // empty rows, as a worksheet may have
            QByteArray xml;
            for (int r = 3; r < 1000; ++r)
                xml += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"/></row>";
            return xml;
        }();
        // The message speaks in whole megabytes, so even the small limit of 16 KB is told as 1 MB.
        QTest::newRow("worksheet past its size") << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet(rows)}} << "sheetBytes=16384"
                                                 << "工作表解压后超过了 1 MB" << "";
        // 2,000 items of 19 bytes make about 38 KB, more than twice the limit set here.
        QTest::newRow("shared strings past their size")
            << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet()}, {"xl/sharedStrings.xml", "<sst>", "<si><t>abc</t></si>", 2000, "</sst>"}}
            << "stringsBytes=16384" << "共享文字表解压后超过了 1 MB" << "";
        QTest::newRow("shared strings past their number")
            << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet()}, {"xl/sharedStrings.xml", "<sst>", "<si><t>abc</t></si>", 20, "</sst>"}}
            << "sharedStrings=10" << "超过了 10 条文字" << "";
        QTest::newRow("elements past their number") << ZipEntries{{"xl/worksheets/sheet1.xml", wechatSheet(rows)}} << "xmlElements=500"
                                                    << "超过了 500 个元素" << "";
        // 40,000 characters in one comment: a single token is limited even where it is not part of
        // a cell.
        QTest::newRow("one long comment") << ZipEntries{sheetEntry("x", 40000, "<!--", "-->")} << "xmlTokenBytes=16384"
                                          << "一段超过 16 KB 的内容" << "";
    }
    void xlsxPastTheLimits()
    {
        QFETCH(ZipEntries, entries);
        QFETCH(QString, limits);
        QFETCH(QString, message);
        QFETCH(QString, readsWith);
        QTemporaryDir dir;
        const QString path = zipEntries(dir, QStringLiteral("账单.xlsx"), entries);
        // Shows that the members really are packed small. A larger file could be refused for its
        // size on disk, and the limits on what it unpacks to would go untested.
        QVERIFY2(QFileInfo(path).size() < 64 * 1024, qPrintable(QString::number(QFileInfo(path).size())));
        const QString said = refusal(path, limitsFrom(limits));
        // The message has to begin with the file's name, so a user who picked several files knows
        // which one is meant.
        QVERIFY2(said.startsWith(QStringLiteral("无法导入“账单.xlsx”：")), qPrintable(said));
        QVERIFY2(said.contains(message), qPrintable(said));
        // Reading the same archive under wider limits proves that the named limit was the only
        // reason against it. Cases marked "-" are skipped, since limitsFrom knows no such name.
        if (readsWith != u"-")
            QCOMPARE(refusal(path, limitsFrom(readsWith)), QString());
    }

    // A worksheet may use its last column and its last row.
    void xlsxAtTheLimits()
    {
        QTemporaryDir dir;
        // Puts the title in XFD1 and the last payment in row 1048576, the outermost column and row
        // a worksheet has. That payment has only its time, its amount in F and a text in XFD.
        const QByteArray sheet = "<worksheet><sheetData><row r=\"1\">" + inlineCell("XFD1", "微信支付账单明细") + "</row><row r=\"2\">"
                                 + cells(2, WeChatHeader.split(u',')) + "</row><row r=\"3\">" + paymentCells(3) + "</row><row r=\"1048576\">"
                                 + inlineCell("A1048576", "2024-05-12 08:30:00") + inlineCell("F1048576", "¥1.00") + inlineCell("XFD1048576", "x")
                                 + "</row></sheetData></worksheet>";
        const Bill bill = readBill(zipEntries(dir, QStringLiteral("w.xlsx"), {{"xl/worksheets/sheet1.xml", sheet}}));
        QCOMPARE(bill.format, BillFormat::WeChat);
        // The cells far to the right in other rows do not widen the header; it keeps WeChat's
        // eleven titles.
        QCOMPARE(bill.header.size(), 11);
        QCOMPARE(bill.rows.size(), 2);
        // The line is the number of the row in the sheet and not a count of the rows read, which
        // would give 4.
        QCOMPARE(bill.rows.at(1).line, 1048576);
        QCOMPARE(bill.rows.at(1).amount, Money::fromUnits(10000));
    }

    // The same for CSV files: a field longer than a cell, a row wider than a worksheet, more rows
    // than allowed, a file larger than any bill, more rows than are kept in memory.
    void csvPastTheLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("readsWith");
        const QByteArray bill = WeChatCsv.toUtf8();
        QTest::newRow("a field of 32,768 characters")
            << bill + "2024-05-14 08:00:00,商户消费,某店," + QByteArray(32768, 'x') + ",支出,¥1.00,零钱,支付成功,9,/,/\n" << ""
            << "第 10 行有一格超过了 32767 个字" << "cellChars=40000";
        // The row has 11 fields already, and 16,374 more commas bring it to 16,385, one past the
        // limit. Under columns=20000 the file reads, even though the row is wider than its header.
        QTest::newRow("16,385 columns") << bill + "2024-05-14 08:00:00,商户消费,某店,/,支出,¥1.00,零钱,支付成功,9,/,/" + QByteArray(16374, ',') + "\n"
                                        << "" << "第 10 行超过了 16384 列" << "columns=20000";
        // The bill has four payments, so the fourth goes past a limit of 3.
        QTest::newRow("more rows than allowed") << bill << "rows=3" << "超过了 3 行" << "";
        QTest::newRow("a file larger than allowed") << bill << "fileBytes=100" << "超出了可以导入的大小" << "";
        // What is kept in memory, for rows of a known bill and for the records of another CSV.
        QTest::newRow("more kept than allowed") << bill << "heldBytes=1200" << "行已超出可以导入的范围" << "";
        // This CSV has no rows before its mapping, so the limit has to count its records as they
        // are kept.
        QTest::newRow("other CSV, more kept than allowed") << QByteArray("日期,金额,说明\n2024-05-01,-12.5,咖啡\n2024-05-02,3000,工资\n")
                                                           << "heldBytes=500" << "行已超出可以导入的范围" << "";
    }
    void csvPastTheLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, limits);
        QFETCH(QString, message);
        QFETCH(QString, readsWith);
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("账单.csv"), bytes);
        const QString said = refusal(path, limitsFrom(limits));
        QVERIFY2(said.startsWith(QStringLiteral("无法导入“账单.csv”：")), qPrintable(said));
        QVERIFY2(said.contains(message), qPrintable(said));
        // Has no "-" case as the workbook test does: each of these files reads under other limits.
        QCOMPARE(refusal(path, limitsFrom(readsWith)), QString());
    }

    // Reading tells how far it has come and stops when told to, for either kind of file.
    void readingStopsWhenCancelled_data()
    {
        QTest::addColumn<bool>("xlsx");
        QTest::newRow("csv") << false;
        QTest::newRow("xlsx") << true;
    }
    void readingStopsWhenCancelled()
    {
        QFETCH(bool, xlsx);
        QTemporaryDir dir;
        Pays pays;
        // Enough rows for the progress to be told while reading. The minute is i % 60 with two
        // digits, so i = 75 gives 08:15:00, and the order numbers all differ.
        for (int i = 0; i < 1000; ++i)
            pays << Pay{QStringLiteral("2024-05-10 08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), "商户消费", "滴滴出行", "快车", "支出", "18.20",
                        "支付成功", QString::number(4200000 + i)};
        const QString path = writeBill(dir, QStringLiteral("bill"), xlsx ? Shape::WeChatXlsx : Shape::WeChatCsv, pays);
        // Starts below zero so that a first report of 0 counts as being in order.
        qint64 lastDone = -1, lastTotal = -1;
        int calls = 0;
        bool inOrder = true;
        QCOMPARE(readBill(path, [&](qint64 done, qint64 total) {
                     // Progress may stand still but not go back, and may not pass the total. The
                     // result is kept in a flag because a QVERIFY inside this lambda could not
                     // return the bool it needs.
                     inOrder = inOrder && done >= lastDone && done <= total;
                     lastDone = done;
                     lastTotal = total;
                     ++calls;
                     return true;
                 }).rows.size(), 1000);
        QVERIFY(calls > 0);
        QVERIFY(inOrder);
        // The last report must be that of the end, so a progress bar does not stop short.
        QCOMPARE(lastDone, lastTotal);
        // The first false has to stop the reading by an exception; a shortened Bill could be taken
        // for the whole one.
        QVERIFY_THROWS_EXCEPTION(ImportCancelled, readBill(path, [](qint64, qint64) { return false; }));
    }

    // Kinds, reasons, categories; booking, the summary, a second import that books nothing, and
    // the counterparty remembered for the next bill.
    void booking()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values"
                              " (300, 1, 'Z', '餐饮美食', 'cyms'), (301, 1, 'Z', '日用', 'ry'), (302, 12, 'S', '红包', 'hb')"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const Bill bill = readBill(write(dir, QStringLiteral("a.csv"), gb18030(AlipayCsv)));
        // The BillImport works on the data module's connection, so what it remembers is in the
        // database and not in the object.
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = import.prepare(bill);
        QStringList shown;
        for (const ImportLine &l : lines)
            shown << QStringLiteral("%1|%2|%3").arg(l.ticked).arg(l.reason, l.categoryName);
        // One text per row, made of tick, reason and category. The closed payment still gets its
        // category suggested, while the two neutral rows get none.
        QCOMPARE(shown, (QStringList{
                            "1||餐饮美食",                        // exact category name
                            "1||日用",                           // 日用百货 contains 日用; waiting for receipt is paid
                            "1||红包",                           // 转账红包 contains 红包
                            "0|" + BillImport::NeitherReason + "|",
                            "0|" + BillImport::ClosedReason + "|餐饮美食",
                            "0|" + BillImport::NeitherReason + "|",
                        }));
        QCOMPARE(lines.at(0).remark(), QStringLiteral("美团｜午餐外卖"));

        // Books for user 1 into account 2; different numbers, so the count further down would
        // notice if the two were swapped.
        const BillImport::Summary s = import.book(lines, 1, 2);
        QCOMPARE(s.booked, 3);
        // Six rows in all: three booked and three left out, grouped by reason as 2 and 1.
        QCOMPARE(s.text(), QStringLiteral("已记账 3 笔，已导入过而跳过 0 笔，没有导入 3 笔（不计收支（充值、提现或自己账户间转账） 2 笔，交易关闭或支付失败 1 笔）。"));
        // Checks amounts in units, class and category of each entry, in the order of the bill. The
        // 收入 row is stored with class S and a positive amount.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_date || ' ' || s_jine || ' ' || f_class || ' ' || f_fenleiid || ' ' || s_other, '|')"
                                         " from (select * from s_shouru order by id)")).toString(),
                 QStringLiteral("2024-05-03 355000 Z 300 美团｜午餐外卖|2024-05-04 12345600 Z 301 超市｜纸巾,洗衣液|2024-05-05 880000 S 302 李四｜红包"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where s_userid=1 and s_zhanghuid=2")).toInt(), 3);

        // The same file again: everything booked before is skipped.
        BillImport again(data.ADOConnection1);
        const QVector<ImportLine> second = again.prepare(readBill(dir.filePath(QStringLiteral("a.csv"))));
        QCOMPARE(second.at(0).reason, BillImport::ImportedReason);
        QCOMPARE(again.book(second, 1, 2).booked, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 3);

        // 美团 went to 餐饮美食: a new bill's 美团 row with another exporter category goes there too.
        Bill next = readBill(write(dir, QStringLiteral("b.csv"), gb18030(QStringLiteral(
            "交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注\n"
            "2024-06-01 12:00:00,其他,美团,/,夜宵,支出,9.90,花呗,交易成功,X1,,\n"
            "2024-06-01 13:00:00,无分类,新店,/,饮料,支出,5.00,花呗,交易成功,,,\n"
            "2024-06-01 13:00:00,无分类,新店,/,饮料,支出,5.00,花呗,交易成功,,,\n"))));
        const QVector<ImportLine> third = again.prepare(next);
        QCOMPARE(third.at(0).categoryName, QStringLiteral("餐饮美食"));
        QCOMPARE(third.at(1).categoryName, QStringLiteral("其他支出")); // nothing fits: the catch-all
        // Rows without an order number get their keys from their contents, so something has to
        // tell equal ones apart; with one key for both, the second could never be booked.
        QVERIFY(third.at(1).key != third.at(2).key); // two like rows without numbers are two rows
        QCOMPARE(third.at(2).reason, QStringLiteral("与第 3 行完全相同")); // left for the user to tick
        const BillImport::Summary s3 = again.book(third, 1, 1);
        // 美团 and the first 新店 row; the copy was not ticked and is counted under its own reason.
        QCOMPARE(s3.booked, 2);
        QCOMPARE(s3.leftOut.value(QStringLiteral("与第 3 行完全相同")), 1);
    }

    // A counterparty of many rows is remembered with its last row's category under its first
    // row's spelling; names differing in the case of A–Z are one, other letters are not folded.
    void counterpartyRememberedOnce()
    {
        FixtureFile f(FixtureFile::Starter);
        // Remembered before the import with category 3, so the booking of "old shop" has to change
        // this row and not add a second one.
        f.exec(QStringLiteral("insert into bill_category (counterparty, f_fenleiid) values ('Old Shop', 3)"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const Bill bill = readBill(write(dir, QStringLiteral("c.csv"), gb18030(QStringLiteral(
            "交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注\n"
            "2024-06-01 12:00:00,其他,Shop,/,a,支出,1.00,花呗,交易成功,C1,,\n"
            "2024-06-02 12:00:00,其他,SHOP,/,b,支出,2.00,花呗,交易成功,C2,,\n"
            "2024-06-03 12:00:00,其他,É店,/,c,支出,3.00,花呗,交易成功,C3,,\n"
            "2024-06-04 12:00:00,其他,é店,/,d,支出,4.00,花呗,交易成功,C4,,\n"
            "2024-06-05 12:00:00,其他,old shop,/,e,支出,5.00,花呗,交易成功,C5,,\n"))));
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = import.prepare(bill);
        QCOMPARE(lines.size(), 5);
        const qint64 a = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '买菜'")).toLongLong();
        const qint64 b = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '早午晚餐'")).toLongLong();
        // Shop gets a and then SHOP gets b, so the last row wins with b under the spelling Shop.
        // É店 and é店 get different categories, which would show if they were folded into one.
        const qint64 categories[] = {a, b, a, b, a};
        for (int i = 0; i < 5; ++i) {
            lines[i].categoryId = categories[i];
            // Ticks each line, so the outcome does not depend on what prepare ticked.
            lines[i].ticked = true;
        }
        QCOMPARE(import.book(lines, 1, 1).booked, 5);
        // Four names for five rows. "Old Shop" keeps its stored spelling and now has category a
        // instead of 3.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(counterparty || '=' || f_fenleiid, ',') from"
                                         " (select * from bill_category order by counterparty)")).toString(),
                 QStringLiteral("Old Shop=%1,Shop=%2,É店=%1,é店=%2").arg(a).arg(b));
    }

    // A row dated where no entry may be (before 1900, after 2199, or Excel's last day number,
    // which rounds up into the year 10000) is left out before 导入, said with its line, and the
    // rest of the bill books; ticking it changes nothing.
    void datesNoEntryMayHave_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pays>("pays");
        QTest::addColumn<QString>("reason");
        const Pay before{"2024-05-03 12:00:00", "餐饮美食", "面馆", "牛肉面", "支出", "15.00", "交易成功", "A1"};
        const Pay after{"2024-05-05 12:00:00", "餐饮美食", "面馆", "拉面", "支出", "12.00", "交易成功", "A3"};
        Pay last{"2024-05-04 12:00:00", "餐饮美食", "面馆", "饺子", "支出", "20.00", "交易成功", "A2"};
        // Day 2958465 is 9999-12-31, and the fraction is less than a millisecond short of
        // midnight, so rounding the time carries it into the next day, in a year of five digits.
        last.serial = "2958465.99999999";
        QTest::newRow("wechat xlsx, the last day number") << Shape::WeChatXlsx << Pays{before, last, after}
                                                          << "第 9 行的日期 10000-01-01 不在 1900-01-01 到 2199-12-31 之间，不能记账";
        // The copies keep the serial, but only the .xlsx writer looks at it; in the CSV shapes
        // their time counts.
        Pay early = last;
        early.time = "1899-12-31 23:00:00";
        QTest::newRow("wechat csv, 1899") << Shape::WeChatCsv << Pays{before, early, after}
                                          << "第 9 行的日期 1899-12-31 不在 1900-01-01 到 2199-12-31 之间，不能记账";
        Pay late = last;
        late.time = "2200-01-01 00:00:00";
        QTest::newRow("alipay app, 2200") << Shape::AlipayApp << Pays{before, late, after}
                                          << "第 7 行的日期 2200-01-01 不在 1900-01-01 到 2199-12-31 之间，不能记账";
        Pay far = last;
        far.time = "9999-12-31 00:00:00";
        QTest::newRow("other csv, 9999") << Shape::Generic << Pays{before, far, after}
                                         << "第 3 行的日期 9999-12-31 不在 1900-01-01 到 2199-12-31 之间，不能记账";
    }
    void datesNoEntryMayHave()
    {
        QFETCH(Shape, shape);
        QFETCH(Pays, pays);
        QFETCH(QString, reason);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = withCategories(import.prepare(readShaped(writeBill(dir, QStringLiteral("bill"), shape, pays))));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).reason, reason);
        QVERIFY(!lines.at(1).ticked);
        QVERIFY(!lines.at(1).bookable);
        QVERIFY(lines.at(0).ticked && lines.at(2).ticked);
        lines[1].ticked = true; // even so
        const BillImport::Summary summary = import.book(lines, 1, 1);
        QCOMPARE(summary.booked, 2);
        // The summary groups under the general DateReason and not under the text with line and
        // date, or each such row would be a group of its own.
        QCOMPARE(summary.leftOut.value(BillImport::DateReason), 1);
        // The payments before and after it are booked, so one bad date does not hold up the bill.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_date, ' ') from (select s_date from s_shouru order by id)")).toString(),
                 QStringLiteral("2024-05-03 2024-05-05"));
    }

    // A booking stopped before its end (at its first row, half way, after its last row) books
    // nothing: no entry, no key, no counterparty remembered; the same import then books it all.
    void cancelledBookingBooksNothing_data()
    {
        // The number of rows done at which the callback says stop. With three rows, 3 is the
        // report after the last one, when all the writing is done but must still be undone.
        QTest::addColumn<int>("stopAt");
        QTest::newRow("at the first row") << 0;
        QTest::newRow("half way") << 1;
        QTest::newRow("after the last row") << 3;
    }
    void cancelledBookingBooksNothing()
    {
        QFETCH(int, stopAt);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString path = writeBill(dir, QStringLiteral("bill"), Shape::WeChatCsv, {
            {"2024-05-10 08:30:00", "商户消费", "滴滴出行", "快车", "支出", "18.20", "支付成功", "4200001"},
            {"2024-05-11 12:00:00", "商户消费", "面馆", "牛肉面", "支出", "15.00", "支付成功", "4200002"},
            {"2024-05-12 19:00:00", "微信红包", "外婆", "/", "收入", "200.00", "已存入零钱", "1000003"},
        });
        BillImport import(data.ADOConnection1);
        // prepare takes the same kind of callback and stops in the same way. Nothing is lost by
        // it: the next line prepares again with the same object.
        QVERIFY_THROWS_EXCEPTION(ImportCancelled, import.prepare(readShaped(path), [](qint64, qint64) { return false; }));
        const QVector<ImportLine> lines = withCategories(import.prepare(readShaped(path)));
        QList<qint64> seen;
        // Says stop only at the report wanted and only when the total is the three rows of this
        // booking.
        QVERIFY_THROWS_EXCEPTION(ImportCancelled, import.book(lines, 1, 1, [&](qint64 done, qint64 total) {
                                     seen << done;
                                     return !(done == stopAt && total == 3);
                                 }));
        // After a false there may be no further report, so the last one seen is the one that was
        // refused.
        QCOMPARE(seen.last(), qint64(stopAt));
        // The three tables that a booking writes to; all have to be as empty as before.
        for (const char *table : {"s_shouru", "bill_imported", "bill_category"})
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0);
        // Uses the same object and the same lines, so a cancelled booking may leave nothing behind
        // in the object that would make these rows count as imported.
        QCOMPARE(import.book(lines, 1, 1).booked, 3);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_imported")).toInt(), 3);
    }

    // One failing row books nothing at all.
    void bookingIsAllOrNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values (300, 1, 'Z', '餐饮美食', 'cyms'), (301, 1, 'Z', '日用', 'ry');"));
        Tx_Data &data = f.startDataModule();
        // The limit is 1,000.00 yuan in units. The bill's first payment, 35.50, goes in, and the
        // second, 1,234.56, is refused by the trigger, so the failure comes with one entry already
        // written that has to be taken back.
        f.exec(QStringLiteral("create trigger no_big before insert on s_shouru when new.s_jine > 10000000 begin select raise(abort, 'too big'); end;"));
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = import.prepare(readBill(write(dir, QStringLiteral("a.csv"), gb18030(AlipayCsv))));
        // Any standard exception will do, since what matters is the state of the tables
        // afterwards.
        QVERIFY_THROWS_EXCEPTION(std::exception, import.book(lines, 1, 1));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_imported")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_category")).toInt(), 0);
    }

    // Rows of one file never clash: an order number a merchant repeats (xxxx, 123456), even on
    // two identical rows (the second ticked by the user), books every row, and the next import
    // knows each of them.
    void repeatedOrderNumbers_data()
    {
        QTest::addColumn<Shape>("shape");
        // The generic CSV is not among these, as it has no column for an order number.
        for (Shape shape : {Shape::AlipayApp, Shape::AlipayWeb, Shape::WeChatCsv, Shape::WeChatXlsx})
            QTest::newRow(qPrintable(shapeName(shape))) << shape;
    }
    void repeatedOrderNumbers()
    {
        QFETCH(Shape, shape);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        // Its number is one that several payments share. The first two rows of the bill are this
        // same payment twice, milk has the number with other contents, and the two noodle rows
        // differ only in their day.
        const Pay bun{"2024-05-03 07:30:00", "餐饮美食", "早餐店", "包子", "支出", "6.00", "支付成功", "xxxx"};
        Pay milk = bun;
        milk.time = "2024-05-04 07:30:00";
        milk.item = "豆浆";
        milk.amount = "3.00";
        const Pay noodles{"2024-05-05 12:00:00", "餐饮美食", "面馆", "牛肉面", "支出", "15.00", "支付成功", "123456"};
        Pay again = noodles;
        again.time = "2024-05-06 12:00:00";
        const QString path = writeBill(dir, QStringLiteral("bill"), shape, {bun, bun, milk, noodles, again});

        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = withCategories(import.prepare(readShaped(path)));
        QCOMPARE(lines.size(), 5);
        QSet<QString> keys;
        for (ImportLine &l : lines) {
            QVERIFY2(l.bookable, qPrintable(l.reason));
            // The copy of the first row waits for the user's tick.
            QCOMPARE(l.ticked, &l != &lines[1]);
            QCOMPARE(l.reason, &l != &lines[1] ? QString() : QStringLiteral("与第 %1 行完全相同").arg(lines[0].row.line));
            // Stands for the user ticking the copy, so all five rows go to book.
            l.ticked = true;
            keys.insert(l.key);
        }
        // Five different keys, although the bill has only two order numbers and two wholly equal
        // rows.
        QCOMPARE(keys.size(), 5);
        QCOMPARE(import.book(lines, 1, 1).booked, 5);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_jine, ' ') from (select s_jine from s_shouru order by id)")).toString(),
                 QStringLiteral("60000 60000 30000 150000 150000"));

        BillImport next(data.ADOConnection1);
        const QVector<ImportLine> second = next.prepare(readShaped(path));
        // The second reading must arrive at the same five keys, the copy's included, so a key may
        // depend only on the contents of the bill.
        QCOMPARE(importedFlags(second), QStringLiteral("11111"));
        QCOMPARE(next.book(withCategories(second), 1, 1).booked, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 5);
    }

    // A row counts as imported by its kind and time too: an income beside an expense of the same
    // amount and counterparty, or a second coffee later that day, is a row of its own.
    void keysHaveKindAndTime_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pays>("first");
        QTest::addColumn<Pays>("second");
        QTest::addColumn<QString>("imported");
        // Has no order number, so the key has to come from the payment's own data.
        const Pay paid{"2024-05-03 12:00:00", "日用百货", "小卖部", "饮料", "支出", "25.50", "交易成功", ""};
        // Same day, amount and counterparty as the expense; time, direction and category differ.
        Pay gotBack = paid;
        gotBack.time = "2024-05-03 18:00:00";
        gotBack.direction = "收入";
        gotBack.category = "转账红包";
        QTest::newRow("income after an expense, no numbers") << Shape::AlipayApp << Pays{paid} << Pays{gotBack} << "0";
        // The order is turned round in the second bill: the income comes first and must not use up
        // the mark that belongs to the expense.
        QTest::newRow("the expense itself again") << Shape::AlipayApp << Pays{paid} << Pays{gotBack, paid} << "01";
        Pay numbered = paid;
        numbered.number = "123456";
        // Shares even the time with the expense, so only the direction is left to tell them apart.
        Pay numberedBack = numbered;
        numberedBack.direction = "收入";
        QTest::newRow("one number on both sides") << Shape::WeChatCsv << Pays{numbered} << Pays{numbered, numberedBack} << "10";
        const Pay coffee{"2024-05-07 08:00:00", "餐饮美食", "咖啡店", "拿铁", "支出", "5.00", "支付成功", ""};
        Pay later = coffee;
        later.time = "2024-05-07 15:00:00";
        QTest::newRow("a second coffee that afternoon") << Shape::WeChatXlsx << Pays{coffee} << Pays{later} << "0";
        // The first coffee is known and the second is new, although a key of date, amount and
        // counterparty would be the same for both.
        QTest::newRow("the morning's coffee again") << Shape::WeChatXlsx << Pays{coffee} << Pays{coffee, later} << "10";
        Pay webPaid = paid;
        webPaid.number = "2024050322001";
        Pay webBack = gotBack;
        webBack.number = "2024050322002";
        // Shows that the keys are the same at the second reading: both rows, expense and income,
        // are known.
        QTest::newRow("web export again") << Shape::AlipayWeb << Pays{webPaid, webBack} << Pays{webPaid, webBack} << "11";
        // This shape writes the date without the time, so the kind, taken from the sign, is what
        // separates -25.50 from 25.50.
        QTest::newRow("income after an expense, dates only") << Shape::Generic << Pays{paid} << Pays{gotBack} << "0";
    }
    void keysHaveKindAndTime()
    {
        QFETCH(Shape, shape);
        QFETCH(Pays, first);
        QFETCH(Pays, second);
        QFETCH(QString, imported);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        // The first bill has to be booked whole, or a "0" later could mean that its row was never
        // stored.
        QCOMPARE(import.book(withCategories(import.prepare(readShaped(writeBill(dir, QStringLiteral("first"), shape, first)))), 1, 1).booked,
                 int(first.size()));
        BillImport next(data.ADOConnection1);
        const QVector<ImportLine> lines = next.prepare(readShaped(writeBill(dir, QStringLiteral("second"), shape, second)));
        QCOMPARE(importedFlags(lines), imported);
        // Each "0" is a row that the second booking should add.
        const int fresh = int(imported.count(u'0'));
        QCOMPARE(next.book(withCategories(lines), 1, 1).booked, fresh);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), int(first.size()) + fresh);
    }

    // Keys an older version remembered (the order number alone; date|amount|counterparty|n) still
    // mark their rows as imported, but only for an entry of the row's kind that still exists.
    void olderKeysStillKnown()
    {
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        // Lays down entries and keys as if booked before. Key 99 has no entry, and entry 13 has
        // its class as a small z, an expense that the income row of the same day and amount must
        // not match. In the longer keys the amount is in units: 25.50 is 255000.
        f.exec(QStringLiteral(
            "insert into s_shouru (id, f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class) values"
            " (10, 300, 355000, 1, '', 1, '2024-05-03', 'Z'), (11, 300, 255000, 1, '', 1, '2024-05-03', 'Z'),"
            " (12, 302, 880000, 1, '', 1, '2024-05-04', 'S'), (13, 300, 255000, 1, '', 1, '2024-05-05', 'z');"
            "insert into bill_imported (bill_key, s_id, imported) values"
            " ('2024050322001', 10, '2024-05-20'), ('2024-05-03|255000|小卖部|1', 11, '2024-05-20'),"
            " ('2024050522003', 12, '2024-05-20'), ('2024-05-05|255000|小卖部|1', 13, '2024-05-20'),"
            " ('2024-05-06|100000|妈妈|1', 99, '2024-05-20')"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString path = writeBill(dir, QStringLiteral("bill"), Shape::AlipayApp, {
            {"2024-05-03 12:01:02", "餐饮美食", "美团", "午餐外卖", "支出", "35.50", "交易成功", "2024050322001"},
            {"2024-05-03 15:00:00", "日用百货", "小卖部", "饮料", "支出", "25.50", "交易成功", ""},
            {"2024-05-04 10:00:00", "转账红包", "李四", "红包", "收入", "88.00", "交易成功", "2024050522003"},
            {"2024-05-05 18:00:00", "转账红包", "小卖部", "退货款", "收入", "25.50", "交易成功", ""}, // the key was an expense's
            {"2024-05-06 09:00:00", "转账红包", "妈妈", "生活费", "收入", "10.00", "交易成功", ""},    // its entry is gone
        });
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = import.prepare(readShaped(path));
        // The first three rows find an entry of their own kind, by number or by the longer key.
        // The fourth is an income whose key belongs to an expense, and the fifth has a key whose
        // entry does not exist.
        QCOMPARE(importedFlags(lines), QStringLiteral("11100"));
        QCOMPARE(import.book(withCategories(lines), 1, 1).booked, 2);
        BillImport next(data.ADOConnection1);
        // The two rows booked just now are known by new keys and the other three still by their
        // old ones.
        QCOMPARE(importedFlags(next.prepare(readShaped(path))), QStringLiteral("11111"));
    }

    // What marks a row as imported lasts as long as the entry it made: deleted on its page, with
    // its member or by clearing the books, the row can be imported again.
    void memoryFollowsTheEntries_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::addColumn<QString>("imported");
        // The lowest id is the first row booked, so only the first flag falls back to 0.
        QTest::newRow("one entry deleted") << "delete from s_shouru where id = (select min(id) from s_shouru)" << "011";
        // Member 2 has the first two rows, so only the third, booked for user 1, stays known.
        QTest::newRow("the member deleted") << "delete from s_user where id = 2; delete from s_shouru where s_userid = 2" << "001";
        QTest::newRow("every entry cleared") << "delete from s_shouru" << "000";
    }
    void memoryFollowsTheEntries()
    {
        QFETCH(QString, removal);
        QFETCH(QString, imported);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        f.exec(QStringLiteral("insert into s_user (id, sys_name, sys_pwd) values (2, '妈妈', '')"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString path = writeBill(dir, QStringLiteral("bill"), Shape::WeChatCsv, {
            {"2024-05-10 08:30:00", "商户消费", "滴滴出行", "快车", "支出", "18.20", "支付成功", "4200001"},
            {"2024-05-11 12:00:00", "商户消费", "面馆", "牛肉面", "支出", "15.00", "支付成功", "4200002"},
            {"2024-05-12 19:00:00", "微信红包", "外婆", "/", "收入", "200.00", "已存入零钱", "1000003"},
        });
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = withCategories(import.prepare(readShaped(path)));
        // The split between two users is what the case of the deleted member needs; for the other
        // cases it makes no difference.
        QCOMPARE(import.book(lines.mid(0, 2), 2, 1).booked, 2);
        QCOMPARE(import.book(lines.mid(2), 1, 1).booked, 1);
        // Plain SQL and no call of BillImport, so the memory has to follow the entries however
        // they are deleted.
        f.exec(removal);

        BillImport again(data.ADOConnection1);
        const QVector<ImportLine> second = again.prepare(readShaped(path));
        QCOMPARE(importedFlags(second), imported);
        // A row whose entry is gone must be offered again in full, ticked and bookable, and a
        // known one must not.
        for (const ImportLine &l : second)
            QCOMPARE(l.ticked && l.bookable, !l.alreadyImported);
        QCOMPARE(again.book(withCategories(second), 1, 1).booked, int(imported.count(u'0')));
        // Booking the freed rows again makes all three known once more.
        QCOMPARE(importedFlags(BillImport(data.ADOConnection1).prepare(readShaped(path))), QStringLiteral("111"));
        // Each key names one entry that exists; the keys of the deleted ones went with them.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_imported")).toInt(), 3);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_imported where s_id in (select id from s_shouru)")).toInt(), 3);
    }

    // The entry's remark is counterparty｜item｜the bill's own remark, empty parts left out, cut to
    // the remark column.
    void remarks_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pays>("pays");
        QTest::addColumn<QStringList>("remarks");
        // The second payment has "/" as its item, which counts as empty, so its remark is the
        // counterparty alone, without a separator.
        QTest::newRow("alipay app") << Shape::AlipayApp
                                    << Pays{{"2024-05-03 12:01:02", "餐饮美食", "美团", "午餐外卖", "支出", "35.50", "交易成功", "A1", "少放辣"},
                                            {"2024-05-04 12:01:02", "餐饮美食", "超市", "/", "支出", "9.90", "交易成功", "A2", ""}}
                                    << QStringList{"美团｜午餐外卖｜少放辣", "超市"};
        QTest::newRow("alipay web") << Shape::AlipayWeb
                                    << Pays{{"2016-03-01 10:00:00", "即时到账交易", "书店", "童话书", "支出", "12.00", "交易成功", "T9", "给妈妈买的"}}
                                    << QStringList{"书店｜童话书｜给妈妈买的"};
        QTest::newRow("wechat csv") << Shape::WeChatCsv
                                    << Pays{{"2024-05-10 08:30:00", "商户消费", "滴滴出行", "快车", "支出", "18.20", "支付成功", "W1", ""},
                                            {"2024-05-11 08:30:00", "商户消费", "滴滴出行", "快车", "支出", "18.20", "支付成功", "W2", "公司报销"}}
                                    << QStringList{"滴滴出行｜快车", "滴滴出行｜快车｜公司报销"};
        // The empty item is written as "/" by wechatCells and drops out from between the two other
        // parts.
        QTest::newRow("wechat xlsx") << Shape::WeChatXlsx
                                     << Pays{{"2024-05-12 19:00:00", "微信红包", "外婆", "", "收入", "200.00", "已存入零钱", "W3", "生日"}}
                                     << QStringList{"外婆｜生日"};
        QTest::newRow("mapped 备注 of another CSV") << Shape::Generic
                                                    << Pays{{"2024-05-01 00:00:00", "", "", "", "支出", "12.50", "", "", "咖啡"}}
                                                    << QStringList{"咖啡"};
        // A remark is one line, as a typed one is: the bill's line breaks and TABs become spaces.
        QTest::newRow("line break and TAB in a cell") << Shape::WeChatXlsx
                                                      << Pays{{"2024-05-12 19:00:00", "微信红包", "外婆", "", "收入", "200.00", "已存入零钱", "W4", "生日\n快乐\t!"}}
                                                      << QStringList{"外婆｜生日 快乐 !"};
        // 200 characters of shop, one separator and 49 of the item make 250. The item is cut in
        // the middle, and the bill's own remark no longer finds room.
        const QString shop(200, u'店');
        QTest::newRow("too long") << Shape::AlipayApp
                                  << Pays{{"2024-05-03 12:01:02", "餐饮美食", shop, QString(100, u'货'), "支出", "1.00", "交易成功", "A3", "备注"}}
                                  << QStringList{shop + "｜" + QString(49, u'货')};
    }
    void remarks()
    {
        QFETCH(Shape, shape);
        QFETCH(Pays, pays);
        QFETCH(QStringList, remarks);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = withCategories(import.prepare(readShaped(writeBill(dir, QStringLiteral("bill"), shape, pays))));
        // Each payment of these cases has to be booked, so that the remarks below match theirs one
        // to one.
        QCOMPARE(import.book(lines, 1, 1).booked, int(pays.size()));
        QStringList stored;
        const ResultSet rows = f.rows(QStringLiteral("select s_other from s_shouru order by id"));
        for (int r = 0; r < rows.rowCount(); ++r)
            stored << rows.value(r, QStringLiteral("s_other")).toString();
        QCOMPARE(stored, remarks);
    }

    // A payment refunded in full stays out; one refunded in part is booked at what was really
    // spent, the refund named in its remark; the refund rows themselves stay out. WeChat says the
    // refund in the payment's status, Alipay in a refund row numbered after the payment, the web
    // export in its 成功退款 column.
    void refunds_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pays>("pays");
        QTest::addColumn<QStringList>("shown");  // per row: ticked|说明
        QTest::addColumn<QStringList>("booked"); // per entry: amount|remark
        // WeChat names the refunded sum in the status: 30.00 less 24.00 leaves 6.00, stored as
        // 60000 units.
        const Pay takeaway{"2024-05-03 12:00:00", "商户消费", "美团", "外卖", "支出", "30.00", "已退款(￥24.00)", "4200000001"};
        // The refund's own row is a 收入 with another number. Booked as well, it would count the
        // 24.00 a second time, after it was taken off the payment.
        const Pay wechatRefund{"2024-05-04 09:00:00", "商户消费-退款", "美团", "/", "收入", "24.00", "已退款", "5000000001"};
        const QStringList partlyShown{"1|已退款 ￥24.00，按 ￥6.00 记账", "0|" + BillImport::RefundReason};
        const QStringList partlyBooked{"60000|美团｜外卖｜已退款 ￥24.00（原 ￥30.00）"};
        QTest::newRow("wechat csv, in part") << Shape::WeChatCsv << Pays{takeaway, wechatRefund} << partlyShown << partlyBooked;
        QTest::newRow("wechat xlsx, in part") << Shape::WeChatXlsx << Pays{takeaway, wechatRefund} << partlyShown << partlyBooked;
        Pay whole = takeaway;
        // This status has no sum; the words alone say that nothing of the payment is left.
        whole.status = "已全额退款";
        Pay wholeBack = wechatRefund;
        wholeBack.amount = "30.00";
        QTest::newRow("wechat, in full") << Shape::WeChatCsv << Pays{whole, wholeBack}
                                         << QStringList{"0|" + BillImport::FullRefundReason, "0|" + BillImport::RefundReason} << QStringList{};

        const Pay purchase{"2024-05-03 12:00:00", "日用百货", "天猫", "电饭煲", "支出", "100.00", "交易成功", "2024050322001100"};
        // The number is that of the purchase with a suffix, which is the only link between the two
        // rows. The direction is 不计收支, so the row is no income by itself.
        const Pay refund{"2024-05-06 10:00:00", "退款", "天猫", "退款-电饭煲", "不计收支", "40.00", "退款成功", "2024050322001100_40"};
        const Pay lunch{"2024-05-05 12:00:00", "餐饮美食", "食堂", "午饭", "支出", "12.00", "交易成功", "2024050522001200"};
        // 100.00 less 40.00 leaves 60.00. The lunch between the two rows has another number and
        // keeps its 12.00.
        QTest::newRow("alipay, in part") << Shape::AlipayApp << Pays{purchase, lunch, refund}
                                         << QStringList{"1|已退款 ￥40.00，按 ￥60.00 记账", "1|", "0|" + BillImport::RefundTakenOffReason}
                                         << QStringList{"600000|天猫｜电饭煲｜已退款 ￥40.00（原 ￥100.00）", "120000|食堂｜午饭"};
        Pay second = refund;
        second.amount = "20.00";
        second.number = "2024050322001100_20";
        // The two refunds add up: 40.00 and 20.00 come off, leaving 40.00. One of them stands
        // before the purchase, so the payment has to be found whatever the order of the rows.
        QTest::newRow("alipay, twice in part") << Shape::AlipayApp << Pays{refund, purchase, second}
                                               << QStringList{"0|" + BillImport::RefundTakenOffReason, "1|已退款 ￥60.00，按 ￥40.00 记账",
                                                              "0|" + BillImport::RefundTakenOffReason}
                                               << QStringList{"400000|天猫｜电饭煲｜已退款 ￥60.00（原 ￥100.00）"};
        Pay all = refund;
        all.amount = "100.00";
        QTest::newRow("alipay, in full") << Shape::AlipayApp << Pays{purchase, all}
                                         << QStringList{"0|" + BillImport::FullRefundReason, "0|" + BillImport::RefundTakenOffReason}
                                         << QStringList{};
        // A refund of last month's purchase has nothing here to come off.
        Pay lastMonth = refund;
        // No payment in the bill has this number, so the row is only a neutral one, and the
        // purchase beside it keeps its full 100.00.
        lastMonth.number = "2024042922001999_40";
        QTest::newRow("alipay, payment elsewhere") << Shape::AlipayApp << Pays{purchase, lastMonth}
                                                   << QStringList{"1|", "0|" + BillImport::NeitherReason}
                                                   << QStringList{"1000000|天猫｜电饭煲"};
        Pay web = purchase;
        web.category = "即时到账交易";
        // The refund stands in the payment's own row here, so the bill needs no second row.
        web.refunded = "40.00";
        QTest::newRow("alipay web, 成功退款") << Shape::AlipayWeb << Pays{web}
                                              << QStringList{"1|已退款 ￥40.00，按 ￥60.00 记账"}
                                              << QStringList{"600000|天猫｜电饭煲｜已退款 ￥40.00（原 ￥100.00）"};
    }
    void refunds()
    {
        QFETCH(Shape, shape);
        QFETCH(Pays, pays);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, booked);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = withCategories(import.prepare(readShaped(writeBill(dir, QStringLiteral("bill"), shape, pays))));
        QStringList seen;
        // A line left out has a reason, and a booked one with a refund has a note; taking
        // whichever is there puts both into one list.
        for (const ImportLine &l : lines)
            seen << QStringLiteral("%1|%2").arg(int(l.ticked)).arg(l.reason.isEmpty() ? l.note : l.reason);
        QCOMPARE(seen, shown);
        for (const ImportLine &l : lines)
            if (l.reason == BillImport::RefundTakenOffReason || l.reason == BillImport::FullRefundReason)
                QVERIFY(!l.bookable); // ticking it would count the money twice, or book nothing
        // The ticks are those that prepare set, so this also shows that it ticks just the rows
        // worth booking.
        QCOMPARE(import.book(lines, 1, 1).booked, int(booked.size()));
        QStringList stored;
        const ResultSet rows = f.rows(QStringLiteral("select s_jine, s_other from s_shouru order by id"));
        for (int r = 0; r < rows.rowCount(); ++r)
            stored << rows.value(r, QStringLiteral("s_jine")).toString() + u'|' + rows.value(r, QStringLiteral("s_other")).toString();
        QCOMPARE(stored, booked);
    }

    // Rows that are neither income nor expense, and rows of nothing, are left out and cannot be
    // ticked: the web export's empty 收/支 (余额宝 收益发放, which the app marks 不计收支) and an
    // amount of 0, which the entry pages refuse as well.
    void leftOutRows_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<Pays>("pays");
        QTest::addColumn<QStringList>("shown"); // per row: 收/支|说明
        // The direction is empty and the fund state is given as 已收入, which must not turn the row
        // into an income: it is expected to come out as 不计收支.
        const Pay yield{"2024-05-03 04:00:00", "收益发放", "余额宝", "余额宝-2024.05.02-收益发放", "", "0.35", "交易成功", "20240503Y1", "", "0.00", "已收入"};
        QTest::newRow("web export, empty 收/支") << Shape::AlipayWeb << Pays{yield}
                                                 << QStringList{"不计收支|" + BillImport::NeitherReason};
        Pay app = yield;
        app.direction = "不计收支";
        QTest::newRow("app export, 不计收支") << Shape::AlipayApp << Pays{app} << QStringList{"不计收支|" + BillImport::NeitherReason};
        // A zero amount with a direction of its own, so the reason can only be the amount.
        const Pay nothing{"2024-05-04 09:00:00", "餐饮美食", "食堂", "免单", "支出", "0.00", "交易成功", "Z0001"};
        Pay gift = nothing;
        gift.direction = "收入";
        gift.category = "转账红包";
        gift.number = "Z0002";
        const QStringList zero{"支出|" + BillImport::ZeroReason, "收入|" + BillImport::ZeroReason};
        QTest::newRow("alipay app, 0") << Shape::AlipayApp << Pays{nothing, gift} << zero;
        QTest::newRow("wechat csv, 0") << Shape::WeChatCsv << Pays{nothing, gift} << zero;
        QTest::newRow("wechat xlsx, 0") << Shape::WeChatXlsx << Pays{nothing, gift} << zero;
        // Written as -0.00: the minus still makes the row a 支出, although the amount is nothing.
        QTest::newRow("other csv, 0") << Shape::Generic << Pays{nothing} << QStringList{"支出|" + BillImport::ZeroReason};
    }
    void leftOutRows()
    {
        QFETCH(Shape, shape);
        QFETCH(Pays, pays);
        QFETCH(QStringList, shown);
        FixtureFile f(FixtureFile::Starter);
        addCategories(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = withCategories(import.prepare(readShaped(writeBill(dir, QStringLiteral("bill"), shape, pays))));
        QStringList seen;
        for (ImportLine &l : lines) {
            // Shows the direction as the row has it after reading, so an empty 收/支 must have been
            // filled in by then.
            seen << l.row.direction + u'|' + l.reason;
            QVERIFY(!l.ticked);
            QVERIFY(!l.bookable);
            l.ticked = true; // even so
        }
        QCOMPARE(seen, shown);
        const BillImport::Summary summary = import.book(lines, 1, 1);
        QCOMPARE(summary.booked, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 0);
    }

    // What a bill says against itself is shown in the preview, row by row with its line: fields
    // that do not line up with the header (an amount with a thousands comma and no quotes moves
    // every column after it), a last line cut off, a minus the app never writes beside its
    // 收/支, a copy of an earlier row (unticked, yet bookable), and a count or sum of the bill's
    // own preamble that the rows read do not make (then nothing is ticked).
    void billRulesInThePreview_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("generic");
        // Tick and bookable are told apart because a copy, or a bill that contradicts its own
        // counts, is unticked but still open to the user.
        QTest::addColumn<QStringList>("shown"); // per row: ticked|bookable|说明
        QTest::addColumn<QString>("warning");
        const QString good = wechatRow(QStringLiteral("¥18.20"), QStringLiteral("4200001"));
        const QString ok = QStringLiteral("1|1|");
        // These three give the expected text for a line of the file: too many fields, a cut last
        // line, and a copy. The first two cannot be booked, the copy can.
        const auto more = [](int line, int n) { return QStringLiteral("0|0|第 %1 行有 %2 列，比标题行多（可能有金额或文字中的逗号没有加引号），不能记账").arg(line).arg(n); };
        const auto cut = [](int line) { return QStringLiteral("0|0|第 %1 行不完整（文件在这一行中间结束，可能没有下载完整），不能记账").arg(line); };
        const auto same = [](int line) { return QStringLiteral("0|1|与第 %1 行完全相同").arg(line); };

        QTest::newRow("thousands comma without quotes")
            << wechatRaw({}, {good, wechatRow(QStringLiteral("¥1,000.00"), QStringLiteral("4200002"))}) << false << QStringList{ok, more(5, 12)} << "";
        // One empty field is what a closing comma leaves, so it does no harm; the next case shows
        // that two are too many, even when both are empty.
        QTest::newRow("one empty field past the titles") << wechatRaw({}, {good + u','}) << false << QStringList{ok} << "";
        QTest::newRow("two empty fields past the titles") << wechatRaw({}, {good + QStringLiteral(",,")}) << false << QStringList{more(4, 13)} << "";
        // The short row has its line end and another row behind it, so it is told as having too
        // few fields and not as a cut file.
        QTest::newRow("fewer fields in the middle")
            << wechatRaw({}, {QStringLiteral("2024-05-14 08:00:00,商户消费,某店"), good}) << false
            << QStringList{"0|0|第 4 行只有 3 列，比标题行少，不能记账", ok} << "";
        QTest::newRow("minus in a 支出 row") << wechatRaw({}, {wechatRow(QStringLiteral("¥-5.00"), QStringLiteral("4200003"))}) << false
                                           << QStringList{"0|0|第 4 行的金额“¥-5.00”是负数，与收/支“支出”不符，不能记账"} << "";
        QTest::newRow("minus in an Alipay 收入 row")
            << alipayRaw({QStringLiteral("2024-05-05 10:00:00,转账红包,李四,li***,红包,收入,-88.00,,交易成功,2024050522003\t,,,")}) << false
            << QStringList{"0|0|第 4 行的金额“-88.00”是负数，与收/支“收入”不符，不能记账"} << "";
        // The row would be left out anyway, so the usual reason stands and not the one about the
        // sign.
        QTest::newRow("minus where neither way")
            << wechatRaw({}, {QStringLiteral("2024-05-12 20:00:00,零钱提现,招商银行,/,/,¥-100.00,招商银行,提现已到账,1000003\t,/,/")}) << false
            << QStringList{"0|0|" + BillImport::NeitherReason} << "";
        // Nine of eleven fields and no line end: both together mean that the file broke off here.
        QTest::newRow("WeChat cut in its last line")
            << wechatRaw({}, {good, QStringLiteral("2024-05-11 09:00:00,商户消费,面馆,面,支出,¥15.00,零钱,支付成功,42000")}, false) << false
            << QStringList{ok, cut(5)} << "";
        QTest::newRow("Alipay cut inside an order number")
            << alipayRaw({QStringLiteral("2024-05-03 12:01:02,餐饮美食,美团,/,午餐,支出,35.50,花呗,交易成功,2024050322001\t,,,"),
                          QStringLiteral("2024-05-04 12:01:02,餐饮美食,美团,/,午餐,支出,35.50,花呗,交易成功,20240504")},
                         false)
            << false << QStringList{ok, cut(5)} << "";
        // The row has all its fields, so the line end alone, when left out, is no sign of a cut
        // file.
        QTest::newRow("last line whole, without its line end") << wechatRaw({}, {good}, false) << false << QStringList{ok} << "";
        QTest::newRow("identical rows")
            << wechatRaw({}, {good, good, wechatRow(QStringLiteral("¥18.20"), QStringLiteral("4200009")), good}) << false
            << QStringList{ok, same(4), ok, same(4)} << "";
        // The number is the same too; the remark alone is enough to make it another row.
        QTest::newRow("alike but for the remark") << wechatRaw({}, {good, wechatRow(QStringLiteral("¥18.20"), QStringLiteral("4200001"), QStringLiteral("再来"))})
                                                  << false << QStringList{ok, ok} << "";
        // What the bill claims about itself: three payments, all expenses. The cases below give it
        // fewer rows than that.
        const QStringList said{QStringLiteral("共3笔记录"), QStringLiteral("收入：0笔 0.00元"), QStringLiteral("支出：3笔 30.00元"), QString()};
        // One row against three said, so both the total and the 支出 count are named in the warning.
        // The row loses its tick but could still be booked.
        QTest::newRow("fewer rows than the bill says")
            << wechatRaw(said, {wechatRow(QStringLiteral("¥10.00"), QStringLiteral("4200001"))}) << false << QStringList{"0|1|"}
            << "账单上写着共 3 笔，只读到 1 笔，文件可能不完整；账单上写着支出 3 笔，读到的是 1 笔，文件可能不完整或被改动过";
        // The commas behind the count fill the line up like a row of the table, and the count has
        // to be read all the same.
        QTest::newRow("more rows than the bill says")
            << wechatRaw({QStringLiteral("共1笔记录,,,,,,,,")}, {good, wechatRow(QStringLiteral("¥10.00"), QStringLiteral("4200002"))}) << false
            << QStringList{"0|1|", "0|1|"} << "账单上写着共 1 笔，却读到 2 笔，文件可能被改动过";
        // Counts that agree with sums that do not: told (Bill::notice), nothing unticked — the
        // exporters' own arithmetic leaves rows out of their sums.
        QTest::newRow("sums that do not add up")
            << wechatRaw({QStringLiteral("共2笔记录"), QStringLiteral("支出：2笔 38.20元")}, {good, wechatRow(QStringLiteral("¥10.00"), QStringLiteral("4200002"))})
            << false << QStringList{ok, ok} << "";
        QTest::newRow("what the bill says, read")
            << wechatRaw({QStringLiteral("共2笔记录"), QStringLiteral("收入：0笔 0.00元"), QStringLiteral("支出：2笔 28.20元")},
                         {good, wechatRow(QStringLiteral("¥10.00"), QStringLiteral("4200002"))})
            << false << QStringList{ok, ok} << "";
        QTest::newRow("other csv") << QByteArray("日期,金额,备注\n2024-05-01,-12.5,咖啡\n2024-05-02,1,000,椅子\n2024-05-01,-12.5,咖啡\n2024-05-03,-1\n")
                                   << true << QStringList{ok, more(3, 4), same(2), "0|0|第 5 行只有 2 列，比标题行少，不能记账"} << "";
    }
    void billRulesInThePreview()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, generic);
        QFETCH(QStringList, shown);
        QFETCH(QString, warning);
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Bill bill = readBill(write(dir, QStringLiteral("bill.csv"), bytes));
        // Makes sure that the case is read in the format it was written for, before any row is
        // judged.
        QCOMPARE(bill.format == BillFormat::Generic, generic);
        if (generic)
            applyMapping(bill, ColumnMapping::fromText(QStringLiteral("0,1,-1,-1,2")));
        // Empty in most cases, which shows that a fault in a single row is told in that row and
        // not as a fault of the bill.
        QCOMPARE(bill.warning, warning);
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = import.prepare(bill);
        QStringList seen;
        for (const ImportLine &l : lines)
            seen << QStringLiteral("%1|%2|%3").arg(int(l.ticked)).arg(int(l.bookable)).arg(l.reason);
        QCOMPARE(seen, shown);
        // A refused row stays out even when ticked.
        for (ImportLine &l : lines) {
            l.ticked = true;
            // The category has to fit the kind of the line, so an income gets the lowest S
            // category and the others the lowest Z one. Entries with f_id 0 are passed over.
            l.categoryId = l.kind == ImportLine::Kind::Income ? f.scalar(QStringLiteral("select min(id) from s_fenlei where f_class='S' and f_id<>0")).toLongLong()
                                                               : f.scalar(QStringLiteral("select min(id) from s_fenlei where f_class='Z' and f_id<>0")).toLongLong();
        }
        const BillImport::Summary summary = import.book(lines, 1, 1);
        int bookable = 0;
        for (const ImportLine &l : lines)
            bookable += l.bookable ? 1 : 0;
        // With all lines ticked, bookable alone decides: copies and rows of a doubtful bill go in,
        // rows with a wrong shape or sign stay out.
        QCOMPARE(summary.booked, bookable);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), bookable);
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("text");
        // -1 stands for a text that is no amount. No real result can be -1, as the amount comes
        // without its sign.
        QTest::addColumn<qint64>("units");
        QTest::addColumn<bool>("negative");
        QTest::newRow("yen") << "¥12.50" << qint64(125000) << false;
        QTest::newRow("fullwidth yen, thousands") << "￥1,234.56" << qint64(12345600) << false;
        QTest::newRow("quoted") << "\"3.20\"" << qint64(32000) << false;
        // The sign is told apart from the amount: -8 gives 80000 units and sets the flag, so the
        // caller can compare it with 收/支.
        QTest::newRow("negative") << "-8" << qint64(80000) << true;
        QTest::newRow("not an amount") << "abc" << qint64(-1) << false;
        // An empty field is no amount, which is not the same as 0.
        QTest::newRow("empty") << "" << qint64(-1) << false;
    }
    void amounts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, units);
        QFETCH(bool, negative);
        bool minus = false;
        const auto m = parseBillAmount(text, &minus);
        // Amount and sign are compared only when there is a value; for the other cases this line
        // is the whole check.
        QCOMPARE(m.has_value(), units >= 0);
        if (m) {
            QCOMPARE(m->units(), units);
            QCOMPARE(minus, negative);
        }
    }
};

// Makes the main function that runs the private slots as tests. The .moc file has to be included
// after the class, because a class with Q_OBJECT stands in a .cpp file here and not in a header.
QTEST_MAIN(TestBillImport)
#include "test_billimport.moc"
