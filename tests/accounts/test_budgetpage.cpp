/*
 * Drives the budget page as a user would and checks what it shows and what reaches the database.
 * Each test builds a FixtureFile, starts the data module on it, and only then creates the page, so
 * the page loads rows the test has already prepared. BudgetForm wraps the page's two grids, one
 * with the editable budget list and one comparing budget with spending, while book() supplies the
 * spending rows. Tests that depend on the month pin the Clock before the page is built. Amounts
 * are stored as whole numbers of 1/10000 yuan, so 5000000 is shown as ￥500.00.
 */
#include "accounts/budgetpage.h"
#include "core/clock.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QAbstractItemModel>
#include <QTest>

using namespace dovra;

namespace {
// Looks up the page's widgets by object name, so a renamed widget breaks these helpers and not the
// compilation.
struct BudgetForm : ShownPage<Tf_yushuan>
{
    using ShownPage::ShownPage;
    // The cast is not checked at run time: this grid must hold a BatchModel. The comparison grid
    // is read through the plain Qt model interface instead.
    BatchModel &list() const { return *static_cast<BatchModel *>(get<FooterGrid>("DBGridEh9")->model()); }
    QAbstractItemModel *comparison() const { return get<FooterGrid>("DBGridEh8")->model(); }
    // Turns each comparison row into its displayed cells joined by "|", for example
    // "食品酒水|￥42.00|￥500.00|省着点". The formatted text is what gets compared, so a change of currency
    // format shows up here too.
    QStringList compared() const
    {
        QStringList out;
        for (int r = 0; r < comparison()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < comparison()->columnCount(); ++c)
                cells << comparison()->index(r, c).data().toString();
            out << cells.join(u'|');
        }
        // Sorting makes the result independent of the order of rows in the grid; an empty grid
        // gives an empty list.
        out.sort();
        return out;
    }
    // Matches on column 1, which holds the category name, and gives -1 when no row has it.
    int rowOf(const QString &category) const
    {
        for (int r = 0; r < list().rowCount(); ++r)
            if (list().index(r, 1).data().toString() == category)
                return r;
        return -1;
    }
};

void book(FixtureFile &f, const QString &category, int yuan, const QString &date)
{
    // The category id comes from a select on the name, so a name missing from s_fenlei inserts
    // nothing and raises no error. An amount of 30 yuan is stored as 300000.
    f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                          " select id, %1, 1, '', 1, '%2' from s_fenlei where f_name = '%3'")
               .arg(yuan * 10000)
               .arg(date, category));
}
} // namespace

// No state passes from one test to the next: the database and the page are locals of each test,
// and the pinned clock is released in cleanup().
class TestBudgetPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test, failed ones included, so a pinned date cannot carry over
    // into the next one.
    void cleanup() { Clock::setFixed(QDateTime()); }

    // A screen reader names the year and month boxes by the captions after them.
    void yearAndMonthBoxesAreNamed()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        BudgetForm p;
        const std::pair<const char *, QString> boxes[] = {{"SpinEdit2", QStringLiteral("年")}, {"SpinEdit1", QStringLiteral("月")}};
        for (const auto &[name, caption] : boxes) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(p.get<QSpinBox>(name));
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), caption);
        }
        // The name could also have been set on the box itself; checking the buddy ties it to the
        // visible caption.
        QCOMPARE(p.get<QLabel>("Label32")->buddy(), p.get<QSpinBox>("SpinEdit2"));
        QCOMPARE(p.get<QLabel>("Label33")->buddy(), p.get<QSpinBox>("SpinEdit1"));
    }

    void opensOnTheBudgetList()
    {
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        BudgetForm p;
        auto *tabs = p.get<QTabWidget>("PageControl1");
        // Tab 1 is the budget list and tab 0 the comparison. The save button belongs to the list
        // and must vanish with it.
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(p.get<QPushButton>("Button1")->isVisible());
        QVERIFY(p.list().rowCount() > 0);
        QCOMPARE(p.list().headerData(2, Qt::Horizontal).toString(), QStringLiteral("预算金额"));
        QCOMPARE(p.get<QSpinBox>("SpinEdit2")->value(), 2026); // today's year fits the range
        QCOMPARE(p.get<QSpinBox>("SpinEdit1")->value(), 12);
        tabs->setCurrentIndex(0);
        QVERIFY(!p.get<QPushButton>("Button1")->isVisible());
        QCOMPARE(p.get<QSpinBox>("SpinEdit2")->minimum(), 1900);
        QCOMPARE(p.get<QSpinBox>("SpinEdit2")->maximum(), 2100);
    }

    // Only categories with both a budget row and spending in the month; the whole month counts.
    void comparison()
    {
        Clock::setFixed(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
        FixtureFile f(FixtureFile::Starter);
        // Category 1 is 食品酒水. Deleting the budget of 行车交通 leaves the spending on 公共交通 with nothing
        // to be compared with.
        f.exec(QStringLiteral("update s_yushuan set y_money = 5000000, y_x = '省着点' where f_id = 1;"
                              "delete from s_yushuan where f_id = (select id from s_fenlei where f_name = '行车交通');"));
        // The dates sit on the first and last day of May and the last day of April, to catch a
        // month range that is off by one day. Spending on 早午晚餐 and 买菜 counts towards 食品酒水: 30 + 12
        // = 42, without the 99 from April.
        book(f, QStringLiteral("早午晚餐"), 30, QStringLiteral("2024-05-01"));
        book(f, QStringLiteral("买菜"), 12, QStringLiteral("2024-05-31"));
        book(f, QStringLiteral("买菜"), 99, QStringLiteral("2024-04-30"));
        book(f, QStringLiteral("公共交通"), 7, QStringLiteral("2024-05-02")); // no budget row
        f.startDataModule();
        BudgetForm p;
        QCOMPARE(p.compared(), QStringList{QStringLiteral("食品酒水|￥42.00|￥500.00|省着点")});
        QCOMPARE(p.comparison()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("本月消费总额"));
        // Changing the month is followed by a click on Button42 to reload. April then holds just
        // the 99.
        p.get<QSpinBox>("SpinEdit1")->setValue(4);
        QTest::mouseClick(p.get<QPushButton>("Button42"), Qt::LeftButton);
        QCOMPARE(p.compared(), QStringList{QStringLiteral("食品酒水|￥99.00|￥500.00|省着点")});
        // June has a budget but no spending, so the category drops out instead of showing a zero.
        p.get<QSpinBox>("SpinEdit1")->setValue(6);
        QTest::mouseClick(p.get<QPushButton>("Button42"), Qt::LeftButton);
        QCOMPARE(p.compared(), QStringList{});

        // A budget saved shows in the comparison at once, without 刷新.
        p.get<QSpinBox>("SpinEdit1")->setValue(5);
        // Back to May before the edit, so the spending expected afterwards is 42 again and the new
        // budget is the one difference.
        QTest::mouseClick(p.get<QPushButton>("Button42"), Qt::LeftButton);
        const int row = p.rowOf(QStringLiteral("食品酒水"));
        p.list().setData(p.list().index(row, 2), QStringLiteral("640"));
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(p.compared(), QStringList{QStringLiteral("食品酒水|￥42.00|￥640.00|省着点")});
    }

    void clearedAmountSavedAsZero()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_yushuan set y_money = 5000000 where f_id = 1"));
        f.startDataModule();
        BudgetForm p;
        RecordingMessageBoxes boxes;
        const int row = p.rowOf(QStringLiteral("食品酒水"));
        QVERIFY(row >= 0);
        p.list().setData(p.list().index(row, 2), QString());
        // The apostrophe checks that a remark reaches the database unchanged and does not end the
        // SQL text early.
        p.list().setData(p.list().index(row, 3), QStringLiteral("备'注"));
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(boxes.shown.empty()); // no question on this page
        QCOMPARE(f.scalar(QStringLiteral("select y_money from s_yushuan where f_id = 1")).toLongLong(), 0LL);
        QCOMPARE(f.scalar(QStringLiteral("select y_x from s_yushuan where f_id = 1")).toString(), QStringLiteral("备'注"));
        // The list shows the zero that was stored, not the blank that was typed.
        QCOMPARE(p.list().index(row, 2).data().toString(), QStringLiteral("0.00"));
    }

    void typedAmountsAndFailures()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        BudgetForm p;
        RecordingMessageBoxes boxes;
        const int row = p.rowOf(QStringLiteral("食品酒水"));
        p.list().setData(p.list().index(row, 2), QStringLiteral("abc"));
        // The comparison is retried while events run, so the message may also appear after setData
        // returns. The refused text must leave no change waiting to be saved.
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("预算金额必须是数字，不能为空！")});
        QVERIFY(!p.list().isDirty());
        // One character over the limit of 50. The remark is accepted into the list and refused
        // when saving, unlike the amount, which is refused on entry.
        p.list().setData(p.list().index(row, 3), QString(51, u'注'));
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(boxes.texts().back(), QStringLiteral("对不起，“备注信息”最多只能输入 50 个字，现在是 51 个字。"));
        QVERIFY(p.list().isDirty()); // kept
        // The trigger makes each update of s_yushuan fail. The remark is shortened next, so that
        // the length check passes and the save gets as far as the database.
        f.exec(QStringLiteral("create trigger no before update on s_yushuan begin select raise(abort, 'x'); end;"));
        p.list().setData(p.list().index(row, 3), QStringLiteral("短"));
        QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(boxes.shown.back().text, QStringLiteral("预算没有保存：数据不符合数据库的要求，没有保存"));
        QVERIFY(p.list().isDirty());
    }
};

// The test class is defined in this .cpp, so its generated .moc has to be included after it.
QTEST_MAIN(TestBudgetPage)
#include "test_budgetpage.moc"
