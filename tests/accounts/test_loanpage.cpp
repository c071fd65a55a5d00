/*
 * Runs the loan page in both its kinds, "S" for money borrowed and "Z" for money lent, against a
 * fresh database per test. LoanForm fills cells, clicks buttons and reads the list back, and the
 * tests compare that with the rows in s_jie and the account totals in z_zhanghu. The page makes
 * its first query from a timer, so a test has to wait for the list to open or fill before it
 * touches a row. Message boxes are recorded instead of shown, which lets the tests check their
 * texts and answer their questions. Amounts are whole numbers of 1/10000 yuan.
 */
#include "accounts/loanpage.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/rollup.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>

using namespace dovra;

namespace {
// Fixes the current month as May 2024; the dates in loans() are chosen around it.
const QDate Today(2024, 5, 20);

// The constructor argument is the page's kind, "S" or "Z".
struct LoanForm : ShownPage<LoanPage>
{
    using ShownPage::ShownPage;
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh6"); }
    // An unchecked cast: the loan grid must hold a BatchModel.
    BatchModel &list() const { return *static_cast<BatchModel *>(grid()->model()); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // Picks a status and presses the query button, since choosing alone does not reload the list.
    void query(const QString &status)
    {
        get<QComboBox>("ComboBox1")->setCurrentText(status);
        // A box that is not editable ignores a text it has no entry for, and this catches a
        // misspelt status. A failure here leaves just this helper; the calling test runs on,
        // already marked as failed.
        QCOMPARE(get<QComboBox>("ComboBox1")->currentText(), status);
        click("Button41");
    }
    // Writes through setData, as a cell editor does, so text is parsed and checked: "100" in an
    // amount field becomes 1000000, and "-5" is refused.
    void set(int row, const char *field, const QVariant &value)
    {
        list().setData(list().index(row, list().fieldIndex(QString::fromLatin1(field))), value);
    }
    // Sorted by character code, so expected lists must be written in that order (房贷 before 还清) and
    // say nothing about the order in the grid.
    QStringList remarks() const
    {
        QStringList out;
        for (int r = 0; r < list().rowCount(); ++r)
            out << list().value(r, QStringLiteral("j_other")).toString();
        out.sort();
        return out;
    }
    // A new loan typed in full: date, account 现金, amount, repaid.
    int addLoan(const QString &amount, const QString &repaid, const QString &remark)
    {
        click("Button35");
        // Adding a loan makes the new row current, which is how its number is found.
        const int row = grid()->currentRow();
        set(row, "j_date", QStringLiteral("2024-05-10"));
        set(row, "z_id", 1);
        set(row, "j_chuMoney", amount);
        // A null QString leaves the repaid amount untouched, while "0" enters a zero. The two
        // cases are kept apart because an untouched amount must also be saved as 0.
        if (!repaid.isNull())
            set(row, "j_ruMoney", repaid);
        set(row, "j_other", remark);
        return row;
    }
};

// Loans of both kinds: two this month, one last month.
void loans(FixtureFile &f)
{
    // The insert goes past the page, so j_yuMoney has to be given by hand as lent or borrowed
    // minus repaid: 10000000 - 4000000 = 6000000, or ￥600.00. The status filters read this stored
    // value.
    f.exec(QStringLiteral(
        "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney, j_other) values"
        " ('S', '2024-05-02', 1, 10000000, 4000000, 6000000, '房贷'),"
        " ('S', '2024-05-03', 2, 500000, 500000, 0, '还清'),"
        " ('S', '2024-04-30', 1, 100000, 0, 100000, '上月'),"
        " ('Z', '2024-05-04', 1, 2000000, 0, 2000000, '借给朋友');"));
}
} // namespace

// In each test the FixtureFile is declared before the page, so the page is destroyed first, while
// its database still exists.
class TestLoanPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Has to run before a page is created, because the page takes its starting period from the
    // clock.
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void listsAndFilters()
    {
        FixtureFile f(FixtureFile::Starter);
        loans(f);
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QCOMPARE(p.list().rowCount(), 0);                      // the first query waits for the timer
        QTRY_COMPARE(p.remarks(), (QStringList{"房贷", "还清"})); // this month only, own kind
        QCOMPARE(p.get<DatePicker>("DateTimePicker3")->date(), QDate(2024, 5, 1));
        QCOMPARE(p.list().headerData(4, Qt::Horizontal).toString(), QStringLiteral("借入金额"));
        QCOMPARE(p.list().headerData(3, Qt::Horizontal).toString(), QStringLiteral("账户"));
        // Finds 房贷 among the two rows, so the cell checks below do not rely on the sort order.
        const int row = p.list().value(0, QStringLiteral("j_other")).toString() == QStringLiteral("房贷") ? 0 : 1;
        QCOMPARE(p.list().index(row, 3).data().toString(), QStringLiteral("现金"));
        QCOMPARE(p.list().index(row, 10).data().toString(), QStringLiteral("￥600.00")); // 余额
        QCOMPARE(p.grid()->footerText(2), QStringLiteral("合计:"));
        // The outstanding amount is column 10 in the model but is moved on screen to follow column
        // 5. The visual positions are compared for that reason, and again after a second query,
        // which must not undo the move.
        const QHeaderView *header = p.grid()->view()->horizontalHeader();
        QCOMPARE(header->visualIndex(10), header->visualIndex(5) + 1); // 余额 after 已还金额
        p.query(QStringLiteral("全部"));
        QCOMPARE(header->visualIndex(10), header->visualIndex(5) + 1);
        // Totals of the two loans in May: 1000 + 50 borrowed, 400 + 50 repaid, 600 + 0
        // outstanding. Had the April loan been included, the first would be 1060.
        QCOMPARE(p.grid()->footerText(4), QStringLiteral("￥1050.00"));
        QCOMPARE(p.grid()->footerText(5), QStringLiteral("￥450.00"));
        QCOMPARE(p.grid()->footerText(10), QStringLiteral("￥600.00"));
        p.query(QStringLiteral("已还清"));
        QCOMPARE(p.remarks(), QStringList{"还清"});
        p.query(QStringLiteral("未还清"));
        QCOMPARE(p.remarks(), QStringList{"房贷"});

        // A second page of the other kind, open beside the first, must list its own loans and use
        // its own column title.
        LoanForm lent(QStringLiteral("Z"));
        QTRY_COMPARE(lent.remarks(), QStringList{"借给朋友"});
        QCOMPARE(lent.list().headerData(4, Qt::Horizontal).toString(), QStringLiteral("借出金额"));
    }

    // Added and saved without a single cell click: it carries the page's kind, nothing repaid is
    // stored as 0, and the outstanding amount is computed.
    void newLoanSavedWithoutClickStaysOnItsPage()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoanForm p(QStringLiteral("Z"));
        // Waits for the timer's first query; until then there is no open list to add a loan to.
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        // Quotes, a semicolon and SQL words have to come back as plain text, both from the table
        // and in the list after the next query.
        const QString remark = QStringLiteral("O'Neil \"表哥\"; drop table s_jie; --");
        p.addLoan(QStringLiteral("300.5"), QString(), remark);
        p.click("Button37");
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否确定保存数据？")});
        const ResultSet saved = f.rows(QStringLiteral("select j_class, j_ruMoney, j_yuMoney, j_other from s_jie"));
        // The starter database has no loans, so the query needs no condition and one row means
        // exactly one insert.
        QCOMPARE(saved.rowCount(), 1);
        QCOMPARE(saved.value(0, 0).toString(), QStringLiteral("Z"));
        QCOMPARE(saved.value(0, 1).toLongLong(), 0LL);
        // 300.5 yuan is 3005000 units, less nothing repaid.
        QCOMPARE(saved.value(0, 2).toLongLong(), 3005000LL);
        QCOMPARE(saved.value(0, 3).toString(), remark);
        p.query(QStringLiteral("未还清"));
        QCOMPARE(p.remarks(), QStringList{remark});
    }

    // Qt Test calls this first and then runs incompleteLoanRefused() once per row. Each row names
    // the field to empty and the message expected for it.
    void incompleteLoanRefused_data()
    {
        QTest::addColumn<QString>("cleared");
        QTest::addColumn<QString>("message");
        QTest::newRow("no date") << "j_date" << "对不起，第 1 行的“日期”不能为空";
        QTest::newRow("no account") << "z_id" << "对不起，第 1 行的“账户”不能为空";
        QTest::newRow("no amount") << "j_chuMoney" << "对不起，第 1 行的“借入金额”不能为空";
    }
    void incompleteLoanRefused()
    {
        QFETCH(QString, cleared);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        const int row = p.addLoan(QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("x"));
        // The loan is complete up to here, so the one emptied field is the sole reason for a
        // refusal.
        p.list().setValue(row, cleared, QVariant());
        p.click("Button37");
        QCOMPARE(boxes.shown.back().text, message);
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 0);
        QCOMPARE(p.list().rowCount(), 1); // kept to be completed
    }

    // More repaid than lent or borrowed would be a negative amount outstanding, listed as 未还清.
    void repaidMoreThanTheAmountRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("borrowed") << "S" << "对不起，已还金额不能大于借入金额";
        QTest::newRow("lent") << "Z" << "对不起，已还金额不能大于借出金额";
    }
    void repaidMoreThanTheAmountRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoanForm p(kind);
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        // Exceeds the amount by the smallest unit that can be stored, 1000001 against 1000000, so
        // a comparison on rounded yuan would miss it.
        const int row = p.addLoan(QStringLiteral("100"), QStringLiteral("100.0001"), QStringLiteral("x"));
        p.click("Button37");
        QCOMPARE(boxes.texts(), QStringList{message}); // before 是否确定保存数据？, not after it
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 0);
        // Corrects the same row, which shows that the refusal kept it and that the limit itself is
        // allowed: 100 - 100 leaves 0.
        p.set(row, "j_ruMoney", QStringLiteral("100")); // repaid in full is fine
        p.click("Button37");
        QCOMPARE(f.scalar(QStringLiteral("select j_yuMoney from s_jie")).toLongLong(), 0LL);
    }

    // 预计回收期 holds only a date the user picked or typed: opened and left it stays empty; typed,
    // it is stored as typed; cleared with Delete, it is empty again.
    // Listed by date, then in the order entered.
    void listedByDate()
    {
        FixtureFile f(FixtureFile::Starter);
        // Entered out of date order, with two loans on the same day, so neither sorting by entry
        // alone nor an unstable order for equal dates gives a, b1, b2, c.
        f.exec(QStringLiteral("insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney, j_other) values"
                              " ('S', '2024-05-15', 1, 10000, 0, 10000, 'c'), ('S', '2024-05-02', 1, 10000, 0, 10000, 'a'),"
                              " ('S', '2024-05-09', 1, 10000, 0, 10000, 'b1'), ('S', '2024-05-09', 1, 10000, 0, 10000, 'b2')"));
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QTRY_COMPARE(p.list().rowCount(), 4);
        // Read row by row because remarks() sorts and would hide a wrong order.
        QStringList remarks;
        for (int r = 0; r < p.list().rowCount(); ++r)
            remarks << p.list().value(r, QStringLiteral("j_other")).toString();
        QCOMPARE(remarks, (QStringList{"a", "b1", "b2", "c"}));
    }

    // Takes one loan through three edits of the due date, saving after each and reading the column
    // back from the database.
    void dueDateOnlyWhenEntered()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        const int row = p.addLoan(QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("x"));
        QTableView *view = p.grid()->view();
        const QModelIndex due = p.list().index(row, p.list().fieldIndex(QStringLiteral("j_shoudate")));
        // Opens the cell's picker, lets `keys` act on it, and leaves the cell with Tab.
        auto editCell = [&](const std::function<void(DatePicker *)> &keys) {
            view->setCurrentIndex(due);
            view->edit(due);
            auto *picker = qobject_cast<DatePicker *>(view->indexWidget(due));
            // A failure inside the lambda leaves only the lambda, not the test.
            QVERIFY(picker);
            keys(picker);
            QTest::keyClick(picker, Qt::Key_Tab);
            // Lets events run until the cell no longer holds this picker, so the save that follows
            // does not start with the editor still open.
            QTRY_VERIFY(!view->indexWidget(due) || view->indexWidget(due) != picker);
        };
        // Queries the table on each call, so it sees the result of the latest save. The single
        // loan makes a condition unnecessary.
        auto stored = [&] { return f.scalar(QStringLiteral("select j_shoudate from s_jie")); };

        // Opens the picker and leaves without a key press. Whatever date the picker displays must
        // not be taken as input, so the column stays null.
        editCell([](DatePicker *) {});
        p.click("Button37");
        QVERIFY(stored().isNull());

        editCell([](DatePicker *picker) {
            // Selects the whole text first, so that the typed date replaces it instead of being
            // inserted into it.
            QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(picker, QStringLiteral("2099-12-31"));
        });
        p.click("Button37");
        QCOMPARE(stored().toString(), QStringLiteral("2099-12-31"));

        editCell([](DatePicker *picker) {
            QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(picker, Qt::Key_Delete);
        });
        p.click("Button37");
        QVERIFY(stored().isNull());
        // One question per save and no other box, so none of the three edits raised a complaint.
        QCOMPARE(boxes.texts(), QStringList(3, QStringLiteral("是否确定保存数据？")));
    }

    void failingSaveSaysSoAndKeepsRows()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        // Makes the insert fail inside the database, after the page's own checks have passed. The
        // trigger's text "x" does not appear in the message expected below.
        f.exec(QStringLiteral("create trigger no_loans before insert on s_jie begin select raise(abort, 'x'); end;"));
        LoanForm p(QStringLiteral("S"));
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        p.addLoan(QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("x"));
        p.click("Button37");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("对不起，借款记录没有保存：数据不符合数据库的要求，没有保存"));
        QCOMPARE(p.list().rowCount(), 1);
        QVERIFY(p.list().isDirty());
        // A failed save must not leave its transaction open on the shared connection, which later
        // work uses too.
        QVERIFY(!x_Data->ADOConnection1.inTransaction());
    }

    // A repayment typed but not saved: the filters follow the stored outstanding amount, the
    // 余额 column the typed one. Saved in full, the loan is repaid and leaves the balances.
    void repaymentAndRollup()
    {
        FixtureFile f(FixtureFile::Starter);
        loans(f);
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QTRY_COMPARE(p.list().rowCount(), 2);
        int row = p.list().value(0, QStringLiteral("j_other")).toString() == QStringLiteral("房贷") ? 0 : 1;
        RecordingMessageBoxes boxes;
        // Repays the full 1000, so the list shows nothing outstanding at once, while the table
        // keeps 6000000 until the save.
        p.set(row, "j_ruMoney", QStringLiteral("1000"));
        QCOMPARE(p.list().index(row, 10).data().toString(), QStringLiteral("￥.00"));
        QCOMPARE(f.scalar(QStringLiteral("select j_yuMoney from s_jie where j_other = '房贷'")).toLongLong(), 6000000LL);
        p.click("Button37");
        QCOMPARE(f.scalar(QStringLiteral("select j_yuMoney from s_jie where j_other = '房贷'")).toLongLong(), 0LL);
        p.query(QStringLiteral("已还清"));
        QCOMPARE(p.remarks(), (QStringList{"房贷", "还清"}));
        Query q(f.db());
        // Recounts the account totals from the stored loans. Before the repayment account 1 had
        // 6000000 + 100000 outstanding; now just the 100000 from April is left.
        RollupBalances(q);
        // 现金 keeps only last month's outstanding 10 borrowed.
        QCOMPARE(f.scalar(QStringLiteral("select z_jieru from z_zhanghu where id = 1")).toLongLong(), 100000LL);
    }

    // The messages name the amount by the page's kind, here 借出金额 for money lent.
    void typedAmountsAreChecked()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoanForm p(QStringLiteral("Z"));
        QTRY_VERIFY(p.list().isOpen());
        RecordingMessageBoxes boxes;
        const int row = p.addLoan(QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("x"));
        p.set(row, "j_ruMoney", QStringLiteral("-5"));
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("对不起，已还金额不能是负数")});
        p.set(row, "j_chuMoney", QStringLiteral("1234567890123"));
        // Waits for the second message before reading the last one, since it may arrive after
        // set() returns.
        QTRY_COMPARE(boxes.texts().size(), 2);
        QCOMPARE(boxes.texts().back(), QStringLiteral("对不起，借出金额太大，最多只能是 999999999999.9999"));
        // The refused 13-digit number leaves the earlier 100 yuan, stored as 1000000, in place.
        QCOMPARE(p.list().value(row, QStringLiteral("j_chuMoney")).toLongLong(), 1000000LL);
    }

    void deleteCountsTheLoanTotalsAgain()
    {
        FixtureFile f(FixtureFile::Starter);
        loans(f);
        // Puts wrong totals in each account. Subtracting the deleted loan from them would still
        // give wrong sums, so only a full recount passes the checks below.
        f.exec(QStringLiteral("update z_zhanghu set z_jieru = 5, z_jiechu = 5, z_yue = 5"));
        f.startDataModule();
        LoanForm p(QStringLiteral("S"));
        QTRY_COMPARE(p.list().rowCount(), 2);
        RecordingMessageBoxes boxes;
        // The boxes changed without 查询: the list stays with the period it was asked for.
        p.get<DatePicker>("DateTimePicker3")->setDate(QDate(2024, 4, 1));
        // The delete button acts on the current row.
        p.grid()->setCurrentRow(0);
        const QString id = p.list().keyValue(0).toString();
        // Applies to the next question alone: the first click is answered no and keeps all four
        // loans, the second is answered yes and deletes one.
        boxes.setNextAnswer(false);
        p.click("Button36");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("是否确定删除？") + p.grid()->shownRow(0)); // the row as shown, not its number
        QVERIFY(!boxes.shown.back().text.endsWith(QStringLiteral("？") + id));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 4);
        p.click("Button36");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 3);
        // One of the two May loans is left. A reload from the changed start date, 1 April, would
        // have brought in 上月 and given two rows.
        QCOMPARE(p.list().rowCount(), 1);
        // The loan totals are counted again from the loans left, and so is each balance.
        QCOMPARE(f.scalar(QStringLiteral("select sum(z_jieru) from z_zhanghu")).toLongLong(),
                 f.scalar(QStringLiteral("select coalesce(sum(j_yuMoney), 0) from s_jie where j_class = 'S'")).toLongLong());
        // Money lent is recounted as well, although the deleted loan was a borrowed one.
        QCOMPARE(f.scalar(QStringLiteral("select sum(z_jiechu) from z_zhanghu")).toLongLong(),
                 f.scalar(QStringLiteral("select coalesce(sum(j_yuMoney), 0) from s_jie where j_class = 'Z'")).toLongLong());
        // Each balance must equal opening amount plus income, borrowed and transferred in, minus
        // spending, lent and transferred out. "is not" also counts an account whose balance is
        // null, which "<>" would pass over.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_yue is not"
                                         " z_qcje+z_shouru+z_jieru+z_zhuanru-z_zhichu-z_jiechu-z_zhuanchu")).toInt(), 0);
        // A new row not saved yet: 删除 takes it away without a question.
        p.click("Button35");
        QCOMPARE(p.list().rowCount(), 2);
        // Remembers how many boxes have appeared so far, so that an extra question for the unsaved
        // row would be noticed.
        const int asked = int(boxes.shown.size());
        p.click("Button36");
        QCOMPARE(int(boxes.shown.size()), asked);
        QCOMPARE(p.list().rowCount(), 1);
        // Removing the unsaved row also removes the pending change, so nothing is left to save.
        QVERIFY(!p.list().isDirty());
    }
};

QTEST_MAIN(TestLoanPage)
#include "test_loanpage.moc"
