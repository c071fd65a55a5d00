/*
 * Drives the journal report page against a fixture database, with the clock held at 20 May 2024.
 * The page shows one line per day with income and expense totals, and two detail grids that follow
 * the selected day. month() books a fixed set of entries, some of which must not be counted, and
 * the tests check the default period, empty periods and a refresh that fails halfway. The first
 * report arrives from a timer, so tests wait for it before they change the dates.
 */
#include "core/clock.h"
#include "core/datamodule.h"
#include "db/querymodel.h"
#include "fixtures/fixture.h"
#include "reports/journalreport.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QAbstractItemModel>
#include <QTest>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

struct JournalForm : ShownPage<Tf_liushuibaobiao>
{
    using ShownPage::ShownPage;
    FooterGrid *grid(const char *name) const { return get<FooterGrid>(name); }
    QAbstractItemModel *model(const char *name) const { return grid(name)->model(); }
    // Joins the cells of a row with "|" and keeps the grid's own order, so comparing the result
    // also checks the sorting. An empty cell leaves nothing between two bars.
    QStringList rows(const char *name) const
    {
        QStringList out;
        for (int r = 0; r < model(name)->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model(name)->columnCount(); ++c)
                cells << model(name)->index(r, c).data().toString();
            out << cells.join(u'|');
        }
        return out;
    }
    // Sets the start, then the end, then clicks the refresh button. Call it after the timed first
    // report has arrived, so that what is checked next comes from this click.
    void refresh(QDate from, QDate to)
    {
        get<DatePicker>("DateTimePicker5")->setDate(from);
        get<DatePicker>("DateTimePicker6")->setDate(to);
        QTest::mouseClick(get<QPushButton>("Button43"), Qt::LeftButton);
    }
};

// Adds an entry for user 1 and account 1, in ten-thousandths of a yuan: 55555 is 5.5555, shown as
// ￥5.56. The category is found by name, and an unknown name adds no row.
void book(FixtureFile &f, const QString &category, qint64 units, const QString &date, const QString &remark = QString())
{
    Query q(f.db());
    q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                            " select id, :j, 1, :o, 1, :d from s_fenlei where f_name = :c"));
    q.bind(QStringLiteral("j"), units);
    q.bind(QStringLiteral("o"), remark);
    q.bind(QStringLiteral("d"), date);
    q.bind(QStringLiteral("c"), category);
    q.exec();
}

// May: income on the 1st (start), expenses on the 3rd and 20th (end), both on the 10th; April and
// June outside.
void month(FixtureFile &f)
{
    book(f, QStringLiteral("工资收入"), 50000000, QStringLiteral("2024-05-01"));
    book(f, QStringLiteral("买菜"), 125000, QStringLiteral("2024-05-03"));
    book(f, QStringLiteral("早午晚餐"), 300000, QStringLiteral("2024-05-10"), QStringLiteral("O'Brien 的饭"));
    // 1.0001 yuan: the fourth decimal goes beyond what the grid shows, so rounding is exercised as
    // well.
    book(f, QStringLiteral("工资收入"), 10001, QStringLiteral("2024-05-10"));
    book(f, QStringLiteral("买菜"), 55555, QStringLiteral("2024-05-20"));
    book(f, QStringLiteral("买菜"), 990000, QStringLiteral("2024-04-30"));
    book(f, QStringLiteral("工资收入"), 990000, QStringLiteral("2024-06-01"));
    // No list shows these, so no total counts them: a member gone, a top-level category, an account gone.
    book(f, QStringLiteral("买菜"), 7770000, QStringLiteral("2024-05-20"));
    // The row is picked out by its amount, so 7770000 and 6660000 must stay unique among the
    // entries. User 99 stands for the member that is gone.
    f.exec(QStringLiteral("update s_shouru set s_userid = 99 where s_jine = 7770000"));
    // An entry booked straight on the top-level category instead of one of its sub-categories.
    book(f, QStringLiteral("食品酒水"), 8880000, QStringLiteral("2024-05-20"));
    book(f, QStringLiteral("买菜"), 6660000, QStringLiteral("2024-05-20"));
    f.exec(QStringLiteral("update s_shouru set s_zhanghuid = 99 where s_jine = 6660000"));
}
} // namespace

class TestJournalReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The page takes its default period from this day, so the clock is set before a test builds
    // the page.
    void init() { Clock::setFixed(QDateTime(Today, QTime(9, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void dayLinesNewestFirstWithTotals()
    {
        FixtureFile f(FixtureFile::Starter);
        month(f);
        f.startDataModule();
        JournalForm p;
        QCOMPARE(p.model("DBGridEh10")->rowCount(), 0); // the first refresh waits for the timer
        // The newest day comes first, and a day without income or without expenses has an empty
        // cell there, not a zero.
        QTRY_COMPARE(p.rows("DBGridEh10"),
                     (QStringList{"2024-05-20||￥5.56", "2024-05-10|￥1.00|￥30.00", "2024-05-03||￥12.50",
                                  "2024-05-01|￥5000.00|"}));
        // The default period starts on the first day of the current month.
        QCOMPARE(p.get<DatePicker>("DateTimePicker5")->date(), QDate(2024, 5, 1));
        QCOMPARE(p.model("DBGridEh10")->headerData(0, Qt::Horizontal).toString(), QStringLiteral("日期"));
        // Footers: the period's totals, both ends included.
        QCOMPARE(p.grid("DBGridEh10")->footerText(0), QStringLiteral("总计："));
        // 5000.00 from the 1st plus 1.0001 from the 10th; losing the start day would leave ￥1.00.
        QCOMPARE(p.grid("DBGridEh10")->footerText(1), QStringLiteral("￥5001.00"));
        // 12.50 + 30.00 + 5.5555 = 48.0555, rounded to 48.06. The 5.5555 falls on the end day, and
        // the three uncounted entries would add hundreds of yuan.
        QCOMPARE(p.grid("DBGridEh10")->footerText(2), QStringLiteral("￥48.06"));
        // The newest day's entries; a day with expenses only has no income entries.
        QCOMPARE(p.rows("DBGridEh11"), QStringList{"买菜|管理员|￥5.56|现金|"});
        // DBGridEh11 lists the day's expenses and DBGridEh12 its income, as category, member,
        // amount, account and remark.
        QCOMPARE(p.rows("DBGridEh12"), QStringList{});

        // Another day: its details follow.
        p.grid("DBGridEh10")->setCurrentRow(1);
        // Row 1 is 10 May, the one day with entries of both kinds. The apostrophe in the remark
        // must come through unchanged.
        QCOMPARE(p.rows("DBGridEh11"), QStringList{"早午晚餐|管理员|￥30.00|现金|O'Brien 的饭"});
        QCOMPARE(p.rows("DBGridEh12"), QStringList{"工资收入|管理员|￥1.00|现金|"});
        QCOMPARE(p.grid("DBGridEh12")->footerText(0), QStringLiteral("总计："));
        // The amount is the third column of the detail grids, hence footer 2, where the day list
        // has its expense total.
        QCOMPARE(p.grid("DBGridEh12")->footerText(2), QStringLiteral("￥1.00"));
    }

    void emptyReports_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("no entries") << QDate(2023, 1, 1) << QDate(2023, 12, 31);
        // A reversed period gives an empty report; the two dates are not swapped, or the May
        // entries would appear.
        QTest::newRow("start after end") << QDate(2024, 5, 20) << QDate(2024, 5, 1);
    }
    void emptyReports()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        FixtureFile f(FixtureFile::Starter);
        month(f);
        f.startDataModule();
        JournalForm p;
        // The page starts with no rows, so without this wait the zero counts below would prove
        // nothing.
        QTRY_VERIFY(p.model("DBGridEh10")->rowCount() > 0);
        p.refresh(from, to);
        QCOMPARE(p.model("DBGridEh10")->rowCount(), 0);
        QCOMPARE(p.model("DBGridEh11")->rowCount(), 0);
        QCOMPARE(p.model("DBGridEh12")->rowCount(), 0);
        // The totals must fall back to zero along with the rows, not keep the figures of the first
        // report.
        QCOMPARE(p.grid("DBGridEh10")->footerText(1), QStringLiteral("￥.00"));
        QCOMPARE(p.grid("DBGridEh10")->footerText(2), QStringLiteral("￥.00"));
    }

    // A refresh that cannot read the sums says so in Chinese and leaves the last report.
    void failedRefreshLeavesTheLastReport()
    {
        FixtureFile f(FixtureFile::Starter);
        month(f);
        f.startDataModule();
        JournalForm p;
        QTRY_COMPARE(p.model("DBGridEh10")->rowCount(), 4);
        // Packs the stored day sums into one string, so that a single comparison later shows
        // whether the failed refresh changed them.
        const QString sums = f.scalar(QStringLiteral("select group_concat(s_date || f_class || total) from s_sum_day")).toString();
        // Makes SQLite abort as soon as an expense sum (class 'Z') is inserted, which forces a
        // failure while the sums are being rebuilt.
        f.exec(QStringLiteral("create trigger no_expense before insert on s_sum_day when new.f_class = 'Z'"
                              " begin select raise(abort, 'x'); end;"));
        f.exec(QStringLiteral("update s_shouru set s_jine = s_jine + 1")); // another program: all counted again
        // Set up before the refresh, so that the message it raises is recorded in shown.
        RecordingMessageBoxes boxes;
        p.refresh(QDate(2024, 4, 1), QDate(2024, 6, 30));
        QCOMPARE(boxes.shown.size(), size_t(1)); // said in Chinese, no engine text
        // A Latin letter would mean that the database's own error text, such as the trigger's 'x',
        // had reached the user.
        QVERIFY2(!boxes.shown[0].text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(boxes.shown[0].text));
        // The old sums must be back as they were, with no part of the new count left behind.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_date || f_class || total) from s_sum_day")).toString(), sums);
        // A transaction left open by the failure would hold up later work on the shared
        // connection.
        QVERIFY(!x_Data->ADOConnection1.inTransaction());
        // Four days belong to the May report; the wider period asked for would have had six, with
        // 30 April and 1 June.
        QCOMPARE(p.model("DBGridEh10")->rowCount(), 4);
    }
};

// The page is built from widgets, which need an application object to exist first.
QTEST_MAIN(TestJournalReport)
#include "test_journalreport.moc"
