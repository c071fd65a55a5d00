/*
 * Drives the transfer page by button clicks and grid edits and compares the page, the recorded
 * message boxes and the tables afterwards. TransferForm gathers these steps: a new row stays
 * pending in the grid's batch model until the save button writes the batch, so a refused or
 * cancelled save leaves the row there and the table untouched. Account totals are checked against
 * RollupBalances, which works them out from the stored transfers. Fixture rows go in before the
 * page is built, and the clock is fixed because the listed period depends on today.
 */
#include "accounts/transferpage.h"
#include "core/clock.h"
#include "core/rollup.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

using namespace dovra;

namespace {
// The default period depends on this day: a transfer of 2024-05-20 is listed and one of 2024-04-30
// is not.
const QDate Today(2024, 5, 20);

struct TransferForm : ShownPage<Tf_zhuanzhang>
{
    using ShownPage::ShownPage;
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh7"); }
    BatchModel &list() const { return *static_cast<BatchModel *>(grid()->model()); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // Writes through setData with its default edit role, as a cell editor would. Fields go by
    // name, because the order on screen differs from the order of the model's columns.
    void set(int row, const char *field, const QVariant &value)
    {
        list().setData(list().index(row, list().fieldIndex(QString::fromLatin1(field))), value);
    }
    // Button38 makes the new row the current one, which is how its number is found. An account
    // passed as null is not written, so the row goes without it; date and amount are written even
    // when empty. The row number is returned for further edits.
    int add(const QVariant &date, const QVariant &from, const QVariant &to, const QString &amount)
    {
        click("Button38");
        const int row = grid()->currentRow();
        set(row, "zdate", date); // a null date clears the day the new row starts with
        if (!from.isNull())
            set(row, "zh1", from);
        if (!to.isNull())
            set(row, "zh2", to);
        set(row, "zXmoney", amount);
        return row;
    }
};

// Reading a balance has a side effect: RollupBalances first brings the totals in z_zhanghu up to
// date, so other columns read after this call are fresh too.
qlonglong balance(FixtureFile &f, int account)
{
    Query q(f.db());
    RollupBalances(q);
    return f.scalar(QStringLiteral("select z_yue from z_zhanghu where id = %1").arg(account)).toLongLong();
}
} // namespace

class TestTransferPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void defaultPeriodAndColumns()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values"
                              " (1, 2, '2024-04-30', 10000, '上月末'), (2, 1, '2024-05-20', 20000, '今天')"));
        f.startDataModule();
        TransferForm p;
        QCOMPARE(p.list().rowCount(), 1);
        QCOMPARE(p.list().value(0, QStringLiteral("other")).toString(), QStringLiteral("今天"));
        QCOMPARE(p.list().headerData(1, Qt::Horizontal).toString(), QStringLiteral("转出账户"));
        QCOMPARE(p.list().headerData(2, Qt::Horizontal).toString(), QStringLiteral("转入账户"));
        QCOMPARE(p.list().index(0, 1).data().toString(), QStringLiteral("银行卡"));
        QCOMPARE(p.list().index(0, 2).data().toString(), QStringLiteral("现金"));
        QVERIFY(p.grid()->isColumnHidden(0));
        // On screen: 转账时间 first, then the two accounts.
        const QHeaderView *header = p.grid()->view()->horizontalHeader();
        // visualIndex gives the place on screen of a model column, so column 3, the date, can
        // stand before column 1 while the model keeps its order.
        QVERIFY(header->visualIndex(3) < header->visualIndex(1));
        QVERIFY(header->visualIndex(2) < header->visualIndex(4));
    }

    // A long period opens at once: only the current row carries its date picker and account lists.
    void editorsOnTheCurrentRowOnly()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300)"
                              " insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) select 1, 2, '2024-05-02', i from n"));
        f.startDataModule();
        TransferForm p;
        QCOMPARE(p.list().rowCount(), 300);
        // At most one, as this leaves open whether the page starts with a current row.
        QVERIFY(p.grid()->findChildren<DatePicker *>().size() <= 1);
        p.grid()->setCurrentRow(7);
        const QList<DatePicker *> pickers = p.grid()->findChildren<DatePicker *>();
        QCOMPARE(pickers.size(), 1);
        QVERIFY(p.grid()->view()->isPersistentEditorOpen(p.list().index(7, 3)));
        QVERIFY(p.grid()->view()->isPersistentEditorOpen(p.list().index(7, 1)));
        QVERIFY(!p.grid()->view()->isPersistentEditorOpen(p.list().index(6, 3)));
    }

    // A new row by keyboard: 增加 leaves the keys in the row's date picker; Tab goes through its
    // parts into the 转出账户 list, where Down picks an account, and on into the 转入账户 list.
    void newRowByKeyboard()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TransferForm p;
        QApplication::setActiveWindow(&p.page);
        // Keys are sent to the focus widget, and Qt gives the focus only within an active window,
        // so the test waits for the window first.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        p.click("Button38");
        const int row = p.grid()->currentRow();
        // indexWidget gives the editor open on a cell and null when there is none, so the check
        // below also shows that the new row has both account lists.
        QWidget *from = p.grid()->view()->indexWidget(p.list().index(row, p.list().fieldIndex(QStringLiteral("zh1"))));
        QWidget *to = p.grid()->view()->indexWidget(p.list().index(row, p.list().fieldIndex(QStringLiteral("zh2"))));
        QVERIFY(from && to);
        QWidget *date = p.grid()->view()->indexWidget(p.list().index(row, p.list().fieldIndex(QStringLiteral("zdate"))));
        // The focus may sit in a part inside the picker, so being its ancestor counts as well; the
        // later focus checks do the same.
        QVERIFY(date && (QApplication::focusWidget() == date || date->isAncestorOf(QApplication::focusWidget())));
        // The number of date parts is left open: Tab is pressed until the account list has the
        // focus, at most 8 times, so a focus that is stuck fails the check below instead of
        // looping.
        for (int i = 0; i < 8 && QApplication::focusWidget() != from && !from->isAncestorOf(QApplication::focusWidget()); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::qWait(10);
        }
        QVERIFY(QApplication::focusWidget() == from || from->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(QApplication::focusWidget() == to || to->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Waits because an editor may hand its value to the model only after the focus has left
        // it. The edit role gives the stored value and not the name shown.
        QTRY_VERIFY(!p.list().index(row, p.list().fieldIndex(QStringLiteral("zh1"))).data(Qt::EditRole).isNull());
        QVERIFY(!p.list().index(row, p.list().fieldIndex(QStringLiteral("zh2"))).data(Qt::EditRole).isNull());
    }

    // Listed by date, then in the order entered, whatever order they were stored in.
    void listedByDate()
    {
        FixtureFile f(FixtureFile::Starter);
        // Stored as c, a, b1, b2. The last two share a date and have to keep the order of their
        // entry.
        f.exec(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values"
                              " (1, 2, '2024-05-15', 10000, 'c'), (1, 2, '2024-05-02', 10000, 'a'),"
                              " (2, 1, '2024-05-09', 10000, 'b1'), (2, 1, '2024-05-09', 10000, 'b2')"));
        f.startDataModule();
        TransferForm p;
        QStringList remarks;
        for (int r = 0; r < p.list().rowCount(); ++r)
            remarks << p.list().value(r, QStringLiteral("other")).toString();
        QCOMPARE(remarks, (QStringList{"a", "b1", "b2", "c"}));
    }

    void saveStoresWhatWasTyped()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TransferForm p;
        RecordingMessageBoxes boxes;
        // Taken before the rows are added, so the test does not depend on the balance the starter
        // file begins with.
        const qlonglong before = balance(f, 1);
        p.add(QStringLiteral("2024-05-10"), 1, 2, QStringLiteral("100.25"));
        p.add(QStringLiteral("2024-05-11"), 2, 1, QStringLiteral("50"));
        // Quote, semicolon and dashes mean something in SQL, so the remark has to be stored as a
        // value and come back character for character.
        p.set(1, "other", QStringLiteral("自己'; drop table s_zhanghistory; --"));
        p.click("Button40");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否确定保存数据？")});
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 2);
        // 100.25 leaves account 1 as 1002500 and 50 comes in as 500000, both in ten-thousandths.
        QCOMPARE(balance(f, 1), before - 1002500 + 500000);
        QCOMPARE(f.scalar(QStringLiteral("select z_zhuanru from z_zhanghu where id = 1")).toLongLong(), 500000LL);
        QCOMPARE(f.scalar(QStringLiteral("select other from s_zhanghistory where zh1 = 2")).toString(),
                 QStringLiteral("自己'; drop table s_zhanghistory; --"));
    }

    // A row that cannot be a transfer is refused with what is wrong with it; nothing is written,
    // not even the good row beside it, and both stay.
    void incompleteRowRefusedAndKept_data()
    {
        // QVariant columns allow a null, which stands for a field left empty.
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("message");
        const QVariant day(QStringLiteral("2024-05-11"));
        // A missing date has a message without a row number. The other messages name row 2, as the
        // good row is row 1.
        QTest::newRow("no date") << QVariant() << QVariant(1) << QVariant(2) << "7" << "对不起，请选择时间";
        QTest::newRow("no account out") << day << QVariant() << QVariant(2) << "7" << "对不起，第 2 行的“转出账户”不能为空";
        QTest::newRow("no account in") << day << QVariant(1) << QVariant() << "7" << "对不起，第 2 行的“转入账户”不能为空";
        QTest::newRow("no amount") << day << QVariant(1) << QVariant(2) << "" << "对不起，第 2 行的“转账金额”不能为空";
        QTest::newRow("amount 0") << day << QVariant(1) << QVariant(2) << "0.00" << "对不起，第 2 行的转账金额不能为 0";
        QTest::newRow("one account on both sides") << day << QVariant(1) << QVariant(1) << "7"
                                                   << "对不起，第 2 行的转出账户和转入账户是同一个账户";
    }
    void incompleteRowRefusedAndKept()
    {
        QFETCH(QVariant, date);
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(QString, amount);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TransferForm p;
        RecordingMessageBoxes boxes;
        p.add(QStringLiteral("2024-05-10"), 1, 2, QStringLiteral("5")); // a good row beside it
        p.add(date, from, to, amount);
        p.click("Button40");
        QCOMPARE(boxes.texts(), QStringList{message}); // before 是否确定保存数据？, not after it
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 0); // not half-saved
        QCOMPARE(p.list().rowCount(), 2);
        QVERIFY(p.list().isDirty());
    }

    void cancelAndTypedAmounts()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TransferForm p;
        RecordingMessageBoxes boxes;
        const int row = p.add(QStringLiteral("2024-05-10"), 1, 2, QStringLiteral("5"));
        p.set(row, "zXmoney", QStringLiteral("-5"));
        // The message may come after setData has returned, so it is waited for. The refused -5
        // leaves the earlier amount in place, 5 as 50000.
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("对不起，转账金额不能是负数")});
        QCOMPARE(p.list().value(row, QStringLiteral("zXmoney")).toLongLong(), 50000LL);
        boxes.setNextAnswer(false);
        p.click("Button40");
        QCOMPARE(p.list().rowCount(), 1); // Cancel: not now, the row stays pending
        QVERIFY(p.list().isDirty());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 0);
    }

    // The totals stay what a roll-up makes of them: the deleted transfer leaves both accounts.
    void deleteKeepsTheTotalsRight()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values"
                              " (1, 2, '2024-05-02', 10000), (2, 1, '2024-05-03', 30000)"));
        // Brings the stored totals in line with the two inserted transfers, so that a later
        // difference can only come from the delete.
        Query q(f.db());
        RollupBalances(q);
        f.startDataModule();
        TransferForm p;
        RecordingMessageBoxes boxes;
        p.click("Button38"); // a new row, dated today as its picker shows; 删除 takes it away unasked
        QCOMPARE(p.list().value(p.grid()->currentRow(), QStringLiteral("zdate")).toString(), QStringLiteral("2024-05-20"));
        QCOMPARE(p.list().rowCount(), 3);
        // The row has not been saved, so it goes without a question, and the model has nothing
        // left to write.
        p.click("Button39");
        QVERIFY(boxes.shown.empty());
        QCOMPARE(p.list().rowCount(), 2);
        QVERIFY(!p.list().isDirty());
        p.grid()->setCurrentRow(0);
        const QString id = p.list().keyValue(0).toString();
        const QString shown = p.grid()->shownRow(0);
        p.click("Button39");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("是否确定删除？") + shown); // the row as shown, not its number
        QVERIFY2(shown.contains(QStringLiteral("2024-05-0")), qPrintable(shown));
        QVERIFY(!boxes.shown.back().text.endsWith(QStringLiteral("？") + id));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 1);
        QCOMPARE(p.list().rowCount(), 1);
        // Taken before the next roll-up: if the delete had left the totals as they were, the text
        // read after that roll-up would differ from this one.
        const QString kept = f.scalar(QStringLiteral("select group_concat(z_zhuanru || ' ' || z_zhuanchu || ' ' || z_yue, ';')"
                                                     " from z_zhanghu")).toString();
        // The transfer of 30000 from account 2 to account 1 is left, so the incoming totals have
        // to add up to 30000 as well.
        QCOMPARE(f.scalar(QStringLiteral("select sum(z_zhuanru) from z_zhanghu")).toLongLong(),
                 f.scalar(QStringLiteral("select sum(zXmoney) from s_zhanghistory")).toLongLong());
        RollupBalances(q); // as opening the accounts page does: nothing to mend
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(z_zhuanru || ' ' || z_zhuanchu || ' ' || z_yue, ';')"
                                         " from z_zhanghu")).toString(), kept);
    }
};

QTEST_MAIN(TestTransferPage)
#include "test_transferpage.moc"
