// The ledger's rules, checked against what the file holds after each operation.
#include "core/ledger.h"
#include "core/recurring.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "fixtures/fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace dovra;

namespace {
// The starter file's monthly rent: member 1, account 1, first on 2026-01-05.
Schedule rent()
{
    Schedule s;
    s.kind = QStringLiteral("Z");
    s.member = 1;
    s.account = 1;
    s.amount = Money::fromUnits(25000000);
    s.first = QDate(2026, 1, 5);
    s.frequency = Frequency::Monthly;
    s.title = QStringLiteral("房租");
    return s;
}

qint64 categoryId(FixtureFile &f, const char *name)
{
    return f.scalar(QStringLiteral("select id from s_fenlei where f_name = '%1'").arg(QString::fromUtf8(name))).toLongLong();
}

// Each sub-category's kept count and sum, as one text.
QString categoryFigures(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select group_concat(x, ';') from (select f_fenleiid || ':' || n || ' ' || total as x"
                                   " from s_fenlei_total where n <> 0 or total <> 0 order by f_fenleiid)")).toString();
}

// An expense on 买菜 of member 1 and account 1.
Ledger::Entry groceries(FixtureFile &f, qint64 units)
{
    Ledger::Entry e;
    e.kind = QStringLiteral("Z");
    e.category = categoryId(f, "买菜");
    e.member = 1;
    e.account = 1;
    e.amount = Money::fromUnits(units);
    e.date = QDate(2024, 5, 22);
    return e;
}

// A household of the starter file with a bit of everything, its totals rolled up.
void household(FixtureFile &f)
{
    f.exec(QStringLiteral(
        "insert into s_user (id, sys_name, sys_pwd) values (2, '妈妈', '');"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 125000, 1, '午饭', 1, '2024-05-20', 'Z' from s_fenlei where f_name = '早午晚餐';"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 300000, 2, '菜场', 2, '2024-05-21', 'Z' from s_fenlei where f_name = '买菜';"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
        " select id, 50000000, 1, '工资', 2, '2024-05-20', 'S' from s_fenlei where f_name = '工资收入';"
        "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (2, 1, '2024-05-03', 30000);"
        "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney) values"
        " ('S', '2024-05-01', 1, 1000000, 200000, 800000), ('Z', '2024-05-02', 2, 500000, 0, 500000);"
        "update z_zhanghu set z_qcje = 70000 where id = 1;"));
    Query q(f.db());
    RollupBalances(q);
    RecountCategoryTotals(q);
    QVERIFY(!categoryFigures(f).isEmpty());
}

// Every account's figures, as one text.
QString accountFigures(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select group_concat(x, ';') from (select id || ':' || z_qcje || ' ' || z_shouru || ' ' ||"
                                   " z_zhichu || ' ' || z_jieru || ' ' || z_jiechu || ' ' || z_zhuanru || ' ' || z_zhuanchu ||"
                                   " ' ' || z_yue as x from z_zhanghu order by id)")).toString();
}

// The totals the ledger kept are those a full roll-up and a recount make: they change nothing.
void checkTotalsKept(FixtureFile &f)
{
    const QString kept = accountFigures(f);
    const QString categories = categoryFigures(f);
    Query q(f.db());
    RollupBalances(q);
    RecountCategoryTotals(q);
    QCOMPARE(accountFigures(f), kept);
    QCOMPARE(categoryFigures(f), categories);
}

// The child of the kill test: books, changes and deletes entries and transfers until killed.
int changeForever(const QString &path)
{
    Database db;
    db.open(path, QStringLiteral("kq7w2rtx9pbe"));
    Ledger ledger(db);
    const auto category = [&db](const char *name) {
        Query q(db);
        q.setSql(QStringLiteral("select id from s_fenlei where f_name = :n"));
        q.bind(QStringLiteral("n"), QString::fromUtf8(name));
        q.open();
        return q.field(QStringLiteral("id")).toLongLong();
    };
    const qint64 pay = category("工资收入"), food = category("买菜");
    for (int n = 0;; ++n) {
        Ledger::Entry e;
        e.kind = n % 3 == 0 ? QStringLiteral("S") : QStringLiteral("Z");
        e.category = n % 3 == 0 ? pay : food;
        e.member = 1;
        e.account = 1 + n % 2;
        e.amount = Money::fromUnits(10000 + n);
        e.date = QDate(2024, 1, 1).addDays(n % 300);
        const qint64 id = ledger.saveEntry(e).id;
        if (n % 4 == 1) {
            e.id = id;
            e.account = 1 + (n + 1) % 2;
            ledger.saveEntry(e);
        }
        if (n % 5 == 2)
            ledger.deleteEntry(id);
        if (n % 7 == 3)
            ledger.bookTransfer(1, 2, e.date, Money::fromUnits(5000), QString());
        std::fputs("changed\n", stdout); // the parent kills only once changes are under way
        std::fflush(stdout);
    }
}
} // namespace

class TestLedger : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A schedule's dates are checked against its history as stored when the write is made: a
    // page that read the schedule before an occurrence was booked (past midnight) cannot move
    // its first date under that booking.
    void scheduleSaveReadsHistoryWhereItWrites_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("done");                 // occurrences handled in the file
        QTest::addColumn<int>("refusal");              // Ledger::Refusal
        QTest::newRow("new schedule") << "new" << 0 << int(Ledger::Refusal::None);
        QTest::newRow("first date, no history") << "first" << 0 << int(Ledger::Refusal::None);
        QTest::newRow("first date, booked meanwhile") << "first" << 1 << int(Ledger::Refusal::ScheduleHasHistory);
        QTest::newRow("frequency, booked meanwhile") << "frequency" << 1 << int(Ledger::Refusal::ScheduleHasHistory);
        QTest::newRow("interval, booked meanwhile") << "every" << 1 << int(Ledger::Refusal::ScheduleHasHistory);
        QTest::newRow("kind, booked meanwhile") << "kind" << 1 << int(Ledger::Refusal::ScheduleHasHistory);
        QTest::newRow("amount, booked meanwhile") << "amount" << 1 << int(Ledger::Refusal::None);
        QTest::newRow("deleted meanwhile") << "deleted" << 0 << int(Ledger::Refusal::ScheduleGone);
    }
    void scheduleSaveReadsHistoryWhereItWrites()
    {
        QFETCH(QString, change);
        QFETCH(int, done);
        QFETCH(int, refusal);
        FixtureFile f(FixtureFile::Starter);
        Schedule s = rent();
        s.category = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '房租'")).toLongLong();
        Ledger ledger(f.db());
        if (change != u"new") {
            s.id = ledger.saveSchedule(s).id;
            QVERIFY(s.id > 0);
        }
        // What the page read: nothing handled yet. What the file says now:
        f.exec(QStringLiteral("update s_zhouqi set q_done = %1").arg(done));
        if (change == u"deleted")
            f.exec(QStringLiteral("delete from s_zhouqi"));
        if (change == u"first")
            s.first = QDate(2025, 12, 5);
        else if (change == u"frequency")
            s.frequency = Frequency::Weekly;
        else if (change == u"every")
            s.every = 2;
        else if (change == u"kind")
            s.kind = QStringLiteral("S");
        else if (change == u"amount")
            s.amount = Money::fromUnits(26000000);

        const Ledger::Result r = ledger.saveSchedule(s);
        QCOMPARE(int(r.refusal), refusal);
        QCOMPARE(bool(r), refusal == int(Ledger::Refusal::None));
        const ResultSet stored = f.rows(QStringLiteral("select q_first, q_freq, q_every, q_class, q_jine, q_done from s_zhouqi"));
        if (change == u"deleted") {
            QCOMPARE(stored.rowCount(), 0); // not written back
            return;
        }
        QCOMPARE(stored.rowCount(), 1);
        if (refusal != int(Ledger::Refusal::None)) {
            QCOMPARE(r.subject, QStringLiteral("房租"));
            QCOMPARE(stored.value(0, 0).toString(), QStringLiteral("2026-01-05"));
            QCOMPARE(stored.value(0, 1).toString(), QStringLiteral("M"));
            QCOMPARE(stored.value(0, 2).toInt(), 1);
            QCOMPARE(stored.value(0, 3).toString(), QStringLiteral("Z"));
            return;
        }
        QCOMPARE(stored.value(0, 0).toString(), SqlDate::toText(s.first));
        QCOMPARE(stored.value(0, 4).toLongLong(), s.amount.units());
        QCOMPARE(stored.value(0, 5).toInt(), done); // the count is the file's, never the form's
        QCOMPARE(r.id, f.scalar(QStringLiteral("select id from s_zhouqi")).toLongLong());
    }

    // Every way of changing money keeps the accounts' totals what a full roll-up makes of them.
    void totalsKeptAfterEachChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *c : {"entry", "entry changed", "entry moved to another kind", "entry deleted", "entries booked at once",
                              "transfer", "transfer deleted", "transfers saved", "loan deleted", "loans saved",
                              "occurrence booked", "member deleted", "top category deleted", "sub-category deleted",
                              "account deleted", "accounts saved", "account added", "books cleared"})
            QTest::newRow(c) << QString::fromUtf8(c);
    }
    void totalsKeptAfterEachChange()
    {
        QFETCH(QString, change);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Database &db = f.db();
        Ledger ledger(db);
        const auto yes = [] { return true; };
        Ledger::Entry e = groceries(f, 123400);
        const qint64 first = f.scalar(QStringLiteral("select min(id) from s_shouru")).toLongLong();
        if (change == u"entry") {
            QVERIFY(ledger.saveEntry(e));
        } else if (change == u"entry changed") {
            e.id = first;
            e.account = 2;
            QCOMPARE(ledger.saveEntry(e).id, first);
        } else if (change == u"entry moved to another kind") {
            e.id = first;
            e.kind = QStringLiteral("S");
            e.category = categoryId(f, "工资收入");
            QVERIFY(ledger.saveEntry(e));
        } else if (change == u"entry deleted") {
            ledger.deleteEntry(first);
        } else if (change == u"entries booked at once") {
            Ledger::Entry income = e;
            income.kind = QStringLiteral("S");
            income.category = categoryId(f, "工资收入");
            income.account = 2;
            QList<qint64> ids;
            QVERIFY(ledger.bookEntries({e, income, e}, [&](qsizetype, qint64 id) { ids << id; }));
            QCOMPARE(ids.size(), 3);
        } else if (change == u"transfer") {
            ledger.bookTransfer(1, 2, QDate(2024, 5, 22), Money::fromUnits(45000), QStringLiteral("存钱"));
        } else if (change == u"transfer deleted") {
            ledger.deleteTransfer(f.scalar(QStringLiteral("select id from s_zhanghistory")).toLongLong());
        } else if (change == u"transfers saved") {
            db.beginTransaction(); // as a list saves its rows and then the ledger its totals
            f.exec(QStringLiteral("update s_zhanghistory set zXmoney = 90000, zh1 = 1, zh2 = 2"));
            ledger.transfersSaved();
            db.commit();
        } else if (change == u"loan deleted") {
            ledger.deleteLoan(f.scalar(QStringLiteral("select min(id) from s_jie")).toLongLong());
        } else if (change == u"loans saved") {
            f.exec(QStringLiteral("insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney) values ('Z', '2024-05-09', 1, 300000, 100000)"));
            ledger.loansSaved();
            QCOMPARE(f.scalar(QStringLiteral("select j_yuMoney from s_jie where j_chuMoney = 300000")).toLongLong(), 200000);
        } else if (change == u"occurrence booked") {
            Schedule s = rent();
            s.category = categoryId(f, "房租");
            s.id = ledger.saveSchedule(s).id;
            const QVector<Occurrence> due = dueOccurrences(loadSchedules(db), QDate(2026, 1, 5));
            QCOMPARE(due.size(), 1);
            ledger.bookOccurrence(due[0], due[0].amount);
        } else if (change == u"member deleted") {
            QVERIFY(ledger.deleteMember(2, yes));
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where s_userid = 2")).toInt(), 0);
        } else if (change == u"top category deleted") {
            QVERIFY(ledger.deleteTopCategory(f.scalar(QStringLiteral("select f_id from s_fenlei where f_name = '买菜'")).toLongLong(), yes));
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where f_fenleiid not in (select id from s_fenlei)")).toInt(), 0);
        } else if (change == u"sub-category deleted") {
            QVERIFY(ledger.deleteSubCategory(categoryId(f, "早午晚餐"), yes));
        } else if (change == u"account deleted") {
            f.exec(QStringLiteral("insert into z_zhanghu (z_name, z_qcje) values ('存折', 0)"));
            QVERIFY(ledger.deleteAccount(f.scalar(QStringLiteral("select max(id) from z_zhanghu")).toLongLong(), yes));
        } else if (change == u"accounts saved") {
            f.exec(QStringLiteral("update z_zhanghu set z_qcje = null where id = 2"));
            ledger.accountsSaved();
            QCOMPARE(f.scalar(QStringLiteral("select z_qcje from z_zhanghu where id = 2")).toLongLong(), 0);
        } else if (change == u"account added") {
            // A new account with every total 0; a taken (any case), empty or too long name adds none.
            const qint64 id = ledger.addAccount(QStringLiteral(" 招行信用卡 "));
            QVERIFY(id > 0);
            QCOMPARE(f.scalar(QStringLiteral("select z_name || ' ' || z_qcje || z_shouru || z_zhichu || z_zhuanru || z_zhuanchu || z_yue"
                                             " from z_zhanghu where id = %1").arg(id)).toString(), QStringLiteral("招行信用卡 000000"));
            const qint64 before = f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toLongLong();
            for (const QString &name : {QStringLiteral("招行信用卡"), QStringLiteral("现金"), QStringLiteral("  "), QString(51, u'卡')})
                QCOMPARE(ledger.addAccount(name), 0);
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toLongLong(), before);
            ledger.bookTransfer(1, id, QDate(2024, 5, 22), Money::fromUnits(45000), QStringLiteral("还款"));
        } else if (change == u"books cleared") {
            ledger.clearBooks();
            for (const char *table : {"s_shouru", "s_jie", "s_zhanghistory", "s_zhouqi"})
                QCOMPARE(f.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0);
        }
        QVERIFY(!db.inTransaction());
        checkTotalsKept(f);
    }

    // An entry is booked only on what it can be listed with; a refused one writes nothing.
    void entryRefusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("refusal");
        QTest::newRow("income category on an expense") << "kind" << int(Ledger::Refusal::EntryCategory);
        QTest::newRow("top-level category") << "top" << int(Ledger::Refusal::EntryCategory);
        QTest::newRow("member gone") << "member" << int(Ledger::Refusal::EntryMember);
        QTest::newRow("account gone") << "account" << int(Ledger::Refusal::EntryAccount);
        QTest::newRow("0.001: nothing once rounded to the cent") << "0.001" << int(Ledger::Refusal::EntryAmount);
        QTest::newRow("zero") << "0" << int(Ledger::Refusal::EntryAmount);
    }
    void entryRefusals()
    {
        QFETCH(QString, what);
        QFETCH(int, refusal);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        const QString before = accountFigures(f);
        const int entries = f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt();
        Ledger::Entry e = groceries(f, 10000);
        if (what == u"kind")
            e.category = categoryId(f, "工资收入");
        else if (what == u"top")
            e.category = f.scalar(QStringLiteral("select f_id from s_fenlei where f_name = '买菜'")).toLongLong();
        else if (what == u"member")
            e.member = 99;
        else if (what == u"0.001")
            e.amount = Money::fromUnits(10);
        else if (what == u"0")
            e.amount = Money();
        else
            e.account = 99;
        QCOMPARE(int(Ledger(f.db()).saveEntry(e).refusal), refusal);
        QCOMPARE(int(Ledger(f.db()).bookEntries({e}, {}).refusal), refusal);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), entries);
        QCOMPARE(accountFigures(f), before);
    }

    // The deletes refuse in the order the pages ask (before the question, then after it) and,
    // once allowed, run their cascade whole.
    void deleteRefusals_data()
    {
        QTest::addColumn<QString>("setup");   // run on the household first
        QTest::addColumn<QString>("what");    // account, member, top, sub
        QTest::addColumn<QString>("target");  // a SELECT giving the id
        QTest::addColumn<bool>("answer");     // to the question
        QTest::addColumn<int>("refusal");
        QTest::addColumn<bool>("asked");      // whether the question came
        const QString schedule = QStringLiteral(
            "insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_first, q_freq) select 'Z', id, 10000, %1, %2,"
            " '2024-05-01', 'M' from s_fenlei where f_name = '%3'");
        const QString cash = QStringLiteral("select id from z_zhanghu where z_name = '现金'");
        const QString spare = QStringLiteral("select id from z_zhanghu where z_name = '存折'");
        const QString addSpare = QStringLiteral("insert into z_zhanghu (z_name, z_qcje) values ('存折', 0)");
        using R = Ledger::Refusal;
        QTest::newRow("last account") << "delete from s_shouru; delete from s_jie; delete from s_zhanghistory;"
                                         " delete from z_zhanghu where id = 2" << "account" << cash << true << int(R::LastAccount) << false;
        QTest::newRow("no account chosen") << "" << "account" << "select 0" << true << int(R::NothingChosen) << false;
        QTest::newRow("account a schedule uses") << addSpare + ";" + schedule.arg(1).arg(3).arg(QStringLiteral("买菜"))
                                                 << "account" << spare << true << int(R::UsedBySchedule) << false;
        QTest::newRow("account, not confirmed") << addSpare << "account" << spare << false << int(R::Cancelled) << true;
        // What the account still has is said before the question, not after it was answered.
        QTest::newRow("account with entries") << "" << "account" << cash << true << int(R::AccountHasEntries) << false;
        QTest::newRow("account with loans") << addSpare + "; update s_jie set z_id = 3 where j_class = 'Z'"
                                            << "account" << spare << true << int(R::AccountHasLoans) << false;
        QTest::newRow("account with transfers") << addSpare + "; update s_zhanghistory set zh2 = 3"
                                                << "account" << spare << true << int(R::AccountHasTransfers) << false;
        QTest::newRow("account deleted") << addSpare << "account" << spare << true << int(R::None) << true;
        QTest::newRow("default member") << "" << "member" << "select 1" << true << int(R::DefaultMember) << false;
        QTest::newRow("member a schedule uses") << schedule.arg(2).arg(1).arg(QStringLiteral("买菜")) << "member" << "select 2"
                                                << true << int(R::UsedBySchedule) << false;
        QTest::newRow("member, not confirmed") << "" << "member" << "select 2" << false << int(R::Cancelled) << true;
        QTest::newRow("member deleted") << "" << "member" << "select 2" << true << int(R::None) << true;
        const QString foodTop = QStringLiteral("select f_id from s_fenlei where f_name = '买菜'");
        QTest::newRow("top category a schedule uses") << schedule.arg(1).arg(1).arg(QStringLiteral("买菜")) << "top" << foodTop
                                                      << true << int(R::UsedBySchedule) << false;
        QTest::newRow("last top category of its kind")
            << "delete from s_fenlei where f_id = 0 and f_class = 'S' and id <> (select f_id from s_fenlei where f_name = '工资收入')"
            << "top" << "select f_id from s_fenlei where f_name = '工资收入'" << true << int(R::LastTopCategory) << false;
        QTest::newRow("top category deleted") << "" << "top" << foodTop << true << int(R::None) << true;
        QTest::newRow("sub-category a schedule uses") << schedule.arg(1).arg(1).arg(QStringLiteral("买菜")) << "sub"
                                                      << "select id from s_fenlei where f_name = '买菜'" << true
                                                      << int(R::UsedBySchedule) << false;
        QTest::newRow("sub-category deleted") << "" << "sub" << "select id from s_fenlei where f_name = '买菜'" << true
                                              << int(R::None) << true;
    }
    void deleteRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, what);
        QFETCH(QString, target);
        QFETCH(bool, answer);
        QFETCH(int, refusal);
        QFETCH(bool, asked);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        if (!setup.isEmpty())
            f.exec(setup);
        Query q(f.db());
        RollupBalances(q);
        RecountCategoryTotals(q);
        const qint64 id = f.scalar(target).toLongLong();
        const QString before = f.scalar(QStringLiteral("select (select count(*) from s_shouru) || ' ' || (select count(*) from s_user)"
                                                       " || ' ' || (select count(*) from s_fenlei) || ' ' || (select count(*) from z_zhanghu)"
                                                       " || ' ' || (select count(*) from s_yushuan)")).toString();
        bool wasAsked = false;
        const auto confirm = [&] {
            wasAsked = true;
            return answer;
        };
        Ledger ledger(f.db());
        const Ledger::Result r = what == u"account" ? ledger.deleteAccount(id, confirm)
                                 : what == u"member" ? ledger.deleteMember(id, confirm)
                                 : what == u"top"    ? ledger.deleteTopCategory(id, confirm)
                                                     : ledger.deleteSubCategory(id, confirm);
        QCOMPARE(int(r.refusal), refusal);
        QCOMPARE(wasAsked, asked);
        if (refusal == int(Ledger::Refusal::UsedBySchedule))
            QCOMPARE(r.subject, QStringLiteral("买菜"));
        const QString after = f.scalar(QStringLiteral("select (select count(*) from s_shouru) || ' ' || (select count(*) from s_user)"
                                                      " || ' ' || (select count(*) from s_fenlei) || ' ' || (select count(*) from z_zhanghu)"
                                                      " || ' ' || (select count(*) from s_yushuan)")).toString();
        if (refusal != int(Ledger::Refusal::None)) {
            QCOMPARE(after, before); // nothing written
            return;
        }
        // The cascades: nothing is left that names what went.
        if (what == u"account")
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where id = %1").arg(id)).toInt(), 0);
        else if (what == u"member")
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where s_userid = %1").arg(id)).toInt(), 0);
        else if (what == u"top")
            QCOMPARE(f.scalar(QStringLiteral("select (select count(*) from s_fenlei where id = %1 or f_id = %1)"
                                             " + (select count(*) from s_yushuan where f_id = %1)").arg(id)).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where f_fenleiid not in (select id from s_fenlei)"
                                         " or s_userid not in (select id from s_user)")).toInt(), 0);
        QVERIFY(after != before);
        checkTotalsKept(f);
    }

    // A failure inside an operation (here the file refusing one of its statements) leaves the
    // books as they were: no entry without its totals, no member without their entries.
    void failureWritesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("what");
        QTest::newRow("entry, totals refused") << "before update on z_zhanghu" << "entry";
        QTest::newRow("import, totals refused") << "before update on z_zhanghu" << "import";
        QTest::newRow("transfer, totals refused") << "before update on z_zhanghu" << "transfer";
        QTest::newRow("member, entries refused") << "before delete on s_shouru" << "member";
        QTest::newRow("top category, entries refused") << "before delete on s_shouru" << "top";
    }
    void failureWritesNothing()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, what);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.exec(QStringLiteral("create trigger refuse %1 begin select raise(abort, 'refused'); end").arg(trigger));
        const QString state = QStringLiteral(
            "select (select count(*) from s_shouru) || ' ' || (select count(*) from s_user) || ' ' || (select count(*) from s_fenlei)"
            " || ' ' || (select count(*) from s_zhanghistory)");
        const QString before = f.scalar(state).toString();
        const QString figures = accountFigures(f);
        Ledger ledger(f.db());
        Ledger::Entry e = groceries(f, 10000);
        const auto yes = [] { return true; };
        bool threw = false;
        try {
            if (what == u"entry")
                ledger.saveEntry(e);
            else if (what == u"import")
                ledger.bookEntries({e, e}, {});
            else if (what == u"transfer")
                ledger.bookTransfer(1, 2, e.date, e.amount, QString());
            else if (what == u"member")
                ledger.deleteMember(2, yes);
            else
                ledger.deleteTopCategory(f.scalar(QStringLiteral("select f_id from s_fenlei where f_name = '买菜'")).toLongLong(), yes);
        } catch (const DbError &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!f.db().inTransaction());
        QCOMPARE(f.scalar(state).toString(), before);
        QCOMPARE(accountFigures(f), figures);
    }

    // Killed while it books, changes and deletes: what committed stays whole, the totals agree.
    void killedWhileChanging()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.db().close();
        int lastEntries = 0;
        for (int round = 0; round < 8; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--change-forever"), f.path()});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(30000));
            QThread::msleep(QRandomGenerator::global()->bounded(60));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            f.db().open(f.path(), f.password()); // the engine rolls a cut transaction back here
            QCOMPARE(f.scalar(QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
            checkTotalsKept(f);
            lastEntries = f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt();
            f.db().close();
        }
        QVERIFY2(lastEntries > 20, "the child changed too little to have been killed while changing");
    }

    // Pages hear of a booked or skipped occurrence once it is in the file, never of one rolled back.
    void occurrencesAreAnnouncedAfterCommit()
    {
        FixtureFile f(FixtureFile::Starter);
        Schedule s = rent();
        s.category = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '房租'")).toLongLong();
        s.id = Ledger(f.db()).saveSchedule(s).id;
        QSignalSpy heard(&LedgerEvents::instance(), &LedgerEvents::occurrenceHandled);
        const QVector<Occurrence> due = dueOccurrences(loadSchedules(f.db()), QDate(2026, 2, 10));
        QCOMPARE(due.size(), 2);
        f.db().beginTransaction();
        bookOccurrence(f.db(), due[0], due[0].amount);
        QCOMPARE(heard.size(), 0); // not yet in the file
        f.db().rollback();
        QCOMPARE(heard.size(), 0);
        bookOccurrence(f.db(), due[0], due[0].amount);
        skipOccurrence(f.db(), due[1]);
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard.at(0).at(0).toLongLong(), s.id);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--change-forever") == 0) {
        QCoreApplication app(argc, argv);
        return changeForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestLedger test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ledger.moc"
