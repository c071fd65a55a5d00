// Every editable list saved while another program holds the data file: the save fails, says so,
// and keeps each edit pending, so that 保存 after the other program let go writes it.
#include "accounts/accountspage.h"
#include "accounts/budgetpage.h"
#include "accounts/loanpage.h"
#include "accounts/transferpage.h"
#include "core/clock.h"
#include "db/batchmodel.h"
#include "diary/diarypage.h"
#include "fixtures/fixture.h"
#include "records/categorypage.h"
#include "system/systempage.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QHash>
#include <QTest>
#include <functional>
#include <memory>

using namespace dovra;

namespace {
const QDate Today(2024, 5, 20);

// What the shared test needs to know about one page. The edit has to be one that a single click on
// the save button stores.
struct PageCase
{
    // A factory and not a page, because the table of cases is built before any data module runs,
    // and each data row needs a fresh page on its own file.
    std::function<std::unique_ptr<Page>()> make;
    std::function<void(Page &)> edit; // one pending edit
    const char *save;                 // the page's 保存
    // Has to give 0 before the save and exactly 1 after it, so each query looks for a value that
    // only the edit brings in.
    QString stored;                   // counts the edit in the file: 1 once it is stored
};

// Built once and used both for naming the data rows and for finding the case by its key. A QHash
// has no set order, so the rows may run in any order.
const QHash<QString, PageCase> &cases()
{
    static const QHash<QString, PageCase> all{
        {QStringLiteral("accounts"),
         {[] { return std::make_unique<Tf_zhanghu>(); },
          [](Page &p) { QVERIFY(addRow(p, "DBGridEh3", {{"z_name", QStringLiteral("存折")}, {"z_qcje", QStringLiteral("10")}})); },
          "Button9", QStringLiteral("select count(*) from z_zhanghu where z_name='存折'")}},
        {QStringLiteral("transfers"),
         {[] { return std::make_unique<Tf_zhuanzhang>(); },
          [](Page &p) {
              // 12.5 yuan is stored as 125000, the number that the query below looks for.
              QVERIFY(addRow(p, "DBGridEh7",
                     {{"zdate", QStringLiteral("2024-05-10")}, {"zh1", 1}, {"zh2", 2}, {"zXmoney", QStringLiteral("12.5")}}));
          },
          "Button40", QStringLiteral("select count(*) from s_zhanghistory where zXmoney=125000")}},
        {QStringLiteral("loans"),
         {[] { return std::make_unique<Tf_jieru>(); },
          [](Page &p) {
              // With nothing in j_ruMoney the whole 300 is outstanding, so the query expects
              // j_yuMoney to equal j_chuMoney, 3000000.
              QVERIFY(addRow(p, "DBGridEh6",
                     {{"j_date", QStringLiteral("2024-05-10")}, {"z_id", 1}, {"j_chuMoney", QStringLiteral("300")},
                      {"j_ruMoney", QStringLiteral("0")}}));
          },
          "Button37", QStringLiteral("select count(*) from s_jie where j_chuMoney=3000000 and j_yuMoney=3000000")}},
        {QStringLiteral("budget"),
         {[] { return std::make_unique<Tf_yushuan>(); },
          [](Page &p) {
              // Called by hand because the test does not switch tabs; the budget list has to have
              // rows before the first can be changed. This case edits an existing row and adds
              // none.
              static_cast<Tf_yushuan &>(p).TabSheet2Show();
              BatchModel &list = listIn(p, "DBGridEh9");
              QVERIFY(list.rowCount() > 0);
              QVERIFY(list.setData(list.index(0, list.fieldIndex(QStringLiteral("y_money"))), QStringLiteral("777")));
          },
          "Button1", QStringLiteral("select count(*) from s_yushuan where y_money=7770000")}},
        {QStringLiteral("diary"),
         {[] { return std::make_unique<Tf_rijiben>(); },
          [](Page &p) { p.findChild<QPlainTextEdit *>(QStringLiteral("DBMemo1"))->setPlainText(QStringLiteral("交房租")); },
          "Button4", QStringLiteral("select count(*) from notebook where n_info='交房租'")}},
        {QStringLiteral("members"),
         {[] { return std::make_unique<Tf_system>(); },
          [](Page &p) { QVERIFY(addRow(p, "DBGridEh16", {{"sys_name", QStringLiteral("奶奶")}})); },
          "Button48", QStringLiteral("select count(*) from s_user where sys_name='奶奶'")}},
        {QStringLiteral("expense categories"),
         {[] { return std::make_unique<TF_zhichuleibie>(); },
          [](Page &p) { QVERIFY(addRow(p, "DBGridEh4", {{"f_name", QStringLiteral("宠物")}})); },
          "Button31", QStringLiteral("select count(*) from s_fenlei where f_name='宠物' and f_id=0")}},
    };
    return all;
}
} // namespace

class TestLockedSaves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(Today, QTime(10, 0))); }
    void cleanup() { Clock::setFixed({}); }

    void failedSaveKeepsEditsForTheNextSave_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("hold"); // what the other program does and keeps open
        // In SQLite a plain BEGIN takes no lock yet; the SELECT after it takes the shared one and
        // the open transaction keeps it. BEGIN IMMEDIATE reserves writing at once.
        for (auto it = cases().cbegin(); it != cases().cend(); ++it) {
            // A reader lets us write but not commit; a writer makes our first write wait.
            QTest::newRow(qPrintable(it.key() + QStringLiteral(", reader"))) << it.key() << "BEGIN; SELECT count(*) FROM s_user;";
            QTest::newRow(qPrintable(it.key() + QStringLiteral(", writer"))) << it.key() << "BEGIN IMMEDIATE;";
        }
    }
    void failedSaveKeepsEditsForTheNextSave()
    {
        QFETCH(QString, page);
        QFETCH(QString, hold);
        // operator[] on a const QHash returns a copy, and binding it to a const reference keeps
        // that copy alive until the test ends.
        const PageCase &c = cases()[page];
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        // A blocked save gives up after 50 ms, which keeps the many data rows quick.
        data.ADOConnection1.setBusyTimeout(50);
        std::unique_ptr<Page> p = c.make();
        p->resize(773, 486);
        p->FormCreate();
        p->show();
        QTest::qWait(100); // pages that open their list on a timer
        c.edit(*p);
        // A QVERIFY that fails inside the edit lambda returns only from the lambda, so the test
        // has to stop here itself.
        if (QTest::currentTestFailed())
            return;

        RecordingMessageBoxes boxes;
        auto *save = p->findChild<QPushButton *>(QString::fromLatin1(c.save));
        QVERIFY(save);
        f.exec(hold);
        QTest::mouseClick(save, Qt::LeftButton);
        // Marks where the boxes of the failed save end; those of the second save start at this
        // index.
        const qsizetype told = boxes.shown.size();
        // Ends the other program's transaction and so releases its lock, before the file is
        // counted and saved again.
        f.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(f.scalar(c.stored).toInt(), 0);
        // The question before saving may come up here as well, so the last box has to be something
        // else: the report that the save failed.
        QVERIFY2(told > 0 && boxes.shown.back().text != QStringLiteral("是否确定保存数据？"),
                 "the failed save says nothing");

        // No edit is made in between. The count can reach 1 only if the page kept the change
        // through the failure, and a change written twice would show as 2 where the edit adds a
        // row.
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(f.scalar(c.stored).toInt(), 1);
        // Nothing but the question before saving: no error this time.
        for (qsizetype i = told; i < qsizetype(boxes.shown.size()); ++i)
            QCOMPARE(boxes.shown[size_t(i)].text, QStringLiteral("是否确定保存数据？"));
    }
};

QTEST_MAIN(TestLockedSaves)
#include "test_lockedsaves.moc"
