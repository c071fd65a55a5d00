// Pending edits on every editable page, as the user leaves the page, reads its list again or
// closes the program: 保存 writes them, 不保存 drops them, 取消 stays with them.
#include "accounts/budgetpage.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/page.h"

#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QHash>
#include <QTest>
#include <functional>

using namespace dovra;

namespace {
// init() pins the clock to ten o'clock on this day, so nothing the pages take from the clock
// varies with the day the tests run.
const QDate Today(2024, 5, 20);
// Compared as the whole text of the message box: it must be the first box when a page is left with
// edits, and must not appear at all on Ctrl+S.
const QString Asked = QStringLiteral("数据已修改，是否保存？");

// What the tests need to know of one page. The edit must leave the page pending without saving it;
// the stored query then tells a saved edit from a dropped one, so it has to match nothing in the
// Starter file itself.
struct PageCase
{
    const char *nav;                  // the navigation label that opens the page
    std::function<void(Page &)> edit; // one pending edit
    const char *query;                // the page's 查询, or nullptr
    // Amounts are looked up in ten-thousandths of what was typed: 12.34 is found as 123400, 300 as
    // 3000000, 777 as 7770000.
    QString stored;                   // 1 once the edit is in the file
};

// Fills the form but books nothing, so the entry is the pending edit. The date differs from the
// pinned day, so a row booked under today's date cannot satisfy the stored query, which asks for
// 2025-11-30. Without the last click the query case would have no opened 查询 to press.
void fillEntryForm(Page &p, const QString &category)
{
    p.findChild<DatePicker *>(QStringLiteral("DateTimePicker2"))->setDate(QDate(2025, 11, 30));
    p.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(category);
    p.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("12.34"));
    QTest::mouseClick(p.findChild<QPushButton *>(QStringLiteral("Button7")), Qt::LeftButton); // 模糊查询 opens 查询
}

// Built once, on the first call, and shared by the tests through a const reference. QHash keeps no
// fixed order, so the rows may run in any order; that does no harm because each row builds its own
// file and window.
const QHash<QString, PageCase> &cases()
{
    static const QHash<QString, PageCase> all{
        // The entry form: a category, an amount and a typed date not yet booked.
        {QStringLiteral("expense"),
         {"Label9", [](Page &p) { fillEntryForm(p, QStringLiteral("买菜")); }, "Button9",
          QStringLiteral("select count(*) from s_shouru where f_class='Z' and s_jine=123400 and s_date='2025-11-30'")}},
        {QStringLiteral("income"),
         {"Label10", [](Page &p) { fillEntryForm(p, QStringLiteral("工资收入")); }, "Button9",
          QStringLiteral("select count(*) from s_shouru where f_class='S' and s_jine=123400 and s_date='2025-11-30'")}},
        {QStringLiteral("accounts"),
         {"Label11", [](Page &p) { QVERIFY(addRow(p, "DBGridEh3", {{"z_name", QStringLiteral("存折")}})); }, nullptr,
          QStringLiteral("select count(*) from z_zhanghu where z_name='存折'")}},
        {QStringLiteral("transfers"),
         {"Label16",
          [](Page &p) {
              QVERIFY(addRow(p, "DBGridEh7",
                     {{"zdate", QStringLiteral("2024-05-10")}, {"zh1", 1}, {"zh2", 2}, {"zXmoney", QStringLiteral("12.5")}}));
          },
          "Button41", QStringLiteral("select count(*) from s_zhanghistory where zXmoney=125000")}},
        {QStringLiteral("loans"),
         {"Label15",
          [](Page &p) {
              QTRY_VERIFY(listIn(p, "DBGridEh6").isOpen()); // the list opens on a timer
              QVERIFY(addRow(p, "DBGridEh6",
                     {{"j_date", QStringLiteral("2024-05-10")}, {"z_id", 1}, {"j_chuMoney", QStringLiteral("300")}}));
          },
          "Button41", QStringLiteral("select count(*) from s_jie where j_chuMoney=3000000")}},
        {QStringLiteral("budget"),
         {"Label22",
          [](Page &p) {
              // TabSheet2Show() belongs to the budget page's own class, hence the cast. It is
              // unchecked, so Label22 must go on opening a Tf_yushuan.
              static_cast<Tf_yushuan &>(p).TabSheet2Show();
              BatchModel &list = listIn(p, "DBGridEh9");
              // Changes the amount of the first row already in the list, where the other grid
              // cases add a row; the list must therefore not be empty here.
              list.setData(list.index(0, list.fieldIndex(QStringLiteral("y_money"))), QStringLiteral("777"));
          },
          nullptr, QStringLiteral("select count(*) from s_yushuan where y_money=7770000")}},
        {QStringLiteral("diary"),
         {"Label4",
          [](Page &p) { p.findChild<QPlainTextEdit *>(QStringLiteral("DBMemo1"))->setPlainText(QStringLiteral("交房租")); },
          "Button54", QStringLiteral("select count(*) from notebook where n_info='交房租'")}},
        {QStringLiteral("members"),
         {"Label24", [](Page &p) { QVERIFY(addRow(p, "DBGridEh16", {{"sys_name", QStringLiteral("奶奶")}})); }, nullptr,
          QStringLiteral("select count(*) from s_user where sys_name='奶奶'")}},
        {QStringLiteral("sub-categories"),
         {"Label13",
          [](Page &p) {
              BatchModel &list = listIn(p, "DBGridEh5");
              const int row = list.appendRow();
              // The new sub-category hangs under the first category of the other grid, so its f_id
              // is a key that exists.
              list.setValue(row, QStringLiteral("f_id"), listIn(p, "DBGridEh4").keyValue(0));
              list.setValue(row, QStringLiteral("f_class"), QStringLiteral("Z"));
              // The name goes in through setData, the model call a view's cell editor uses too.
              list.setData(list.index(row, list.fieldIndex(QStringLiteral("f_name"))), QStringLiteral("宠物粮"));
          },
          nullptr, QStringLiteral("select count(*) from s_fenlei where f_name='宠物粮'")}},
    };
    return all;
}
} // namespace

// Every test builds the same chain: a Starter file, the data module on it, the message box
// recorder, the automatic login, then the main window. The order matters on the way out as well:
// locals are destroyed in reverse, so the window goes before the file it works on.
class TestPendingEdits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init() and cleanup() around each data row, not once per test function.
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed({}); }

    // Crosses pages, ways and answers. Nine pages each take leave and close, and the five with a
    // 查询 take query too: 9 x 2 x 3 + 5 x 3 = 69 rows.
    void askedBeforeTheEditsCouldGo_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("way"); // leave, query, close
        QTest::addColumn<int>("answer");
        const std::pair<const char *, MessageBoxes::Choice> answers[] = {
            {"保存", MessageBoxes::Choice::Save}, {"不保存", MessageBoxes::Choice::Discard}, {"取消", MessageBoxes::Choice::Cancel}};
        for (auto it = cases().cbegin(); it != cases().cend(); ++it)
            for (const char *way : {"leave", "query", "close"}) {
                // A page without a 查询 button has nothing to click for this way.
                if (QLatin1String(way) == QLatin1String("query") && !it.value().query)
                    continue;
                // The answer travels as an int, so the enum needs no metatype; the test casts it
                // back.
                for (const auto &[name, choice] : answers)
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(it.key(), QLatin1String(way), QString::fromUtf8(name))))
                        << it.key() << way << int(choice);
            }
    }
    void askedBeforeTheEditsCouldGo()
    {
        QFETCH(QString, page);
        QFETCH(QString, way);
        QFETCH(int, answer);
        // operator[] on a const QHash returns a copy, which this reference keeps alive to the end
        // of the test. A name not in the table would give an empty PageCase, whose edit throws
        // when called.
        const PageCase &c = cases()[page];
        const auto choice = MessageBoxes::Choice(answer);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        QTest::mouseClick(w.findChild<LinkLabel *>(QString::fromLatin1(c.nav)), Qt::LeftButton);
        Page *shown = w.currentPage();
        QVERIFY(shown);
        // Lets the new page's timers run before it is edited.
        QTest::qWait(100);
        c.edit(*shown);
        // A QVERIFY that fails inside the edit returns from the lambda only, so the failure has to
        // be picked up here to end the test.
        if (QTest::currentTestFailed())
            return;
        // Without a pending edit no question would be due, and the checks below would say nothing
        // about the answer.
        QVERIFY(shown->hasPendingEdits());

        // Drops boxes shown while starting up and editing, so that index 0 below is the first one
        // the action brings. The answer must be set before the action, as the box is answered
        // while the click or close() is still running.
        boxes.shown.clear();
        boxes.setNextChoice(choice);
        if (way == u"leave")
            QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label5")), Qt::LeftButton); // 万年历
        else if (way == u"query")
            QTest::mouseClick(shown->findChild<QPushButton *>(QString::fromLatin1(c.query)), Qt::LeftButton);
        else
            w.close();

        // value(0) yields an empty string when no box came up, so a missing question fails the
        // comparison instead of reading past the end.
        QCOMPARE(boxes.texts().value(0), Asked);
        QCOMPARE(f.scalar(c.stored).toInt(), choice == MessageBoxes::Choice::Save ? 1 : 0);
        // 查询 reads the list again on the same page, so the page stays whatever the answer; leaving
        // or closing is stopped by 取消 only.
        const bool stayed = choice == MessageBoxes::Choice::Cancel || way == u"query";
        if (way == u"close")
            QCOMPARE(w.isVisible(), stayed);
        else
            QCOMPARE(w.currentPage() == shown, stayed);
        // The page may be gone once it is left, so it is dereferenced in this branch only; the
        // check above compares just its address.
        if (stayed) {
            // Still there, pending unless saved or dropped.
            QCOMPARE(shown->hasPendingEdits(), choice == MessageBoxes::Choice::Cancel);
            // Reached by query with 保存 alone, since the other two ways do not stay after saving.
            if (choice == MessageBoxes::Choice::Save)
                QCOMPARE(w.statusText(), QStringLiteral("已保存"));
        }
    }

    // Ctrl+S saves a page's pending edits where its 保存 would, without a question, on every page
    // that has them.
    void savedByCtrlS_data()
    {
        QTest::addColumn<QString>("page");
        for (auto it = cases().cbegin(); it != cases().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
    void savedByCtrlS()
    {
        QFETCH(QString, page);
        const PageCase &c = cases()[page];
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        // Key presses reach shortcuts, and focusWidget() has a value, only while the window is
        // active.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(w.findChild<LinkLabel *>(QString::fromLatin1(c.nav)), Qt::LeftButton);
        Page *shown = w.currentPage();
        QVERIFY(shown);
        QTest::qWait(100);
        c.edit(*shown);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shown->hasPendingEdits());
        boxes.shown.clear();
        // After some edits no widget may hold the focus; the key then goes to the main window
        // itself.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&w);
        QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.scalar(c.stored).toInt(), 1);
        QVERIFY(!shown->hasPendingEdits());
        // Other boxes are tolerated here, only the question is not; on failure the message lists
        // everything shown.
        QVERIFY2(!boxes.texts().contains(Asked), qPrintable(boxes.texts().join(u'|')));
    }

    // Ctrl+S, or another page's key answered with 保存, while a cell is being typed in saves what
    // was typed there too (the cell's editor has not given its text to the list yet: 保存, a click
    // away from it, did; a key does not).
    void keysTakeTheCellBeingTyped_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("Ctrl+S") << false;
        QTest::newRow("F2, 保存") << true;
    }
    void keysTakeTheCellBeingTyped()
    {
        QFETCH(bool, leave);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label16")), Qt::LeftButton);
        Page *shown = w.currentPage();
        QVERIFY(addRow(*shown, "DBGridEh7", {{"zdate", QStringLiteral("2024-05-10")}, {"zh1", 1}, {"zh2", 2}, {"zXmoney", QStringLiteral("12.5")}}));
        BatchModel &list = listIn(*shown, "DBGridEh7");
        auto *grid = shown->findChild<FooterGrid *>(QStringLiteral("DBGridEh7"));
        // The remark cell of the last row, which is taken to be the one just added.
        const QModelIndex remark = list.index(list.rowCount() - 1, list.fieldIndex(QStringLiteral("other")));
        grid->view()->setCurrentIndex(remark);
        grid->view()->setFocus();
        grid->view()->edit(remark);
        auto *editor = qobject_cast<QLineEdit *>(grid->view()->indexWidget(remark));
        // Fails with the class of the widget found in the cell, or "no editor", since a null cast
        // alone would not tell which it was.
        QVERIFY2(editor, grid->view()->indexWidget(remark) ? grid->view()->indexWidget(remark)->metaObject()->className() : "no editor");
        editor->setFocus();
        // No Enter or Tab follows, so the text is in the editor alone when the next key arrives.
        QTest::keyClicks(editor, QStringLiteral("taxi"));
        if (leave) {
            boxes.setNextChoice(MessageBoxes::Choice::Save);
            QTest::keyClick(editor, Qt::Key_F2);
            // Exactly one box: the question, and no error from the save after it.
            QCOMPARE(boxes.texts(), QStringList{Asked});
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_zhichu")); // the page left is gone
        } else {
            QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(!shown->hasPendingEdits());
        }
        // group_concat joins the remarks of all matching rows, so a second transfer saved with a
        // remark would show up here too.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(other) from s_zhanghistory where zXmoney=125000")).toString(), QStringLiteral("taxi"));
    }

    // A save the page refuses (the file locked) keeps the page and its edits: nothing is lost by
    // answering 保存.
    void failedSaveStaysOnThePage()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        // The write should give up after 50 ms rather than hold the test up while the file stays
        // locked.
        data.ADOConnection1.setBusyTimeout(50);
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label11")), Qt::LeftButton);
        Page *shown = w.currentPage();
        cases()[QStringLiteral("accounts")].edit(*shown);
        QCOMPARE(w.statusText(), QStringLiteral("当前用户：管理员"));
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, so the
        // page's save meets a locked file.
        f.exec(QStringLiteral("BEGIN IMMEDIATE;"));
        boxes.setNextChoice(MessageBoxes::Choice::Save);
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label5")), Qt::LeftButton);
        // Releases the lock before the checks, as a failing check returns from the test straight
        // away.
        f.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(w.currentPage(), shown);
        QVERIFY(shown->hasPendingEdits());
        // The question first, then the page's own report that the save failed.
        QCOMPARE(boxes.texts().size(), 2);
        QVERIFY2(boxes.texts().at(1).startsWith(QStringLiteral("账户没有保存：")), qPrintable(boxes.texts().at(1)));
        QCOMPARE(f.scalar(cases()[QStringLiteral("accounts")].stored).toInt(), 0);
    }
};

QTEST_MAIN(TestPendingEdits)
#include "test_pendingedits.moc"
