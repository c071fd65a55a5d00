#include "reports/printpage.h"
#include "core/clock.h"
#include "db/money.h"
#include "fixtures/fixture.h"
#include "fixtures/worksheets.h"
#include "ui/datepicker.h"
#include "ui/filedialogs.h"
#include "ui/footergrid.h"
#include "ui/gridprint.h"
#include "ui/messageboxes.h"
#include "ui/printpreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QPointer>
#include <QAbstractItemModel>
#include <QTest>
#include <freexl.h>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

struct PrintForm : ShownPage<Tf_dayin>
{
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh18"); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    void choose(const char *combo, const QString &text) const
    {
        QComboBox *box = get<QComboBox>(combo);
        box->setCurrentIndex(box->findText(text));
        QCOMPARE(box->currentText(), text);
    }
    void period(QDate from, QDate to) const
    {
        get<DatePicker>("DateTimePicker14")->setDate(from);
        get<DatePicker>("DateTimePicker13")->setDate(to);
    }
    // The list as "日期|项目|用户|账户|金额" lines in the order shown.
    QStringList lines() const { return modelLines(grid()->model()); }
};

QString yuan(qint64 units)
{
    return Money::fromUnits(units).displayText();
}

// Members 管理员 (starter), O'Brien and 小红; sub-categories 早餐 (expense) and 工资 (income).
void household(FixtureFile &f)
{
    f.exec(QStringLiteral(
        "insert into s_user (id, sys_name, sys_pwd) values (2, 'O''Brien', ''), (3, '小红', '');"
        "insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values (100, 1, 'Z', '早餐', 'zc'), (101, 12, 'S', '工资', 'gz');"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
        " (101, 100000000, 1, 2, '2024-03-01', 'S'),"
        " (100, 123500, 2, 1, '2024-02-10', 'Z'),"
        " (100, 20000, 1, 1, '2024-01-05', 'Z'),"
        " (100, 99999, 2, 2, '2024-05-20', 'Z'),"
        " (100, 70000, 3, 1, '2023-12-31', 'Z'),"
        " (100, 50000, 2, 1, '2024-05-21', 'Z'),"
        " (101, 5000000, 2, 1, '2024-04-30', 'S');"));
}

// Adds `count` expense entries of 小红, one a day from 2024-01-01, amounts 1.05, 2.05, ….
void manyEntries(FixtureFile &f, int count)
{
    f.exec(QStringLiteral("insert into s_user (id, sys_name, sys_pwd) values (3, '小红', '');"
                          "insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values (100, 1, 'Z', '早餐和午餐', 'zc');"));
    Database &db = f.db();
    Query q(db);
    q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) "
                            "values (100, :jine, 3, 2, :day, 'Z')"));
    for (int i = 0; i < count; ++i) {
        q.bind(QStringLiteral("jine"), qlonglong(i + 1) * 10000 + 500);
        q.bind(QStringLiteral("day"), QDate(2024, 1, 1).addDays(i / 2).toString(Qt::ISODate));
        q.exec();
    }
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Dirs, QDir::Name);
}

// The pages of a PDF file as text.
QStringList pdfPages(const QString &path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    pdftotext.waitForFinished(60000);
    // The font maps some ideographs to their radical forms (日 to ⽇); compatibility
    // normalisation turns them back.
    QStringList pages = QString::fromUtf8(pdftotext.readAllStandardOutput())
                            .normalized(QString::NormalizationForm_KC)
                            .split(u'\f');
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

PrintPreview *openPreview()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *preview = qobject_cast<PrintPreview *>(w); preview && preview->isVisible())
            return preview;
    return nullptr;
}
} // namespace

class TestPrintPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    // The page opens on 1 January through today, all members, income, and an empty list.
    void opensOnThisYearsIncomeOfEveryone()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        PrintForm p;
        QCOMPARE(p.get<DatePicker>("DateTimePicker14")->date(), QDate(2024, 1, 1));
        QCOMPARE(p.get<DatePicker>("DateTimePicker13")->date(), Today);
        const QComboBox *members = p.get<QComboBox>("ComboBox3");
        QStringList items;
        for (int i = 0; i < members->count(); ++i)
            items << members->itemText(i);
        QCOMPARE(items, (QStringList{"全部用户", "管理员", "O'Brien", "小红"}));
        QCOMPARE(members->currentText(), QStringLiteral("全部用户"));
        QCOMPARE(p.get<QComboBox>("ComboBox4")->currentText(), QStringLiteral("收入"));
        QCOMPARE(p.grid()->model()->rowCount(), 0);
    }

    // 查询 lists the chosen kind in date order for everyone or for one member (a name with an
    // apostrophe is a value like any other); the footer sums the amounts.
    void queryForms_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<qint64>("sum");
        QTest::newRow("everyone, income") << "全部用户" << "收入"
            << QStringList{"2024-03-01|工资|管理员|银行卡|" + yuan(100000000), "2024-04-30|工资|O'Brien|现金|" + yuan(5000000)}
            << qint64(105000000);
        QTest::newRow("everyone, expense") << "全部用户" << "支出"
            << QStringList{"2024-01-05|早餐|管理员|现金|" + yuan(20000), "2024-02-10|早餐|O'Brien|现金|" + yuan(123500),
                           "2024-05-20|早餐|O'Brien|银行卡|" + yuan(99999)}
            << qint64(243499);
        QTest::newRow("O'Brien, expense") << "O'Brien" << "支出"
            << QStringList{"2024-02-10|早餐|O'Brien|现金|" + yuan(123500), "2024-05-20|早餐|O'Brien|银行卡|" + yuan(99999)}
            << qint64(223499);
        QTest::newRow("小红 has nothing this year") << "小红" << "支出" << QStringList() << qint64(0);
    }
    void queryForms()
    {
        QFETCH(QString, member);
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);
        QFETCH(qint64, sum);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        PrintForm p;
        p.choose("ComboBox3", member);
        p.choose("ComboBox4", kind);
        p.click("Button58");
        QCOMPARE(p.lines(), expected);
        QCOMPARE(p.grid()->footerText(0), QStringLiteral("合计:"));
        QCOMPARE(p.grid()->footerText(4), yuan(sum));
        for (int c = 0; c < 5; ++c)
            QCOMPARE(p.grid()->columnWidth(c), 100);
    }

    // Changing the choices changes nothing until 查询.
    void listKeepsTheLastQuery()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        PrintForm p;
        p.click("Button58");
        const QStringList income = p.lines();
        QCOMPARE(income.size(), 2);
        p.choose("ComboBox4", QStringLiteral("支出"));
        p.period(QDate(2020, 1, 1), QDate(2030, 1, 1));
        QCOMPARE(p.lines(), income);
    }

    // The name typed in the save dialog gets its type's extension only when missing; the list
    // is queried again first; nothing but the file is left in the folder.
    void exportFileNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::newRow("abc as xls") << "abc" << "Excel表格 (.xls)" << "abc.xls";
        QTest::newRow("exp1.xls as xls") << "exp1.xls" << "Excel表格 (.xls)" << "exp1.xls";
        QTest::newRow("EXP1.XLS as xls") << "EXP1.XLS" << "Excel表格 (.xls)" << "EXP1.XLS";
        QTest::newRow("abc.xlsx as xls") << "abc.xlsx" << "Excel表格 (.xls)" << "abc.xlsx.xls";
        QTest::newRow("abc as xlsx") << "abc" << "Excel工作簿 (.xlsx)" << "abc.xlsx";
        QTest::newRow("abc.xlsx as xlsx") << "abc.xlsx" << "Excel工作簿 (.xlsx)" << "abc.xlsx";
        QTest::newRow("ABC.XLSX as xlsx") << "ABC.XLSX" << "Excel工作簿 (.xlsx)" << "ABC.XLSX";
    }
    void exportFileNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir out;
        PrintForm p;
        p.choose("ComboBox4", QStringLiteral("支出"));
        ScriptedFileDialogs dialogs;
        dialogs.answer(out.filePath(typed), filter);
        RecordingMessageBoxes boxes;
        p.click("Button61");
        QCOMPARE(dialogs.asked.size(), size_t(1));
        QCOMPARE(dialogs.asked[0].caption, QStringLiteral("导出Excel"));
        QCOMPARE(dialogs.asked[0].filters, (QStringList{"Excel表格 (.xls)", "Excel工作簿 (.xlsx)"}));
        QCOMPARE(filesIn(out.path()), QStringList{written});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已导出到“%1”。").arg(out.filePath(written))});
        // Queried before writing: the expense list of the year, three rows.
        QCOMPARE(p.lines().size(), 3);
        const Sheet cells = written.endsWith(u"x", Qt::CaseInsensitive) ? readXlsx(out.filePath(written))
                                                                         : readXls(out.filePath(written));
        QCOMPARE(cells.size(), 5);
    }

    // Every row with its date as a date, Chinese text intact, amounts as numbers, and the footer;
    // the same cells in both kinds of file.
    void exportedCells_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("xls") << "Excel表格 (.xls)";
        QTest::newRow("xlsx") << "Excel工作簿 (.xlsx)";
    }
    void exportedCells()
    {
        QFETCH(QString, filter);
        const bool xlsx = filter.contains(u"xlsx");
        FixtureFile f(FixtureFile::Starter);
        manyEntries(f, 300);
        f.startDataModule();
        QTemporaryDir out;
        PrintForm p;
        p.choose("ComboBox4", QStringLiteral("支出"));
        p.choose("ComboBox3", QStringLiteral("小红"));
        p.period(QDate(2024, 1, 1), QDate(2024, 12, 31));
        ScriptedFileDialogs dialogs;
        dialogs.answer(out.filePath(QStringLiteral("小红的支出")), filter);
        RecordingMessageBoxes boxes;
        p.click("Button61");
        const QString file = out.filePath(xlsx ? QStringLiteral("小红的支出.xlsx") : QStringLiteral("小红的支出.xls"));
        QVector<QVector<int>> types;
        QVector<QStringList> formats;
        const Sheet cells = xlsx ? readXlsx(file, &formats) : readXls(file, &types);
        QCOMPARE(cells.size(), 302);
        QCOMPARE(cells.first(), (QStringList{"日期", "项目", "用户", "账户", "金额"}));
        qint64 total = 0;
        for (int i = 0; i < 300; ++i) {
            const QStringList &row = cells.at(i + 1);
            const QDate day = QDate(2024, 1, 1).addDays(i / 2);
            const QString date = xlsx ? QString::number(day.toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + QStringLiteral(".00")
                                      : day.toString(Qt::ISODate);
            QCOMPARE(row.value(0), date);
            QCOMPARE(row.mid(1, 3), (QStringList{"早餐和午餐", "小红", "银行卡"}));
            // Rows of one day come in no set order; the amount is one of the day's two.
            const QString a = QString::number(double(i / 2 * 2 + 1) + 0.05, 'f', 2);
            const QString b = QString::number(double(i / 2 * 2 + 2) + 0.05, 'f', 2);
            QVERIFY2(row.value(4) == a || row.value(4) == b, qPrintable(row.value(4)));
            total += (i + 1) * 10000 + 500;
            if (xlsx) {
                QCOMPARE(formats.at(i + 1).value(0), QStringLiteral("yyyy-mm-dd"));
                QCOMPARE(formats.at(i + 1).value(4), QStringLiteral("0.00"));
            } else {
                QCOMPARE(types.at(i + 1).value(0), int(FREEXL_CELL_DATE));
                QCOMPARE(types.at(i + 1).value(4), int(FREEXL_CELL_DOUBLE));
            }
        }
        QCOMPARE(cells.last().value(0), QStringLiteral("合计:"));
        QCOMPARE(cells.last().value(4), QString::number(double(total) / 10000, 'f', 2));
        if (xlsx)
            QCOMPARE(formats.last().value(4), QStringLiteral("\"￥\"0.00"));
    }

    // A period without entries gives the titles and the footer row.
    void exportOfAnEmptyPeriod()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir out;
        PrintForm p;
        p.period(QDate(2010, 1, 1), QDate(2010, 12, 31));
        ScriptedFileDialogs dialogs;
        dialogs.answer(out.filePath(QStringLiteral("empty")), QStringLiteral("Excel表格 (.xls)"));
        RecordingMessageBoxes boxes;
        p.click("Button61");
        const Sheet cells = readXls(out.filePath(QStringLiteral("empty.xls")));
        QCOMPARE(cells.size(), 2);
        QCOMPARE(cells.at(0), (QStringList{"日期", "项目", "用户", "账户", "金额"}));
        QCOMPARE(cells.at(1), (QStringList{"合计:", "", "", "", "0.00"}));
    }

    // The file really written exists: ask first. Cancel keeps it; OK replaces it. Cancelling the
    // save dialog writes nothing and says nothing.
    void existingFileIsReplacedOnlyWhenConfirmed()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("abc.xls"));
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier export");
        }
        PrintForm p;
        ScriptedFileDialogs dialogs;
        RecordingMessageBoxes boxes;
        boxes.setNextAnswer(false);
        dialogs.answer(out.filePath(QStringLiteral("abc")), QStringLiteral("Excel表格 (.xls)"));
        p.click("Button61");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("文件已存在，是否替换？")});
        QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::OkCancel);
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier export"));
        kept.close();

        dialogs.answer(out.filePath(QStringLiteral("abc")), QStringLiteral("Excel表格 (.xls)"));
        p.click("Button61");
        QCOMPARE(boxes.shown.size(), size_t(3));
        QCOMPARE(readXls(target).size(), 4);

        boxes.shown.clear();
        p.click("Button61"); // the dialog is cancelled
        QVERIFY(boxes.shown.empty());
        QCOMPARE(filesIn(out.path()), QStringList{"abc.xls"});
    }

    // A folder that cannot be written to, or a name taken by a folder: the default error box
    // names the place, and no file (not even a scratch file) is left behind.
    void failedExportLeavesNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("taken.xls")));
        PrintForm p;
        ScriptedFileDialogs dialogs;
        RecordingMessageBoxes boxes;
        const QString missing = out.filePath(QStringLiteral("no such folder"));
        dialogs.answer(missing + QStringLiteral("/abc"), QStringLiteral("Excel表格 (.xls)"));
        p.click("Button61");
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QVERIFY2(boxes.shown[0].text.contains(missing), qPrintable(boxes.shown[0].text));

        dialogs.answer(out.filePath(QStringLiteral("taken")), QStringLiteral("Excel表格 (.xls)"));
        boxes.setNextAnswer(true); // replace "taken.xls"? yes
        p.click("Button61");
        QCOMPARE(boxes.shown.size(), size_t(3));
        QCOMPARE(boxes.shown[2].icon, MessageBoxes::Icon::Error);
        QVERIFY2(boxes.shown[2].text.contains(out.filePath(QStringLiteral("taken.xls"))), qPrintable(boxes.shown[2].text));
        QCOMPARE(filesIn(out.path()), QStringList{"taken.xls"});
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("taken.xls"))).isDir());
    }

    // The next file dialog opens where a workbook was really written, not where writing failed.
    void folderRememberedOnlyAfterAnExport()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir before, out;
        FileDialogs::remember(before.filePath(QStringLiteral("earlier.xls")));
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("taken.xls")));
        PrintForm p;
        ScriptedFileDialogs dialogs;
        RecordingMessageBoxes boxes;
        dialogs.answer(out.filePath(QStringLiteral("taken")), QStringLiteral("Excel表格 (.xls)"));
        boxes.setNextAnswer(true); // replace "taken.xls"? yes
        p.click("Button61");
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(before.path()).absoluteFilePath());

        dialogs.answer(out.filePath(QStringLiteral("abc")), QStringLiteral("Excel工作簿 (.xlsx)"));
        p.click("Button61");
        QVERIFY(QFileInfo::exists(out.filePath(QStringLiteral("abc.xlsx"))));
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(out.path()).absoluteFilePath());
    }

    // Printed to PDF: the titles on top of every page, every row once in order, the footer only
    // on the last page; the page count the layout promised.
    void printedPages()
    {
        FixtureFile f(FixtureFile::Starter);
        manyEntries(f, 120);
        f.startDataModule();
        PrintForm p;
        p.choose("ComboBox4", QStringLiteral("支出"));
        p.click("Button58");
        GridPrintout printout = GridPrintout::fromGrid(*p.grid());
        printout.heading = QStringLiteral("支出明细 2024-01-01 至 2024-05-20 全部用户");
        printout.settings.paper = QPageSize::A5;
        QTemporaryDir out;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("list.pdf")));
        printout.applyTo(printer);
        const int expectedPages = int(printout.pages(printout.rowsPerPage(printer)).size());
        QVERIFY(expectedPages >= 3);
        printout.print(printer);

        const QStringList pages = pdfPages(out.filePath(QStringLiteral("list.pdf")));
        QCOMPARE(pages.size(), expectedPages);
        QStringList dates;
        static const QRegularExpression date(QStringLiteral("\\b2024-\\d\\d-\\d\\d\\b"));
        for (int i = 0; i < pages.size(); ++i) {
            const QString &page = pages.at(i);
            // 户 comes back as the door radical, whose normal form is 戶: not checked.
            QVERIFY2(page.contains(QStringLiteral("2024-01-01 至 2024-05-20")), qPrintable(page.left(300)));
            for (const char *title : {"日期", "项目", "金额"})
                QVERIFY2(page.contains(QString::fromUtf8(title)), qPrintable(QStringLiteral("page %1").arg(i + 1)));
            QCOMPARE(page.contains(QStringLiteral("合计:")), i == pages.size() - 1);
            // 第 1 页，共 5 页; 页 comes back as a radical form with no normal form.
            const QRegularExpression pageLine(QStringLiteral("第 %1 \\S[,，]共 %2 \\S").arg(i + 1).arg(pages.size()));
            QVERIFY2(page.contains(pageLine), qPrintable(page.right(200)));
            const QString rows = QString(page).remove(QStringLiteral("2024-01-01 至 2024-05-20")); // the heading's period
            for (auto it = date.globalMatch(rows); it.hasNext();)
                dates << it.next().captured();
        }
        QCOMPARE(dates.size(), 120);
        QStringList sorted = dates;
        sorted.sort();
        QCOMPARE(dates, sorted);
        QVERIFY(pages.last().contains(p.grid()->footerText(4).normalized(QString::NormalizationForm_KC)));
    }

    // An empty list prints one page with the titles and the footer; a last page filled to the
    // brim puts the footer on a page of its own.
    void pageBreaks()
    {
        GridPrintout printout;
        printout.footer = QStringList{"合计:", ""};
        QCOMPARE(printout.pages(10).size(), 1);
        QCOMPARE(printout.pages(10).first().count, 0);
        printout.rows = QVector<QStringList>(20, QStringList{"a", "b"});
        const auto full = printout.pages(10);
        QCOMPARE(full.size(), 3);
        QCOMPARE(full.last().first, 20);
        QCOMPARE(full.last().count, 0);
        printout.rows.removeLast();
        QCOMPARE(printout.pages(10).size(), 2);
        QCOMPARE(printout.pages(10).last().count, 9);
    }

    // 打印 opens the preview of the list as shown; its pages can be turned and it closes.
    void previewOpensAndTurnsPages()
    {
        FixtureFile f(FixtureFile::Starter);
        manyEntries(f, 120);
        f.startDataModule();
        PrintForm p;
        p.choose("ComboBox4", QStringLiteral("支出"));
        p.click("Button58");
        RecordingMessageBoxes boxes;
        p.click("Button59");
        PrintPreview *preview = openPreview();
        QVERIFY(preview);
        QVERIFY(boxes.shown.empty());
        QVERIFY(preview->pageCount() >= 2);
        QCOMPARE(preview->currentPage(), 1);
        // Every page is headed by what the list is, for which period and whom.
        QCOMPARE(preview->printout().heading, QStringLiteral("支出明细　2024-01-01 至 2024-05-20　全部用户"));
        preview->findChild<QAction *>(QStringLiteral("NextPage"))->trigger();
        QCOMPARE(preview->currentPage(), 2);
        preview->findChild<QAction *>(QStringLiteral("PriorPage"))->trigger();
        preview->findChild<QAction *>(QStringLiteral("PriorPage"))->trigger();
        QCOMPARE(preview->currentPage(), 1);
        QPointer<PrintPreview> guard(preview);
        preview->findChild<QAction *>(QStringLiteral("ClosePreview"))->trigger();
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_MAIN(TestPrintPage)
#include "test_printpage.moc"

