/*
 * Checks the desktop page Tf_main against a data file filled by raw SQL. Each test seeds a
 * FixtureFile, starts the data module on it, fixes the clock where dates matter, and then calls
 * FormCreate, which reads the file and fills labels and charts; rows added or a date fixed after
 * that call would not be in the figures. Amounts are stored as integers of 1/10000 yuan and
 * compared as the text the page shows. The Desktop helper owns the page and finds its widgets by
 * object name.
 */
#include "core/clock.h"
#include "app/desktop.h"
#include "fixtures/fixture.h"
#include "db/query.h"
#include "core/datamodule.h"
#include "core/rollup.h"
#include "ui/charts.h"
#include "ui/linklabel.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QColor>
#include <QTest>

using namespace dovra;

namespace {
// Member 1, accounts 1 and 2, expense categories 1 > 10..16 and income 2 > 20..21.
void household(FixtureFile &f)
{
    // The tests refer to these rows by id, so the ids are part of the fixture. Categories A to G
    // take 10 to 16 in order, which lets charts() turn an index i into category 10 + i. The
    // balance columns z_yue, z_jiechu and z_jieru are not set here; a test that reads them sets
    // them itself.
    f.exec(QStringLiteral(
        "insert into sys_sys (id, skinx, daytxt, isji) values (1, '1', '今天也要好好记账', 0);"
        "insert into s_user (id, sys_name) values (1, '我');"
        "insert into z_zhanghu (id, z_name, z_qcje) values (1, '现金', 0), (2, '银行卡', 0);"
        "insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'Z', '支出大类'), (2, 0, 'S', '收入大类'),"
        " (10, 1, 'Z', 'A'), (11, 1, 'Z', 'B'), (12, 1, 'Z', 'C'), (13, 1, 'Z', 'D'), (14, 1, 'Z', 'E'),"
        " (15, 1, 'Z', 'F'), (16, 1, 'Z', 'G'), (20, 2, 'S', '工资'), (21, 2, 'S', '奖金');"));
}

// Inserts one entry directly, so no account balance or category total is adjusted along with it.
// The amount is given in whole yuan and scaled for storage: 7 becomes 70000. Passing a member or
// account id that household() did not create, such as 9, makes an entry with a dangling reference.
void entry(FixtureFile &f, int category, qint64 yuan, const char *date, int member = 1, int account = 1)
{
    f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (%1, %2, %3, %4, '%5')")
               .arg(category).arg(yuan * 10000).arg(member).arg(account).arg(QLatin1String(date)));
}

// Declare it after the FixtureFile: locals are destroyed in reverse order, so the page goes before
// the data file it reads. The lookups use the result of findChild directly, so a name has to
// belong to an existing widget of that type.
struct Desktop
{
    Tf_main page;
    QString text(const char *name) const { return page.findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    HorizontalBarChart *chart(const char *name) const
    {
        return page.findChild<HorizontalBarChart *>(QString::fromLatin1(name));
    }
};
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and data row, also when a failed check returned
    // early, so the date fixed by one test does not carry over to the next.
    void cleanup() { Clock::setFixed(QDateTime()); }

    void position()
    {
        FixtureFile f;
        household(f);
        // Spread over two accounts so that the totals have to be sums. La1 adds z_yue: 12000000 +
        // 345000 = 12345000, shown as 1234.5. La2 is z_jiechu, 100, and La4 is z_jieru, 300. La3
        // is La1 + La2 = 1334.5, and La5 takes La4 off that: 1034.5.
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 12000000, z_jiechu = 1000000, z_jieru = 0 where id = 1;"
                              "update z_zhanghu set z_yue = 345000, z_jiechu = 0, z_jieru = 3000000 where id = 2;"));
        f.startDataModule();
        Desktop d;
        d.page.FormCreate();
        QCOMPARE(d.text("La1"), QStringLiteral("1234.5"));
        QCOMPARE(d.text("La2"), QStringLiteral("100"));
        QCOMPARE(d.text("La3"), QStringLiteral("1334.5"));
        QCOMPARE(d.text("La4"), QStringLiteral("300"));
        QCOMPARE(d.text("La5"), QStringLiteral("1034.5"));
        QCOMPARE(d.text("Label2"), QStringLiteral("今天也要好好记账"));
    }

    void months_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("figures"); // La6..La9
        // The order is income and expense of the current month, then income and expense of the
        // month before. April has no income, and a sum without entries shows as empty text, not as
        // 0.
        QTest::newRow("May") << QDate(2024, 5, 20) << QStringList{"500", "7", "", "40"};
        // The month before January lies in the previous year: the 1000 and 9 of December 2024
        // count, the 77 of December 2023 does not.
        QTest::newRow("January") << QDate(2025, 1, 3) << QStringList{"", "3", "1000", "9"};
    }
    void months()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, figures);
        FixtureFile f;
        household(f);
        entry(f, 20, 500, "2024-05-01");
        entry(f, 10, 7, "2024-05-31");
        entry(f, 10, 40, "2024-04-30");
        entry(f, 10, 11, "2023-04-15");  // the same month a year before: not counted
        entry(f, 20, 1000, "2024-12-31");
        entry(f, 10, 9, "2024-12-01");
        entry(f, 10, 3, "2025-01-03");
        entry(f, 20, 77, "2023-12-10"); // December of another year
        // Hidden from the entry view: a top-level category, a missing member, a missing account.
        entry(f, 1, 1000, "2024-05-02");
        entry(f, 20, 1000, "2024-05-02", 9);
        // Dated in January so that the second data row notices it: if it were counted, La6 would
        // show 1000 instead of nothing.
        entry(f, 20, 1000, "2025-01-02", 1, 9);
        // household() leaves these columns unset, and FormCreate reads the balances as well as the
        // months, so they get plain zeros first.
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 0, z_jiechu = 0, z_jieru = 0"));
        f.startDataModule();
        Clock::setFixed(QDateTime(today, QTime(12, 0)));
        Desktop d;
        d.page.FormCreate();
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into more macro arguments.
        QCOMPARE((QStringList{d.text("La6"), d.text("La7"), d.text("La8"), d.text("La9")}), figures);
    }

    void comingRecurringEntries_data()
    {
        QTest::addColumn<QStringList>("schedules"); // first date, frequency, times, done
        QTest::addColumn<QString>("shown");         // empty: the line is hidden
        QTest::newRow("none") << QStringList{} << "";
        // The span is the seven days after today, 03-11 to 03-17. The next weekly date, 03-18,
        // falls outside, so only one entry is listed.
        QTest::newRow("weekly from tomorrow") << QStringList{"2026-03-11 W 0 0"} << "未来七天：03-11 A ￥12.00";
        // 03-17 is the last day that still counts. The second schedule runs every two weeks from
        // 02-12: 02-12, 02-26, 03-12. Only the last of these lies in the span, and it is listed
        // first although its schedule was inserted second.
        QTest::newRow("two in date order") << QStringList{"2026-03-17 M 0 0", "2026-02-12 2W 0 1"}
                                           << "未来七天：03-12 A ￥12.00；03-17 A ￥12.00";
        QTest::newRow("today is due, not coming") << QStringList{"2026-03-10 M 0 0"} << "";
        QTest::newRow("eight days on") << QStringList{"2026-03-18 D 0 0"} << "";
        QTest::newRow("ended") << QStringList{"2026-03-09 D 1 1"} << "";
        // The remark is added when two entries would otherwise read the same, with equal date,
        // category and amount. In the row after this one the dates differ, so the remarks stay
        // out.
        QTest::newRow("alike, told apart by remark") << QStringList{"2026-03-11 W 0 0 早饭", "2026-03-11 W 0 0 晚饭"}
                                                      << "未来七天：03-11 A（早饭） ￥12.00；03-11 A（晚饭） ￥12.00";
        QTest::newRow("a remark not needed") << QStringList{"2026-03-11 W 0 0 早饭", "2026-03-12 W 0 0 晚饭"}
                                             << "未来七天：03-11 A ￥12.00；03-12 A ￥12.00";
    }
    void comingRecurringEntries()
    {
        QFETCH(QStringList, schedules);
        QFETCH(QString, shown);
        FixtureFile f;
        household(f);
        for (const QString &s : schedules) {
            // A schedule has four or five parts. p.value(4) gives an empty string when the remark
            // is left out, where p[4] would be out of range. Times of 0 becomes null through
            // nullif, which stands for a schedule without an end. The amount 120000 is the 12.00
            // in the expected texts.
            const QStringList p = s.split(QLatin1Char(' '));
            f.exec(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_first, q_freq, q_times, q_done,"
                                  " q_other) values ('Z', 10, 120000, 1, 1, '%1', '%2', nullif(%3, 0), %4, '%5')")
                       .arg(p[0], p[1], p[2], p[3], p.value(4)));
        }
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 0, z_jiechu = 0, z_jieru = 0"));
        f.startDataModule();
        Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
        Desktop d;
        d.page.FormCreate();
        auto *line = d.page.findChild<QLabel *>(QStringLiteral("l_coming"));
        // The page itself is never shown here, so isVisible() would be false in every row.
        // isVisibleTo() tells whether the label would appear once the page does.
        QCOMPARE(line->isVisibleTo(&d.page), !shown.isEmpty());
        QCOMPARE(line->text(), shown);
        // Within the assets box, above its first figure.
        QVERIFY(line->geometry().bottom() < d.page.findChild<QLabel *>(QStringLiteral("La1"))->geometry().top());
    }

    void charts_data()
    {
        QTest::addColumn<QList<int>>("yuan"); // per category A..G in turn, 0 for none
        QTest::addColumn<QStringList>("bars");
        QTest::newRow("fewer than five") << QList<int>{30, 0, 50, 0, 0, 0, 0} << QStringList{"C", "A"};
        // The chart takes the five largest categories plus any that equal the fifth: E and F both
        // have 10, so six bars appear and only G with 5 is left out.
        QTest::newRow("tie at fifth") << QList<int>{70, 60, 50, 40, 10, 10, 5} << QStringList{"A", "B", "C", "D", "E", "F"};
        QTest::newRow("no tie") << QList<int>{1, 2, 3, 4, 5, 6, 7} << QStringList{"G", "F", "E", "D", "C"};
        // Six equal values: the fifth is 9, so F comes in as well, and equal bars stay in category
        // order.
        QTest::newRow("tie above fifth") << QList<int>{9, 9, 9, 9, 9, 9, 1} << QStringList{"A", "B", "C", "D", "E", "F"};
    }
    void charts()
    {
        QFETCH(QList<int>, yuan);
        QFETCH(QStringList, bars);
        FixtureFile f;
        household(f);
        for (int i = 0; i < yuan.size(); ++i)
            if (yuan[i])
                entry(f, 10 + i, yuan[i], "2020-01-01");
        entry(f, 1, 1000, "2020-01-01");        // top-level: in no chart
        entry(f, 16, 1000, "2020-01-01", 9);    // missing member: in no chart
        entry(f, 20, 3000, "2020-01-01");
        entry(f, 21, 200, "2020-01-02");
        entry(f, 21, 200, "2020-01-03");
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 0, z_jiechu = 0, z_jieru = 0"));
        Tx_Data &data = f.startDataModule();
        Query count(data.ADOConnection1);
        // The entries went in by raw SQL, so the category totals are recounted before FormCreate
        // draws the charts from them.
        RecountCategoryTotals(count); // as a start that reads the whole file does
        Desktop d;
        d.page.FormCreate();
        QCOMPARE(d.chart("Chart1")->labels(), bars);
        // Each bar's letter leads back to its amount: "C" gives index 2, so yuan[2], which is 50
        // in the first data row.
        for (qsizetype i = 0; i < bars.size(); ++i)
            QCOMPARE(d.chart("Chart1")->values()[i], double(yuan[bars[i].at(0).unicode() - u'A']));
        QCOMPARE(d.chart("Chart2")->labels(), (QStringList{"工资", "奖金"}));
        // The two entries of 200 in category 21 are added into one bar of 400.
        QCOMPARE(d.chart("Chart2")->values(), (QList<double>{3000, 400}));
        QCOMPARE(d.chart("Chart1")->barColor(), QColor(166, 202, 240));
        QCOMPARE(d.chart("Chart2")->barColor(), QColor(192, 220, 192));
    }

    void noAccountsStopsAtConversion()
    {
        FixtureFile f;
        household(f);
        f.exec(QStringLiteral("delete from z_zhanghu"));
        entry(f, 10, 5, "2020-01-01");
        f.startDataModule();
        RecordingMessageBoxes boxes;
        Desktop d;
        d.page.show(); // as the main window does: creation errors go to the default error box
        // runGuarded returns false when the call inside it fails, and the failure is reported
        // through the message boxes, which the recorder collects. La1 is already blank by then,
        // while La3 still has its placeholder text because the fill never got that far.
        QVERIFY(!runGuarded([&] { d.page.FormCreate(); }));
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QCOMPARE(d.text("La1"), QString());
        QCOMPARE(d.text("La3"), QStringLiteral("L3"));
        QVERIFY(d.chart("Chart1")->labels().isEmpty());
        QCOMPARE(d.text("Label2"), QStringLiteral("今天也要好好记账")); // filled up to the failing step
    }

    void note()
    {
        FixtureFile f;
        household(f);
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 0, z_jiechu = 0, z_jieru = 0"));
        f.startDataModule();
        Desktop d;
        d.page.FormCreate();
        d.page.show();
        auto *panel = d.page.findChild<QWidget *>(QStringLiteral("Panel1"));
        auto *edit = d.page.findChild<QLineEdit *>(QStringLiteral("Edit6"));
        QVERIFY(!panel->isVisible());
        QTest::mouseClick(d.page.findChild<LinkLabel *>(QStringLiteral("Label1")), Qt::LeftButton);
        QVERIFY(panel->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("今天也要好好记账"));

        edit->setText(QStringLiteral("不存"));
        // Button52 closes the panel without saving: label and file keep the old note, and only the
        // edit field holds the new text.
        QTest::mouseClick(d.page.findChild<QPushButton *>(QStringLiteral("Button52")), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        // Closing the panel leaves the recurring entries' lines as they were (one of each).
        QCOMPARE(d.page.findChildren<QLabel *>(QStringLiteral("l_zhouqi")).size(), 1);
        QCOMPARE(d.page.findChildren<QLabel *>(QStringLiteral("l_coming")).size(), 1);
        QCOMPARE(d.text("Label2"), QStringLiteral("今天也要好好记账"));
        QCOMPARE(f.scalar(QStringLiteral("select daytxt from sys_sys")).toString(), QStringLiteral("今天也要好好记账"));
        QCOMPARE(edit->text(), QStringLiteral("不存")); // kept until the page is opened again

        // Quotes, a semicolon and a comment mark have to come back unchanged from the file, which
        // works only if the note is stored as a value and never read as part of the SQL statement.
        const QString quoted = QStringLiteral("It's \"省钱\" day'; drop table sys_sys; --");
        QTest::mouseClick(d.page.findChild<LinkLabel *>(QStringLiteral("Label1")), Qt::LeftButton);
        edit->setText(quoted);
        QTest::mouseClick(d.page.findChild<QPushButton *>(QStringLiteral("Button57")), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QCOMPARE(d.text("Label2"), quoted);
        QCOMPARE(f.scalar(QStringLiteral("select daytxt from sys_sys")).toString(), quoted);
        // Saving the note leaves them as they were too.
        QCOMPARE(d.page.findChildren<QLabel *>(QStringLiteral("l_zhouqi")).size(), 1);
        QCOMPARE(d.page.findChildren<QLabel *>(QStringLiteral("l_coming")).size(), 1);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
