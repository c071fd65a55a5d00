/*
 * Drives the accounts page as a user would, by clicking buttons and typing into the list, and
 * compares what the screen, the message boxes and the database file then say. Each test makes its
 * own starter file, which holds the two accounts 现金 and 银行卡, starts the data module on it and then
 * opens a page; some change the file first. Where boxes are expected, a recorder takes their place
 * and answers them, so their texts can be checked in order. Amounts are stored as whole
 * ten-thousandths: 12345 in the file is the amount 1.2345.
 */
#include "accounts/accountspage.h"
#include "accounts/loanpage.h"
#include "accounts/transferpage.h"
#include "app/mainwindow.h"
#include "records/entrypage.h"
#include "ui/linklabel.h"
#include "db/amountmessages.h"
#include "db/batchmodel.h"
#include "core/recurring.h"
#include "fixtures/fixture.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"
#include "ui/piechart.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTabWidget>
#include <QFontMetrics>
#include <QTest>

using namespace dovra;

namespace {
// The shown accounts page with shortcuts to its list. list() casts without a check, so the grid's
// model must be a BatchModel.
struct AccountsForm : ShownPage<Tf_zhanghu>
{
    using ShownPage::ShownPage;
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh3"); }
    BatchModel &list() const { return *static_cast<BatchModel *>(grid()->model()); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // Row of the first account with exactly this name, or -1 when there is none. The model is
    // searched, so an unsaved or renamed row is found too.
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < list().rowCount(); ++r)
            if (list().value(r, QStringLiteral("z_name")).toString() == name)
                return r;
        return -1;
    }
    // Clicks the account's row, as the user picks it for 删除.
    void pick(const QString &name)
    {
        const int row = rowOf(name);
        grid()->setCurrentRow(row);
        // The signal a real click would send is emitted by hand, with column 1, the account name.
        Q_EMIT grid()->cellClicked(row, 1);
    }
    // Sets a cell by field name through setData(), the way a cell editor hands over its text, so
    // the model's checks of typed input run too.
    void type(int row, const char *field, const QString &text)
    {
        list().setData(list().index(row, list().fieldIndex(QString::fromLatin1(field))), text);
    }
};

// Counts in the file, not in the list, so unsaved rows are left out.
int accounts(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toInt();
}
} // namespace

class TestAccountsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listColumnsAndFooter()
    {
        FixtureFile f(FixtureFile::Starter);
        // 12345 stands for 1.2345, and with the other account's 0 the footer sum below shows as
        // 1.23.
        f.exec(QStringLiteral("update z_zhanghu set z_qcje = 12345, z_yue = 12345 where z_name = '现金'"));
        f.startDataModule();
        AccountsForm p;
        BatchModel &list = p.list();
        QStringList titles;
        for (int c = 0; c < list.columnCount(); ++c)
            titles << list.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"编号", "账户名称", "起始金额", QStringLiteral("收入\u3000"), "支出", "借入", "借出",
                                      "转入", "转出", "余额", "备注"}));
        QVERIFY(p.grid()->isColumnHidden(0));
        // Columns 3 to 9, from 收入 to 余额, are figures the user may not type over; 起始金额 in column 2
        // is the one amount left open.
        for (int c = 3; c <= 9; ++c)
            QVERIFY(!(list.flags(list.index(0, c)) & Qt::ItemIsEditable));
        QVERIFY(list.flags(list.index(0, 2)) & Qt::ItemIsEditable);
        QCOMPARE(p.grid()->footerText(1), QStringLiteral("合计:"));
        QCOMPARE(p.grid()->footerText(2), QStringLiteral("￥1.23"));
        QCOMPARE(p.grid()->footerText(4), QStringLiteral("￥.00")); // a zero sum
        QCOMPARE(p.grid()->footerText(10), QString());
    }

    // Each row gives the state of the books, the user's steps, the exact list of box texts and the
    // accounts left in the file. As the list must match whole, a refusal standing alone proves
    // that the question was never asked.
    void deleteChecksInOrder_data()
    {
        QTest::addColumn<QString>("books");   // set-up run on the starter file
        QTest::addColumn<QString>("pick");    // account clicked, or empty
        QTest::addColumn<bool>("newRow");     // an unsaved row added first
        QTest::addColumn<bool>("answer");     // to the question
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("left");        // accounts left
        const QString ask = QStringLiteral("是否确定删除？现金"); // the account named
        // The list shows two rows here, but one of them is unsaved: the check must count the saved
        // accounts, or the last one could be deleted.
        QTest::newRow("last saved account, with an unsaved row beside it")
            << "delete from z_zhanghu where z_name = '银行卡'" << "现金" << true << true
            << QStringList{"错误提示：至少保留一个账户！"} << 1;
        QTest::newRow("nothing picked") << "" << "" << false << true << QStringList{"对不起，请先选择要删除的记录"} << 2;
        QTest::newRow("cancel") << "" << "现金" << false << false << QStringList{ask} << 2;
        QTest::newRow("entries") << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date)"
                                    " select id, 10000, 1, (select id from z_zhanghu where z_name = '现金'), '2024-05-01'"
                                    " from s_fenlei where f_name = '买菜'"
                                 << "现金" << false << true << QStringList{"对不起，该账户下有收支明细，不能直接删除。"} << 2; // before the question
        QTest::newRow("loans") << "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney)"
                                  " select 'S', '2024-05-01', id, 10000, 0, 10000 from z_zhanghu where z_name = '现金'"
                               << "现金" << false << true
                               << QStringList{"对不起，该账户下有借入借出记录，不能直接删除。"} << 2;
        // Either side of a transfer: deleting it would leave the other side's money made from nothing.
        const QString transfer = QStringLiteral(
            "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) select a.id, b.id, '2024-05-01', 10000"
            " from z_zhanghu a, z_zhanghu b where a.z_name = '%1' and b.z_name = '%2'");
        const QStringList refused{QStringLiteral("对不起，该账户下有转账记录，不能直接删除。")};
        // The first name fills zh1, the paying side, and the second zh2, the receiving one: here
        // 现金 pays, in the next row it receives.
        QTest::newRow("transfers out") << transfer.arg(QStringLiteral("现金"), QStringLiteral("银行卡")) << "现金" << false << true
                                       << refused << 2;
        QTest::newRow("transfers in") << transfer.arg(QStringLiteral("银行卡"), QStringLiteral("现金")) << "现金" << false << true
                                      << refused << 2;
        // A schedule booking on it: refused before the question, as for members and categories.
        QTest::newRow("schedule") << "insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_first, q_freq)"
                                     " select 'Z', id, 10000, 1, (select id from z_zhanghu where z_name = '现金'), '2024-05-01', 'M'"
                                     " from s_fenlei where f_name = '买菜'"
                                  << "现金" << false << true
                                  << QStringList{scheduleUseRefusal(ScheduleUse::Account, QStringLiteral("买菜"))} << 2;
        // The transfer touches 银行卡 and the new 存折 but not 现金, so nothing stands in the way: three
        // accounts less one leaves 2.
        QTest::newRow("another account's transfers: deleted")
            << "insert into z_zhanghu (z_name) values ('存折');" + transfer.arg(QStringLiteral("银行卡"), QStringLiteral("存折"))
            << "现金" << false << true << QStringList{ask} << 2;
    }
    void deleteChecksInOrder()
    {
        QFETCH(QString, books);
        QFETCH(QString, pick);
        QFETCH(bool, newRow);
        QFETCH(bool, answer);
        QFETCH(QStringList, texts);
        QFETCH(int, left);
        FixtureFile f(FixtureFile::Starter);
        if (!books.isEmpty())
            f.exec(books);
        f.startDataModule();
        AccountsForm p;
        RecordingMessageBoxes boxes;
        if (newRow)
            p.click("Button27");
        // Picked after the new row is added, so the account, not the new row, is the current one
        // when the delete button is clicked.
        if (!pick.isEmpty())
            p.pick(pick);
        // The answer is set up before the click, as the question is asked and answered within it.
        boxes.setNextAnswer(answer);
        p.click("Button28");
        QCOMPARE(boxes.texts(), texts);
        QCOMPARE(accounts(f), left);
        if (QTest::currentDataTag() == QLatin1String("another account's transfers: deleted")) {
            QCOMPARE(p.list().rowCount(), 2); // the list is reread
            QCOMPARE(p.get<QLabel>("Label23")->text(), QStringLiteral("0"));
        }
    }

    void saveStoresWhatWasTyped()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        AccountsForm p;
        RecordingMessageBoxes boxes;
        p.click("Button27");
        const int row = p.grid()->currentRow();
        // Quotes, a semicolon and a comment mark in a name must be stored as plain text; had they
        // run as SQL, the select below would find no table or no row.
        const QString name = QStringLiteral("O'Brien \"卡\"; drop table z_zhanghu; --");
        p.type(row, "z_name", name);
        p.type(row, "z_other", QStringLiteral("备注'"));
        // The opening amount left empty: stored as 0.
        p.click("Button9");
        // One question and nothing else: the empty opening amount is not refused.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否确定保存数据？")});
        const ResultSet saved = f.rows(QStringLiteral("select z_qcje, z_other from z_zhanghu where z_name = '%1'")
                                           .arg(QString(name).replace(u'\'', QStringLiteral("''"))));
        QCOMPARE(saved.rowCount(), 1);
        QCOMPARE(saved.value(0, 0).toLongLong(), 0LL);
        QCOMPARE(saved.value(0, 1).toString(), QStringLiteral("备注'"));
        QCOMPARE(p.list().rowCount(), 3);

        // An account may start in debt; the amount is exact.
        p.type(p.rowOf(name), "z_qcje", QStringLiteral("-1234.5678"));
        p.click("Button9");
        // -1234.5678 times 10000 is -12345678, with no rounding on the way.
        QCOMPARE(f.scalar(QStringLiteral("select z_qcje from z_zhanghu where z_other = '备注'''")).toLongLong(), -12345678LL);
        // 余额 follows at once, on screen and in the file.
        QCOMPARE(p.list().value(p.rowOf(name), QStringLiteral("z_yue")).toLongLong(), -12345678LL);
        QCOMPARE(f.scalar(QStringLiteral("select z_yue from z_zhanghu where z_other = '备注'''")).toLongLong(), -12345678LL);
    }

    // A row without a name, or with one another row has, is refused naming the row; nothing is
    // written and the edits stay.
    void namesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "第 3 行的账户名称为空，请填写账户名称。";
        QTest::newRow("blank") << "  " << "第 3 行的账户名称为空，请填写账户名称。";
        QTest::newRow("repeated") << "银行卡" << "第 3 行的账户名称“银行卡”重复，请换一个账户名称。";
        // A leading space does not make the name a different one, yet the message quotes it as
        // typed.
        QTest::newRow("repeated, other spacing") << " 银行卡" << "第 3 行的账户名称“ 银行卡”重复，请换一个账户名称。";
    }
    void namesRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        AccountsForm p;
        RecordingMessageBoxes boxes;
        p.click("Button27");
        const int row = p.grid()->currentRow();
        // The new row is added at index 2, below the two accounts, and the message counts it from
        // 1 as row 3.
        QCOMPARE(row, 2);
        p.type(row, "z_other", QStringLiteral("新的"));
        if (!name.isEmpty())
            p.type(row, "z_name", name);
        p.click("Button9");
        // On saving, the question comes first and the check of names after OK, the reverse of
        // deleting, where refusals come before the question.
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("是否确定保存数据？"), message}));
        QCOMPARE(accounts(f), 2);
        QVERIFY(p.list().isDirty());
    }

    void typedAmountsAreChecked_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // names the field and the fault
        const QString notANumber = QStringLiteral("对不起，起始金额必须是数字（最多四位小数），例如 12.5");
        QTest::newRow("letters") << "abc" << notANumber;
        QTest::newRow("five decimals") << "1.23456" << notANumber;
        // One ten-thousandth more than 999999999999.9999, an amount another test here stores. The
        // limit in the message comes from largestAmountText(), so the expected text follows that
        // function.
        QTest::newRow("too large") << "1000000000000" << "对不起，起始金额太大，最多只能是 " + largestAmountText();
    }
    void typedAmountsAreChecked()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        AccountsForm p;
        RecordingMessageBoxes boxes;
        const int row = p.rowOf(QStringLiteral("现金"));
        p.type(row, "z_qcje", typed);
        // The message may come after setData() has returned, so the comparison is retried for a
        // while.
        QTRY_COMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(p.list().value(row, QStringLiteral("z_qcje")).toLongLong(), 0LL); // unchanged
        QVERIFY(!p.list().isDirty());
    }

    // Cancel to the question means "not now": nothing is written, nothing is dropped.
    void cancelKeepsEverything()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        AccountsForm p;
        RecordingMessageBoxes boxes;
        p.click("Button27");
        p.type(p.grid()->currentRow(), "z_name", QStringLiteral("新账户"));
        p.type(p.rowOf(QStringLiteral("现金")), "z_name", QStringLiteral("零钱"));
        // The refusal holds for the next question; by the second save the recorder says yes again.
        boxes.setNextAnswer(false);
        p.click("Button9");
        QCOMPARE(p.list().rowCount(), 3);
        QVERIFY(p.list().isDirty());
        QVERIFY(p.rowOf(QStringLiteral("零钱")) >= 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_name in ('新账户', '零钱')")).toInt(), 0);
        p.click("Button9"); // and later, OK writes them
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_name in ('新账户', '零钱')")).toInt(), 2);
    }

    void failedSaveSaysSoAndKeepsRows()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        // The trigger makes the database refuse an insert that the page itself finds nothing wrong
        // with. Its text 'x' must not reach the user; the box gives a message of the program's
        // own.
        f.exec(QStringLiteral("create trigger no_new before insert on z_zhanghu begin select raise(abort, 'x'); end;"));
        AccountsForm p;
        RecordingMessageBoxes boxes;
        p.click("Button27");
        p.type(p.grid()->currentRow(), "z_name", QStringLiteral("新账户"));
        p.click("Button9");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("账户没有保存：数据不符合数据库的要求，没有保存"));
        QCOMPARE(p.list().rowCount(), 3);
        QVERIFY(p.list().isDirty());
        QCOMPARE(accounts(f), 2);
        // A name over 50 characters names the column instead.
        f.exec(QStringLiteral("drop trigger no_new"));
        // The failed row is still current. 51 characters is one over the limit, and with the
        // trigger gone the length is the one thing left to fail.
        p.type(p.grid()->currentRow(), "z_name", QString(51, u'名'));
        p.click("Button9");
        QCOMPARE(boxes.shown.back().text, QStringLiteral("对不起，“账户名称”最多只能输入 50 个字，现在是 51 个字。"));
        QCOMPARE(accounts(f), 2);
    }

    // Twelve-digit balances and their sums: every figure whole in its cell and in the footer,
    // with two decimals; the list scrolls sideways instead.
    void figuresNeverCut()
    {
        FixtureFile f(FixtureFile::Starter);
        // 9999999999999999 ten-thousandths is 999999999999.9999, twelve digits before the point,
        // and two such balances make the footer sum longer still. The amounts are written straight
        // into the file and need not add up.
        f.exec(QStringLiteral(
            "update z_zhanghu set z_qcje = 1000000, z_shouru = 9999999999999999, z_zhichu = 9999999999999999,"
            " z_jieru = 4444444444444444, z_jiechu = 5555555555555555, z_zhuanru = 8888888888888888,"
            " z_zhuanchu = 7777777777777777, z_yue = -9999999999999999 where z_name = '现金';"
            "update z_zhanghu set z_qcje = -1000000, z_yue = -9999999999999999 where z_name = '银行卡';"));
        f.startDataModule();
        AccountsForm p;
        QTableView *view = p.grid()->view();
        QTest::qWait(10); // widths follow once the page has set its own
        // The space Qt's item delegate leaves beside the text on either side, so width - 2 *
        // margin is what the text may fill.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QFontMetrics cells(view->font());
        for (int c = 2; c <= 9; ++c) {
            const int width = view->horizontalHeader()->sectionSize(c);
            for (int r = 0; r < p.list().rowCount(); ++r) {
                const QString text = p.grid()->shownText(r, c);
                // elidedText() returns the text unchanged when it fits and puts an ellipsis in it
                // otherwise.
                QCOMPARE(cells.elidedText(text, Qt::ElideRight, width - 2 * margin), text);
            }
            QCOMPARE(p.grid()->footerShownText(c), p.grid()->footerText(c));
        }
        const int cash = p.rowOf(QStringLiteral("现金"));
        QCOMPARE(p.grid()->shownText(cash, 2), QStringLiteral("100.00"));
        QCOMPARE(p.grid()->shownText(p.rowOf(QStringLiteral("银行卡")), 2), QStringLiteral("-100.00"));
        // -999999999999.9999 is rounded to two decimals, which carries through to a thirteenth
        // digit.
        QCOMPARE(p.grid()->shownText(cash, 9), QStringLiteral("-1000000000000.00"));
        QCOMPARE(p.grid()->footerText(9), QStringLiteral("-￥2000000000000.00"));
        // The edit text keeps four decimals. A double would turn 9999999999999999 into
        // 10000000000000000, so the amount must stay an integer on its way here.
        QCOMPARE(p.list().data(p.list().index(cash, 3), Qt::EditRole).toString(), QStringLiteral("999999999999.9999"));
        // Wider than the page: reached by scrolling.
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
    }

    void pieCharts()
    {
        FixtureFile f(FixtureFile::Starter);
        // Each account has a zero in one of the two flow columns, so a chart must leave it out:
        // 银行卡 in income, 现金 in expense.
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 1234500, z_shouru = 20000, z_zhichu = 0 where z_name = '现金';"
                              "update z_zhanghu set z_yue = 5000000, z_shouru = 0, z_zhichu = 7000 where z_name = '银行卡';"));
        f.startDataModule();
        AccountsForm p;
        QVERIFY(p.get<PieChart>("DBChart2")->sliceLabels().isEmpty()); // loaded when the tab is shown
        p.get<QTabWidget>("PageControl3")->setCurrentIndex(1);
        // 1234500 is 123.45 and 5000000 is 500: the marks drop trailing zeros.
        QCOMPARE(p.get<PieChart>("DBChart2")->sliceLabels(), (QStringList{"现金 123.45", "银行卡 500"}));
        QCOMPARE(p.get<PieChart>("DBChart3")->sliceLabels(), QStringList{"现金 2"});
        QCOMPARE(p.get<PieChart>("DBChart4")->sliceLabels(), QStringList{"银行卡 0.7"});
    }

    // An expense, an income, a transfer and a loan entered on their pages; then 账 户 from the
    // navigation column shows every figure to the ten-thousandth.
    void endToEnd()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        // Books one entry on a fresh page: "Z" is an expense and "S" an income. The page is
        // destroyed on return, before the next one opens.
        auto enter = [](const QString &kind, const QString &category, const QString &amount) {
            ShownPage<EntryPage> p(kind); // the newest account, 银行卡, is preselected
            p.get<QLineEdit>("Edit3")->setText(category);
            p.get<QLineEdit>("Edit1")->setText(amount);
            QTest::mouseClick(p.get<QPushButton>("Button3"), Qt::LeftButton);
        };
        enter(QStringLiteral("Z"), QStringLiteral("买菜"), QStringLiteral("12.3456"));
        enter(QStringLiteral("S"), QStringLiteral("工资收入"), QStringLiteral("1000.0001"));
        {
            ShownPage<Tf_zhuanzhang> t; // 银行卡 (2) to 现金 (1)
            t.get<QPushButton>("Button38")->click();
            auto &m = *static_cast<BatchModel *>(t.get<FooterGrid>("DBGridEh7")->model());
            m.setValue(0, QStringLiteral("zdate"), QDate::currentDate());
            m.setValue(0, QStringLiteral("zh1"), 2);
            m.setValue(0, QStringLiteral("zh2"), 1);
            m.setValue(0, QStringLiteral("zXmoney"), QStringLiteral("100.5"));
            t.get<QPushButton>("Button40")->click();
        }
        {
            ShownPage<LoanPage> l(QStringLiteral("S")); // borrowed into 现金, partly repaid
            // The loan list may open after the page is shown, so wait for it before adding a row.
            QTRY_VERIFY(static_cast<BatchModel *>(l.get<FooterGrid>("DBGridEh6")->model())->isOpen());
            l.get<QPushButton>("Button35")->click();
            auto &m = *static_cast<BatchModel *>(l.get<FooterGrid>("DBGridEh6")->model());
            m.setValue(0, QStringLiteral("j_date"), QDate::currentDate());
            m.setValue(0, QStringLiteral("z_id"), 1);
            m.setValue(0, QStringLiteral("j_chuMoney"), QStringLiteral("500"));
            // 500 borrowed less 120.25 repaid leaves 379.75, the 借入 figure expected below.
            m.setValue(0, QStringLiteral("j_ruMoney"), QStringLiteral("120.25"));
            l.get<QPushButton>("Button37")->click();
        }
        // The transfer and the loan each ask before saving; the two entries are booked without a
        // question.
        QCOMPARE(boxes.texts().count(QStringLiteral("是否确定保存数据？")), 2);
        QCOMPARE(boxes.texts().size(), 2); // nothing refused

        TForm1 w;
        w.FormCreate();
        QVERIFY(w.waitForStartup()); // as the login would
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label11")), Qt::LeftButton);
        auto *page = qobject_cast<Tf_zhanghu *>(w.currentPage());
        QVERIFY(page);
        auto *grid = page->findChild<FooterGrid *>(QStringLiteral("DBGridEh3"));
        auto &list = *static_cast<BatchModel *>(grid->model());
        // Columns 2 to 9 of the named account as edit texts, which carry up to four decimals. An
        // unknown name gives an empty list, so the comparison fails rather than passing unnoticed.
        auto figures = [&](const QString &account) {
            QStringList out;
            for (int r = 0; r < list.rowCount(); ++r)
                if (list.value(r, QStringLiteral("z_name")).toString() == account)
                    for (int c = 2; c <= 9; ++c)
                        out << list.index(r, c).data(Qt::EditRole).toString();
            return out;
        };
        // 起始金额, 收入, 支出, 借入, 借出, 转入, 转出, 余额
        QCOMPARE(figures(QStringLiteral("现金")), (QStringList{"0", "0", "0", "379.75", "0", "100.5", "0", "480.25"}));
        // 现金 above: 0 + 379.75 + 100.5 is 480.25. 银行卡 here: 1000.0001 - 12.3456 - 100.5 is
        // 887.1545.
        QCOMPARE(figures(QStringLiteral("银行卡")),
                 (QStringList{"0", "1000.0001", "12.3456", "0", "0", "0", "100.5", "887.1545"}));
        // 480.25 and 887.1545 make 1367.4045, shown with two decimals in the footer.
        QCOMPARE(grid->footerText(9), QStringLiteral("￥1367.40"));
    }
};

QTEST_MAIN(TestAccountsPage)
#include "test_accountspage.moc"
