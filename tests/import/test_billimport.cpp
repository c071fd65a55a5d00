#include "import/billimport.h"
#include "import/billreader.h"
#include "ui/xlsxwriter.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "fixtures/fixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <iconv.h>

using namespace dovra;

namespace {

QByteArray gb18030(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    QByteArray out(utf8.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char *o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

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

} // namespace

class TestBillImport : public QObject
{
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(9, 0))); }
    void cleanup() { Clock::setFixed({}); }

    // Each format is recognised from its content, whatever the file is called.
    void recognition()
    {
        QTemporaryDir dir;
        Bill alipay = readBill(write(dir, QStringLiteral("a.txt"), gb18030(AlipayCsv)));
        QCOMPARE(alipay.format, BillFormat::Alipay);
        QCOMPARE(alipay.rows.size(), 6);
        const BillRow &first = alipay.rows.at(0);
        QCOMPARE(first.time, QDateTime(QDate(2024, 5, 3), QTime(12, 1, 2)));
        QCOMPARE(first.counterparty, QStringLiteral("美团"));
        QCOMPARE(first.item, QStringLiteral("午餐外卖"));
        QCOMPARE(first.amount, Money::fromUnits(355000));
        QCOMPARE(first.orderNo, QStringLiteral("2024050322001")); // without the tab
        QCOMPARE(first.category, QStringLiteral("餐饮美食"));
        QCOMPARE(alipay.rows.at(1).item, QStringLiteral("纸巾,洗衣液"));
        QCOMPARE(alipay.rows.at(1).amount, Money::fromUnits(12345600));

        Bill wechat = readBill(write(dir, QStringLiteral("w.csv"), "\xEF\xBB\xBF" + WeChatCsv.toUtf8()));
        QCOMPARE(wechat.format, BillFormat::WeChat);
        QCOMPARE(wechat.rows.size(), 4);
        QCOMPARE(wechat.rows.at(0).amount, Money::fromUnits(182000));
        QCOMPARE(wechat.rows.at(1).amount, Money::fromUnits(20000000));
        QCOMPARE(wechat.rows.at(0).orderNo, QStringLiteral("4200001"));
        QCOMPARE(readBill(write(dir, QStringLiteral("w2.csv"), WeChatCsv.toUtf8())).rows.size(), 4); // without BOM

        Bill web = readBill(write(dir, QStringLiteral("web.csv"), gb18030(QStringLiteral(
            "支付宝交易记录明细查询\n账号:[x]\n"
            "交易号,商户订单号,交易创建时间,付款时间,最近修改时间,交易来源地,类型,交易对方,商品名称,金额（元）,收/支,交易状态,服务费（元）,成功退款（元）,备注,资金状态,\n"
            "T9 ,M9 ,2016-03-01 10:00:00,2016-03-01 10:00:01,2016-03-01 10:00:01,其他,即时到账交易,商店,书,12.00,支出,交易成功,0.00,0.00,,已支出,\n"
            "------------------------------------------------------------------------------------\n"))));
        QCOMPARE(web.format, BillFormat::AlipayWeb);
        QCOMPARE(web.rows.size(), 1);
        QCOMPARE(web.rows.at(0).orderNo, QStringLiteral("T9"));
        QCOMPARE(web.rows.at(0).direction, QStringLiteral("支出"));

        Bill generic = readBill(write(dir, QStringLiteral("g.csv"), QByteArray("日期,金额,说明\n2024-05-01,-12.5,咖啡\n2024/5/2,3000,工资\n")));
        QCOMPARE(generic.format, BillFormat::Generic);
        QCOMPARE(generic.header, (QStringList{"日期", "金额", "说明"}));
        ColumnMapping m;
        m.date = 0;
        m.amount = 1;
        m.remark = 2;
        applyMapping(generic, m);
        QCOMPARE(generic.rows.size(), 2);
        QCOMPARE(generic.rows.at(0).direction, QStringLiteral("支出"));
        QCOMPARE(generic.rows.at(1).direction, QStringLiteral("收入"));
        QCOMPARE(generic.rows.at(1).time.date(), QDate(2024, 5, 2));
        QCOMPARE(ColumnMapping::fromText(m.toText()).remark, 2);
    }

    // WeChat's .xlsx export reads like its CSV.
    void wechatXlsx()
    {
        QTemporaryDir dir;
        // A minimal workbook of the same bill: a sheet whose cells are shared strings.
        QTemporaryDir book;
        QDir(book.path()).mkpath(QStringLiteral("xl/worksheets"));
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
                if (c == u'"') q = !q;
                else if (c == u',' && !q) { cells << cur; cur.clear(); }
                else cur += c;
            }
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
        const QString xlsx = dir.filePath(QStringLiteral("微信账单.xlsx"));
        QProcess zip;
        zip.setWorkingDirectory(book.path());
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
            XlsxWriter w;
            w.addSheet(QStringLiteral("Sheet1"));
            const QStringList rows = WeChatCsv.split(u'\n', Qt::SkipEmptyParts);
            for (int r = 0; r < rows.size(); ++r) {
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
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "文件是空的";
        QTest::newRow("cut inside a quoted field") << (WeChatCsv.toUtf8() + "2024-05-14 08:00:00,商户消费,\"某店") << "引号里就结束了";
        QTest::newRow("cut in the middle of a row") << (WeChatCsv.toUtf8() + "2024-05-14 08:00:00,商户消费,某店\n") << "第 10 行不完整";
        QTest::newRow("wrong encoding") << QByteArray("\xff\xfe\x00\x41\x80\x80\xff", 7) << "编码无法识别";
        QTest::newRow("bad amount") << (WeChatCsv.toUtf8() + "2024-05-14 08:00:00,商户消费,某店,/,支出,¥abc,零钱,支付成功,9,/,/\n") << "金额“¥abc”无法识别";
        QTest::newRow("broken xlsx") << QByteArray("PK\x03\x04garbage", 11) << "Excel";
    }
    void malformedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        try {
            readBill(write(dir, QStringLiteral("bill.csv"), bytes));
            QFAIL("read");
        } catch (const BillError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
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
        BillImport import(data.ADOConnection1);
        QVector<ImportLine> lines = import.prepare(bill);
        QStringList shown;
        for (const ImportLine &l : lines)
            shown << QStringLiteral("%1|%2|%3").arg(l.ticked).arg(l.reason, l.categoryName);
        QCOMPARE(shown, (QStringList{
                            "1||餐饮美食",                        // exact category name
                            "1||日用",                           // 日用百货 contains 日用; waiting for receipt is paid
                            "1||红包",                           // 转账红包 contains 红包
                            "0|" + BillImport::NeitherReason + "|",
                            "0|" + BillImport::ClosedReason + "|餐饮美食",
                            "0|" + BillImport::NeitherReason + "|",
                        }));
        QCOMPARE(lines.at(0).remark(), QStringLiteral("美团｜午餐外卖"));

        const BillImport::Summary s = import.book(lines, 1, 2);
        QCOMPARE(s.booked, 3);
        QCOMPARE(s.text(), QStringLiteral("已记账 3 笔，已导入过而跳过 0 笔，没有导入 3 笔（不计收支（充值、提现或自己账户间转账） 2 笔，交易关闭或支付失败 1 笔）。"));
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
        QCOMPARE(third.at(1).categoryId, 0); // needs a choice
        QVERIFY(third.at(1).key != third.at(2).key); // two like rows without numbers are two rows
        const BillImport::Summary s3 = again.book(third, 1, 1);
        QCOMPARE(s3.booked, 1);
        QCOMPARE(s3.leftOut.value(BillImport::NoCategoryReason), 2);
    }

    // One failing row books nothing at all.
    void bookingIsAllOrNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values (300, 1, 'Z', '餐饮美食', 'cyms'), (301, 1, 'Z', '日用', 'ry');"
                              "create trigger no_big before insert on s_shouru when new.s_jine > 10000000 begin select raise(abort, 'too big'); end;"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        BillImport import(data.ADOConnection1);
        const QVector<ImportLine> lines = import.prepare(readBill(write(dir, QStringLiteral("a.csv"), gb18030(AlipayCsv))));
        QVERIFY_THROWS_EXCEPTION(std::exception, import.book(lines, 1, 1));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_imported")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from bill_category")).toInt(), 0);
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<bool>("negative");
        QTest::newRow("yen") << "¥12.50" << qint64(125000) << false;
        QTest::newRow("fullwidth yen, thousands") << "￥1,234.56" << qint64(12345600) << false;
        QTest::newRow("quoted") << "\"3.20\"" << qint64(32000) << false;
        QTest::newRow("negative") << "-8" << qint64(80000) << true;
        QTest::newRow("not an amount") << "abc" << qint64(-1) << false;
        QTest::newRow("empty") << "" << qint64(-1) << false;
    }
    void amounts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, units);
        QFETCH(bool, negative);
        bool minus = false;
        const auto m = parseBillAmount(text, &minus);
        QCOMPARE(m.has_value(), units >= 0);
        if (m) {
            QCOMPARE(m->units(), units);
            QCOMPARE(minus, negative);
        }
    }
};

QTEST_MAIN(TestBillImport)
#include "test_billimport.moc"
