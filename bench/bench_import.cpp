// bench-import DIR [ROWS] [csv|xlsx|bank] [book|preview] [CATEGORY]: on a copy of DIR/fmy.dll, a
// WeChat Pay bill of ROWS rows (default 10000, made here; a CSV or the same rows as an .xlsx
// workbook), or with "bank" an ICBC debit-card statement of ROWS rows (padded fields, rows out of
// date order, a withdrawal every 50th row, footers), read and shown in the import dialog's
// preview, then booked unless "preview" is given. A bank run then opens a copy of the statement
// cut inside a quoted field and says whether the book stayed as it was.
// CATEGORY (a number of characters, default none) makes every row's 交易类型 that long and leaves
// the counterparties without a remembered category. Prints each step and the peak memory before
// and after. The copy is thrown away; DIR's file is not changed.

#include "core/datamodule.h"
#include "core/keptsums.h"
#include "core/programsettings.h"
#include "import/billimportdialog.h"
#include "ui/application.h"
#include "ui/messageboxes.h"
#include "db/database.h"
#include "db/query.h"
#include "format/xlsxwriter.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace dovra;

namespace {
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

const QString Header = QStringLiteral("交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注");

// An ICBC debit-card statement row: dates out of order, padded fields, amounts with separators.
QString bankLine(int i)
{
    const bool withdrawal = i % 50 == 49;
    const QString amount = QStringLiteral("%1,%2.%3").arg(1 + i % 9).arg(i % 1000, 3, 10, QLatin1Char('0')).arg(i % 100, 2, 10, QLatin1Char('0'));
    const QStringList fields{QStringLiteral("2026-11-%1").arg(28 - i % 28, 2, 10, QLatin1Char('0')),
                             withdrawal ? QStringLiteral("ATM取款") : QStringLiteral("消费"),
                             QString(),
                             QStringLiteral("商户%1").arg(i % 40),
                             QStringLiteral("CHN"), QStringLiteral("钞"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("人民币"),
                             QString(), amount, QStringLiteral("人民币"), QStringLiteral("9,999.99"), QString(), QString()};
    QStringList out;
    for (const QString &f : fields)
        out << (f.contains(u',') ? QStringLiteral("\"  %1\t\"").arg(f) : QStringLiteral("  %1\t").arg(f));
    return out.join(u',') + u',';
}

// A month of payments to a few dozen counterparties, each with its own order number.
QStringList cells(int i, const QString &category)
{
    return {QStringLiteral("2026-11-%1 %2:%3:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(8 + i % 12, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')),
            category.isEmpty() ? QStringLiteral("商户消费") : category,
            QStringLiteral("商户%1").arg(i % 40),
            QStringLiteral("商品%1").arg(i),
            QStringLiteral("支出"),
            QStringLiteral("¥%1.%2").arg(1 + i % 300).arg(i % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("零钱"),
            QStringLiteral("支付成功"),
            QStringLiteral("42%1").arg(i, 10, 10, QLatin1Char('0')),
            QStringLiteral("T%1").arg(i, 10, 10, QLatin1Char('0')),
            QStringLiteral("/")};
}
} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-import DIR [ROWS] [csv|xlsx|bank] [book|preview] [CATEGORY]\n");
        return 2;
    }
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    const bool xlsx = argc > 3 && QByteArray(argv[3]) == "xlsx";
    const bool bank = argc > 3 && QByteArray(argv[3]) == "bank";
    const bool book = !(argc > 4 && QByteArray(argv[4]) == "preview");
    const QString category = argc > 5 ? QString(std::max(0, atoi(argv[5])), u'类') : QString();
    QTemporaryDir work;
    QFile::copy(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("fmy.dll")), work.filePath(QStringLiteral("fmy.dll")));
    ProgramSettings settings = ProgramSettings::load(work.path());
    setProgramSettings(settings);
    Tx_Data data;
    x_Data = &data;
    if (!data.DataModuleCreate()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(data.OpenError));
        return 1;
    }
    // A copy is not the file as a normal end left it: the reports' sums are counted whole at the
    // first commit, as a running program has done long before an import.
    KeptSums::settle(data.ADOConnection1);

    const QString path = work.filePath(xlsx ? QStringLiteral("bill.xlsx") : QStringLiteral("bill.csv"));
    if (bank) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(QStringLiteral("明细查询文件下载\n卡号: 6212****5678,卡别名: 工资卡\n子账户序号: 00000,子账户类别: 活期\n\n"
                                 "交易日期,摘要,交易详情,交易场所,交易国家或地区简称,钞/汇,交易金额(收入),交易金额(支出),交易币种,"
                                 "记账金额(收入),记账金额(支出),记账币种,余额,对方户名,对方账户,\n").toUtf8());
        for (int i = 0; i < rows; ++i)
            out.write(bankLine(i).toUtf8() + '\n');
        out.write("\n人民币合计,,,,,,,,,0.00,1.00,,,,,\n");
    } else if (xlsx) {
        XlsxWriter w;
        w.addSheet(QStringLiteral("Sheet1"));
        w.writeText(0, 0, QStringLiteral("微信支付账单明细"));
        const QStringList titles = Header.split(u',');
        for (int c = 0; c < titles.size(); ++c)
            w.writeText(1, c, titles[c]);
        for (int i = 0; i < rows; ++i) {
            const QStringList row = cells(i, category);
            for (int c = 0; c < row.size(); ++c)
                w.writeText(i + 2, c, row[c]);
        }
        w.save(path);
    } else {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("\xEF\xBB\xBF----------------------微信支付账单明细列表--------------------\n");
        out.write(Header.toUtf8() + '\n');
        for (int i = 0; i < rows; ++i) {
            QStringList row = cells(i, category);
            row[8] += u'\t';
            row[9] += u'\t';
            out.write(row.join(u',').toUtf8() + '\n');
        }
    }
    const double fileKb = QFileInfo(path).size() / 1024.0;
    // Most counterparties have a remembered category, except with a long 交易类型, which is then
    // matched against every category name.
    if (category.isEmpty())
        data.ADOConnection1.execScript(QStringLiteral(
            "insert or replace into bill_category (counterparty, f_fenleiid) select '商户' || (id % 40), id from s_fenlei"
            " where f_id <> 0 and f_class = 'Z'"));

    RecordingMessageBoxes boxes;
    BillImportDialog dialog(data.ADOConnection1);
    dialog.show();
    QCoreApplication::processEvents();
    const double peakBefore = peakMegabytes();
    QElapsedTimer t;
    t.start();
    if (bank) {
        // Withdrawals go to 现金.
        auto *other = dialog.findChild<QComboBox *>(QStringLiteral("ComboBox3"));
        other->setCurrentIndex(other->findText(QStringLiteral("现金")));
    }
    const bool opened = dialog.openFile(path);
    QCoreApplication::processEvents(); // the preview painted
    const double preview = t.nsecsElapsed() / 1e6;
    const double peakPreview = peakMegabytes();
    double booked = 0;
    if (book) {
        auto *table = dialog.findChild<QTableView *>(QStringLiteral("Grid1"));
        // Rows whose counterparty had no category yet get the first one.
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 8).data(Qt::EditRole).toLongLong() == 0)
                table->model()->setData(table->model()->index(r, 8), table->model()->index(0, 8).data(Qt::EditRole), Qt::EditRole);
        t.restart();
        dialog.Button2Click();
        booked = t.nsecsElapsed() / 1e6;
    }
    // The same number of entries inserted by a bare loop (one prepared INSERT, one transaction,
    // no checks, no history, no kept figures) into another copy of the same book, in this run.
    double bare = 0;
    if (book) {
        QFile::copy(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("fmy.dll")), work.filePath(QStringLiteral("bare.dll")));
        Database plain;
        plain.open(work.filePath(QStringLiteral("bare.dll")), settings.databasePassword);
        QElapsedTimer b;
        b.start();
        plain.beginTransaction();
        Query insert(plain);
        insert.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
                                     " values (2, :j, 1, :o, 1, :d, 'Z')"));
        for (int i = 0; i < rows; ++i) {
            insert.bind(QStringLiteral("j"), qint64(10000 + i));
            insert.bind(QStringLiteral("o"), QStringLiteral("商户%1 消费").arg(i % 40));
            insert.bind(QStringLiteral("d"), QDate(2025, 1, 1).addDays(i % 365));
            insert.exec();
        }
        plain.commit();
        bare = b.nsecsElapsed() / 1e6;
    }
    std::printf("%s bill of %d rows (%.1f KB): read and previewed %sin %.0f ms", bank ? "bank csv" : xlsx ? "xlsx" : "csv", rows, fileKb,
                opened ? "" : "(failed) ", preview);
    if (book)
        std::printf("; booked in %.0f ms = %.2f × a bare insert loop of as many rows (%.0f ms)", booked, booked / bare, bare);
    std::printf("; peak memory %.0f MB before reading, %.0f MB after the preview, %.0f MB at the end\n", peakBefore, peakPreview,
                peakMegabytes());
    std::printf("%s\n", qPrintable(boxes.texts().join(u' ')));
    if (bank) {
        // A statement cut inside a quoted amount is refused, and the book stays as it was.
        const auto book = [&] {
            Query q(data.ADOConnection1);
            q.setSql(QStringLiteral("select (select count(*) from s_shouru) || ' ' || (select count(*) from s_zhanghistory) || ' ' ||"
                                    " (select count(*) from bill_imported) || ' ' || (select group_concat(z_yue) from z_zhanghu) as s"));
            q.open();
            return q.field(QStringLiteral("s")).toString();
        };
        const QString before = book();
        QFile whole(path);
        whole.open(QIODevice::ReadOnly);
        const QByteArray bytes = whole.readAll();
        const QString cut = work.filePath(QStringLiteral("cut.csv"));
        QFile part(cut);
        part.open(QIODevice::WriteOnly);
        part.write(bytes.left(bytes.lastIndexOf("\"  ") + 4));
        part.close();
        BillImportDialog again(data.ADOConnection1);
        const bool read = again.openFile(cut);
        std::printf("cut statement: %s; book %s (entries, transfers, keys, balances: %s)\n", read ? "read (!)" : "refused",
                    book() == before ? "unchanged" : "CHANGED", qPrintable(book()));
        std::printf("%s\n", qPrintable(boxes.texts().last()));
    }
    x_Data = nullptr;
    return 0;
}
