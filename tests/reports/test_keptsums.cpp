/*
 * Compares the kept day and month sums with plain SQL grouping over the entries, first in the
 * tables and then as three report pages show them. RandomBook supplies the data: it opens a
 * starter database, adds members and runs rounds of random inserts, updates and deletes. One test
 * settles the sums after different kinds of change and compares both tables row for row. Another
 * sets date ranges on the journal, category and member pages, clicks their query buttons and
 * compares the grids with SQL results. The last checks how a date range is cut into whole months
 * and loose days at either end.
 */
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/keptsums.h"
#include "core/ledger.h"
#include "db/money.h"
#include "db/query.h"
#include "db/transaction.h"
#include "fixtures/fixture.h"
#include "reports/categoryreport.h"
#include "reports/journalreport.h"
#include "reports/memberreport.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>

using namespace dovra;

namespace {

// Runs a query and returns its rows as text, cells joined by '|', so that two results can be
// compared as lists. A null cell becomes an empty one, which callers have to tell apart from 0
// themselves. Bind names are given without the colon: "a" fills :a.
QStringList rowsOf(Database &db, const QString &sql, const QList<std::pair<QString, QString>> &binds = {})
{
    Query q(db);
    q.setSql(sql);
    for (const auto &[name, value] : binds)
        q.bind(name, value);
    q.open();
    QStringList out;
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < int(q.result().columns.size()); ++c)
            cells << q.result().value(r, c).toString();
        out << cells.join(u'|');
    }
    return out;
}

// Money as the report grids show it.
QString shown(const QVariant &units)
{
    // A sum with nothing to add is null and shows as a blank cell, while a sum of 0 still goes
    // through Money.
    if (units.isNull() || units.toString().isEmpty())
        return {};
    return Money::fromUnits(units.toLongLong()).displayText();
}

// A household of three years made of random changes: entries booked, changed (date, category,
// member, amount) and deleted, some the lists never show (a member or an account gone, a
// top-level category, no amount), some written by another connection.
struct RandomBook
{
    // Owns the database that db points into, so it has to live as long as db is used.
    FixtureFile file{FixtureFile::Starter};
    Database *db = nullptr;
    // The fixed seed repeats the same kinds of change, dates and amounts on each run. Which entry
    // an update or delete hits is picked by SQL random(), which this seed does not govern.
    QRandomGenerator random{20261218};
    QList<qint64> categories;

    RandomBook()
    {
        db = &file.startDataModule().ADOConnection1;
        // Two members share the name 妈妈 on purpose. The month sums are kept by member id but the
        // member report groups by name, so their entries have to be added together there.
        exec(QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('爸爸', ''), ('妈妈', ''), ('妈妈', '')"));
        const QStringList ids = rowsOf(*db, QStringLiteral("select id from s_fenlei"));
        // Takes in the top-level categories too, so some entries land on a category that the lists
        // leave out.
        for (const QString &id : ids)
            categories << id.toLongLong();
    }
    // Takes finished SQL without binds. The values put into the text here are numbers and ISO
    // dates, which need no escaping.
    void exec(const QString &sql)
    {
        Query q(*db);
        q.setSql(sql);
        q.exec();
    }
    QString someDate()
    {
        // Offsets run from 0 to 1094, so dates fall between 2023-01-01 and 2025-12-30; 2024 has
        // 366 days, which leaves the last day of 2025 out.
        return QDate(2023, 1, 1).addDays(random.bounded(3 * 365)).toString(Qt::ISODate);
    }
    void round(int changes)
    {
        // The whole round is one transaction, so the sums have to take in hundreds of mixed
        // changes at once.
        Transaction t(*db);
        for (int i = 0; i < changes; ++i) {
            // One roll decides the change: 0 to 69 inserts, 70 to 84 updates, 85 to 99 deletes.
            // The same roll also picks the rare cases below, so their limits have to fall inside
            // the branch that uses them.
            const int what = random.bounded(100);
            const qint64 category = categories.at(random.bounded(int(categories.size())));
            const int member = 1 + random.bounded(what < 3 ? 6 : 4); // now and then one that is not there
            const int account = 1 + random.bounded(what > 96 ? 5 : 2);
            // A roll of 50 is always an insert, so a missing amount enters with a new entry and
            // not through an update.
            const QString amount = what == 50 ? QStringLiteral("null") : QString::number(random.bounded(1, 5000000));
            if (what < 70) {
                // The class is written as 'Z' even when the category is an income one. The member
                // query further down takes the kind from the category instead.
                exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values (%1, %2, %3, %4, '%5', 'Z')")
                         .arg(category)
                         .arg(amount)
                         .arg(member)
                         .arg(account)
                         .arg(someDate()));
            } else if (what < 85) {
                // All four texts are built before one is chosen, so an update draws the same count
                // of random numbers whichever column it changes.
                const QString set[] = {QStringLiteral("s_date = '%1'").arg(someDate()), QStringLiteral("f_fenleiid = %1").arg(category),
                                       QStringLiteral("s_userid = %1").arg(member), QStringLiteral("s_jine = %1").arg(amount)};
                // With no entries left the inner select gives null, which matches no id, and the
                // statement changes nothing.
                exec(QStringLiteral("update s_shouru set %1 where id = (select id from s_shouru order by random() limit 1)").arg(set[random.bounded(4)]));
            } else {
                exec(QStringLiteral("delete from s_shouru where id = (select id from s_shouru order by random() limit 1)"));
            }
        }
        t.commit();
    }
};

} // namespace

class TestKeptSums : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and puts today at the end of the three years, so page defaults do not
    // depend on the real date.
    void init() { Clock::setFixed(QDateTime(QDate(2025, 12, 31), QTime(9, 0))); }

    // After every round of changes (ours in transactions, single statements, another
    // connection's, a category moved to the other kind, a member deleted) the kept sums are what a
    // plain GROUP BY over the entries the lists show makes of them.
    void sumsFollowEveryChange()
    {
        RandomBook b;
        // A failed QVERIFY2 returns from this lambda only. The test is marked as failed but goes
        // on to the later stages, and the text passed in tells which stage broke.
        const auto check = [&b](const char *when) {
            // The sum tables are read directly below, not through a report, so they have to be
            // settled first.
            KeptSums::settle(*b.db);
            const QStringList days = rowsOf(*b.db, QStringLiteral("select s_date, upper(f_class), count(*), sum(s_jine) from s_z_all"
                                                                    " where s_date is not null group by 1, 2 order by 1, 2"));
            // The whole table is read, so a day whose entries are all gone must have no row left;
            // one kept with a count of 0 would fail the comparison.
            const QStringList keptDays = rowsOf(*b.db, QStringLiteral("select s_date, upper(f_class), n, total from s_sum_day order by 1, 2"));
            QVERIFY2(days == keptDays, when);
            // Groups by month, category and member id, so an entry of 2024-02-29 counts under
            // 2024-02. s_z_all serves only to pick the entries that count.
            const QStringList months = rowsOf(*b.db, QStringLiteral("select substr(s_date, 1, 7), f_fenleiid, s_userid, count(*), sum(s_jine)"
                                                                      " from s_shouru where id in (select id from s_z_all) and s_date is not null"
                                                                      " group by 1, 2, 3 order by 1, 2, 3"));
            const QStringList keptMonths = rowsOf(*b.db, QStringLiteral("select s_month, f_fenleiid, s_userid, n, total from s_sum_month order by 1, 2, 3"));
            QVERIFY2(months == keptMonths, when);
        };
        check("at the start");
        for (int i = 0; i < 6; ++i) {
            b.round(400);
            check("after a round");
        }
        b.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (3, 777, 1, 1, '2024-02-29')"));
        check("after a statement outside a transaction");
        // Goes through the fixture and not through b.db. Amounts change while the counts stay the
        // same, so only the totals can show that the change was missed.
        b.file.exec(QStringLiteral("update s_shouru set s_jine = s_jine + 1 where id % 7 = 0"));
        check("after another connection's change");
        // Gives the category with the most entries a new parent. No entry is written, so the sums
        // have to react to a change in s_fenlei alone.
        b.exec(QStringLiteral("update s_fenlei set f_id = (select id from s_fenlei where f_id = 0 and f_class = 'S' limit 1)"
                              " where id = (select f_fenleiid from s_shouru group by f_fenleiid order by count(*) desc limit 1)"));
        check("after a category moved to the other kind");
        b.exec(QStringLiteral("delete from s_user where id = 2"));
        check("after a member gone");
        Database &db = *b.db;
        // The entries are back after the rollback, so sums emptied along with the delete have to
        // be back as well.
        db.beginTransaction();
        b.exec(QStringLiteral("delete from s_shouru"));
        db.rollback();
        check("after a rolled back delete");
    }

    // The three reports over random ranges (whole months, edges, one day, years) show what a
    // plain GROUP BY over v_flbb shows.
    void reportsAsAGroupBy()
    {
        RandomBook b;
        b.round(3000);
        Database &db = *b.db;
        // The pages stay open for all the ranges, so each query also has to replace what the range
        // before it left in the grid.
        ShownPage<Tf_liushuibaobiao> journal;
        ShownPage<Tf_fenleibaobiao> categories;
        ShownPage<Tf_renyuanbaobiao> members;
        QRandomGenerator random(7);
        // Fixed cases: all three years, a whole leap February, its last day alone, a whole month
        // with one loose day on either side, and part of a single month.
        QList<std::pair<QDate, QDate>> ranges = {{QDate(2023, 1, 1), QDate(2025, 12, 31)}, {QDate(2024, 2, 1), QDate(2024, 2, 29)},
                                                  {QDate(2024, 2, 29), QDate(2024, 2, 29)}, {QDate(2024, 1, 31), QDate(2024, 3, 1)},
                                                  {QDate(2024, 3, 5), QDate(2024, 3, 20)}};
        for (int i = 0; i < 6; ++i) {
            // Starts lie between 2022-12-01 and 2026-03-14, so a range can begin before the first
            // entry or lie wholly after the last.
            const QDate from = QDate(2022, 12, 1).addDays(random.bounded(1200));
            ranges.append({from, from.addDays(random.bounded(800))});
        }
        for (const auto &[from, to] : ranges) {
            const QString t1 = from.toString(Qt::ISODate), t2 = to.toString(Qt::ISODate);
            const QString label = t1 + QStringLiteral(" … ") + t2;
            const QList<std::pair<QString, QString>> range = {{QStringLiteral("a"), t1}, {QStringLiteral("b"), t2}};

            journal.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker5"))->setDate(from);
            journal.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker6"))->setDate(to);
            QTest::mouseClick(journal.get<QPushButton>("Button43"), Qt::LeftButton);
            QStringList expected;
            Query q(db);
            // The cases have no else, so a day with expenses only gives a null income and expects
            // a blank cell, not a zero.
            q.setSql(QStringLiteral("select s_date, sum(case when f_class = 'S' then s_jine end) as a, sum(case when f_class = 'Z' then s_jine end) as b"
                                    " from v_flbb where s_date between :a and :b and f_class in ('S', 'Z') group by s_date order by s_date desc"));
            q.bind(QStringLiteral("a"), t1);
            q.bind(QStringLiteral("b"), t2);
            q.open();
            for (int r = 0; r < q.rowCount(); ++r)
                expected << q.value(r, QStringLiteral("s_date")).toString();
            QStringList days;
            const QAbstractItemModel *m = journal.get<FooterGrid>("DBGridEh10")->model();
            for (int r = 0; r < m->rowCount(); ++r)
                days << m->index(r, 0).data().toString();
            // Checked before the rows are compared, because journalRows.at(r) needs a grid line
            // for each expected row.
            QVERIFY2(days.size() == expected.size(), qPrintable(label));
            const QStringList journalRows = modelLines(m);
            for (int r = 0; r < q.rowCount(); ++r)
                QCOMPARE(journalRows.at(r), QStringLiteral("%1|%2|%3").arg(expected.at(r), shown(q.value(r, QStringLiteral("a"))), shown(q.value(r, QStringLiteral("b")))));

            for (const char *kind : {"Z", "S"}) {
                // The picker numbers run backwards here and on the member page: 8 and 10 hold the
                // start, 7 and 9 the end.
                categories.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker8"))->setDate(from);
                categories.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker7"))->setDate(to);
                categories.get<QRadioButton>(qstrcmp(kind, "S") == 0 ? "RadioButton3" : "RadioButton4")->setChecked(true);
                QTest::mouseClick(categories.get<QPushButton>("Button44"), Qt::LeftButton);
                QStringList wanted;
                // An empty sum is turned into a null variant first, since toLongLong() would make
                // it 0 and expect an amount. Neither side is sorted, so the grid must also list
                // the categories in the order this query returns them.
                for (const QString &row : rowsOf(db, QStringLiteral("SELECT dfenlei, Sum(s_jine) FROM v_flbb WHERE s_date Between :a And :b and f_class = '%1' GROUP BY dfenlei")
                                                         .arg(QLatin1String(kind)),
                                                 range))
                    wanted << row.section(u'|', 0, 0) + u'|' + shown(row.section(u'|', 1).isEmpty() ? QVariant() : QVariant(row.section(u'|', 1).toLongLong()));
                QVERIFY2(modelLines(categories.get<FooterGrid>("DBGridEh13")->model()) == wanted, qPrintable(label + QLatin1String(kind)));
            }

            members.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker10"))->setDate(from);
            members.page.findChild<DatePicker *>(QStringLiteral("DateTimePicker9"))->setDate(to);
            QTest::mouseClick(members.get<QPushButton>("Button45"), Qt::LeftButton);
            // The inner joins drop entries whose member, account or category is gone. Grouping by
            // name gives the two members called 妈妈 one line a month.
            const QStringList wantedMembers = rowsOf(db, QStringLiteral(
                "select u.sys_name, substr(e.s_date, 1, 7), sum(case when v.f_class = 'S' then e.s_jine end), sum(case when v.f_class = 'Z' then e.s_jine end)"
                " from s_shouru e join v_fenlei v on v.id = e.f_fenleiid join s_user u on u.id = e.s_userid join z_zhanghu z on z.id = e.s_zhanghuid"
                " where e.s_date between :a and :b and v.f_class in ('S', 'Z') group by u.sys_name, substr(e.s_date, 1, 7) order by 1, 2"), range);
            QStringList gotMembers;
            const QAbstractItemModel *mm = members.get<FooterGrid>("DBGridEh15")->model();
            for (int r = 0; r < mm->rowCount(); ++r)
                gotMembers << QStringLiteral("%1|%2").arg(mm->index(r, 0).data().toString(), mm->index(r, 1).data().toString());
            QStringList wantedKeys;
            for (const QString &row : wantedMembers)
                wantedKeys << row.section(u'|', 0, 1);
            // Sorted on both sides, so the order of the grid's lines is not tested, only which
            // name and month pairs appear.
            gotMembers.sort();
            wantedKeys.sort();
            QVERIFY2(gotMembers == wantedKeys, qPrintable(label));
            for (int r = 0; r < mm->rowCount(); ++r) {
                const QString key = QStringLiteral("%1|%2").arg(mm->index(r, 0).data().toString(), mm->index(r, 1).data().toString());
                // The position comes from the sorted keys but is used on the rows in SQL order.
                // Both orders have to agree, so a new member name that Qt and the database sort
                // differently would pair the wrong rows.
                const QString row = wantedMembers.at(wantedKeys.indexOf(key));
                const QString income = row.section(u'|', 2, 2), expense = row.section(u'|', 3, 3);
                QCOMPARE(mm->index(r, 2).data().toString(), shown(income.isEmpty() ? QVariant() : QVariant(income.toLongLong())));
                QCOMPARE(mm->index(r, 3).data().toString(), shown(expense.isEmpty() ? QVariant() : QVariant(expense.toLongLong())));
            }
        }
    }

    void splitsOfARange_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("split");
        // The expected text reads whole months | head days | tail days, and a part that is not
        // needed is left as a bare "…".
        QTest::newRow("whole months") << QDate(2024, 1, 1) << QDate(2024, 3, 31) << "2024-01…2024-03 | … | …";
        // Only February is whole; 15 to 31 January becomes the head and 1 to 2 March the tail.
        QTest::newRow("edges") << QDate(2024, 1, 15) << QDate(2024, 3, 2) << "2024-02…2024-02 | 2024-01-15…2024-01-31 | 2024-03-01…2024-03-02";
        QTest::newRow("inside one month") << QDate(2024, 2, 3) << QDate(2024, 2, 27) << "… | 2024-02-03…2024-02-27 | …";
        QTest::newRow("leap day to month end") << QDate(2024, 2, 29) << QDate(2024, 4, 30) << "2024-03…2024-04 | 2024-02-29…2024-02-29 | …";
        // Neither month is whole, as 30 January is not the month's end, so the range stays one
        // head across both months with no tail.
        QTest::newRow("across the year") << QDate(2023, 12, 2) << QDate(2024, 1, 30) << "… | 2023-12-02…2024-01-30 | …";
        // An end before the start leaves all three parts empty.
        QTest::newRow("backwards") << QDate(2024, 3, 1) << QDate(2024, 2, 1) << "… | … | …";
    }
    void splitsOfARange()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, split);
        const KeptSums::Split s = KeptSums::split(from, to);
        // Joins the six bounds into one text, so a single comparison also catches a part that
        // should have been empty.
        QCOMPARE(QStringLiteral("%1…%2 | %3…%4 | %5…%6").arg(s.firstMonth, s.lastMonth, s.headFrom, s.headTo, s.tailFrom, s.tailTo), split);
    }
};

QTEST_MAIN(TestKeptSums)
#include "test_keptsums.moc"
