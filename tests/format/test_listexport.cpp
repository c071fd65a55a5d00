/*
 * Checks how a list becomes a workbook, at two levels. The layout tests run writeList against a
 * writer that records cells as strings, so sheets, titles, formats and footer can be compared
 * without reading a workbook back. The file tests call writeWorkbookFile for both workbook types
 * and look at the disk: the mode of the finished file, and the folders while it is being filled
 * and afterwards.
 */
#include "format/listexport.h"
#include "db/querymodel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <sys/stat.h>

using namespace dovra;

namespace {

// Keeps what was written, as "text", "number/format" or "date" strings per sheet and cell, in a
// worksheet of `rows` rows.
class RecordingSheets : public SheetWriter
{
public:
    // A very small sheet, 4 rows in the layout test, makes a list run over after a few entries.
    explicit RecordingSheets(int rows) : m_rows(rows) {}

    int maxRows() const override { return m_rows; }
    void addSheet(const QString &name) override { sheets.push_back({name, {}}); }
    void setColumnWidth(int, double) override {}
    // Bold is kept as a suffix, so the titles and the footer can be told from an entry with the
    // same text.
    void writeText(int row, int column, const QString &text, bool bold) override
    {
        put(row, column, text + (bold ? QStringLiteral(" [b]") : QString()));
    }
    // Four decimals show the smallest stored unit, 0.0001 yuan. The format follows as its enum
    // number, so 1.25 as an amount reads "1.2500 #" and that number.
    void writeNumber(int row, int column, double value, CellFormat format, bool bold) override
    {
        put(row, column, QStringLiteral("%1 #%2%3").arg(QString::number(value, 'f', 4)).arg(int(format))
                             .arg(bold ? QStringLiteral(" [b]") : QString()));
    }
    void writeDate(int row, int column, QDate date) override
    {
        put(row, column, QStringLiteral("date %1").arg(date.toString(Qt::ISODate)));
    }
    void save(const QString &) override {}
    void saveTo(QFile &) override {}

    struct Sheet
    {
        QString name;
        // Ordered by row and then column, so the last key lies in the lowest row used. A cell that
        // was never written has no key, which is how empty cells are told from empty texts.
        std::map<std::pair<int, int>, QString> cells;
    };
    std::vector<Sheet> sheets;

private:
    // Writes go to the sheet added last, so a sheet has to be complete before the next one is
    // added. emplace does not replace, so writing a cell twice is caught. A failed check leaves
    // put alone, not the calling test, but the test is still marked as failed.
    void put(int row, int column, const QString &value)
    {
        QVERIFY(row >= 0 && row < m_rows);
        QVERIFY(!sheets.empty());
        QVERIFY(sheets.back().cells.emplace(std::make_pair(row, column), value).second);
    }
    int m_rows;
};

// A list of `count` entries: a date, an item and an amount of (i + 1) × 1.25 yuan.
ResultSet entries(int count)
{
    // Amounts are whole numbers of 1/10000 yuan: the first entry holds 12500 and has to come out
    // as 1.25. The day is the entry's number, so more than 31 entries would give dates that do not
    // exist.
    ResultSet r;
    r.columns = {QStringLiteral("日期"), QStringLiteral("项目"), QStringLiteral("金额")};
    for (int i = 0; i < count; ++i)
        r.rows.push_back({QStringLiteral("2024-01-%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                          QStringLiteral("项目%1").arg(i + 1), qlonglong(i + 1) * 12500});
    return r;
}

// The sheet keeps a pointer to the model, so the model has to outlive it; the tests hold it in a
// local variable until writeList returns. The footer goes by column: the label in 0, the sum in 2.
ListSheet sheetOf(const QueryModel &model)
{
    ListSheet list;
    list.model = &model;
    list.columns = {{0, QStringLiteral("日期"), 12}, {1, QStringLiteral("项目"), 20}, {2, QStringLiteral("金额"), 12}};
    list.footerTexts.insert(0, QStringLiteral("合计:"));
    list.footerSums.insert(2);
    return list;
}

} // namespace

class TestListExport : public QObject
{
    Q_OBJECT

private slots:
    // Every sheet starts with the titles; rows run on over further sheets; the footer comes after
    // the last row, on a sheet of its own when the last one is full.
    void rowsSpreadOverSheets_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QStringList>("layout"); // per sheet: its name and the rows used
        // The rows used are counted with the title and the footer, at 4 to a sheet. An empty list
        // still has both, hence 2.
        QTest::newRow("empty list") << 0 << QStringList{"Sheet1:2"};
        QTest::newRow("fits") << 2 << QStringList{"Sheet1:4"};
        // The title and 3 entries fill the first sheet, so the second holds a title of its own and
        // the footer.
        QTest::newRow("footer on its own sheet") << 3 << QStringList{"Sheet1:4", "Sheet2:2"};
        // Seven entries split into 3, 3 and 1; the last sheet has the title, one entry and the
        // footer.
        QTest::newRow("three sheets") << 7 << QStringList{"Sheet1:4", "Sheet2:4", "Sheet3:3"};
    }
    void rowsSpreadOverSheets()
    {
        QFETCH(int, entries);
        QFETCH(QStringList, layout);
        QueryModel model;
        // The leading :: is needed because the fetched number hides the function of the same name.
        model.setResult(::entries(entries));
        model.setColumnFormat(0, ColumnFormat::Date);
        model.setColumnFormat(2, ColumnFormat::Money);
        RecordingSheets out(4);
        writeList(out, sheetOf(model));

        QStringList got;
        // Runs on across the sheets, so an entry lost or repeated at a page break shifts the
        // numbers and is found.
        int entry = 0;
        for (const auto &sheet : out.sheets) {
            int rows = 0;
            for (const auto &[at, value] : sheet.cells)
                rows = std::max(rows, at.first + 1);
            got << QStringLiteral("%1:%2").arg(sheet.name).arg(rows);
            QCOMPARE(sheet.cells.at({0, 0}), QStringLiteral("日期 [b]"));
            QCOMPARE(sheet.cells.at({0, 2}), QStringLiteral("金额 [b]"));
            for (int r = 1; r < rows; ++r) {
                if (sheet.cells.at({r, 0}) == u"合计: [b]")
                    continue;
                ++entry;
                QCOMPARE(sheet.cells.at({r, 1}), QStringLiteral("项目%1").arg(entry));
                QCOMPARE(sheet.cells.at({r, 2}), QStringLiteral("%1 #%2").arg(entry * 1.25, 0, 'f', 4).arg(int(CellFormat::Amount)));
            }
        }
        QCOMPARE(got, layout);
        QCOMPARE(entry, entries);
        const auto &last = out.sheets.back().cells;
        const int footer = std::prev(last.end())->first.first;
        QCOMPARE(last.at({footer, 0}), QStringLiteral("合计: [b]"));
        // The sum of 1 to n times 1.25: for 7 entries 1.25 × 7 × 8 / 2 = 35. Quarters are exact in
        // a double, so comparing the text is reliable.
        const double sum = 1.25 * entries * (entries + 1) / 2;
        QCOMPARE(last.at({footer, 2}), QStringLiteral("%1 #%2 [b]").arg(sum, 0, 'f', 4).arg(int(CellFormat::Currency)));
    }

    // Dates go in as dates from 1900-03-01 on (Excel's day numbers are wrong before), earlier and
    // broken ones as their text; NULL leaves the cell empty and adds nothing to the sum.
    void cellKinds()
    {
        // Taken for its column names; the rows are replaced below.
        ResultSet r = entries(0);
        r.rows = {
            {QStringLiteral("1900-03-01"), QStringLiteral("a"), qlonglong(1)},
            {QStringLiteral("1900-02-28"), QVariant(), QVariant()},
            {QStringLiteral("2024-13-01"), QStringLiteral("c"), qlonglong(2)},
            {QVariant(), QStringLiteral("d"), qlonglong(3)},
        };
        QueryModel model;
        model.setResult(r);
        model.setColumnFormat(0, ColumnFormat::Date);
        model.setColumnFormat(2, ColumnFormat::Money);
        RecordingSheets out(100);
        writeList(out, sheetOf(model));

        const auto &cells = out.sheets.at(0).cells;
        QCOMPARE(cells.at({1, 0}), QStringLiteral("date 1900-03-01"));
        QCOMPARE(cells.at({2, 0}), QStringLiteral("1900-02-28"));
        QCOMPARE(cells.at({3, 0}), QStringLiteral("2024-13-01"));
        QVERIFY(!cells.count({4, 0}));
        QVERIFY(!cells.count({2, 1}));
        QVERIFY(!cells.count({2, 2}));
        // The raw amount 3 is 3/10000 yuan.
        QCOMPARE(cells.at({4, 2}), QStringLiteral("0.0003 #%1").arg(int(CellFormat::Amount)));
        QCOMPARE(cells.at({5, 0}), QStringLiteral("合计: [b]"));
        // 1 + 2 + 3 = 6 units; the row with the NULL amount is left out. The footer is in row 5,
        // after the title and four entries.
        QCOMPARE(cells.at({5, 2}), QStringLiteral("0.0006 #%1 [b]").arg(int(CellFormat::Currency)));
    }

    // A workbook gets the mode any new file of the user gets: the umask decides, for both kinds.
    void fileModeFollowsTheUmask_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("mode");
        for (const auto &[name, type] : {std::pair{"xls", WorkbookType::Xls}, std::pair{"xlsx", WorkbookType::Xlsx}}) {
            // A new file asks for 0666 and the umask takes bits away: 077 leaves 0600, 022 leaves
            // 0644. With two masks, a mode fixed in the writer cannot pass both rows.
            QTest::newRow(qPrintable(QStringLiteral("%1, private").arg(QLatin1String(name)))) << int(type) << 077 << 0600;
            QTest::newRow(qPrintable(QStringLiteral("%1, shared").arg(QLatin1String(name)))) << int(type) << 022 << 0644;
        }
    }
    void fileModeFollowsTheUmask()
    {
        QFETCH(int, type);
        QFETCH(int, umask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.out"));
        // The umask belongs to the whole process. It is put back before the checks, because a
        // failed check returns at once and would leave it changed for the tests that follow.
        const mode_t before = ::umask(mode_t(umask));
        writeWorkbookFile(path, WorkbookType(type), [](SheetWriter &w) {
            w.addSheet(QStringLiteral("Sheet1"));
            w.writeText(0, 0, QStringLiteral("日期"), true);
        });
        ::umask(before);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), mode);
    }

    // While a workbook is filled its scratch files have no name, in the target's folder or in the
    // temp folder, so nothing can be put under one to be written through; once written, only the
    // target is left.
    void scratchFilesHaveNoName_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("xls") << int(WorkbookType::Xls);
        QTest::newRow("xlsx") << int(WorkbookType::Xlsx);
    }
    void scratchFilesHaveNoName()
    {
        QFETCH(int, type);
        QTemporaryDir dir, temp;
        // Stays null when the variable was not set, which is how the end of the test knows whether
        // to remove it or put it back.
        const QByteArray tempBefore = qgetenv("TMPDIR");
        // Sends temporary files to an empty folder of the test's own, so files of other programs
        // cannot appear in the listing. Both folders are made before this line and so lie outside
        // it.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString path = dir.filePath(QStringLiteral("list.out"));
        // Hidden and system entries count too; otherwise a scratch file with a leading dot would
        // be missed.
        const auto names = [](const QString &folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        QStringList duringFill;
        writeWorkbookFile(path, WorkbookType(type), [&](SheetWriter &w) {
            w.addSheet(QStringLiteral("Sheet1"));
            for (int row = 0; row < 2000; ++row)
                w.writeText(row, 0, QStringLiteral("第 %1 行").arg(row));
            // Listed from inside the callback, after 2000 rows have been handed over and while the
            // workbook is still unfinished. The comparison waits until the environment is
            // restored.
            duringFill = names(dir.path()) + names(temp.path());
        });
        if (tempBefore.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tempBefore);
        QCOMPARE(duringFill, QStringList());
        QCOMPARE(names(dir.path()), QStringList{"list.out"});
        QCOMPARE(names(temp.path()), QStringList());
        // Shows that the target holds a real workbook; an empty file would pass the name checks as
        // well.
        QVERIFY(QFileInfo(path).size() > 1000);
    }
};

QTEST_MAIN(TestListExport)
#include "test_listexport.moc"
