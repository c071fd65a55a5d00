// 撤销 and 重做: every ledger operation taken back and made again, the file compared with itself
// before and after, the kept totals with a recount.
#include "core/ledger.h"
#include "core/keptsums.h"
#include "core/recurring.h"
#include "db/changelog.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/transaction.h"
#include "fixtures/fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace dovra;

namespace {

// Every table a change touches, derived figures included, as one text per table.
QStringList dump(Database &db)
{
    static const char *const tables[] = {"s_shouru", "s_zhanghistory", "s_jie", "z_zhanghu", "s_user", "s_fenlei", "s_yushuan",
                                         "s_zhouqi", "s_zhouqi_log", "bill_imported", "bill_source", "bill_category",
                                         "bill_account", "s_fenlei_total", "s_sum_day", "s_sum_month"};
    QStringList out;
    for (const char *table : tables) {
        Query q(db);
        // The kept sums have no rowid: their key orders them.
        q.setSql(QLatin1String(table).startsWith(QLatin1String("s_sum_"))
                     ? QStringLiteral("select * from %1 order by 1, 2, 3").arg(QLatin1String(table))
                     : QStringLiteral("select rowid as rowid_, * from %1 order by rowid").arg(QLatin1String(table)));
        q.open();
        QStringList rows;
        for (int r = 0; r < q.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < q.result().columns.size(); ++c) {
                const QVariant v = q.result().value(r, c);
                cells << (v.isNull() ? QStringLiteral("∅") : v.toString());
            }
            rows << cells.join(u'|');
        }
        // Rows of kept figures at zero mean the same as none.
        if (qstrcmp(table, "s_fenlei_total") == 0)
            rows.removeIf([](const QString &row) { return row.endsWith(QLatin1String("|0|0")); });
        out << QLatin1String(table) + QStringLiteral(": ") + rows.join(QStringLiteral("; "));
    }
    return out;
}

// The kept totals as a recount makes them (counted in a transaction that is then rolled back).
QStringList recounted(Database &db)
{
    db.beginTransaction();
    Ledger(db).recountAll();
    KeptSums::rebuild(db);
    const QStringList counted = dump(db);
    db.rollback();
    return counted;
}

// Each row's identity ("table:rowid" → its 16 bytes); the identities of rows no longer there.
QMap<QString, QByteArray> identities(Database &db)
{
    Query q(db);
    q.setSql(QStringLiteral("select tbl, row_id, uuid from row_identity"));
    q.open();
    QMap<QString, QByteArray> ids;
    for (int r = 0; r < q.rowCount(); ++r)
        ids.insert(q.value(r, QStringLiteral("tbl")).toString() + u':' + q.value(r, QStringLiteral("row_id")).toString(),
                   q.value(r, QStringLiteral("uuid")).toByteArray());
    return ids;
}

QStringList rowlessIdentities(Database &db)
{
    QStringList gone;
    const QMap<QString, QByteArray> ids = identities(db);
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        Query q(db);
        q.setSql(QStringLiteral("select count(*) as n from %1 where rowid = %2").arg(it.key().section(u':', 0, 0), it.key().section(u':', 1)));
        q.open();
        if (q.field(QStringLiteral("n")).toLongLong() != 1 || it.value().size() != 16)
            gone << it.key();
    }
    return gone;
}

// Every identity of `kept` still there, the same.
bool keeps(const QMap<QString, QByteArray> &now, const QMap<QString, QByteArray> &kept)
{
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (now.value(it.key()) != it.value()) {
            qWarning() << "identity of" << it.key() << "not kept";
            return false;
        }
    return true;
}

qint64 categoryId(Database &db, const QString &name)
{
    Query q(db);
    q.setSql(QStringLiteral("select id from s_fenlei where f_name = :n"));
    q.bind(QStringLiteral("n"), name);
    q.open();
    return q.field(QStringLiteral("id")).toLongLong();
}

Ledger::Entry entry(Database &db, const char *category, qint64 units, qint64 member = 1, qint64 account = 1)
{
    Ledger::Entry e;
    e.kind = QStringLiteral("Z");
    e.category = categoryId(db, QString::fromUtf8(category));
    e.member = member;
    e.account = account;
    e.amount = Money::fromUnits(units);
    e.remark = QStringLiteral("备注");
    e.date = QDate(2024, 5, 22);
    return e;
}

// Monthly rent on 水电煤气, member 1 and account 1, first on 2026-01-05.
Schedule rent(Database &db)
{
    Schedule s;
    s.kind = QStringLiteral("Z");
    s.category = categoryId(db, QStringLiteral("水电煤气"));
    s.member = 1;
    s.account = 1;
    s.amount = Money::fromUnits(25000000);
    s.first = QDate(2026, 1, 5);
    s.frequency = Frequency::Monthly;
    s.title = QStringLiteral("房租");
    return s;
}

void exec(Database &db, const QString &sql)
{
    Query q(db);
    q.setSql(sql);
    q.exec();
}

qint64 scalar(Database &db, const QString &sql)
{
    Query q(db);
    q.setSql(sql);
    q.open();
    return q.isEmpty() ? 0 : q.result().value(0, 0).toLongLong();
}

// A household with something of everything: entries of two members on two accounts, a
// sub-category with its own entries, a transfer, a loan, a schedule with one occurrence booked.
struct Book
{
    FixtureFile file{FixtureFile::Starter};
    Database *db = nullptr;
    qint64 member2 = 0, snacks = 0, transfer = 0, loan = 0, schedule = 0, groceries = 0;

    Book()
    {
        db = &file.startDataModule().ADOConnection1;
        Ledger l(*db);
        // Set up outside any change set, as an older book would come: nothing here is history.
        ChangeLog::withoutRecording(*db, [&] {
            exec(*db, QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('小明', '')"));
            member2 = db->lastInsertId();
            exec(*db, QStringLiteral("insert into s_fenlei (f_id, f_class, f_name) values ((select id from s_fenlei where f_name = '食品酒水'), 'Z', '零食')"));
            snacks = db->lastInsertId();
            exec(*db, QStringLiteral("insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney, j_jiekuanren)"
                                     " values ('Z', '2024-05-01', 1, 1000000, 0, 1000000, '老王')"));
            loan = db->lastInsertId();
            groceries = l.saveEntry(entry(*db, "买菜", 123400)).id;
            l.saveEntry(entry(*db, "买菜", 50000, member2, 2));
            Ledger::Entry s = entry(*db, "零食", 8800, member2);
            s.category = snacks;
            l.saveEntry(s);
            transfer = l.bookTransfer(1, 2, QDate(2024, 5, 2), Money::fromUnits(2000000), QStringLiteral("存钱")).id;
            schedule = l.saveSchedule(rent(*db)).id;
            l.recountAll();
        });
        ChangeLog::clear(*db);
    }
};

// The child of the kill test: takes change `set` back and makes it again until killed.
int undoForever(const QString &path, qint64 set)
{
    Database db;
    db.open(path, QStringLiteral("kq7w2rtx9pbe"));
    ChangeLog::install(db);
    KeptSums::install(db, true); // as the program's connection keeps them
    Ledger l(db);
    for (;;) {
        const Ledger::Result r = ChangeLog::find(db, set)->undone ? l.redo() : l.undo(set);
        if (!r) {
            std::fprintf(stderr, "refused %d: %s\n", int(r.refusal), qPrintable(r.subject));
            return 1;
        }
        std::fputs("changed\n", stdout); // the parent kills only once changes are under way
        std::fflush(stdout);
    }
}

} // namespace

class TestChangeLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each operation: done, taken back (the file as before it, the totals as a recount makes
    // them), made again (the file as after it), taken back again.
    void undoRedoEveryOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("label");
        QTest::newRow("new entry") << "entry" << "支出 买菜 12.34";
        QTest::newRow("entry changed") << "entry changed" << "修改支出 零食 99";
        QTest::newRow("entry deleted") << "entry deleted" << "删除支出 买菜 12.34";
        QTest::newRow("entries booked") << "entries" << "记账 3 笔";
        QTest::newRow("transfer") << "transfer" << "转账 银行卡→现金 5";
        QTest::newRow("transfer deleted") << "transfer deleted" << "删除转账";
        QTest::newRow("loan deleted") << "loan deleted" << "删除借款记录";
        QTest::newRow("account added") << "account" << "新账户 信用卡";
        QTest::newRow("account deleted") << "account deleted" << "删除账户 空账户";
        QTest::newRow("member deleted with entries") << "member deleted" << "删除成员 小明 (2 笔)";
        QTest::newRow("sub-category deleted with entries") << "sub deleted" << "删除类别 买菜 (2 笔)";
        QTest::newRow("top category deleted with all below") << "top deleted" << "删除类别 食品酒水 (3 笔)";
        QTest::newRow("member deleted, entries moved") << "member moved" << "删除成员 小明，2 笔移到 管理员";
        QTest::newRow("sub-category deleted, entries moved") << "sub moved" << "删除类别 买菜，2 笔移到 早午晚餐";
        QTest::newRow("top category deleted, entries moved") << "top moved" << "删除类别 食品酒水，3 笔移到 衣服裤子";
        QTest::newRow("schedule saved") << "schedule" << "周期记账 水费";
        QTest::newRow("schedule deleted") << "schedule deleted" << "删除周期记账";
        QTest::newRow("occurrence booked") << "occurrence" << "周期记账 房租 2026-01-05";
        QTest::newRow("occurrence skipped") << "skipped" << "跳过周期记账 房租 2026-01-05";
        QTest::newRow("a grid's save") << "grid" << "修改账户";
    }
    void undoRedoEveryOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, label);
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        qint64 empty = 0;
        if (operation == u"account deleted")
            empty = l.addAccount(QStringLiteral("空账户"));
        ChangeLog::clear(db);
        const QStringList before = dump(db);
        QCOMPARE(before, recounted(db));
        const QMap<QString, QByteArray> idsBefore = identities(db);

        const Occurrence first{book.schedule, 0, QDate(2026, 1, 5), Money::fromUnits(25000000), QStringLiteral("房租")};
        const auto yes = [] { return true; };
        if (operation == u"entry") {
            QVERIFY(l.saveEntry(entry(db, "买菜", 123400)));
        } else if (operation == u"entry changed") {
            Ledger::Entry e = entry(db, "买菜", 990000, book.member2, 2);
            e.id = book.groceries;
            e.category = book.snacks;
            QVERIFY(l.saveEntry(e));
        } else if (operation == u"entry deleted") {
            l.deleteEntry(book.groceries);
        } else if (operation == u"entries") {
            QVERIFY(l.bookEntries({entry(db, "买菜", 10000), entry(db, "买菜", 20000, book.member2, 2), entry(db, "零食", 30000)}, {}));
        } else if (operation == u"transfer") {
            l.bookTransfer(2, 1, QDate(2024, 6, 1), Money::fromUnits(50000), QStringLiteral("取现"));
        } else if (operation == u"transfer deleted") {
            l.deleteTransfer(book.transfer);
        } else if (operation == u"loan deleted") {
            l.deleteLoan(book.loan);
        } else if (operation == u"account") {
            QVERIFY(l.addAccount(QStringLiteral("信用卡")) > 0);
        } else if (operation == u"account deleted") {
            QVERIFY(l.deleteAccount(empty, yes));
        } else if (operation == u"member deleted") {
            QVERIFY(l.deleteMember(book.member2, yes));
        } else if (operation == u"sub deleted") {
            QVERIFY(l.deleteSubCategory(categoryId(db, QStringLiteral("买菜")), yes));
        } else if (operation == u"top deleted") {
            QVERIFY(l.deleteTopCategory(categoryId(db, QStringLiteral("食品酒水")), yes));
        } else if (operation == u"member moved") {
            QVERIFY(l.deleteMember(book.member2, yes, [] { return qint64(1); }));
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from s_shouru where s_userid = 1")), qint64(3));
        } else if (operation == u"sub moved") {
            const qint64 to = categoryId(db, QStringLiteral("早午晚餐"));
            QVERIFY(l.deleteSubCategory(categoryId(db, QStringLiteral("买菜")), yes, [to] { return to; }));
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from s_shouru where f_fenleiid = %1").arg(to)), qint64(2));
        } else if (operation == u"top moved") {
            const qint64 to = categoryId(db, QStringLiteral("衣服裤子"));
            // Not under the category deleted, nor of the other kind: refused, nothing changed.
            QCOMPARE(l.deleteTopCategory(categoryId(db, QStringLiteral("食品酒水")), yes, [&] { return categoryId(db, QStringLiteral("买菜")); }).refusal,
                     Ledger::Refusal::MoveTarget);
            QCOMPARE(l.deleteTopCategory(categoryId(db, QStringLiteral("食品酒水")), yes, [&] { return categoryId(db, QStringLiteral("工资收入")); }).refusal,
                     Ledger::Refusal::MoveTarget);
            QCOMPARE(dump(db), before);
            QVERIFY(l.deleteTopCategory(categoryId(db, QStringLiteral("食品酒水")), yes, [to] { return to; }));
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from s_shouru where f_fenleiid = %1").arg(to)), qint64(3));
        } else if (operation == u"schedule") {
            Schedule s = rent(db);
            s.title = QStringLiteral("水费");
            QVERIFY(l.saveSchedule(s));
        } else if (operation == u"schedule deleted") {
            l.deleteSchedule(book.schedule);
        } else if (operation == u"occurrence") {
            l.bookOccurrence(first, Money::fromUnits(25000000));
        } else if (operation == u"skipped") {
            l.skipOccurrence(first);
        } else if (operation == u"grid") {
            ChangeSet t(db, QStringLiteral("修改账户"));
            exec(db, QStringLiteral("update z_zhanghu set z_name = '零钱', z_qcje = 990000 where id = 1"));
            l.accountsSaved();
            t.commit();
        }
        const QStringList after = dump(db);
        QVERIFY(after != before);
        QCOMPARE(after, recounted(db));
        const auto done = ChangeLog::lastDone(db);
        QVERIFY(done);
        QCOMPARE(done->label, label);
        // Every row the change updated or deleted is named in it by the identity the row has;
        // an inserted row has one from its insert (named in the change when it is undone).
        const QMap<QString, QByteArray> idsAfter = identities(db);
        const QString ownIdentity = QStringLiteral("r.tbl not like 'bill~_%' escape '~' and r.tbl <> 's_zhouqi_log'");
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from change_row r where set_id = %1 and %2 and r.op <> 'I' and (r.uuid is null or"
                                           " (r.op <> 'D' and r.uuid is not (select uuid from row_identity i where i.tbl = r.tbl and i.row_id = r.row_id)))")
                                .arg(done->id)
                                .arg(ownIdentity)),
                 qint64(0));
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from change_row r where set_id = %1 and %2 and r.op = 'I'"
                                           " and not exists (select 1 from row_identity i where i.tbl = r.tbl and i.row_id = r.row_id)"
                                           " and not exists (select 1 from change_row d where d.set_id = r.set_id and d.tbl = r.tbl"
                                           " and d.row_id = r.row_id and d.op = 'D' and d.id > r.id)")
                                .arg(done->id)
                                .arg(ownIdentity)),
                 qint64(0));
        QCOMPARE(rowlessIdentities(db), QStringList());

        QSignalSpy changed(&LedgerEvents::instance(), &LedgerEvents::changed);
        const Ledger::Result undone = l.undo();
        QVERIFY(undone);
        QCOMPARE(undone.subject, label);
        QCOMPARE(dump(db), before);
        QVERIFY(keeps(identities(db), idsBefore));
        QCOMPARE(rowlessIdentities(db), QStringList());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("撤销：") + label);
        QVERIFY(!ChangeLog::lastDone(db));

        QVERIFY(l.redo());
        QCOMPARE(dump(db), after);
        QVERIFY(keeps(identities(db), idsAfter)); // a row made again is the same row
        QCOMPARE(rowlessIdentities(db), QStringList());
        QCOMPARE(l.redo().refusal, Ledger::Refusal::NothingToRedo);
        QVERIFY(l.undo());
        QCOMPARE(dump(db), before);
        QCOMPARE(l.undo().refusal, Ledger::Refusal::NothingToUndo);
    }

    // A change that a later one built on is not taken back alone: the refusal names the later
    // one; once that is taken back, it can be. A write made outside any change counts too.
    void laterChangesBlockAnUndo()
    {
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        const QStringList before = dump(db);
        const qint64 id = l.saveEntry(entry(db, "买菜", 100000)).id;
        const qint64 first = ChangeLog::lastDone(db)->id;
        Ledger::Entry e = entry(db, "买菜", 200000);
        e.id = id;
        QVERIFY(l.saveEntry(e));
        l.bookTransfer(1, 2, QDate(2024, 6, 1), Money::fromUnits(10000), QString()); // touches other rows

        const Ledger::Result refused = l.undo(first);
        QCOMPARE(refused.refusal, Ledger::Refusal::LaterChange);
        QCOMPARE(refused.subject, QStringLiteral("修改支出 买菜 20"));
        QVERIFY(l.undo()); // the transfer: independent
        QVERIFY(l.undo()); // the change of amount
        QVERIFY(l.undo(first));
        QCOMPARE(dump(db), before);

        // Outside any change set (another door into the tables): recorded as such.
        const qint64 again = l.saveEntry(entry(db, "买菜", 100000)).id;
        exec(db, QStringLiteral("update s_shouru set s_other = '改过' where id = %1").arg(again));
        const Ledger::Result outside = l.undo();
        QCOMPARE(outside.refusal, Ledger::Refusal::LaterChange);
        QCOMPARE(outside.subject, QStringLiteral("不在撤销记录里的修改"));
    }

    // The history is in the book: it outlives the program, keeps the newest 50 changes, and goes
    // with 确认清空; a new change drops what could have been redone.
    void historyInTheBook()
    {
        FixtureFile file(FixtureFile::Starter);
        {
            Database &db = file.startDataModule().ADOConnection1;
            Ledger l(db);
            for (int i = 1; i <= ChangeLog::KeptSets + 5; ++i)
                QVERIFY(l.saveEntry(entry(db, "买菜", i * 10000)));
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from change_set")), qint64(ChangeLog::KeptSets));
        }
        {
            Database &db = file.startDataModule().ADOConnection1; // as after a restart
            Ledger l(db);
            QCOMPARE(ChangeLog::lastDone(db)->label, QStringLiteral("支出 买菜 55"));
            QVERIFY(l.undo());
            QVERIFY(l.undo());
            QCOMPARE(l.redo().subject, QStringLiteral("支出 买菜 54")); // the last one taken back first
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from s_shouru")), qint64(ChangeLog::KeptSets + 4));
            QVERIFY(ChangeLog::lastUndone(db));
            QVERIFY(l.saveEntry(entry(db, "买菜", 10000)));
            QVERIFY(!ChangeLog::lastUndone(db));
            QCOMPARE(l.redo().refusal, Ledger::Refusal::NothingToRedo);
            l.clearBooks();
            QVERIFY(!ChangeLog::lastDone(db));
            QCOMPARE(scalar(db, QStringLiteral("select count(*) from change_row")), qint64(0));
        }
    }

    // A refused operation leaves no change behind; one inside another joins it; an undo that
    // fails in the middle (a row it must bring back is in the way) leaves everything as it was.
    void allOrNothing()
    {
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        Ledger::Entry bad = entry(db, "买菜", 10000);
        bad.member = 999;
        QCOMPARE(l.saveEntry(bad).refusal, Ledger::Refusal::EntryMember);
        QVERIFY(!ChangeLog::lastDone(db));
        {
            ChangeSet outer(db, QStringLiteral("导入 测试 (2 笔)"));
            l.saveEntry(entry(db, "买菜", 10000));
            l.bookTransfer(1, 2, QDate(2024, 6, 1), Money::fromUnits(10000), QString());
            outer.commit();
        }
        QCOMPARE(scalar(db, QStringLiteral("select count(*) from change_set")), qint64(1));
        QCOMPARE(ChangeLog::lastDone(db)->label, QStringLiteral("导入 测试 (2 笔)"));

        QVERIFY(l.deleteSubCategory(book.snacks, [] { return true; }));
        const QStringList deleted = dump(db);
        // Something takes the category's name meanwhile, in another program's way: bringing it back
        // fails on the name, and nothing of the undo stays.
        ChangeLog::withoutRecording(db, [&] {
            exec(db, QStringLiteral("insert into s_fenlei (f_id, f_class, f_name) values (0, 'Z', '零食')"));
        });
        const QStringList blocked = dump(db);
        QVERIFY_THROWS_EXCEPTION(DbError, l.undo());
        QCOMPARE(dump(db), blocked);
        QVERIFY(ChangeLog::lastDone(db));
        QVERIFY(deleted != blocked);
    }

    // The rules of transfers and loans hold for every caller: bookTransfer, and a list's save
    // (the rows it wrote, checked in its transaction); a row the list did not write is not judged.
    void transferAndLoanRules_data()
    {
        QTest::addColumn<QString>("sql");   // what a list writes; for bookTransfer "" or the date it books on
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<int>("refusal");
        const int same = int(Ledger::Refusal::TransferSameAccount), amount = int(Ledger::Refusal::TransferAmount),
                  gone = int(Ledger::Refusal::TransferAccount);
        QTest::newRow("transfer to the same account") << "" << 1LL << 1LL << 10000LL << same;
        QTest::newRow("transfer of nothing") << "" << 1LL << 2LL << 10LL << amount;
        QTest::newRow("transfer to no account") << "" << 1LL << 99LL << 10000LL << gone;
        QTest::newRow("transfer dated before 1900") << "1899-12-31" << 2LL << 1LL << 10000LL << int(Ledger::Refusal::DateOutOfRange);
        QTest::newRow("list: a transfer dated past 2199")
            << "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (1, 2, '2200-01-01', 10000)" << 0LL << 0LL << 0LL
            << int(Ledger::Refusal::DateOutOfRange);
        QTest::newRow("transfer as it should be") << "" << 2LL << 1LL << 10000LL << int(Ledger::Refusal::None);
        QTest::newRow("list: to the same account")
            << "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (2, 2, '2024-06-01', 10000)" << 0LL << 0LL << 0LL << same;
        QTest::newRow("list: a negative amount")
            << "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (1, 2, '2024-06-01', -10000)" << 0LL << 0LL << 0LL << amount;
        QTest::newRow("list: changed to the same account")
            << "update s_zhanghistory set zh2 = zh1" << 0LL << 0LL << 0LL << same;
        QTest::newRow("loans: repaid more than lent")
            << "update s_jie set j_ruMoney = j_chuMoney + 1" << 0LL << 0LL << 0LL << int(Ledger::Refusal::LoanRepaidTooMuch);
        QTest::newRow("loans: repaid below zero")
            << "update s_jie set j_ruMoney = -1" << 0LL << 0LL << 0LL << int(Ledger::Refusal::LoanAmount);
        QTest::newRow("loans: lent nothing")
            << "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney) values ('S', '2024-06-01', 1, 0, 0)" << 0LL << 0LL << 0LL
            << int(Ledger::Refusal::LoanAmount);
        QTest::newRow("loans: repaid in part") << "update s_jie set j_ruMoney = 10000" << 0LL << 0LL << 0LL << int(Ledger::Refusal::None);
    }
    void transferAndLoanRules()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, units);
        QFETCH(int, refusal);
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        // An old row that breaks the rules (written by an older version): lists that do not touch
        // it still save.
        ChangeLog::withoutRecording(db, [&] {
            exec(db, QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values (1, 1, '2020-01-01', 500)"));
            l.recountAll();
        });
        const QStringList before = dump(db);
        Ledger::Result r;
        if (sql.isEmpty() || !sql.contains(u' ')) { // bookTransfer, on the date given if any
            const QDate date = sql.isEmpty() ? QDate(2024, 6, 1) : QDate::fromString(sql, Qt::ISODate);
            r = l.bookTransfer(from, to, date, Money::fromUnits(units), QString());
        } else {
            ChangeSet t(db, QStringLiteral("修改"));
            // The list's rows, as a save writes them (the old row left alone).
            exec(db, sql.contains(QLatin1String("update s_zhanghistory")) ? sql + QStringLiteral(" where id = %1").arg(book.transfer) : sql);
            r = sql.contains(QLatin1String("s_jie")) ? l.loansSaved() : l.transfersSaved();
            if (r)
                t.commit();
        }
        QCOMPARE(int(r.refusal), refusal);
        if (refusal != int(Ledger::Refusal::None))
            QCOMPARE(dump(db), before); // nothing of it written
        else
            QVERIFY(dump(db) != before);
        QCOMPARE(dump(db), recounted(db));
    }

    // An entry's date is one the date boxes offer, for every caller: saved alone or among many
    // (where one such refuses them all, naming it).
    void entryDates_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("booked");
        QTest::newRow("first day") << QDate(1900, 1, 1) << true;
        QTest::newRow("last day") << QDate(2199, 12, 31) << true;
        QTest::newRow("before") << QDate(1899, 12, 31) << false;
        QTest::newRow("after") << QDate(2200, 1, 1) << false;
        QTest::newRow("none") << QDate() << false;
    }
    void entryDates()
    {
        QFETCH(QDate, date);
        QFETCH(bool, booked);
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        const QStringList before = dump(db);
        Ledger::Entry e = entry(db, "买菜", 10000);
        e.date = date;
        QCOMPARE(l.saveEntry(e).refusal, booked ? Ledger::Refusal::None : Ledger::Refusal::DateOutOfRange);
        if (!booked) {
            const Ledger::Result many = l.bookEntries({entry(db, "买菜", 10000), e}, {});
            QCOMPARE(many.refusal, Ledger::Refusal::DateOutOfRange);
            QCOMPARE(many.id, qint64(1));
            QCOMPARE(dump(db), before);
        }
    }

    // Killed while it takes back and makes again a category's delete of 3000 entries: the file
    // is whole, as before the delete or after it (as its history says), the totals as counted.
    void killedWhileUndoing()
    {
        Book book;
        Database &db = *book.db;
        Ledger l(db);
        QVector<Ledger::Entry> many;
        for (int i = 0; i < 3000; ++i) {
            Ledger::Entry e = entry(db, "零食", 1000 + i, i % 2 ? 1 : book.member2, 1 + i % 2);
            many << e;
        }
        QVERIFY(l.bookEntries(many, {}));
        const QStringList before = dump(db);
        QVERIFY(l.deleteSubCategory(book.snacks, [] { return true; }));
        const QStringList after = dump(db);
        const qint64 deletion = ChangeLog::lastDone(db)->id;
        db.close();
        int rounds = 0;
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel); // a child that stops says why
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--undo-forever"), book.file.path(), QString::number(deletion)});
            QVERIFY(child.waitForStarted());
            QVERIFY(child.waitForReadyRead(30000));
            QThread::msleep(QRandomGenerator::global()->bounded(200));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
            rounds += int(child.readAllStandardOutput().count("changed"));
            Database &check = book.file.db(); // the engine rolls a cut transaction back here
            if (!check.isOpen())
                check.open(book.file.path(), book.file.password());
            QCOMPARE(book.file.scalar(QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
            const bool undone = book.file.scalar(QStringLiteral("select undone from change_set where id = %1").arg(deletion)).toInt() != 0;
            QCOMPARE(dump(check), undone ? before : after);
            QCOMPARE(dump(check), recounted(check));
            check.close();
        }
        QVERIFY2(rounds > 3, "the child changed too little to have been killed while changing");
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--undo-forever") == 0)
        return undoForever(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    TestChangeLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_changelog.moc"
