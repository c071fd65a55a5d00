/*
 * Drives the page for booking expenses ('Z') and income ('S') as a user would, and checks both
 * what its widgets show and what lands in the s_shouru table. A test makes a FixtureFile, adds its
 * rows by SQL, calls startDataModule and then builds an EntryForm, which shows the page and finds
 * widgets by object name. Rows go in before the page is built, because the page reads its list,
 * chart and budget figures as it comes up. The clock is fixed before the tests, so "today" and the
 * days counted from it stay the same on any run. Message boxes are caught by a
 * RecordingMessageBoxes object, which keeps their texts and gives the answers a test has set.
 */
#include "core/clock.h"
#include "fixtures/fixture.h"
#include "records/entrypage.h"
#include "ui/charts.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/linklabel.h"
#include "ui/lookupcombo.h"
#include "ui/messageboxes.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QPushButton>
#include <QGuiApplication>
#include <QTest>

using namespace dovra;

namespace {
// The fixed day of the tests. The rows of entries() are laid around it: two expenses and the
// salary fall on this day and one expense earlier in the same month, so moving it changes the row
// counts and sums expected below.
const QDate Today(2024, 5, 20);

// The starter household plus a few entries; 早午晚餐 and 买菜 are under 食品酒水, 工资收入 under 职业收入.
void entries(FixtureFile &f)
{
    // Amounts are stored as whole ten-thousandths of a yuan: 125000 is 12.50, 300000 is 30.00,
    // 80000 is 8.00. The expense page has two rows on 20 May adding up to 42.50, and the third
    // only shows for 3 May or a longer period. The 'S' row must stay out of expense lists, yet it
    // counts in count(f), which therefore starts at 4.
    f.exec(QStringLiteral(
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 125000, 1, '午饭', 1, '2024-05-20', 'Z' from s_fenlei where f_name = '早午晚餐';"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 300000, 1, '菜场 白菜', 2, '2024-05-20', 'Z' from s_fenlei where f_name = '买菜';"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 80000, 1, '', 1, '2024-05-03', 'Z' from s_fenlei where f_name = '买菜';"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 50000000, 1, '五月工资', 2, '2024-05-20', 'S' from s_fenlei where f_name = '工资收入';"));
}

// Adds short names for the page's widgets to ShownPage. The widgets are looked up again at each
// call, so nothing is held here that a reload of the page could leave stale.
struct EntryForm : ShownPage<EntryPage>
{
    using ShownPage::ShownPage;
    QLineEdit *edit(const char *name) const { return get<QLineEdit>(name); }
    QString label(const char *name) const { return get<QLabel>(name)->text(); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    FooterGrid *list() const { return get<FooterGrid>("DBGridEh1"); }
    // The cast is not checked at run time: it holds as long as the grid's model is a QueryModel.
    // The same goes for pickerModel().
    QueryModel &listModel() const { return *static_cast<QueryModel *>(list()->model()); }
    QueryModel &pickerModel() const { return *static_cast<QueryModel *>(get<FooterGrid>("DBGridEh2")->model()); }
    // Holds the number of the entry loaded from the list, or "0" when none is, as before the first
    // click or after a delete.
    QString editid() const { return get<QLabel>("editid")->text(); } // the hidden label
    // Gives the display text of one column from top to bottom, as the list stands at the call.
    // After a save, a search or a change of day it has to be called again.
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < listModel().rowCount(); ++r)
            out << listModel().index(r, c).data().toString();
        return out;
    }
    // Fills the form: category text, amount and remark; member and account as preselected.
    void fill(const QString &category, const QString &amount, const QString &remark = QString())
    {
        // setText sends the same change signal as typing, so the category picker reacts to it, but
        // it does not pass through the key filter of the amount box. That is how the tests get
        // texts such as "-5" into it. Leaving out the remark empties that field.
        edit("Edit3")->setText(category);
        edit("Edit1")->setText(amount);
        edit("Edit2")->setText(remark);
    }
};

// The condition is pasted into the SQL as it stands, so it must be a valid expression with its own
// quotes. Without one the whole table is counted, expenses and income together.
int count(FixtureFile &f, const QString &where = QStringLiteral("1=1"))
{
    return f.scalar(QStringLiteral("select count(*) from s_shouru where ") + where).toInt();
}
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table for the
// slot of the same name, which then runs once for each row and reads the row with QFETCH. Tests
// share no database: each one builds its own FixtureFile.
class TestEntryPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so a row that sets another day, as
    // incomeComparison does, cannot pass it on to the next.
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    // Tab leaves the day's list as any other field (it used to go round its cells for ever);
    // Shift+Tab comes back; the arrows still move inside it.
    void tabLeavesTheList()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QApplication::setActiveWindow(&p.page);
        // Focus is only given to widgets of the active window, so without this wait the hasFocus
        // checks below could fail on a slow desktop.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        QTableView *view = p.list()->view();
        view->setFocus();
        // Starts on the first of the day's two rows, which leaves a second row for Down to move
        // to.
        view->setCurrentIndex(view->model()->index(0, 1));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(!view->hasFocus());
        // Shift+Tab goes to whichever widget took the focus, so the test does not depend on what
        // stands next in the tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(view->hasFocus());

        // 增加 puts the focus in the new entry's first field, its date.
        p.click("Button1");
        QWidget *date = p.get<QWidget>("DateTimePicker2");
        // A date field may hand the focus to an editor inside it, so a child of the picker counts
        // as well as the picker itself.
        QVERIFY(QApplication::focusWidget() == date || date->isAncestorOf(QApplication::focusWidget()));
    }

    void dayListWithFooter()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        // Two of the four rows: the one of 3 May is on another day and the salary is of the other
        // kind.
        QCOMPARE(p.listModel().rowCount(), 2);
        QCOMPARE(p.column(0), (QStringList{"1", "2"}) ); // positions, not entry numbers
        QCOMPARE(p.list()->footerText(0), QStringLiteral("合计:"));
        // 12.50 + 30.00, the day's expenses without the salary of 5000 booked on the same day.
        QCOMPARE(p.list()->footerText(4), QStringLiteral("￥42.50"));
        QVERIFY(p.column(4).contains(QStringLiteral("￥12.50")));
        QCOMPARE(p.listModel().result().columns,
                 (QStringList{"编号", "时间", "项目", "收付款人", "金额", "账户", "备注"}));
        // The preselections: first member, newest account; the amount field shows the calculator's 0.
        QCOMPARE(p.get<LookupCombo>("DBLookupComboboxEh1")->text(), QStringLiteral("管理员"));
        // Account 2 of the starter household. Tests that save without touching this box therefore
        // book to account 2, as saveEditDeleteRoundTrip checks.
        QCOMPARE(p.get<LookupCombo>("DBLookupComboboxEh2")->text(), QStringLiteral("银行卡"));
        QCOMPARE(p.edit("Edit1")->text(), QStringLiteral("0"));

        p.click("Button4"); // 昨天: an empty day
        QCOMPARE(p.listModel().rowCount(), 0);
        // The sum of an empty day has no digit before the point, unlike the "0" in the amount box.
        QCOMPARE(p.list()->footerText(4), QStringLiteral("￥.00"));
        // Going to another day moves the date of the entry form along with the list, so a new
        // entry is booked on the day being looked at.
        QCOMPARE(p.get<DatePicker>("DateTimePicker2")->date(), Today.addDays(-1));
        p.click("Button6"); // 明天
        // One day back and one forward ends on 20 May again, with its two rows.
        QCOMPARE(p.listModel().rowCount(), 2);
    }

    void entryDatePickerMovesListDateOnly()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        // Two date fields are in play: DateTimePicker2 is the date of the entry in the form,
        // DateTimePicker1 the day of the list. A change of the first is copied to the second
        // without reloading, while a change made in the second reloads.
        auto *entryDate = p.get<DatePicker>("DateTimePicker2");
        entryDate->setDate(QDate(2024, 5, 3)); // as the user does
        QCOMPARE(p.get<DatePicker>("DateTimePicker1")->date(), QDate(2024, 5, 3));
        QCOMPARE(p.listModel().rowCount(), 2); // not reloaded
        // DateTimePicker1 already stands on the 3rd from the copy above, so the 4th, an empty day,
        // is picked first. Going back to the 3rd is then a real change and brings up the single
        // entry of that day.
        p.get<DatePicker>("DateTimePicker1")->setDate(QDate(2024, 5, 4)); // the user picks a day: reloaded
        QCOMPARE(p.listModel().rowCount(), 0);
        p.get<DatePicker>("DateTimePicker1")->setDate(QDate(2024, 5, 3));
        QCOMPARE(p.listModel().rowCount(), 1);
    }

    void saveChecks_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // The rows also fix the order of the checks. Here everything is missing and the member is
        // asked for; further down the category comes before the amount and the amount before the
        // account. Changing the order in the page changes which message a half-filled form gets.
        QTest::newRow("no member") << false << "" << "" << false << "对不起，请选择付款人" << "DBLookupComboboxEh1";
        QTest::newRow("no category") << true << "" << "" << false << "对不起，请重新输入项目" << "Edit3";
        QTest::newRow("empty amount") << true << "买菜" << "" << false << "对不起，金额不能为零" << "Edit1";
        QTest::newRow("zero amount") << true << "买菜" << "0" << false << "对不起，金额不能为零" << "Edit1";
        // Nothing once rounded to the cent, however it is written.
        QTest::newRow("0.00") << true << "买菜" << "0.00" << true << "对不起，金额不能为零" << "Edit1";
        QTest::newRow("0.0") << true << "买菜" << "0.0" << true << "对不起，金额不能为零" << "Edit1";
        // 0.001 is a valid number with fewer than four decimals and would be stored as 10 units,
        // but it comes to 0.00 at two decimals and so counts as zero.
        QTest::newRow("0.001") << true << "买菜" << "0.001" << true << "对不起，金额不能为零" << "Edit1";
        QTest::newRow("no account") << true << "买菜" << "5" << false << "对不起，请选择账户" << "DBLookupComboboxEh2";
        QTest::newRow("unknown category") << true << "没有这个" << "5" << true << "对不起，请重新输入项目" << "Edit3";
        // Number parsers commonly read 1e3 as 1000. An amount must be written in plain digits, so
        // this has to be refused as no number.
        QTest::newRow("pasted exponent") << true << "买菜" << "1e3" << true
                                         << "对不起，金额必须是数字（最多四位小数），例如 12.5" << "Edit1";
        // One decimal more than a ten-thousandth can hold. It is refused rather than rounded
        // silently to 1.2346.
        QTest::newRow("five decimals") << true << "买菜" << "1.23456" << true
                                       << "对不起，金额必须是数字（最多四位小数），例如 12.5" << "Edit1";
        QTest::newRow("calculator message") << true << "买菜" << "除数不能为0" << true
                                            << "对不起，金额必须是数字（最多四位小数），例如 12.5" << "Edit1";
        QTest::newRow("pasted negative") << true << "买菜" << "-5" << true
                                         << "对不起，金额必须是数字（最多四位小数），例如 12.5" << "Edit1";
        // Thirteen whole digits would still fit a 64-bit integer after multiplying by 10000 (about
        // 1.2e16), so the limit of twelve has to be checked for itself and not left to an
        // overflow.
        QTest::newRow("thirteen whole digits") << true << "买菜" << "1234567890123" << true
                                               << "对不起，金额太大，最多只能是 999999999999.9999" << "Edit1";
        // The digits fit a 64-bit integer as they stand, but not once multiplied by 10000, about
        // 1.2e21. The size must be checked before the multiplication.
        QTest::newRow("eighteen digits") << true << "买菜" << "123456789012345678" << true
                                         << "对不起，金额太大，最多只能是 999999999999.9999" << "Edit1";
        // The whole part, about 1e20, is past the 64-bit range of about 9.2e18 before any scaling.
        // The user must still be told that the amount is too large, not that it is no number.
        QTest::newRow("past int64") << true << "买菜" << "99999999999999999999.5" << true
                                    << "对不起，金额太大，最多只能是 999999999999.9999" << "Edit1";
        // Only a sub-category of the page's kind: these would be saved where no list shows them.
        QTest::newRow("top-level category") << true << "食品酒水" << "5" << true << "对不起，请重新输入项目" << "Edit3";
        QTest::newRow("income sub-category") << true << "工资收入" << "5" << true << "对不起，请重新输入项目" << "Edit3";
    }
    void saveChecks()
    {
        QFETCH(bool, member);
        QFETCH(QString, category);
        QFETCH(QString, amount);
        QFETCH(bool, account);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        // The test ends by asking which widget has the focus. QApplication::focusWidget() is null
        // while no window of the program is active, and the call on it below would then crash.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        // Member and account are preselected when the page opens, so a row that wants them missing
        // has to clear them; index -1 is a combo box with nothing chosen.
        if (!member)
            p.get<LookupCombo>("DBLookupComboboxEh1")->setCurrentIndex(-1);
        if (!account)
            p.get<LookupCombo>("DBLookupComboboxEh2")->setCurrentIndex(-1);
        p.fill(category, amount);
        // Must exist before the click, as it stands in for the real message boxes, which would
        // wait for a user.
        RecordingMessageBoxes boxes;
        p.click("Button3");
        // Compares the whole list of texts, so a second message fails the test too: the first
        // check that fails ends the save.
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("系统提示"));
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // entries() is not called here, so the table starts empty and 0 means that nothing was
        // written.
        QCOMPARE(count(f), 0);
        QCOMPARE(p.edit("Edit1")->text(), amount); // the form keeps its contents
    }

    void saveEditDeleteRoundTrip()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        RecordingMessageBoxes boxes;
        // Holds a single quote, a semicolon, an SQL comment mark and double quotes. It must come
        // back character for character, which works only if the page hands the text to the
        // database as a value and not as part of the statement.
        const QString remark = QStringLiteral("'; drop table s_shouru; -- \"引号\"");
        p.fill(QStringLiteral("早午晚餐"), QStringLiteral("12.3456"), remark);
        p.click("Button3");
        QVERIFY(boxes.shown.empty());
        const ResultSet saved = f.rows(QStringLiteral("select * from s_shouru where s_other like '%drop%'"));
        QCOMPARE(saved.rowCount(), 1);
        QCOMPARE(saved.value(0, QStringLiteral("s_other")).toString(), remark);
        // 12.3456 times 10000, with all four decimals kept.
        QCOMPARE(saved.value(0, QStringLiteral("s_jine")).toLongLong(), 123456LL);
        QCOMPARE(saved.value(0, QStringLiteral("s_date")).toString(), QStringLiteral("2024-05-20"));
        QCOMPARE(saved.value(0, QStringLiteral("f_class")).toString(), QStringLiteral("Z"));
        QCOMPARE(saved.value(0, QStringLiteral("s_zhanghuid")).toInt(), 2);
        QCOMPARE(saved.value(0, QStringLiteral("s_userid")).toInt(), 1);
        QVERIFY(p.get<QGroupBox>("GroupBox7")->isVisible()); // 保存成功！
        QCOMPARE(p.listModel().rowCount(), 3);
        // 12.50 + 30.00 + 12.3456 = 54.8456, shown as 54.85. The rounding to the cent is for
        // display; the stored amount keeps its four decimals.
        QCOMPARE(p.list()->footerText(4), QStringLiteral("￥54.85"));
        QVERIFY(p.edit("Edit3")->text().isEmpty());
        QVERIFY(p.edit("Edit1")->text().isEmpty());
        // The note of success goes away by itself. The macro keeps the event loop running while it
        // waits, which the timer behind the note needs.
        QTRY_VERIFY_WITH_TIMEOUT(!p.get<QGroupBox>("GroupBox7")->isVisible(), 3000);

        // Edit the new row: it loads with its number and plain amount; saving updates it in place.
        const int row = p.column(6).indexOf(remark);
        // Calls the page's slot directly with the row number. The row was looked up by its remark
        // in column 6, as the place of a new entry in the list is not fixed.
        p.page.DBGridEh1CellClick(row);
        QCOMPARE(p.editid(), saved.value(0, QStringLiteral("id")).toString());
        // The box gets the exact stored amount without the currency sign, not the rounded one of
        // the list. Otherwise loading and saving an entry unchanged would turn 12.3456 into 12.35.
        QCOMPARE(p.edit("Edit1")->text(), QStringLiteral("12.3456"));
        QCOMPARE(p.edit("Edit3")->text(), QStringLiteral("早午晚餐"));
        QCOMPARE(p.edit("Edit2")->text(), remark);
        p.edit("Edit1")->setText(QStringLiteral("20"));
        p.get<LookupCombo>("DBLookupComboboxEh2")->selectText(QStringLiteral("现金"));
        p.click("Button3");
        // The four rows of entries() and the one saved above: the second save has not added a row.
        QCOMPARE(count(f), 5);
        // editid still holds the number after the save, although the form is empty and the next
        // save would add a new entry. The delete below relies on this: it removes the entry just
        // saved without another click on the list.
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru where id = %1").arg(p.editid())).toLongLong(), 200000LL);
        QCOMPARE(f.scalar(QStringLiteral("select s_zhanghuid from s_shouru where id = %1").arg(p.editid())).toInt(), 1);

        // Delete: Cancel keeps it, OK removes it and clears the number.
        boxes.setNextAnswer(false);
        p.click("Button2");
        // Named by its date, amount, category and remark, never by its number.
        QCOMPARE(boxes.shown.back().text, QStringLiteral("是否确定删除？2024-05-20 20 早午晚餐 ") + remark.left(40).simplified());
        QVERIFY(p.edit("Edit1")->text().isEmpty()); // named from the book, the form being empty
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Question);
        QCOMPARE(count(f), 5);
        // No answer is set for this click. The Cancel above served one question only, after which
        // the box answers OK again, so this time the row goes.
        p.click("Button2");
        QCOMPARE(count(f), 4);
        QCOMPARE(p.editid(), QStringLiteral("0"));
        QCOMPARE(p.listModel().rowCount(), 2);
        // editid is "0" now, so there is nothing to delete and the page says so instead of asking.
        p.click("Button2");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("对不起，请先选择要删除的记录"));

        // A save after the delete writes the form as a new entry.
        p.page.DBGridEh1CellClick(0);
        boxes.setNextAnswer(true);
        p.click("Button2");
        QCOMPARE(count(f), 3);
        // The form still holds the entry just deleted, and nothing is filled in again. Saving
        // inserts it as a new row, from 3 to 4; had the page stayed in edit mode, it would have
        // updated a row that is gone.
        p.click("Button3");
        QCOMPARE(count(f), 4);
    }

    // The form is a pending edit once it holds something to book that is not booked: moving
    // through the days or loading an entry is none, and what was just deleted is none either.
    void formIsAPendingEdit_data()
    {
        // A list of step names separated by blanks, carried out from left to right by the test
        // below.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("pending");
        // A fresh page already has "0" in the amount box and a member and an account chosen. None
        // of that is the user's work, so it must not count.
        QTest::newRow("empty") << "" << false;
        // C writes "0" into the amount box: the text may change, but there is still nothing to
        // book.
        QTest::newRow("calculator C") << "C" << false;
        QTest::newRow("yesterday, tomorrow") << "yesterday tomorrow yesterday" << false;
        QTest::newRow("category") << "category" << true;
        QTest::newRow("amount") << "amount" << true;
        QTest::newRow("remark") << "remark" << true;
        QTest::newRow("date typed") << "date" << true;
        // With no category, amount or remark, another account alone is nothing to book. For a
        // loaded entry the same step changes a booked row and counts, as a row below shows.
        QTest::newRow("account of a new entry") << "account" << false;
        QTest::newRow("entry loaded") << "load" << false;
        QTest::newRow("entry loaded, account changed") << "load account" << true;
        QTest::newRow("entry loaded, date typed") << "load date" << true;
        QTest::newRow("entry loaded and deleted") << "load delete" << false;
        // A save empties the form, so the edits that made it pending are gone as well.
        QTest::newRow("saved") << "category amount save" << false;
    }
    void formIsAPendingEdit()
    {
        QFETCH(QString, steps);
        QFETCH(bool, pending);
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        RecordingMessageBoxes boxes;
        // Skipping empty parts makes the row with an empty text run no step at all.
        for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
            if (step == u"C")
                p.click("Button11");
            else if (step == u"yesterday")
                p.click("Button4");
            else if (step == u"tomorrow")
                p.click("Button6");
            else if (step == u"category")
                p.edit("Edit3")->setText(QStringLiteral("买菜"));
            else if (step == u"amount")
                p.edit("Edit1")->setText(QStringLiteral("3"));
            else if (step == u"remark")
                p.edit("Edit2")->setText(QStringLiteral("菜场"));
            else if (step == u"date")
                p.get<DatePicker>("DateTimePicker2")->setDate(QDate(2024, 5, 2));
            else if (step == u"account") {
                auto *account = p.get<LookupCombo>("DBLookupComboboxEh2");
                // Picks whichever of the two accounts is not chosen. The loaded entry may have
                // either, and choosing the same one again would change nothing.
                account->selectText(account->text() == u"现金" ? QStringLiteral("银行卡") : QStringLiteral("现金"));
            }
            else if (step == u"load")
                p.page.DBGridEh1CellClick(0);
            else if (step == u"delete")
                p.click("Button2");
            else if (step == u"save")
                p.click("Button3");
        }
        QCOMPARE(p.page.hasPendingEdits(), pending);
    }

    // Clicking another entry of the list over a filled form asks first: 取消 keeps the form,
    // 保存 books it and then loads the entry clicked.
    void clickingAnEntryAsksFirst()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        RecordingMessageBoxes boxes;
        // Three filled fields make the form a pending edit, which is what brings up the question
        // on the next click in the list.
        p.fill(QStringLiteral("买菜"), QStringLiteral("7.5"), QStringLiteral("早市"));
        const QString clicked = p.listModel().index(1, 0).data().toString();
        boxes.setNextChoice(MessageBoxes::Choice::Cancel);
        p.page.DBGridEh1CellClick(1);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据已修改，是否保存？")});
        // After Cancel both sides must be untouched: the form keeps its text, and editid stays "0"
        // because the clicked entry was not loaded.
        QCOMPARE(p.edit("Edit2")->text(), QStringLiteral("早市"));
        QCOMPARE(p.editid(), QStringLiteral("0"));
        boxes.setNextChoice(MessageBoxes::Choice::Save);
        p.page.DBGridEh1CellClick(1);
        // 7.5 yuan is stored as 75000. The form was booked as a new entry before the clicked one
        // took its place.
        QCOMPARE(count(f, QStringLiteral("s_other = '早市' and s_jine = 75000")), 1);
        QCOMPARE(p.editid(), clicked); // the same entry, wherever the new one put it in the list
        QVERIFY(!p.page.hasPendingEdits());
    }

    // Every successful save returns to add mode: after an update the next save is a new entry and
    // the updated one keeps what it was saved with.
    void saveReturnsToAddMode()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        p.page.DBGridEh1CellClick(0); // edit mode
        // Kept from before the save, so that the updated row can be looked up after another entry
        // has gone through the form.
        const QString edited = p.editid();
        p.edit("Edit1")->setText(QStringLiteral("1"));
        p.click("Button3");
        QCOMPARE(count(f), 4); // updated in place
        p.fill(QStringLiteral("买菜"), QStringLiteral("2"));
        p.click("Button3");
        QCOMPARE(count(f), 5); // a new entry
        // 1 yuan, as the first save left it. Had the page stayed in edit mode, the second save
        // would have written 20000 here and the count would still be 4.
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru where id = %1").arg(edited)).toLongLong(), 10000LL);
    }

    void largestAmountIsSaved()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        RecordingMessageBoxes boxes;
        p.fill(QStringLiteral("买菜"), QStringLiteral("999999999999.9999"));
        p.click("Button3");
        QVERIFY(boxes.shown.empty());
        // Sixteen nines lie above 2^53, so a double cannot hold the number and would round it to
        // 10000000000000000. The amount has to be read and stored without passing through floating
        // point.
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru")).toLongLong(), 9999999999999999LL);
    }

    // Typed as a user types: into the box showing "0", reached by a click or by Tab.
    void typingReplacesTheZero()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        QLineEdit *amount = p.edit("Edit1");
        QCOMPARE(amount->text(), QStringLiteral("0"));
        // The caret would land before the "0" here. If the page did not make the typed text
        // replace the zero, the box would not end up with plain "12.35".
        QTest::mouseClick(amount, Qt::LeftButton, {}, QPoint(5, amount->height() / 2)); // left of the "0"
        // Lets anything the click has posted to the event loop run before the keys arrive. The
        // same is done after the Tab below.
        QCoreApplication::processEvents();
        QTest::keyClicks(amount, QStringLiteral("12.35"));
        QCOMPARE(amount->text(), QStringLiteral("12.35"));
        p.edit("Edit3")->setText(QStringLiteral("买菜"));
        p.click("Button3");
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru")).toLongLong(), 123500LL);

        // Tab into the box after the calculator has put "0" there.
        p.click("Button11"); // C
        QCOMPARE(amount->text(), QStringLiteral("0"));
        p.edit("Edit3")->setFocus();
        QTest::keyClick(p.edit("Edit3"), Qt::Key_Tab);
        // The tab order goes from the category straight to the amount, which
        // categoryPickedWithTheKeyboard relies on too.
        QCOMPARE(QApplication::focusWidget(), amount);
        QCoreApplication::processEvents();
        QTest::keyClicks(amount, QStringLiteral("7.5"));
        QCOMPARE(amount->text(), QStringLiteral("7.5"));

        // Two decimals typed over a selection: the selection goes, the digit comes in.
        amount->setText(QStringLiteral("12.34"));
        // The box already has its two decimals, so a filter that looked at the old text alone
        // would refuse the "9". It has to judge the text as it will be once the selection is
        // replaced.
        amount->selectAll();
        QTest::keyClicks(amount, QStringLiteral("9"));
        QCOMPARE(amount->text(), QStringLiteral("9"));
    }

    void tabLeavesTheAmountBox()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        QLineEdit *amount = p.edit("Edit1");
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != amount);
        // Passing through the box must not change it: the zero gives way to typed digits, not to
        // the focus alone.
        QCOMPARE(amount->text(), QStringLiteral("0"));
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), p.edit("Edit3"));
    }

    void pasteIsCheckedAtSave()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        RecordingMessageBoxes boxes;
        QLineEdit *amount = p.edit("Edit1");
        p.edit("Edit3")->setText(QStringLiteral("买菜"));
        amount->setFocus();

        QGuiApplication::clipboard()->setText(QStringLiteral("-5"));
        // Ctrl+A and Ctrl+V have to get through the key filter of the box. The pasted text is
        // taken as it is, without filtering, so an amount can hold anything until the save checks
        // it.
        QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(amount->text(), QStringLiteral("-5"));
        p.click("Button3");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("对不起，金额必须是数字（最多四位小数），例如 12.5")});
        QCOMPARE(count(f), 0);

        QGuiApplication::clipboard()->setText(QStringLiteral("12.5"));
        amount->selectAll();
        // Shift+Insert is the other common key for pasting. The text is selected first, so "12.5"
        // takes the place of "-5" and is not added to it.
        QTest::keyClick(amount, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(amount->text(), QStringLiteral("12.5"));
        p.click("Button3");
        // Reads a single value without a condition, which is fine because the refused save above
        // left no row behind.
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru")).toLongLong(), 125000LL);
    }

    void calculatorResultCanBeSaved()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QTest::mouseClick(p.get<LinkLabel>("Image7"), Qt::LeftButton);
        for (const char *b : {"Button11", "Button20", "Button15", "Button22", "Button27"}) // C 1 / 3 =
            p.click(b);
        // The result is cut to four decimals, the finest the table can store. Typing stops at two
        // decimals, but a result from the calculator may have more and must be accepted by the
        // save, here as 3333.
        QCOMPARE(p.edit("Edit1")->text(), QStringLiteral("0.3333"));
        p.edit("Edit3")->setText(QStringLiteral("买菜"));
        RecordingMessageBoxes boxes;
        p.click("Button3");
        QVERIFY(boxes.shown.empty());
        QCOMPARE(f.scalar(QStringLiteral("select s_jine from s_shouru")).toLongLong(), 3333LL);
    }

    // The category picker without the mouse: Down opens it or moves in it, Return picks and goes
    // on to the amount, Tab leaves it closed with the text as typed.
    void categoryPickedWithTheKeyboard()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        auto *picker = p.get<QGroupBox>("GroupBox6");
        QLineEdit *category = p.edit("Edit3");
        // Reads the name from the picker as it is filtered at the moment of the call, so it is
        // called before Return, which takes the choice and closes the picker.
        const auto name = [&p](int row) { return variantText(p.pickerModel().value(row, QStringLiteral("项目"))); };

        category->setFocus();
        // The first Down only opens the picker and chooses no row. The keys that follow then go to
        // row 0, row 1, back to row 0 and to row 1 again, which is why the second name is
        // expected.
        QTest::keyClick(category, Qt::Key_Down); // closed: opens with every sub-category
        QVERIFY(picker->isVisible());
        QVERIFY(p.pickerModel().rowCount() > 2);
        QTest::keyClick(category, Qt::Key_Down);
        QTest::keyClick(category, Qt::Key_Down);
        QTest::keyClick(category, Qt::Key_Up);
        QTest::keyClick(category, Qt::Key_Down);
        const QString second = name(1);
        QTest::keyClick(category, Qt::Key_Return);
        QCOMPARE(category->text(), second);
        QVERIFY(!picker->isVisible());
        QCOMPARE(QApplication::focusWidget(), p.edit("Edit1"));

        // Typed: Return takes the first match without moving first.
        category->setFocus();
        category->setText(QStringLiteral("买"));
        QVERIFY(picker->isVisible());
        // name(0) below needs a row to read, so a filter that finds nothing has to fail here
        // first.
        QVERIFY(p.pickerModel().rowCount() >= 1);
        const QString first = name(0);
        QTest::keyClick(category, Qt::Key_Return);
        QCOMPARE(category->text(), first);
        QVERIFY(!picker->isVisible());

        // Tab: on to the amount, the picker closed so that it does not cover it.
        category->setFocus();
        category->setText(QStringLiteral("买"));
        QVERIFY(picker->isVisible());
        QTest::keyClick(category, Qt::Key_Tab);
        QVERIFY(!picker->isVisible());
        // Unlike Return, Tab does not complete the text to the first match; whether "买" is a
        // category is left to the save.
        QCOMPARE(category->text(), QStringLiteral("买"));
        QCOMPARE(QApplication::focusWidget(), p.edit("Edit1"));

        // What was picked is saved.
        p.edit("Edit3")->setText(first);
        p.edit("Edit1")->setText(QStringLiteral("3"));
        p.click("Button3");
        // Joins the stored category number back to its name. This shows that the right number was
        // saved, not merely that the right text stood in the box.
        QCOMPARE(f.scalar(QStringLiteral("select f_name from s_shouru join s_fenlei on s_fenlei.id = f_fenleiid")).toString(), first);
    }

    void popupsCloseOnEscapeAndClickOutside()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        auto *picker = p.get<QGroupBox>("GroupBox6");
        QTest::mouseClick(p.edit("Edit3"), Qt::LeftButton);
        QVERIFY(picker->isVisible());
        QTest::keyClick(p.edit("Edit3"), Qt::Key_Escape);
        QVERIFY(!picker->isVisible());
        QCOMPARE(p.edit("Edit3")->text(), QString()); // nothing chosen

        // A click inside the picker keeps it; a click on the budget box beside it closes it.
        QTest::mouseClick(p.edit("Edit3"), Qt::LeftButton);
        QVERIFY(picker->isVisible());
        // Near the right edge and 8 pixels down, where the click meets the frame of the box and
        // not the grid inside it.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 5, 8)); // its title bar
        QVERIFY(picker->isVisible());
        QTest::mouseClick(p.get<QGroupBox>("GroupBox4"), Qt::LeftButton, {}, QPoint(200, 100));
        QVERIFY(!picker->isVisible());

        // The calculator and the search box close on Escape too.
        QTest::mouseClick(p.get<LinkLabel>("Image7"), Qt::LeftButton);
        QVERIFY(p.get<QGroupBox>("GroupBox10")->isVisible());
        // Escape is sent to a button inside the calculator: it must close the box whichever part
        // of it has the focus.
        p.get<QPushButton>("Button12")->setFocus();
        QTest::keyClick(p.get<QPushButton>("Button12"), Qt::Key_Escape);
        QVERIFY(!p.get<QGroupBox>("GroupBox10")->isVisible());
        // The two links take turns: Image7 shows while the calculator is closed and opens it,
        // Image8 shows while it is open. Closing by Escape has to swap them back, or the
        // calculator could not be opened again.
        QVERIFY(p.get<LinkLabel>("Image7")->isVisible());
        QVERIFY(!p.get<LinkLabel>("Image8")->isVisible());
        p.click("Button7");
        QVERIFY(p.get<QGroupBox>("GroupBox9")->isVisible());
        QTest::keyClick(p.edit("Edit4"), Qt::Key_Escape);
        QVERIFY(!p.get<QGroupBox>("GroupBox9")->isVisible());
    }

    void boxesTakeTheirColumnSize()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        RecordingMessageBoxes boxes;
        // The remark box cuts 300 characters to 250, and the category box below cuts 51 to 50. The
        // cut happens as the text goes in, so the user sees what will be stored and the save has
        // nothing to shorten.
        p.fill(QStringLiteral("买菜"), QStringLiteral("5"), QString(300, u'备'));
        QCOMPARE(p.edit("Edit2")->text().size(), 250);
        p.edit("Edit3")->setText(QString(51, u'类'));
        QCOMPARE(p.edit("Edit3")->text().size(), 50);
        // The fifty characters tried above name no category and would be refused, so a real one
        // goes back in before the save.
        p.edit("Edit3")->setText(QStringLiteral("买菜"));
        p.click("Button3");
        QVERIFY(boxes.shown.empty());
        QCOMPARE(f.scalar(QStringLiteral("select length(s_other) from s_shouru")).toInt(), 250);
        // Every caption names its field.
        const std::pair<const char *, const char *> buddies[] = {
            {"Label2", "DateTimePicker2"}, {"Label8", "DBLookupComboboxEh1"}, {"Label9", "Edit3"},
            {"Label10", "Edit1"}, {"Label11", "DBLookupComboboxEh2"}, {"Label12", "Edit2"}, {"Label23", "Edit4"}};
        // The buddy of a label is the field its shortcut key jumps to, so a field renamed or
        // replaced without its label being set again shows up here.
        for (const auto &[label, field] : buddies)
            QCOMPARE(p.get<QLabel>(label)->buddy(), p.get<QWidget>(field));
    }

    // Footers add up wider than an amount and show a figure too wide for the column whole in the
    // tooltip, cut at the right, never at the left.
    void footerNeverWrapsNorCutsDigitsOff()
    {
        FixtureFile f(FixtureFile::Starter);
        // The recursive query makes 1000 rows with the largest amount allowed, 9999999999999999.
        // Their sum is about 1.0e19, past the 64-bit limit of about 9.2e18, so a plain 64-bit
        // total would overflow.
        f.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000)"
                              " insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                              " select (select id from s_fenlei where f_name = '买菜'), 9999999999999999, 1, '', 1,"
                              " '2024-05-20' from n"));
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        // All the rows have to be in the list, without a limit on how many are loaded.
        QCOMPARE(p.listModel().rowCount(), 1000);
        // 1000 times 999999999999.9999 is 999999999999999.9, written with two decimals.
        QCOMPARE(p.list()->footerText(4), QStringLiteral("￥999999999999999.90"));
        const QString shown = p.list()->footerShownText(4);
        // U+2026 is the ellipsis. The leading digits stay and the end is marked as cut, so a
        // shortened figure cannot be taken for a smaller one.
        QVERIFY2(shown.startsWith(QStringLiteral("￥9999")) && shown.endsWith(QChar(0x2026)), qPrintable(shown));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        // Two remarks contain this word, but one of them is from May 2023 and lies before the
        // period searched.
        QTest::newRow("remark only") << "白菜" << 1;
        // Finds the entries of 30.00 and 8.00 by the name of their category; the second has an
        // empty remark.
        QTest::newRow("category name") << "买菜" << 2;
        // Blanks count as no search text, which leaves the three expenses of May. The salary is
        // not among them.
        QTest::newRow("blanks only: whole period") << "   " << 3;
        QTest::newRow("nothing") << "鱼" << 0;
        QTest::newRow("sql") << "'; drop table s_shouru; --" << 1;
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        // The doubled quote is SQL's way to write one quote inside a text. The remark is stored as
        // '; drop table s_shouru; -- and the last data row searches for just that.
        f.exec(QStringLiteral("update s_shouru set s_other = '''; drop table s_shouru; --' where s_other = '午饭'"));
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                              " select id, 1, 1, '白菜 去年', 1, '2023-05-20' from s_fenlei where f_name = '买菜'"));
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        p.click("Button7");
        QVERIFY(p.get<QGroupBox>("GroupBox9")->isVisible());
        // Sets the first day of the period. The last day is left as the page has it, and the
        // entries of 20 May still have to be found.
        p.get<DatePicker>("DateTimePicker3")->setDate(QDate(2024, 5, 1));
        p.edit("Edit4")->setText(text);
        p.click("Button9");
        QVERIFY(!p.get<QGroupBox>("GroupBox9")->isVisible());
        QCOMPARE(p.listModel().rowCount(), rows);
        // The four rows of entries() and the one of 2023: the table is still there, whatever was
        // searched for.
        QCOMPARE(count(f), 5);
    }

    // An entry clicked in a searched period's list while the form holds an edit: the edit is
    // saved, the list stays the period searched (it used to jump to one day) and the entry
    // clicked is opened.
    void clickAfterSaveOpensTheClickedEntry()
    {
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        EntryForm p(QStringLiteral("Z"));
        p.click("Button7");
        p.get<DatePicker>("DateTimePicker3")->setDate(QDate(2024, 5, 1));
        p.get<DatePicker>("DateTimePicker4")->setDate(QDate(2024, 5, 31));
        p.click("Button9");
        QCOMPARE(p.listModel().rowCount(), 3);
        int may3 = -1, may20 = -1;
        // The conditional picks which of the two variables gets the row number. One of the three
        // rows is of 3 May; the other two are of 20 May, so may20 ends up as the later of them,
        // and either would do.
        for (int r = 0; r < 3; ++r)
            (p.listModel().value(r, QStringLiteral("时间")).toString() == u"2024-05-03" ? may3 : may20) = r;
        p.page.DBGridEh1CellClick(may20);
        p.edit("Edit1")->setText(QStringLiteral("13.00")); // an edit, then another entry clicked
        // Read before the click, because that click saves first and the list may be filled again
        // before the entry is opened.
        const QString clicked = p.listModel().value(may3, QStringLiteral("编号")).toString();
        boxes.setNextChoice(MessageBoxes::Choice::Save);
        p.page.DBGridEh1CellClick(may3);
        // 13.00 is an amount none of the rows had before, so a single match is the edited entry.
        QCOMPARE(count(f, QStringLiteral("s_jine = 130000")), 1);
        QCOMPARE(p.listModel().rowCount(), 3); // still the month searched
        QCOMPARE(p.editid(), clicked);
        // Stored as 80000 and loaded as "8": zeros after the point are dropped when an amount goes
        // into the box.
        QCOMPARE(p.edit("Edit1")->text(), QStringLiteral("8"));
    }

    void picker_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("by code") << "Z" << "zw" << QStringList{"早午晚餐"};
        QTest::newRow("by code in capitals") << "Z" << "SGL" << QStringList{"水果零食"};
        // The typed text is in the middle of the name, so a match on the beginning alone would not
        // do.
        QTest::newRow("by name") << "Z" << "午晚" << QStringList{"早午晚餐"};
        // The name 烟酒茶 does contain the typed text, but the test has set its code to NULL, and a
        // category without a code is left out even when searched by name.
        QTest::newRow("code NULL never found") << "Z" << "烟酒" << QStringList{};
        QTest::newRow("other kind not found") << "Z" << "工资" << QStringList{};
        QTest::newRow("income by code") << "S" << "gz" << QStringList{"工资收入"};
        // The test adds this category with 999 as its f_id. The picker has to list it all the
        // same.
        QTest::newRow("income finds an orphan") << "S" << "孤儿" << QStringList{"孤儿收入"};
    }
    void picker()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_fenlei set f_pinyin = NULL where f_name = '烟酒茶';"
                              "insert into s_fenlei (f_id, f_class, f_name, f_pinyin) values (999, 'S', '孤儿收入', 'gesr');"));
        f.startDataModule();
        EntryForm p(kind);
        p.edit("Edit3")->setText(typed); // the same change signal as typing
        QVERIFY(p.get<QGroupBox>("GroupBox6")->isVisible());
        QStringList names;
        // The names are compared as a list, so a further match or another order fails as well.
        for (int r = 0; r < p.pickerModel().rowCount(); ++r)
            names << p.pickerModel().index(r, 0).data().toString();
        QCOMPARE(names, found);
        QVERIFY(p.get<FooterGrid>("DBGridEh2")->isColumnHidden(2));

        // Clicking into the field lists every sub-category of the kind.
        QTest::mouseClick(p.edit("Edit3"), Qt::LeftButton);
        // The typed text is still in the field, yet a click ignores it and lists the whole kind.
        // The expected number comes from the view, so it follows the starter data.
        QCOMPARE(p.pickerModel().rowCount(),
                 f.scalar(QStringLiteral("select count(*) from v_fenlei where f_class = '%1'").arg(kind)).toInt());
    }

    void budgetBox_data()
    {
        QTest::addColumn<bool>("budgetRow");
        QTest::addColumn<QStringList>("labels"); // Label14, Label20, Label21, Label22
        // 买菜 is picked, but the figures are for 食品酒水 above it, with all its sub-categories: 30 + 8
        // + 12.5 + 3 = 53.5 spent in May. The budget of 1000000 units is 100 yuan, which leaves
        // 46.5.
        QTest::newRow("with budget") << true << QStringList{"食品酒水", "100", "53.5", "46.5"};
        // A missing budget counts as 0 and not as an error, so the rest is 0 - 53.5.
        QTest::newRow("without budget row") << false << QStringList{"食品酒水", "0", "53.5", "-53.5"};
    }
    void budgetBox()
    {
        QFETCH(bool, budgetRow);
        QFETCH(QStringList, labels);
        FixtureFile f(FixtureFile::Starter);
        entries(f);
        // Later in the month counts too; April does not.
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                              " select id, 30000, 1, '', 1, '2024-05-31' from s_fenlei where f_name = '早午晚餐';"
                              "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                              " select id, 990000, 1, '', 1, '2024-04-30' from s_fenlei where f_name = '早午晚餐';"));
        if (budgetRow)
            f.exec(QStringLiteral("update s_yushuan set y_money = 1000000 where f_id = 1"));
        else
            f.exec(QStringLiteral("delete from s_yushuan where f_id = 1"));
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QTest::keyClicks(p.edit("Edit3"), QStringLiteral("mc"));
        QCOMPARE(p.pickerModel().rowCount(), 1);
        // The slot called next takes no row number and works on the current row of the picker, so
        // the row has to be set first.
        p.get<FooterGrid>("DBGridEh2")->setCurrentRow(0);
        p.page.DBGridEh2CellClick();
        QCOMPARE((QStringList{p.label("Label14"), p.label("Label20"), p.label("Label21"), p.label("Label22")}), labels);
        QCOMPARE(p.edit("Edit3")->text(), QStringLiteral("买菜"));
        QVERIFY(!p.get<QGroupBox>("GroupBox6")->isVisible());
    }

    void incomeComparison_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("labels"); // Label20 (this month), Label21 (last month), Label22
        // This month counts up to today: the 10 of the 15th, not the 20 of the 16th. Last month
        // counts whole, 100 + 200, and is December of the year before; the 5000 of December 2023
        // must not get in. 10 - 300 = -290.
        QTest::newRow("January") << QDate(2025, 1, 15) << QStringList{"10", "300", "-290"};
        // On the first day just the 7 booked that day counts, not the 9 of the 2nd. January counts
        // in full, 10 + 20 = 30, including the day that was still ahead in the row above.
        QTest::newRow("first of the month") << QDate(2025, 2, 1) << QStringList{"7", "30", "-23"};
        // Months without any entry must show "0" and not an empty label.
        QTest::newRow("no income") << QDate(2030, 6, 6) << QStringList{"0", "0", "0"};
    }
    void incomeComparison()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, labels);
        FixtureFile f(FixtureFile::Starter);
        for (const auto &[yuan, date] : {std::pair{100, "2024-12-01"}, std::pair{200, "2024-12-31"}, std::pair{10, "2025-01-15"},
                                         std::pair{20, "2025-01-16"}, std::pair{7, "2025-02-01"}, std::pair{9, "2025-02-02"},
                                         std::pair{5000, "2023-12-15"}})
            f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                                  " select id, %1, 1, '', 1, '%2' from s_fenlei where f_name = '工资收入'")
                       .arg(yuan * 10000).arg(QLatin1String(date)));
        f.startDataModule();
        // Replaces the day set by init. It has to come before the page is built, as the labels are
        // checked without a further click.
        Clock::setFixed(QDateTime(today, QTime(9, 0)));
        EntryForm p(QStringLiteral("S"));
        QCOMPARE((QStringList{p.label("Label20"), p.label("Label21"), p.label("Label22")}), labels);
        QCOMPARE(p.get<QGroupBox>("GroupBox4")->title(), QStringLiteral("本月比上月增长"));
        QCOMPARE(p.label("Label8"), QStringLiteral("收款人"));
    }

    void incomeSaveNeedsSubCategory()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("S"));
        RecordingMessageBoxes boxes;
        p.fill(QStringLiteral("职业收入"), QStringLiteral("5")); // a top-level income category
        p.click("Button3");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("对不起，请重新输入项目")});
        p.fill(QStringLiteral("工资收入"), QStringLiteral("5"));
        p.click("Button3");
        // Only the second save has written a row, and it carries the kind of the page.
        QCOMPARE(count(f, QStringLiteral("f_class = 'S'")), 1);
    }

    void sevenDayChart()
    {
        FixtureFile f(FixtureFile::Starter);
        // Day n gets n yuan, so a bar tells which day it is for. The 5th is the exception with
        // 10000 yuan, far above its neighbours.
        for (int day = 1; day <= 9; ++day)
            f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                                  " select id, %1, 1, '', 1, '2024-05-%2' from s_fenlei where f_name = '买菜'")
                       .arg(day == 5 ? 100000000 : day * 10000)
                       .arg(day, 2, 10, QLatin1Char('0')));
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        auto *chart = p.get<DayBarChart>("DBChart1");
        // Nine days have entries and the last seven of them are shown. The fixed day is 20 May, so
        // the chart goes by the days that have entries and not by the last seven of the calendar.
        QCOMPARE(chart->labels(), (QStringList{"05-03", "05-04", "05-05", "05-06", "05-07", "05-08", "05-09"}));
        QCOMPARE(chart->values().first(), 3.0);
        QVERIFY(chart->axisMaximum() >= 10000); // the tall bar shows whole
    }

    void chartReachesBackForSevenDays()
    {
        FixtureFile f(FixtureFile::Starter);
        // Eight days over several years, one more than the chart holds: the oldest, in 2018, drops
        // out. The labels carry no year, so the order has to come from the full date; 07-01 of
        // 2022 stands before 05-18 of 2024.
        for (const char *date : {"2018-06-01", "2019-01-01", "2019-01-02", "2019-01-03", "2022-07-01", "2024-05-18",
                                 "2024-05-19", "2024-05-20"})
            f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date)"
                                  " select id, 10000, 1, '', 1, '%1' from s_fenlei where f_name = '买菜'")
                       .arg(QLatin1String(date)));
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QCOMPARE(p.get<DayBarChart>("DBChart1")->labels(),
                 (QStringList{"01-01", "01-02", "01-03", "07-01", "05-18", "05-19", "05-20"}));
    }

    void amountKeysAndCalculator()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        EntryForm p(QStringLiteral("Z"));
        QLineEdit *amount = p.edit("Edit1");
        amount->clear();
        // The "a", the second point and the third decimal are dropped one by one while the keys
        // around them go in, which leaves 12.34.
        QTest::keyClicks(amount, QStringLiteral("1a2.3.45"));
        QCOMPARE(amount->text(), QStringLiteral("12.34"));
        // Backspace has to work although the box is full at two decimals; the filter must not hold
        // back editing keys.
        QTest::keyClick(amount, Qt::Key_Backspace);
        QCOMPARE(amount->text(), QStringLiteral("12.3"));

        auto *box = p.get<QGroupBox>("GroupBox10");
        QTest::mouseClick(p.get<LinkLabel>("Image7"), Qt::LeftButton);
        QVERIFY(box->isVisible());
        QVERIFY(p.get<LinkLabel>("Image8")->isVisible());
        // The equals key writes the result into the amount box and closes the calculator by
        // itself, so the links are swapped back without a click on Image8.
        for (const char *b : {"Button11", "Button12", "Button26", "Button17", "Button27"}) // C 7 + 5 =
            p.click(b);
        QCOMPARE(amount->text(), QStringLiteral("12"));
        QVERIFY(!box->isVisible());
        QVERIFY(p.get<LinkLabel>("Image7")->isVisible());
        QVERIFY(!p.get<LinkLabel>("Image8")->isVisible());
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc code is included below it
// because the Q_OBJECT class is declared in a .cpp file and has to be known before that code.
QTEST_MAIN(TestEntryPage)
#include "test_entrypage.moc"
