#include "import/billimport.h"
#include "import/billreader.h"
#include "import/statementformats.h"
#include "format/xlswriter.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/rollup.h"
#include "db/query.h"
#include "fixtures/fixture.h"
#include "fixtures/statementpdf.h"
#include "format/pdfreader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace dovra;

namespace {

QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

// ICBC pads every field with spaces and a TAB; some are quoted, every line ends with a comma.
QString icbcLine(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields)
        out << (f.contains(u',') ? QStringLiteral("\"  %1\t\"").arg(f) : QStringLiteral("  %1\t").arg(f));
    return out.join(u',') + u',';
}

// ICBC credit card, GB18030: preamble, rows out of date order, a refund, a foreign purchase
// settled in CNY, a repayment, footers that disagree with the rows.
QByteArray icbcCredit()
{
    QStringList lines{QStringLiteral("明细查询文件下载"), QStringLiteral("卡号: 6222****1234,卡别名: 我的信用卡"),
                      QStringLiteral("子账户序号: 1,子账户类别: "), QString(),
                      QStringLiteral("交易日期,记账日期,摘要,交易场所,交易国家或地区简称,交易金额(收入),交易金额(支出),交易币种,记账金额(收入),记账金额(支出),记账币种,余额,对方户名,")};
    const char16_t *rows[][13] = {
        {u"2025-12-05", u"2025-12-06", u"消费", u"支付宝-上海拉扎斯", u"CHN", u"", u"4,621.01", u"CNY", u"", u"4,621.01", u"CNY", u"--", u""},
        {u"2025-12-03", u"2025-12-03", u"消费", u"星巴克", u"CHN", u"", u"35.00", u"CNY", u"", u"35.00", u"CNY", u"--", u""},
        {u"2025-12-10", u"2025-12-10", u"自动转帐还款", u"", u"CHN", u"1,000.00", u"", u"CNY", u"1,000.00", u"", u"CNY", u"-3,621.01", u"张三"},
        {u"2025-12-04", u"2025-12-04", u"退货", u"星巴克", u"CHN", u"12.00", u"", u"CNY", u"12.00", u"", u"CNY", u"--", u""},
        {u"2025-12-08", u"2025-12-09", u"消费", u"东京便利店", u"JPN", u"", u"1,000.00", u"JPY", u"", u"48.50", u"CNY", u"--", u""},
        {u"2025-12-09", u"2025-12-09", u"年费", u"", u"CHN", u"", u"100.00", u"CNY", u"", u"100.00", u"CNY", u"--", u""},
    };
    for (const auto &r : rows) {
        QStringList f;
        for (const char16_t *c : r)
            f << QString::fromUtf16(c);
        lines << icbcLine(f);
    }
    lines << QString() << QStringLiteral("合计金额,,,,,\"1,012.00\",\"5,821.01\",,,,,,,") << QStringLiteral("人民币合计,,,,,9999.99,1.00,,,,,,,");
    return gb18030(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// ICBC debit card, UTF-8, the 2024 layout (交易详情, 对方账户 move the columns); 交易金额 is "-"
// and only 记账金额 carries the amount.
QByteArray icbcDebit()
{
    QStringList lines{QStringLiteral("明细查询文件下载"), QStringLiteral("卡号: 6212****5678,卡别名: 工资卡"),
                      QStringLiteral("子账户序号: 00000,子账户类别: 活期"), QString(),
                      QStringLiteral("交易日期,摘要,交易详情,交易场所,交易国家或地区简称,钞/汇,交易金额(收入),交易金额(支出),交易币种,记账金额(收入),记账金额(支出),记账币种,余额,对方户名,对方账户,")};
    const char16_t *rows[][15] = {
        {u"2025-11-30", u"代发工资", u"11月工资", u"", u"CHN", u"钞", u"-", u"-", u"人民币", u"8,000.00", u"", u"人民币", u"12,000.00", u"某某科技公司", u"1001****0001"},
        {u"2025-11-28", u"ATM取款", u"", u"工行ATM", u"CHN", u"钞", u"-", u"-", u"人民币", u"", u"500.00", u"人民币", u"4,000.00", u"", u""},
        {u"2025-12-01", u"网转", u"转给李四", u"", u"CHN", u"钞", u"-", u"-", u"人民币", u"", u"200.00", u"人民币", u"11,800.00", u"李四", u"6228****0002"},
        {u"2025-12-02", u"消费", u"", u"财付通-美团外卖", u"CHN", u"钞", u"-", u"-", u"人民币", u"", u"38.00", u"人民币", u"11,762.00", u"", u""},
        {u"2025-12-21", u"结息", u"", u"", u"CHN", u"钞", u"-", u"-", u"人民币", u"3.21", u"", u"人民币", u"11,765.21", u"", u""},
    };
    for (const auto &r : rows) {
        QStringList f;
        for (const char16_t *c : r)
            f << QString::fromUtf16(c);
        lines << icbcLine(f);
    }
    lines << QString() << QStringLiteral("人民币合计,,,,,,,,,8003.21,738.00,,,,,");
    return lines.join(u'\n').toUtf8() + '\n';
}

// CCB's app statement (.xls): preamble rows, dates as YYYYMMDD numbers, the time apart, 支出 and
// 收入 in separate cells, a running balance that does not add up, a closing note.
QByteArray ccbXls(const QString &dir)
{
    XlsWriter w;
    w.addSheet(QStringLiteral("交易明细"));
    w.writeText(0, 0, QStringLiteral("中国建设银行个人活期账户交易明细"));
    w.writeText(1, 0, QStringLiteral("开户机构：建行北京分行"));
    w.writeText(2, 0, QStringLiteral("币种：人民币"));
    w.writeText(3, 0, QStringLiteral("账号：6217000012349876"));
    const QStringList header = QStringLiteral("记账日,交易日期,交易时间,支出,收入,账户余额,币种,摘要,对方账号,对方户名,交易地点").split(u',');
    for (int c = 0; c < header.size(); ++c)
        w.writeText(5, c, header[c]);
    struct Row { double day; const char16_t *time; double out, in, balance; const char16_t *summary, *name, *place; };
    const Row rows[] = {
        {20251203, u"14:06:51", 58.00, 0, 942.00, u"消费", u"支付宝-盒马鲜生", u"上海"},
        {20251205, u"09:00:00", 0, 6500.00, 7442.00, u"代发工资", u"某某公司", u""},
        {20251207, u"18:30:00", 2000.00, 0, 9999.00, u"跨行汇款", u"王五", u""}, // the balance does not add up
        {20251208, u"10:00:00", 1500.00, 0, 3942.00, u"财付通还款", u"财付通-信用卡还款", u""},
    };
    int r = 6;
    for (const Row &row : rows) {
        w.writeNumber(r, 0, row.day);
        w.writeNumber(r, 1, row.day);
        w.writeText(r, 2, QString::fromUtf16(row.time));
        if (row.out != 0)
            w.writeNumber(r, 3, row.out, CellFormat::Amount);
        if (row.in != 0)
            w.writeNumber(r, 4, row.in, CellFormat::Amount);
        w.writeNumber(r, 5, row.balance, CellFormat::Amount);
        w.writeText(r, 6, QStringLiteral("人民币"));
        w.writeText(r, 7, QString::fromUtf16(row.summary));
        w.writeText(r, 9, QString::fromUtf16(row.name));
        if (*row.place)
            w.writeText(r, 10, QString::fromUtf16(row.place));
        ++r;
    }
    w.writeText(r + 1, 0, QStringLiteral("以上数据仅供参考，具体以账户的实际交易为准。"));
    const QString path = dir + QStringLiteral("/ccb.xls");
    w.save(path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// CITIC credit card (.xls): a sheet before the statement's, amounts stored as text, negative for
// a repayment and a cash-back.
QByteArray citicXls(const QString &dir)
{
    XlsWriter w;
    w.addSheet(QStringLiteral("账单概要"));
    w.writeText(0, 0, QStringLiteral("中信银行信用卡对账单"));
    w.addSheet(QStringLiteral("本期账单明细(人民币)"));
    const QStringList header = QStringLiteral("交易日期,入账日期,交易描述,卡末四位,交易币种,结算币种,交易金额,结算金额").split(u',');
    for (int c = 0; c < header.size(); ++c)
        w.writeText(0, c, header[c]);
    const char16_t *rows[][8] = {
        {u"2025-12-02", u"2025-12-03", u"财付通-滴滴出行", u"4321", u"人民币", u"人民币", u"26.50", u"26.50"},
        {u"2025-12-06", u"2025-12-06", u"还款", u"4321", u"人民币", u"人民币", u"-2,000.00", u"-2,000.00"},
        {u"2025-12-09", u"2025-12-09", u"消费返现", u"4321", u"人民币", u"人民币", u"-5.00", u"-5.00"},
        {u"2025-12-01", u"2025-12-02", u"京东商城", u"4321", u"人民币", u"人民币", u"1,299.00", u"1,299.00"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            w.writeText(r + 1, c, QString::fromUtf16(rows[r][c]));
    const QString path = dir + QStringLiteral("/citic.xls");
    w.save(path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// SPDB debit (.xls): date and time in one cell.
QByteArray spdbXls(const QString &dir)
{
    XlsWriter w;
    w.addSheet(QStringLiteral("Sheet1"));
    w.writeText(0, 0, QStringLiteral("浦发银行账户交易明细"));
    const QStringList header = QStringLiteral("顺序号,交易日期,交易类型,存入金额,取出金额,余额,交易对手名称,交易对手账号,附言").split(u',');
    for (int c = 0; c < header.size(); ++c)
        w.writeText(2, c, header[c]);
    w.writeNumber(3, 0, 1);
    w.writeText(3, 1, QStringLiteral("2025/12/03  14:06:51"));
    w.writeText(3, 2, QStringLiteral("快捷支付"));
    w.writeNumber(3, 4, 66.60, CellFormat::Amount);
    w.writeNumber(3, 5, 933.40, CellFormat::Amount);
    w.writeText(3, 6, QStringLiteral("美团支付-美团平台商户"));
    w.writeNumber(4, 0, 2);
    w.writeText(4, 1, QStringLiteral("2025/12/04  08:00:00"));
    w.writeText(4, 2, QStringLiteral("他行汇入"));
    w.writeNumber(4, 3, 300.00, CellFormat::Amount);
    w.writeNumber(4, 5, 1233.40, CellFormat::Amount);
    w.writeText(4, 6, QStringLiteral("赵六"));
    w.writeText(4, 8, QStringLiteral("还你饭钱"));
    const QString path = dir + QStringLiteral("/spdb.xls");
    w.save(path);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// JD: BOM, preamble with counts, a TAB after times and ids, a refund inside a purchase's amount
// and the same refund as a row of its own (不计收支).
QByteArray jdCsv()
{
    const QString text = QStringLiteral(
        "导出信息：\n京东账号名：jd_user\n日期区间：2025-12-01 至 2025-12-31\n"
        "共3笔记录\n收入：0笔 0.00元\n支出：2笔 172.09元\n不计收支：1笔 89.84元\n"
        "特别提示：本明细仅展示京东支付的交易\n\n"
        "交易时间,商户名称,交易说明,金额,收/付款方式,交易状态,收/支,交易分类,交易订单号,商家订单号,备注\n"
        "2025-12-02 10:11:12\t,京东商城平台商户,洗衣液等3件,131.77(已退款89.84),招商银行信用卡(1111),交易成功,支出,日用百货,300001\t,900001\t,\n"
        "2025-12-05 20:00:00\t,京东商城平台商户,退款-洗衣液,89.84,招商银行信用卡(1111),退款成功,不计收支,日用百货,300002\t,900001\t,\n"
        "2025-12-06 09:30:00\t,京东到家,水果,130.16,京东白条,交易成功,支出,食品酒水,300003\t,900003\t,\n");
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// Meituan: BOM, CRLF, preamble up to its list's title, ¥ amounts, 实付金额 differing from
// 订单金额, a refund and a repayment of 美团月付.
QByteArray meituanCsv()
{
    const QString text = QStringLiteral(
        "美团账单\r\n用户名：mt_user\r\n起止日期：2025-12-01 至 2025-12-31\r\n\r\n【美团交易账单明细列表】\r\n"
        "交易创建时间,交易成功时间,交易类型,订单标题,收/支,支付方式,订单金额,实付金额,交易单号,商家单号,备注\r\n"
        "2025-12-03 12:00:00,2025-12-03 12:00:05,支付,美团外卖-老王面馆,支出,美团月付,¥25.00,¥22.30,MT0001,SJ0001,\r\n"
        "2025-12-03 12:40:00,2025-12-03 12:40:09,退款,美团外卖-老王面馆,收入,美团月付,¥5.00,¥5.00,MT0002,SJ0001,\r\n"
        "2025-12-10 08:00:00,2025-12-10 08:00:02,还款,美团月付-11月账单还款,支出,建设银行储蓄卡,¥300.00,¥300.00,MT0003,,\r\n");
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// BOCOM's e-mail statement: quoted-printable HTML, a statement date, dates without a year across
// the new year, the currency in the cell, a foreign purchase booked at its CNY settlement.
QString bocomHtml()
{
    return QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><title>交通银行信用卡电子账单</title></head><body>"
        "<table><tr><td>账单日 2026/01/05</td><td>卡号末四位 8888</td></tr></table>"
        "<table border=1><tr><th>交易日期</th><th>记账日期</th><th>交易说明</th><th>交易币种/金额</th><th>入账币种/金额</th></tr>"
        "<tr><td>12/28</td><td>12/29</td><td>消费 支付宝-上海拉扎斯</td><td>CNY 123.18</td><td>CNY 123.18</td></tr>"
        "<tr><td>01/02</td><td>01/03</td><td>消费 东京药妆店</td><td>JPY 1000.00</td><td>CNY 47.12</td></tr>"
        "<tr><td>01/04</td><td>01/04</td><td>退货 东京药妆店</td><td>JPY -200.00</td><td>CNY -9.42</td></tr>"
        "<tr><td>01/03</td><td>01/03</td><td>信用卡还款 网银</td><td>CNY -500.00</td><td>CNY -500.00</td></tr>"
        "</table></body></html>");
}

QByteArray bocomEml()
{
    const QString html = bocomHtml();
    QByteArray qp;
    int column = 0;
    for (const char c : html.toUtf8()) {
        const uchar u = uchar(c);
        const QByteArray piece = (u >= 128 || c == '=') ? "=" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0') : QByteArray(1, c);
        if (column + piece.size() > 75) {
            qp += "=\r\n";
            column = 0;
        }
        qp += piece;
        column += int(piece.size());
    }
    return "From: creditcard@bank.example\r\nSubject: statement\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "Please read the HTML part.\r\n--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           + qp + "\r\n--b1--\r\n";
}

// An Alipay app export with one payment (for the same payment in two bills).
QByteArray alipayWith(const QString &time, const QString &amount)
{
    const QString text = QStringLiteral(
        "导出信息：\n"
        "交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,\n"
        "%1,餐饮美食,上海拉扎斯,/,外卖,支出,%2,工商银行信用卡(1234),交易成功,2025120522001\t,M1\t,,\n").arg(time, amount);
    return gb18030(text);
}

// A line of the preview as the tables below write it: tick, kind (Z, S, T, N), amount, date,
// then the reason it is left out or the note on it.
QString shown(const ImportLine &l)
{
    const char *kinds = "ZSNT";
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(l.ticked ? 1 : 0)
        .arg(QChar::fromLatin1(kinds[int(l.kind)]))
        .arg(l.amount.displayText(), l.row.time.date().toString(Qt::ISODate), l.reason.isEmpty() ? l.note : l.reason)
        .trimmed();
}

QString figures(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select group_concat(x, ';') from (select id || ':' || z_shouru || ' ' || z_zhichu || ' ' || z_zhuanru"
                                   " || ' ' || z_zhuanchu || ' ' || z_yue as x from z_zhanghu order by id)")).toString();
}

// A sub-category of the starter book of each kind.
qint64 subCategory(FixtureFile &f, ImportLine::Kind kind)
{
    return f.scalar(QStringLiteral("select min(id) from s_fenlei where f_id <> 0 and f_class = '%1'")
                        .arg(kind == ImportLine::Kind::Income ? QStringLiteral("S") : QStringLiteral("Z"))).toLongLong();
}


// A statement as families download it, as UTF-8 CSV lines.
QByteArray csvLines(const QStringList &lines)
{
    return "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// A line of the preview with the category it got: tick, kind, amount, date, category or reason.
QString withCategory(const ImportLine &l)
{
    const char *kinds = "ZSNT";
    const QString what = !l.reason.isEmpty() ? l.reason : l.kind == ImportLine::Kind::Transfer ? QStringLiteral("转账") : l.categoryName;
    return QStringLiteral("%1 %2 %3 %4 %5").arg(l.ticked ? 1 : 0).arg(QChar::fromLatin1(kinds[int(l.kind)]))
        .arg(l.amount.displayText(), l.row.time.date().toString(Qt::ISODate), what);
}

const QString T = BillImport::TransferReason;
const QString P = BillImport::PersonTransferReason;
const QString R = BillImport::RefundTakenOffReason;

} // namespace

class TestStatements : public QObject
{
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2026, 1, 20), QTime(9, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void statements_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QStringList>("lines");   // the preview, with the other account chosen
        QTest::addColumn<QStringList>("entries"); // booked: date amount kind
        QTest::addColumn<QStringList>("transfers"); // booked: from to date amount

        QTest::newRow("ICBC credit") << "icbc-credit" << int(BillFormat::IcbcCredit) << "1234"
            << QStringList{"1 Z ￥4621.01 2025-12-05", "1 Z ￥23.00 2025-12-03 已退款 ￥12.00，按 ￥23.00 记账",
                           "1 T ￥1000.00 2025-12-10", "0 S ￥12.00 2025-12-04 " + R, "1 Z ￥48.50 2025-12-08",
                           "1 Z ￥100.00 2025-12-09"}
            << QStringList{"2025-12-05 46210100 Z", "2025-12-03 230000 Z", "2025-12-08 485000 Z", "2025-12-09 1000000 Z"}
            << QStringList{"1 2 2025-12-10 10000000"};
        QTest::newRow("ICBC debit") << "icbc-debit" << int(BillFormat::IcbcDebit) << "5678"
            << QStringList{"1 S ￥8000.00 2025-11-30", "1 T ￥500.00 2025-11-28", "0 Z ￥200.00 2025-12-01 " + P,
                           "1 Z ￥38.00 2025-12-02", "1 S ￥3.21 2025-12-21"}
            << QStringList{"2025-11-30 80000000 S", "2025-12-02 380000 Z", "2025-12-21 32100 S"}
            << QStringList{"2 1 2025-11-28 5000000"};
        QTest::newRow("CCB xls") << "ccb" << int(BillFormat::Ccb) << "9876"
            << QStringList{"1 Z ￥58.00 2025-12-03", "1 S ￥6500.00 2025-12-05", "0 Z ￥2000.00 2025-12-07 " + P,
                           "1 T ￥1500.00 2025-12-08"}
            << QStringList{"2025-12-03 580000 Z", "2025-12-05 65000000 S"}
            << QStringList{"2 1 2025-12-08 15000000"};
        QTest::newRow("CITIC xls") << "citic" << int(BillFormat::Citic) << "4321"
            << QStringList{"1 Z ￥26.50 2025-12-02", "1 T ￥2000.00 2025-12-06", "1 S ￥5.00 2025-12-09", "1 Z ￥1299.00 2025-12-01"}
            << QStringList{"2025-12-02 265000 Z", "2025-12-09 50000 S", "2025-12-01 12990000 Z"}
            << QStringList{"1 2 2025-12-06 20000000"};
        QTest::newRow("SPDB xls") << "spdb" << int(BillFormat::Spdb) << ""
            << QStringList{"1 Z ￥66.60 2025-12-03", "0 S ￥300.00 2025-12-04 " + P}
            << QStringList{"2025-12-03 666000 Z"} << QStringList{};
        QTest::newRow("JD") << "jd" << int(BillFormat::Jd) << ""
            << QStringList{"1 Z ￥41.93 2025-12-02 已退款 ￥89.84，按 ￥41.93 记账", "0 N ￥89.84 2025-12-05 " + BillImport::NeitherReason,
                           "1 Z ￥130.16 2025-12-06"}
            << QStringList{"2025-12-02 419300 Z", "2025-12-06 1301600 Z"} << QStringList{};
        QTest::newRow("Meituan") << "meituan" << int(BillFormat::Meituan) << ""
            << QStringList{"1 Z ￥17.30 2025-12-03 已退款 ￥5.00，按 ￥17.30 记账", "0 S ￥5.00 2025-12-03 " + R, "1 T ￥300.00 2025-12-10"}
            << QStringList{"2025-12-03 173000 Z"} << QStringList{"2 1 2025-12-10 3000000"};
        QTest::newRow("BOCOM eml") << "bocom" << int(BillFormat::Bocom) << "8888"
            << QStringList{"1 Z ￥123.18 2025-12-28", "1 Z ￥37.70 2026-01-02 已退款 ￥9.42，按 ￥37.70 记账", "0 S ￥9.42 2026-01-04 " + R,
                           "1 T ￥500.00 2026-01-03"}
            << QStringList{"2025-12-28 1231800 Z", "2026-01-02 377000 Z"} << QStringList{"1 2 2026-01-03 5000000"};
        QTest::newRow("BOCOM saved as html") << "bocom-html" << int(BillFormat::Bocom) << "8888"
            << QStringList{"1 Z ￥123.18 2025-12-28", "1 Z ￥37.70 2026-01-02 已退款 ￥9.42，按 ￥37.70 记账", "0 S ￥9.42 2026-01-04 " + R,
                           "1 T ￥500.00 2026-01-03"}
            << QStringList{"2025-12-28 1231800 Z", "2026-01-02 377000 Z"} << QStringList{"1 2 2026-01-03 5000000"};
    }

    // Each statement is recognised by its content, its rows become the bookings of its table
    // (the other account of its transfers chosen: 现金), the accounts' totals stay what a
    // roll-up makes them, and the same file again books nothing.
    void statements()
    {
        QFETCH(QString, which);
        QFETCH(int, format);
        QFETCH(QString, card);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, transfers);
        QTemporaryDir dir;
        QByteArray bytes;
        if (which == u"icbc-credit") bytes = icbcCredit();
        else if (which == u"icbc-debit") bytes = icbcDebit();
        else if (which == u"ccb") bytes = ccbXls(dir.path());
        else if (which == u"citic") bytes = citicXls(dir.path());
        else if (which == u"spdb") bytes = spdbXls(dir.path());
        else if (which == u"jd") bytes = jdCsv();
        else if (which == u"meituan") bytes = meituanCsv();
        else if (which == u"bocom-html") bytes = bocomHtml().toUtf8();
        else bytes = bocomEml();
        const QString path = writeFile(dir.path(), QStringLiteral("statement.dat"), bytes); // the name means nothing

        const Bill bill = readBill(path);
        QCOMPARE(int(bill.format), format);
        QCOMPARE(bill.cardTail, card);
        QCOMPARE(bill.warning, QString());

        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        BillImport import(data.ADOConnection1);
        // Without the other account the transfers wait, unticked, saying why.
        for (const ImportLine &l : import.prepare(bill))
            if (l.kind == ImportLine::Kind::Transfer)
                QVERIFY(!l.ticked && !l.bookable && l.reason == T);
        import.setTransferAccount(1);
        QVector<ImportLine> prepared = import.prepare(bill);
        QStringList got;
        for (const ImportLine &l : prepared)
            got << shown(l);
        QCOMPARE(got, lines);

        for (ImportLine &l : prepared)
            if (l.categoryId == 0)
                l.categoryId = subCategory(f, l.kind);
        // A statement's one description (CITIC's 交易描述, Meituan's 订单标题) is said once.
        for (const ImportLine &l : prepared)
            QVERIFY2(!l.remark().startsWith(l.row.counterparty + QStringLiteral("｜") + l.row.counterparty) || l.row.counterparty.isEmpty(),
                     qPrintable(l.remark()));
        const QString before = figures(f);
        const BillImport::Summary s = import.book(prepared, 1, 2);
        QVERIFY2(s.booked == int(entries.size() + transfers.size()), qPrintable(s.text()));
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(x, ',') from (select s_date || ' ' || s_jine || ' ' || f_class as x"
                                         " from s_shouru where s_zhanghuid = 2 and s_userid = 1 order by id)")).toString(),
                 entries.join(u','));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), entries.size());
        QCOMPARE(f.scalar(QStringLiteral("select coalesce(group_concat(x, ','), '') from (select zh1 || ' ' || zh2 || ' ' || zdate || ' ' || zXmoney as x"
                                         " from s_zhanghistory order by id)")).toString(),
                 transfers.join(u','));
        QVERIFY(figures(f) != before || entries.isEmpty());
        const QString kept = figures(f);
        Query q(f.db());
        RollupBalances(q);
        QCOMPARE(figures(f), kept);

        // The same statement again, also read anew: nothing is booked twice.
        BillImport again(data.ADOConnection1);
        again.setTransferAccount(1);
        const QVector<ImportLine> second = again.prepare(readBill(path));
        for (const ImportLine &l : second)
            QVERIFY2(!l.ticked, qPrintable(shown(l)));
        QCOMPARE(again.book(second, 1, 2).booked, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), entries.size());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), transfers.size());
    }

    // Statements of layouts in the table and of none: the header found below title lines, the
    // columns by their titles (English ones beside them too), the sign by the layout, 借/贷
    // words or the balances, years for dates written without one from the statement's title,
    // the shop named where the bank names a payment company or a masked name, and a category
    // for every row without anybody choosing one.
    void layoutsFromTheTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("remark"); // the first row's stored remark

        QTest::newRow("CMB debit") << csvLines({
            "招商银行交易流水", "户名：张**,账号：6214********1234", "起止日期：2025-12-01 至 2025-12-31", "",
            "记账日期,货币,交易金额,联机余额,交易摘要,对手信息",
            "2025-12-02,人民币,-38.50,9961.50,快捷支付,美团外卖-老王面馆",
            "2025-12-05,人民币,10000.00,19961.50,代发工资,某某科技有限公司",
            "2025-12-06,人民币,-260.00,19701.50,快捷支付,国家电网北京电力",
            "2025-12-07,人民币,-500.00,19201.50,ATM取款,"})
            << "招商银行账户明细"
            << QStringList{"1 Z ￥38.50 2025-12-02 早午晚餐", "1 S ￥10000.00 2025-12-05 工资收入", "1 Z ￥260.00 2025-12-06 水电煤气",
                           "1 T ￥500.00 2025-12-07 转账"}
            << "美团外卖-老王面馆｜快捷支付";
        QTest::newRow("CMB credit, dates without a year") << csvLines({
            "招商银行信用卡对账单（2024年01月）", "",
            "交易日,记账日,交易摘要,人民币金额,卡号末四位",
            "12/29,12/30,滴滴出行,26.00,5678", "01/05,01/06,京东商城,199.00,5678", "01/08,01/08,还款,-500.00,5678"})
            << "招商银行信用卡账单"
            << QStringList{"1 Z ￥26.00 2023-12-29 打车租车", "1 Z ￥199.00 2024-01-05 日常用品", "1 T ￥500.00 2024-01-08 转账"}
            << "滴滴出行";
        QTest::newRow("BOC debit below its title") << csvLines({
            "中国银行交易流水明细单", "",
            "记账日期,记账时间,币别,金额,余额,交易名称,渠道,网点名称,附言,对方账户名,对方卡号/账号,对方开户行",
            "2025-11-03,10:12:01,人民币,-88.00,912.00,网上快捷支付,网上银行,,,支付宝（中国）网络技术有限公司,,",
            "2025-11-04,09:00:00,人民币,3.15,915.15,结息,,,,,,"})
            << "中国银行账户明细"
            << QStringList{"1 Z ￥88.00 2025-11-03 其他支出", "1 S ￥3.15 2025-11-04 利息收入"}
            << "支付宝（中国）网络技术有限公司｜网上快捷支付";
        QTest::newRow("ABC signed amounts") << csvLines({
            "中国农业银行账户明细", "账号：6228480012345678",
            "交易日期,交易时间,交易摘要,交易金额,本次余额,对手信息,日志号,交易渠道",
            "20251210,120000,转支,+10000.00,10500.00,某某公司,1,网银",
            "20251211,083000,消费,-10.00,10490.00,瑞幸咖啡,2,POS"})
            << "农业银行账户明细"
            << QStringList{"1 S ￥10000.00 2025-12-10 意外来钱", "1 Z ￥10.00 2025-12-11 早午晚餐"}
            << "某某公司｜转支";
        QTest::newRow("BOCOM debit, 借/贷") << csvLines({
            "交通银行借记卡交易明细", "",
            "交易日期,交易时间,交易类型,借贷,交易金额,余额,对方户名,摘要",
            "2025-12-01,10:00:00,消费,借 Dr,45.00,955.00,中国石化加油站,",
            "2025-12-02,11:00:00,转账,贷 Cr,300.00,1255.00,赵六,还饭钱"})
            << "交通银行账户明细"
            << QStringList{"1 Z ￥45.00 2025-12-01 私家车费用", "0 S ￥300.00 2025-12-02 " + P}
            << "中国石化加油站｜消费";
        QTest::newRow("CGB credit, + is spending") << csvLines({
            "广发银行信用卡账单 2025年12月", "",
            "交易日期,入账日期,交易摘要,交易金额",
            "2025-12-03,2025-12-04,美团App饿了么,35.00", "2025-12-10,2025-12-10,还款,-800.00"})
            << "广发银行信用卡账单"
            << QStringList{"1 Z ￥35.00 2025-12-03 早午晚餐", "1 T ￥800.00 2025-12-10 转账"}
            << "美团App饿了么";
        // A bank of no listed layout, English titles beside the Chinese ones; the balances show
        // that its + is spending although nothing in the title says so.
        QTest::newRow("no layout: titles and balances say enough") << csvLines({
            "某某农村商业银行 账户交易明细", "",
            "日期 Date,摘要 Description,发生额 Amount,余额 Balance,对方户名 Counterparty",
            "2025-12-01,消费,12.00,988.00,中国移动",
            "2025-12-02,工资,-5000.00,5988.00,某某公司"})
            << "银行账户明细"
            << QStringList{"1 Z ￥12.00 2025-12-01 手机费", "1 S ￥5000.00 2025-12-02 工资收入"}
            << "中国移动｜消费";
        QTest::newRow("PSBC") << csvLines({
            "中国邮政储蓄银行个人账户交易明细", "",
            "交易日期,交易时间,摘要,交易金额,账户余额,对方户名,对方账号",
            "2025-12-04,10:01:02,消费,-66.00,934.00,盒马鲜生,"})
            << "邮储银行账户明细" << QStringList{"1 Z ￥66.00 2025-12-04 买菜"} << "盒马鲜生｜消费";
        // ICBC and CCB name the payment company or a masked name where the shop stands elsewhere.
        QTest::newRow("ICBC debit, shop behind 财付通") << csvLines({
            "明细查询文件下载", "卡号: 6212****5678,卡别名: 工资卡", "",
            "交易日期,摘要,交易详情,交易场所,交易国家或地区简称,钞/汇,交易金额(收入),交易金额(支出),交易币种,记账金额(收入),记账金额(支出),记账币种,余额,对方户名,对方账户,",
            "2025-12-02,消费,,财付通-麦当劳（中关村店）,CHN,钞,-,-,人民币,,32.50,人民币,1000.00,深圳市财付通支付科技有限公司,,"})
            << "工商银行借记卡明细" << QStringList{"1 Z ￥32.50 2025-12-02 早午晚餐"}
            << "财付通-麦当劳（中关村店）｜消费｜深圳市财付通支付科技有限公司"; // the shop first, the wallet kept
        QTest::newRow("CCB, masked name") << csvLines({
            "中国建设银行个人活期账户交易明细", "账号：6217000012349876",
            "记账日,交易日期,交易时间,支出,收入,账户余额,币种,摘要,对方账号,对方户名,交易地点",
            "20251203,20251203,14:06:51,58.00,,942.00,人民币,消费,,中***融科技有限公司,肯德基（望京店）"})
            << "建设银行账户明细" << QStringList{"1 Z ￥58.00 2025-12-03 早午晚餐"} << "肯德基（望京店）｜消费";
    }

    void layoutsFromTheTable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        QFETCH(QString, remark);
        QTemporaryDir dir;
        const QString path = writeFile(dir.path(), QStringLiteral("statement.csv"), bytes);
        const Bill bill = readBill(path);
        QCOMPARE(bill.title, title);
        QVERIFY(StatementLayout::isStatement(bill.format));
        QCOMPARE(bill.warning, QString());
        QCOMPARE(bill.notice, QString()); // every sign here is the layout's or the balances'

        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        BillImport import(data.ADOConnection1);
        import.setTransferAccount(1);
        const QVector<ImportLine> prepared = import.prepare(bill);
        QStringList got;
        for (const ImportLine &l : prepared)
            got << withCategory(l);
        QCOMPARE(got, lines);
        QCOMPARE(prepared.first().remark(), remark);

        // Booked as shown, nothing picked by hand.
        const BillImport::Summary s = import.book(prepared, 1, 2);
        int ticked = 0;
        for (const ImportLine &l : prepared)
            ticked += l.ticked ? 1 : 0;
        QCOMPARE(s.booked, ticked);
        QStringList stored;
        for (const QString &l : lines)
            if (l.startsWith(u'1') && !l.endsWith(QStringLiteral("转账"))) {
                const QStringList parts = l.split(u' ');
                stored << QStringLiteral("%1 %2").arg(parts[3], parts[4]);
            }
        QCOMPARE(f.scalar(QStringLiteral("select coalesce(group_concat(x, ','), '') from (select s.s_date || ' ' || c.f_name as x"
                                         " from s_shouru s join s_fenlei c on c.id = s.f_fenleiid order by s.id)")).toString(),
                 stored.join(u','));
    }

    // An e-mail statement's table holds more than transactions: section titles, the header
    // again for the next card, a closing notice, empty rows. They are no rows of the bill; a
    // row that looks like a transaction and does not read still says so with its line.
    void mailStatementHeadings()
    {
        const QString html = QStringLiteral(
            "<html><body><table><tr><td>账单日 2026/01/05</td></tr></table>"
            "<table><tr><th>交易日期</th><th>记账日期</th><th>交易说明</th><th>交易币种/金额</th><th>入账币种/金额</th></tr>"
            "<tr><td colspan=5>人民币账户明细</td></tr>"
            "<tr><td colspan=5>主卡 卡号末四位 8888</td></tr>"
            "<tr><td>12/28</td><td>12/29</td><td>消费 支付宝-上海拉扎斯</td><td>CNY 123.18</td><td>CNY 123.18</td></tr>"
            "<tr><td></td><td></td><td></td><td></td><td></td></tr>"
            "<tr><td colspan=5>附属卡 卡号末四位 9999</td></tr>"
            "<tr><th>交易日期</th><th>记账日期</th><th>交易说明</th><th>交易币种/金额</th><th>入账币种/金额</th></tr>"
            "<tr><td>01/02</td><td>01/03</td><td>消费 滴滴出行</td><td>CNY 20.00</td><td>CNY 20.00</td></tr>"
            "<tr><td>01/03</td><td>01/03</td><td>消费 某店</td><td>CNY 5.00</td><td>CNY 五元</td></tr>"
            "<tr><td colspan=5>风险与安全提示：请妥善保管您的卡片和密码。</td></tr>"
            "</table></body></html>");
        QTemporaryDir dir;
        const Bill bill = readBill(writeFile(dir.path(), QStringLiteral("mail.html"), html.toUtf8()));
        QCOMPARE(bill.format, BillFormat::Bocom);
        QStringList got;
        for (const BillRow &r : bill.rows)
            got << QStringLiteral("%1 %2 %3 %4").arg(r.line).arg(r.time.date().toString(Qt::ISODate), r.amount.displayText(), r.refusal);
        QCOMPARE(got, (QStringList{"5 2025-12-28 ￥123.18 ", "9 2026-01-02 ￥20.00 ", "10 2026-01-03 ￥.00 第 10 行的金额“CNY 五元”无法识别，不能记账"}));
    }

    // A statement page or mail cut short is said to be incomplete, and nothing of it is ticked:
    // a page whose table never closes, a base64 mail cut at a line end (its part never closes).
    void cutMailStatements_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("rows");
        QTest::newRow("html cut after 7 of 20 rows") << "html" << 7;
        QTest::newRow("base64 mail cut in half") << "eml" << -1;
        QTest::newRow("whole html") << "whole" << 20;
    }
    void cutMailStatements()
    {
        QFETCH(QString, shape);
        QFETCH(int, rows);
        QString html = QStringLiteral("<html><body><table><tr><td>账单日 2026/01/05</td><td>卡号末四位 8888</td></tr></table>"
                                      "<table><tr><th>交易日期</th><th>记账日期</th><th>交易说明</th><th>交易币种/金额</th><th>入账币种/金额</th></tr>");
        QStringList cutAt;
        for (int i = 1; i <= 20; ++i) {
            html += QStringLiteral("<tr><td>01/%1</td><td>01/%1</td><td>消费 商店%2</td><td>CNY %2.00</td><td>CNY %2.00</td></tr>\n")
                        .arg(i % 4 + 1, 2, 10, QLatin1Char('0')).arg(i);
            cutAt << html;
        }
        html += QStringLiteral("</table></body></html>");
        QByteArray bytes;
        if (shape == u"html") {
            bytes = cutAt.at(6).toUtf8();
        } else if (shape == u"whole") {
            bytes = html.toUtf8();
        } else {
            QByteArray encoded = html.toUtf8().toBase64();
            QByteArray wrapped;
            for (qsizetype i = 0; i < encoded.size(); i += 76)
                wrapped += encoded.mid(i, 76) + "\r\n";
            const QByteArray mail = "From: bank@bank.example\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
                                    "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped + "--b--\r\n";
            const qsizetype half = mail.indexOf("\r\n", mail.size() / 2) + 2; // at a line end: the base64 still decodes
            bytes = mail.left(half);
        }
        QTemporaryDir dir;
        const Bill bill = readBill(writeFile(dir.path(), QStringLiteral("statement"), bytes));
        QCOMPARE(bill.format, BillFormat::Bocom);
        if (rows == 20) {
            QCOMPARE(bill.warning, QString());
            QCOMPARE(bill.rows.size(), 20);
            return;
        }
        if (rows > 0)
            QCOMPARE(bill.rows.size(), rows);
        QVERIFY(bill.rows.size() < 20);
        QCOMPARE(bill.warning, QStringLiteral("文件在账单表格中间结束（只读到 %1 笔），可能没有下载或保存完整").arg(bill.rows.size()));
        FixtureFile f(FixtureFile::Starter);
        BillImport import(f.startDataModule().ADOConnection1);
        for (const ImportLine &l : import.prepare(bill))
            QVERIFY(!l.ticked);
    }

    // A CCB workbook with one damaged record (a cell record claiming more bytes than its sheet
    // has) is refused saying so, never read as an empty statement.
    void damagedWorkbookSaysSo()
    {
        QTemporaryDir dir;
        QByteArray bytes = ccbXls(dir.path());
        const qsizetype number = bytes.indexOf(QByteArray("\x03\x02\x0e\x00", 4)); // the first NUMBER record
        QVERIFY(number > 0);
        bytes[number + 2] = char(0xF0);
        bytes[number + 3] = char(0x7F);
        const QString path = writeFile(dir.path(), QStringLiteral("damaged.xls"), bytes);
        try {
            const Bill bill = readBill(path);
            QFAIL(qPrintable(QStringLiteral("read %1 rows").arg(bill.rows.size())));
        } catch (const BillError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("不完整或已损坏")), qPrintable(e.message()));
        }
    }

    // A statement PDF as banks write them (its text in radical look-alikes, a header with English
    // titles below, repeated on every page, a name wrapped above and below its row, page footers,
    // a turned watermark and a stamp) reads into the same rows as the bank's CSV, two equal
    // payments of one day as two, every row with a category.
    void pdfStatement_data()
    {
        QTest::addColumn<bool>("lose");       // a row dropped: its balance chain breaks
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("warning");
        QTest::newRow("whole") << false
            << QStringList{"1 Z ￥38.50 2025-12-02 早午晚餐", "1 Z ￥12.00 2025-12-03 早午晚餐", "1 Z ￥12.00 2025-12-03 早午晚餐",
                           "1 S ￥10000.00 2025-12-05 工资收入", "1 Z ￥260.00 2025-12-06 水电煤气", "1 Z ￥1.50 2025-12-06 打车租车"}
            << "";
        QTest::newRow("a row lost") << true
            << QStringList{"0 Z ￥38.50 2025-12-02 早午晚餐", "0 Z ￥12.00 2025-12-03 早午晚餐", "0 S ￥10000.00 2025-12-05 工资收入",
                           "0 Z ￥260.00 2025-12-06 水电煤气", "0 Z ￥1.50 2025-12-06 打车租车"}
            << "第 3 行余额对不上，可能有一行没有读到或被拆开了，请核对";
    }
    void pdfStatement()
    {
        QFETCH(bool, lose);
        QFETCH(QStringList, lines);
        QFETCH(QString, warning);
        StatementPdf pdf;
        pdf.rowsPerPage = 2;
        pdf.rows = {{"2025-12-02", "-38.50", "9,961.50", "快捷支付", {"美团外卖-老王面馆"}},
                    {"2025-12-03", "-12.00", "9,949.50", "快捷支付", {"瑞幸咖啡"}},
                    {"2025-12-03", "-12.00", "9,937.50", "快捷支付", {"瑞幸咖啡"}},
                    {"2025-12-05", "10,000.00", "19,937.50", "代发工资", {"某某科技", "有限公司北京", "分公司"}},
                    {"2025-12-06", "-260.00", "19,677.50", "快捷支付", {"国家电网北京电力"}},
                    {"2025-12-06", "-1.50", "19,676.00", "快捷支付", {"滴滴出行"}}}; // a short figure far right of its title
        if (lose)
            pdf.rows.removeAt(2);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("statement.pdf"));
        writeStatementPdf(path, pdf);
        const Bill bill = readBill(path);
        QCOMPARE(bill.title, QStringLiteral("招商银行账户明细"));
        QCOMPARE(bill.warning, warning);
        QCOMPARE(bill.rows.at(lose ? 2 : 3).counterparty, QStringLiteral("某某科技有限公司北京分公司"));
        QCOMPARE(bill.rows.first().item, QStringLiteral("快捷支付"));
        FixtureFile f(FixtureFile::Starter);
        BillImport import(f.startDataModule().ADOConnection1);
        QStringList got;
        for (const ImportLine &l : import.prepare(bill))
            got << withCategory(l);
        QCOMPARE(got, lines);
    }

    // A PDF with a password asks for it and opens with it; a scan (pictures only) is refused
    // saying so.
    void pdfPasswordAndScan()
    {
        StatementPdf pdf;
        pdf.rows = {{"2025-12-02", "-38.50", "9,961.50", "快捷支付", {"瑞幸咖啡"}}};
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        writeStatementPdf(plain, pdf);
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QVERIFY2(lockPdf(plain, locked, QStringLiteral("六位数123")), "qpdf (Debian package qpdf) is needed");
        const auto refusal = [&](const QByteArray &password) -> std::pair<QString, bool> {
            try {
                readBill(locked, {}, {}, password);
            } catch (const PdfPasswordNeeded &e) {
                return {e.message(), e.wrongPassword()};
            }
            return {QString(), false};
        };
        QCOMPARE(refusal({}), std::make_pair(QStringLiteral("无法导入“locked.pdf”：这个 PDF 设置了密码，请输入打开它的密码。"), false));
        QCOMPARE(refusal("654321"), std::make_pair(QStringLiteral("无法导入“locked.pdf”：PDF 的密码不对，请再输入一次。"), true));
        QCOMPARE(readBill(locked, {}, {}, QStringLiteral("六位数123").toUtf8()).rows.size(), 1);

        pdf.textLayer = false;
        const QString scan = dir.filePath(QStringLiteral("scan.pdf"));
        writeStatementPdf(scan, pdf);
        try {
            readBill(scan);
            QFAIL("a scan was read");
        } catch (const BillError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("没有文字")), qPrintable(e.message()));
        }
    }

    // A page drawn to cost the reader gigabytes (words by the ten thousand over each other: 3 MB
    // of file took 400 MB and 3 s, 11 MB took 1.7 GB and 47 s) is refused once its reader passes
    // its bounds; the lines of a sound PDF count against what a bill may keep.
    void pdfPastTheBounds()
    {
        QByteArray content;
        for (int i = 0; i < 60000; ++i)
            content += "BT /F1 8 Tf 20 " + QByteArray::number(800 - (i % 95) * 8) + " Td (2024-05-01  1234.50  shop) Tj ET\n";
        const QList<QByteArray> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 850] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        QByteArray file = "%PDF-1.4\n";
        QList<qsizetype> offsets;
        for (qsizetype i = 0; i < objects.size(); ++i) {
            offsets << file.size();
            file += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
        }
        const qsizetype xref = file.size();
        file += "xref\n0 6\n0000000000 65535 f \n";
        for (const qsizetype at : offsets)
            file += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
        file += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        QTemporaryDir dir;
        const QString heavy = dir.filePath(QStringLiteral("heavy.pdf"));
        {
            QFile out(heavy);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        const auto refusal = [](const QString &path, const BillLimits &limits) {
            try {
                readBill(path, {}, limits);
            } catch (const BillError &e) {
                return e.message();
            }
            return QString();
        };
        const QString said = refusal(heavy, {});
        QVERIFY2(said.contains(QStringLiteral("页面太复杂")), qPrintable(said));

        StatementPdf pdf;
        pdf.rowsPerPage = 2;
        pdf.rows = {{"2025-12-02", "-38.50", "9,961.50", "快捷支付", {"瑞幸咖啡"}},
                    {"2025-12-03", "-12.00", "9,949.50", "快捷支付", {"瑞幸咖啡"}},
                    {"2025-12-04", "-12.00", "9,937.50", "快捷支付", {"瑞幸咖啡"}}};
        const QString sound = dir.filePath(QStringLiteral("sound.pdf"));
        writeStatementPdf(sound, pdf);
        QCOMPARE(refusal(sound, {}), QString());
        BillLimits small;
        small.heldBytes = 4000;
        const QString past = refusal(sound, small);
        QVERIFY2(past.contains(QStringLiteral("PDF 的内容太多，读到第 ")), qPrintable(past));
    }

    // Amount cells as statements write them, and what nobody writes.
    void statementAmounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("units"); // -1: not an amount
        QTest::addColumn<bool>("negative");
        QTest::addColumn<QString>("currency");
        QTest::newRow("thousands") << "4,621.01" << qint64(46210100) << false << "";
        QTest::newRow("plus") << "+10,000.00" << qint64(100000000) << false << "";
        QTest::newRow("minus and yen") << "-¥22.30" << qint64(223000) << true << "CNY";
        QTest::newRow("code before") << "CNY 123.18" << qint64(1231800) << false << "CNY";
        QTest::newRow("RMB and minus") << "RMB -50.00" << qint64(500000) << true << "CNY";
        QTest::newRow("元 after") << "12.00元" << qint64(120000) << false << "CNY";
        QTest::newRow("foreign") << "USD 5.00" << qint64(50000) << false << "USD";
        QTest::newRow("two minus signs") << "--5.00" << qint64(-1) << false << "";
        QTest::newRow("minus, space, minus") << "- -5" << qint64(-1) << false << "";
        QTest::newRow("commas not in threes") << "1,2,3" << qint64(-1) << false << "";
        QTest::newRow("comma after four") << "1234,567.00" << qint64(-1) << false << "";
        QTest::newRow("two currencies") << "CNY 5.00 USD" << qint64(-1) << false << "";
        QTest::newRow("words") << "五元" << qint64(-1) << false << "";
    }
    void statementAmounts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, units);
        QFETCH(bool, negative);
        QFETCH(QString, currency);
        bool minus = false;
        QString code;
        const auto m = statementAmount(text, &minus, &code);
        QCOMPARE(m.has_value(), units >= 0);
        if (m) {
            QCOMPARE(m->units(), units);
            QCOMPARE(minus, negative);
            QCOMPARE(code, currency);
        }
    }

    // Rows a statement's columns contradict are listed with their line, never half-booked.
    void rowsThatDoNotAddUp_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("money in both columns") << "2025-12-05,消费,5.00,7.00,988.00,某店"
                                              << "第 5 行的收入“5.00”和支出“7.00”都有金额，不能记账";
        QTest::newRow("negative expense") << "2025-12-05,消费,,-7.00,988.00,某店" << "第 5 行的支出“-7.00”是负数，不能记账";
        QTest::newRow("doubled sign") << "2025-12-05,消费,,--5.00,988.00,某店" << "第 5 行的支出“--5.00”无法识别，不能记账";
        QTest::newRow("commas not in threes") << "2025-12-05,消费,,1,2,3,988.00,某店" << "第 5 行有 8 列，比标题行多（可能有金额或文字中的逗号没有加引号），不能记账";
        QTest::newRow("another currency") << "2025-12-05,消费,,USD 5.00,988.00,某店" << "第 5 行的金额“USD 5.00”不是人民币（USD），不能照原样记账";
        QTest::newRow("no amount at all") << "2025-12-05,消费,,,988.00,某店" << "第 5 行没有金额，不能记账"; // not 金额“”
    }
    void rowsThatDoNotAddUp()
    {
        QFETCH(QString, row);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const Bill bill = readBill(writeFile(dir.path(), QStringLiteral("s.csv"), csvLines({
            "某某银行账户明细", "账号：6217000012349876", "", "交易日期,摘要,收入,支出,余额,对方户名", row})));
        QCOMPARE(bill.rows.size(), 1);
        QCOMPARE(bill.rows.first().refusal, refusal);
    }

    // A statement that names no date: a date without a year is never after today, and a row
    // whose year had to be guessed backwards waits for a tick.
    void datesWithoutAYearNeverInTheFuture()
    {
        Clock::setFixed(QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
        QTemporaryDir dir;
        const Bill bill = readBill(writeFile(dir.path(), QStringLiteral("s.csv"), csvLines({
            "交易日,记账日,交易摘要,人民币金额,卡号末四位", "12/10,12/11,超市,20.00,5678", "12/28,12/28,书店,30.00,5678"})));
        FixtureFile f(FixtureFile::Starter);
        BillImport import(f.startDataModule().ADOConnection1);
        QStringList got;
        for (const ImportLine &l : import.prepare(bill))
            got << withCategory(l);
        QCOMPARE(got, (QStringList{"1 Z ￥20.00 2026-12-10 买菜", "0 Z ￥30.00 2025-12-28 账单没有写年份，第 3 行的日期按 2025 年记，请核对"}));
        // No layout and no balances: the sign (a card column: + is spending) is a guess, and said.
        QCOMPARE(bill.notice, QStringLiteral("这份明细的正数按支出、负数按收入记，是推测的，请核对各笔的收/支"));
    }

    // The apps' own count of rows is checked; their sums only by their own arithmetic (Alipay
    // leaves closed trades and refunds out, Meituan a 还款's amount), and a sum that still does
    // not add up is told without unticking a row.
    void summariesByTheExportersArithmetic_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("notice");
        const QString alipayHeader = QStringLiteral("交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,");
        const QStringList alipayRows{
            "2025-12-01 12:00:00,餐饮美食,面馆,/,午餐,支出,30.00,花呗,交易成功,2025120122001\t,,,",
            "2025-12-02 12:00:00,餐饮美食,面馆,/,午餐,支出,99.31,花呗,交易关闭,2025120222001\t,,,",
            "2025-12-03 12:00:00,日用百货,超市,/,纸巾,支出,50.00,花呗,退款成功,2025120322001\t,,,",
            "2025-12-04 12:00:00,日用百货,超市,/,洗衣液,支出,40.00,花呗,已退款(￥15.00),2025120422001\t,,,"};
        const auto alipay = [&](const QString &said) {
            return gb18030(QStringList{"支付宝交易明细", "共4笔记录", "收入：0笔 0.00元", said, "", alipayHeader}.join(u'\n') + u'\n'
                           + alipayRows.join(u'\n') + u'\n');
        };
        QTest::newRow("Alipay: closed trades and refunds left out") << alipay("支出：4笔 55.00元") << "" << "";
        QTest::newRow("Alipay: a sum of other arithmetic") << alipay("支出：4笔 219.31元") << ""
                                                             << "账单上写着支出共 219.31 元，各笔加起来是 55.00 元";
        QTest::newRow("Alipay: a row fewer") << alipay("支出：5笔 55.00元") << "账单上写着支出 5 笔，读到的是 4 笔，文件可能不完整或被改动过" << "";
        const QString meituan = QStringLiteral(
            "美团账单\n起止日期：2025-12-01 至 2025-12-31\n支出：2笔 22.30元\n\n"
            "交易创建时间,交易成功时间,交易类型,订单标题,收/支,支付方式,订单金额,实付金额,交易单号,商家单号,备注\n"
            "2025-12-03 12:00:00,2025-12-03 12:00:05,支付,美团外卖-老王面馆,支出,美团月付,¥25.00,¥22.30,MT0001,SJ0001,\n"
            "2025-12-10 08:00:00,2025-12-10 08:00:02,还款,美团月付-11月账单还款,支出,建设银行储蓄卡,¥300.00,¥300.00,MT0003,,\n");
        QTest::newRow("Meituan: a 还款 counted, its amount not") << meituan.toUtf8() << "" << "";
        // A count that cannot be read is said, not passed over.
        QTest::newRow("JD: counts that do not read") << QStringLiteral(
            "导出信息：\n京东账号名：jd_user\n共三笔记录\n支出：2笔 一百元\n\n"
            "交易时间,商户名称,交易说明,金额,收/付款方式,交易状态,收/支,交易分类,交易订单号,商家订单号,备注\n"
            "2025-12-06 09:30:00\t,京东到家,水果,130.16,京东白条,交易成功,支出,食品酒水,300003\t,900003\t,\n").toUtf8()
            << "" << "账单开头的“共三笔记录”读不出笔数，没有核对；账单开头的“支出：2笔 一百元”读不出笔数，没有核对";
    }
    void summariesByTheExportersArithmetic()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, warning);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        const Bill bill = readBill(writeFile(dir.path(), QStringLiteral("b.csv"), bytes));
        QCOMPARE(bill.warning, warning);
        QCOMPARE(bill.notice, notice);
    }

    // A CSV whose titles do not say enough: its header is found below the title lines, and the
    // mapping's sign rule turns a credit card's + into spending.
    void genericHeaderBelowTitles()
    {
        QTemporaryDir dir;
        Bill bill = readBill(writeFile(dir.path(), QStringLiteral("g.csv"), csvLines({
            "某某信用卡对账单", "持卡人：张三", "", "日子,用途,数目", "2025-12-01,咖啡,12.50", "2025-12-02,还款,-100.00"})));
        QCOMPARE(bill.format, BillFormat::Generic);
        QCOMPARE(bill.header, (QStringList{"日子", "用途", "数目"}));
        QCOMPARE(bill.preamble.size(), 2);
        ColumnMapping m = ColumnMapping::fromText(QStringLiteral("0,2,-1,-1,1"));
        m.plusIsSpending = true;
        QCOMPARE(ColumnMapping::fromText(m.toText()).plusIsSpending, true);
        applyMapping(bill, m);
        QCOMPARE(bill.rows.size(), 2);
        QCOMPARE(bill.rows[0].direction, QStringLiteral("支出"));
        QCOMPARE(bill.rows[1].direction, QStringLiteral("收入"));
        QCOMPARE(bill.rows[0].line, 5);

        // The user may say another row is the header: the rows below it become records.
        Bill again = readBill(dir.filePath(QStringLiteral("g.csv")));
        chooseHeader(again, 1);
        QCOMPARE(again.header, QStringList{"持卡人：张三"});
        QCOMPARE(again.records.size(), 3);
        QCOMPARE(again.recordLines, (QVector<int>{4, 5, 6}));
    }

    // Two imports of one statement at once (two windows, two programs on a shared book): the
    // second's preview saw nothing imported, but what the first booked meanwhile is found where
    // the second writes, and skipped. The first's commit is played by a trigger that puts its
    // keys back while the second's booking transaction clears the keys of entries gone.
    void importedMeanwhileIsSkipped()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir.path(), QStringLiteral("s.csv"), icbcDebit());
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        BillImport first(data.ADOConnection1);
        first.setTransferAccount(1);
        const BillImport::Summary one = first.book(first.prepare(readBill(path)), 1, 2);
        QCOMPARE(one.booked, 4);
        const int entries = f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt();

        // On the program's own connection: temporary tables and triggers are the connection's.
        for (const char *sql : {"create temp table saved_keys as select * from bill_imported", "delete from bill_imported",
                                "insert into bill_imported (bill_key, s_id, imported) values ('gone', 999999, '2026-01-01')",
                                "create temp trigger first_commits after delete on bill_imported when old.bill_key = 'gone'"
                                " begin insert into bill_imported select * from saved_keys; end"}) {
            Query q(data.ADOConnection1);
            q.setSql(QString::fromUtf8(sql));
            q.exec();
        }
        BillImport second(data.ADOConnection1);
        second.setTransferAccount(1);
        const QVector<ImportLine> lines = second.prepare(readBill(path));
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(), [](const ImportLine &l) { return l.ticked; }), 4);
        const BillImport::Summary two = second.book(lines, 1, 2);
        QCOMPARE(two.booked, 0);
        QCOMPARE(two.alreadyImported, 4);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), entries);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 1);
    }

    // A bank row naming the shop where its counterparty column names the payment company still
    // knows which wallet paid: imported after that wallet's bill, it is taken for the same payment.
    void shopNamedWalletKept()
    {
        QTemporaryDir dir;
        const QString alipay = writeFile(dir.path(), QStringLiteral("a.csv"), alipayWith(QStringLiteral("2025-12-03 14:06:00"), QStringLiteral("58.00")));
        const QString bank = writeFile(dir.path(), QStringLiteral("b.csv"), csvLines({
            "中国建设银行个人活期账户交易明细", "账号：6217000012349876",
            "记账日,交易日期,交易时间,支出,收入,账户余额,币种,摘要,对方账号,对方户名,交易地点",
            "20251203,20251203,14:06:51,58.00,,942.00,人民币,消费,,支付宝（中国）网络技术有限公司,盒马鲜生"}));
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        BillImport first(data.ADOConnection1);
        QVector<ImportLine> lines = first.prepare(readBill(alipay));
        QCOMPARE(first.book(lines, 1, 2).booked, 1);
        BillImport second(data.ADOConnection1);
        const QVector<ImportLine> bankLines = second.prepare(readBill(bank));
        QCOMPARE(bankLines.first().row.counterparty, QStringLiteral("盒马鲜生"));
        QCOMPARE(bankLines.first().reason, QStringLiteral("可能与已导入的支付宝账单重复"));
    }

    // A payment through Alipay shows in the Alipay bill and on the card behind it: whichever comes
    // second is left unticked (but bookable), naming the first; a day too far is no duplicate.
    void samePaymentInTwoBills_data()
    {
        QTest::addColumn<bool>("alipayFirst");
        QTest::addColumn<QString>("alipayTime");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Alipay, then the bank") << true << "2025-12-04 19:00:00" << "可能与已导入的支付宝账单重复";
        QTest::newRow("the bank, then Alipay") << false << "2025-12-08 19:00:00" << "可能与已导入的工商银行账单重复";
        QTest::newRow("four days apart") << true << "2025-12-01 19:00:00" << "";
    }

    void samePaymentInTwoBills()
    {
        QFETCH(bool, alipayFirst);
        QFETCH(QString, alipayTime);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString alipay = writeFile(dir.path(), QStringLiteral("a.csv"), alipayWith(alipayTime, QStringLiteral("4621.01")));
        const QString bank = writeFile(dir.path(), QStringLiteral("b.csv"), icbcCredit());
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        const auto bookAll = [&](const QString &path) {
            BillImport import(data.ADOConnection1);
            QVector<ImportLine> lines = import.prepare(readBill(path));
            for (ImportLine &l : lines)
                l.categoryId = subCategory(f, l.kind);
            import.book(lines, 1, 2);
        };
        bookAll(alipayFirst ? alipay : bank);
        BillImport second(data.ADOConnection1);
        const QVector<ImportLine> lines = second.prepare(readBill(alipayFirst ? bank : alipay));
        const ImportLine &payment = lines.at(0); // 支付宝-上海拉扎斯 4621.01 in both
        QCOMPARE(payment.amount.displayText(), QStringLiteral("￥4621.01"));
        QCOMPARE(payment.reason, reason);
        QCOMPARE(payment.ticked, reason.isEmpty());
        QVERIFY(payment.bookable);
        // Only that row: the others of the statement are as they would be.
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY2(!lines.at(i).reason.startsWith(QStringLiteral("可能与")), qPrintable(shown(lines.at(i))));
    }
};

QTEST_MAIN(TestStatements)
#include "test_statements.moc"
