/*
 * Drives the category report page through its widgets against a fixture database, with the clock
 * held at 20 May 2024. Each test books entries, starts the data module and then opens the page.
 * The first tab lists categories with a breakdown of the selected one; the second draws monthly
 * bars for a category or one of its sub-categories. Expected amounts follow from the units stored
 * by book(), where 10000 units make one yuan.
 */
#include "core/clock.h"
#include "fixtures/fixture.h"
#include "reports/categoryreport.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/monthbarchart.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QAbstractItemModel>
#include <QTest>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

struct CategoryReportForm : ShownPage<Tf_fenleibaobiao>
{
    using ShownPage::ShownPage;
    FooterGrid *grid(const char *name) const { return get<FooterGrid>(name); }
    // Joins the first two columns as "name|amount" and sorts the lines, so a comparison checks the
    // contents of a grid and not its row order.
    QStringList rows(const char *name) const
    {
        const QAbstractItemModel *m = grid(name)->model();
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString() + u'|' + m->index(r, 1).data().toString();
        out.sort();
        return out;
    }
    // Returns the first row with that name in the category list, or -1 if there is none. Look the
    // row up again after a query, since the list may have changed.
    int rowOf(const QString &name) const
    {
        const QAbstractItemModel *m = grid("DBGridEh13")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }
    void query() const { QTest::mouseClick(get<QPushButton>("Button44"), Qt::LeftButton); }
};

// Stores one entry for user 1 and account 1, with the amount in ten-thousandths of a yuan: 125000
// is ￥12.50. The category id comes from a select by name, so a name that matches nothing inserts
// no row and the test sees a missing amount later.
void book(FixtureFile &f, const QString &category, qint64 units, const QString &date)
{
    Query q(f.db());
    q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                            " select id, :j, 1, '', 1, :d from s_fenlei where f_name = :c"));
    q.bind(QStringLiteral("j"), units);
    q.bind(QStringLiteral("d"), date);
    q.bind(QStringLiteral("c"), category);
    q.exec();
}

// May's expenses: 食品酒水 (买菜, 早午晚餐) and 行车交通 (公共交通); an April expense, a May income.
void books(FixtureFile &f)
{
    // The doubled quote is SQL's escape for one apostrophe. With it in the name, a query that
    // pasted the name into its text unescaped would break.
    f.exec(QStringLiteral("update s_fenlei set f_name = 'O''Hara 食品' where f_name = '食品酒水'"));
    book(f, QStringLiteral("买菜"), 125000, QStringLiteral("2024-05-01"));
    book(f, QStringLiteral("买菜"), 10000, QStringLiteral("2024-05-20"));
    book(f, QStringLiteral("早午晚餐"), 300000, QStringLiteral("2024-05-10"));
    book(f, QStringLiteral("公共交通"), 55555, QStringLiteral("2024-05-11"));
    // One day before May: it must stay out of the May figures, yet it adds ￥99.00 once a test
    // moves the start back to April.
    book(f, QStringLiteral("买菜"), 990000, QStringLiteral("2024-04-30"));
    book(f, QStringLiteral("工资收入"), 50000000, QStringLiteral("2024-05-02"));
}
} // namespace

class TestCategoryReport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Must run before the page is built, because its starting dates are worked out from the
    // current day.
    void init() { Clock::setFixed(QDateTime(Today, QTime(9, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void monthByCategory()
    {
        FixtureFile f(FixtureFile::Starter);
        books(f);
        f.startDataModule();
        // Declared after the fixture, so it is destroyed before it.
        CategoryReportForm p;
        // Retries while events are processed, as the list need not be filled when the constructor
        // returns. 12.50 + 1.00 + 30.00 gives 43.50, and 55555 units are 5.5555, shown as 5.56.
        QTRY_COMPARE(p.rows("DBGridEh13"), (QStringList{"O'Hara 食品|￥43.50", "行车交通|￥5.56"}));
        QCOMPARE(p.grid("DBGridEh13")->footerText(0), QStringLiteral("总计："));
        QCOMPARE(p.grid("DBGridEh13")->footerText(1), QStringLiteral("￥49.06")); // the month's expenses
        // A line's sub-categories add up to it (an apostrophe in the name makes no difference).
        p.grid("DBGridEh13")->setCurrentRow(p.rowOf(QStringLiteral("O'Hara 食品")));
        QCOMPARE(p.rows("DBGridEh14"), (QStringList{"买菜|￥13.50", "早午晚餐|￥30.00"}));
        QCOMPARE(p.grid("DBGridEh14")->footerText(1), QStringLiteral("￥43.50"));

        // Income.
        p.get<QRadioButton>("RadioButton3")->setChecked(true);
        // The kind of category takes effect in the list through this query. No row is selected
        // afterwards, yet the breakdown below is expected to be filled for the one line.
        p.query();
        QCOMPARE(p.rows("DBGridEh13"), QStringList{"职业收入|￥5000.00"});
        QCOMPARE(p.rows("DBGridEh14"), QStringList{"工资收入|￥5000.00"});
    }

    // Dates changed without 查询: the breakdown keeps the period of the list it belongs to.
    void breakdownKeepsTheQueriedPeriod()
    {
        FixtureFile f(FixtureFile::Starter);
        books(f);
        f.startDataModule();
        CategoryReportForm p;
        QTRY_VERIFY(p.rowOf(QStringLiteral("行车交通")) >= 0);
        // DateTimePicker8 holds the start of the period and DateTimePicker7 the end.
        p.get<DatePicker>("DateTimePicker8")->setDate(QDate(2024, 4, 1)); // not queried
        p.grid("DBGridEh13")->setCurrentRow(p.rowOf(QStringLiteral("O'Hara 食品")));
        QCOMPARE(p.grid("DBGridEh14")->footerText(1), QStringLiteral("￥43.50"));
        p.query();
        p.grid("DBGridEh13")->setCurrentRow(p.rowOf(QStringLiteral("O'Hara 食品")));
        // The queried period now starts on 1 April, so the April entry joins in: 43.50 + 99.00 =
        // 142.50.
        QCOMPARE(p.grid("DBGridEh14")->footerText(1), QStringLiteral("￥142.50"));
    }

    // The chart tab: last 180 days, lists of the kind the buttons show, "全部" or one sub-category.
    void monthChart()
    {
        FixtureFile f(FixtureFile::Starter);
        books(f);
        book(f, QStringLiteral("早午晚餐"), 20000, QStringLiteral("2024-03-05"));
        book(f, QStringLiteral("买菜"), 10000, QStringLiteral("2023-10-05")); // more than 180 days back
        f.startDataModule();
        CategoryReportForm p;
        p.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
        // 180 days back is 22 November 2023, which leaves the October entry outside the chart.
        QCOMPARE(p.get<DatePicker>("DateTimePicker2")->date(), Today.addDays(-180));
        auto *majors = p.get<QComboBox>("ComboBox1");
        auto *minors = p.get<QComboBox>("ComboBox2");
        QCOMPARE(majors->currentText(), QStringLiteral("O'Hara 食品"));
        QCOMPARE(minors->itemText(0), QStringLiteral("全部"));
        // Greater than 0, not just found: index 0 is taken by "全部", and findText returns -1 for a
        // missing text.
        QVERIFY(minors->findText(QStringLiteral("买菜")) > 0);

        auto *chart = p.get<MonthBarChart>("DBChart1");
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(chart->chart()->title(), QStringLiteral("O'Hara 食品-月统计分析"));
        // Months without entries get no bar: the period starts in November, but the first month
        // listed is March.
        QCOMPARE(chart->months(), (QStringList{"2024-03", "2024-04", "2024-05"}));
        // In yuan: 2.0 is the 20000 units of March, and 43.5 is 13.5 for 买菜 plus 30.0 for 早午晚餐.
        QCOMPARE(chart->values(), (QList<double>{2.0, 99.0, 43.5}));

        minors->setCurrentIndex(minors->findText(QStringLiteral("买菜")));
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(chart->chart()->title(), QStringLiteral("买菜-月统计分析"));
        // March held an entry for 早午晚餐 alone, so it disappears when the chart is narrowed to 买菜.
        QCOMPARE(chart->months(), (QStringList{"2024-04", "2024-05"}));
        QCOMPARE(chart->values(), (QList<double>{99.0, 13.5}));

        // 收入: the income categories; shown again, the list still follows the buttons.
        QTest::mouseClick(p.get<QRadioButton>("RadioButton1"), Qt::LeftButton);
        // The click itself reloads the category list; Button1 is not pressed again.
        QCOMPARE(majors->currentText(), QStringLiteral("职业收入"));
        p.get<QTabWidget>("PageControl1")->setCurrentIndex(0);
        p.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QCOMPARE(majors->currentText(), QStringLiteral("职业收入"));
    }

    void emptyPeriod()
    {
        FixtureFile f(FixtureFile::Starter);
        books(f);
        f.startDataModule();
        CategoryReportForm p;
        // Wait for the first report, or the empty lists checked below could simply be lists that
        // were not filled yet.
        QTRY_VERIFY(!p.rows("DBGridEh13").isEmpty());
        p.get<DatePicker>("DateTimePicker8")->setDate(QDate(2020, 1, 1));
        p.get<DatePicker>("DateTimePicker7")->setDate(QDate(2020, 1, 31));
        p.query();
        QCOMPARE(p.rows("DBGridEh13"), QStringList{});
        QCOMPARE(p.rows("DBGridEh14"), QStringList{});
        // A zero total still appears in the footer, written without a digit before the point.
        QCOMPARE(p.grid("DBGridEh13")->footerText(1), QStringLiteral("￥.00"));
    }
};

// The page is made of widgets, so the test needs a full application object.
QTEST_MAIN(TestCategoryReport)
#include "test_categoryreport.moc"
