/*
 * Checks recurring bookings from pure date arithmetic up to a process killed in mid-write. The
 * date tests work on a schedule in memory; the others insert rows into a fixture file, ask which
 * occurrences are due, then book or skip them and read the tables back with SQL. The occurrence
 * number ties the steps together: it counts from 0, and a schedule's done count is the number of
 * its next occurrence. The kill test starts this same executable again as a child, which main()
 * sends to the booking loop instead of the tests.
 */
#include "core/recurring.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "fixtures/fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace dovra;

namespace {

Schedule monthly(QDate first)
{
    Schedule s;
    s.first = first;
    s.frequency = Frequency::Monthly;
    return s;
}

// A schedule in the file; gives its number.
qint64 addSchedule(FixtureFile &f, const QString &kind, const QString &category, QDate first, const QString &freq,
                   bool automatic, const QString &remark = QStringLiteral("房租"), qint64 amount = 25000000)
{
    // A category name that matches no row makes the subselect give NULL, which is how the transfer
    // schedules get no category. Each later arg() fills the lowest marker still left, so the calls
    // must stay in marker order: %1 and %2 together, then the amount as %3, the three texts as %4
    // to %6, and the flag as %7.
    f.exec(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, z_id2, q_other, q_first, q_freq, q_auto)"
                          " values ('%1', (select id from s_fenlei where f_name = '%2'), %3, 1, 1, 2, '%4', '%5', '%6', %7)")
               .arg(kind, category)
               .arg(amount)
               .arg(remark, first.toString(Qt::ISODate), freq)
               .arg(automatic ? 1 : 0));
    // The row just inserted has the highest id, because these tests add schedules and do not
    // delete them.
    return f.scalar(QStringLiteral("select max(id) from s_zhouqi")).toLongLong();
}

// Every booked occurrence has exactly its entry, with its date and amount, and the schedule's
// count is the number of its history rows: nothing twice, nothing lost.
void checkBooksAgree(FixtureFile &f)
{
    // The structure is checked first, since counts from a damaged file would prove nothing. A
    // failed QCOMPARE returns from this helper only: the test is marked as failed, but its caller
    // runs on.
    QCOMPARE(f.scalar(QStringLiteral("pragma quick_check")).toString(), QStringLiteral("ok"));
    // Skipped occurrences count here too: two booked and one skipped must give q_done = 3.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi q where q_done <> (select count(*) from s_zhouqi_log l where l.q_id = q.id)")).toInt(), 0);
    // Date and amount are compared with the history row, not with the schedule, so an occurrence
    // booked at a changed amount must have that amount in its history.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi_log l where q_state = 'booked' and not exists"
                                     " (select 1 from s_shouru s where s.id = l.q_entry and s.s_date = l.q_date and s.s_jine = l.q_jine)")).toInt(), 0);
    // This finds entries that have no history. It holds only while all rows of s_shouru come from
    // schedules, so a test that types in its own entries can't use this helper.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(),
             f.scalar(QStringLiteral("select count(*) from s_zhouqi_log where q_state = 'booked'")).toInt());
    // Numbers start at 0, so with q_done = 3 the history may hold only 0, 1 and 2.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi q where exists (select 1 from s_zhouqi_log l where l.q_id = q.id and l.q_n >= q.q_done)")).toInt(), 0);
}

// The child of the kill test: books the next occurrence of schedule 1 again and again until it
// is killed.
int bookForever(const QString &path)
{
    Database db;
    db.open(path, QStringLiteral("kq7w2rtx9pbe"));
    for (;;) {
        // Loading again on each turn picks up the count the last turn stored, so s.done is the
        // number of the next occurrence, also after a restart.
        const QVector<Schedule> schedules = loadSchedules(db);
        const Schedule &s = schedules.at(0);
        // Built by hand rather than taken from the due list, so no current date limits how far the
        // child can go.
        const Occurrence o{s.id, s.done, occurrenceDate(s, s.done), s.amount, s.title, s.remark, true};
        // Numbers 2, 5, 8 and so on are skipped and the rest booked, so a kill can hit either kind
        // of write.
        if (s.done % 3 == 2)
            skipOccurrence(db, o);
        else
            bookOccurrence(db, o, o.amount);
        std::fputs("handled\n", stdout); // the parent kills only once bookings are under way
        // Output to a pipe is buffered in blocks; without the flush the parent would wait for a
        // line still held in the child.
        std::fflush(stdout);
    }
}

} // namespace

class TestRecurring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The dates are counted from the first date, never from the last one booked.
    void dates_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("n");
        QTest::addColumn<QDate>("date");
        // Frequencies travel through the table as int, and dates() casts them back.
        const int M = int(Frequency::Monthly), Y = int(Frequency::Yearly), W = int(Frequency::Weekly),
                  F = int(Frequency::Fortnightly), Q = int(Frequency::Quarterly), D = int(Frequency::Daily);
        QTest::newRow("31st, February of a common year") << QDate(2025, 1, 31) << M << 1 << 1 << QDate(2025, 2, 28);
        QTest::newRow("31st, February of a leap year") << QDate(2024, 1, 31) << M << 1 << 1 << QDate(2024, 2, 29);
        // Two months from 31 January is 31 March; stepping on from the shortened 28 February would
        // give 28 March.
        QTest::newRow("31st returns in March") << QDate(2025, 1, 31) << M << 1 << 2 << QDate(2025, 3, 31);
        QTest::newRow("31st, April") << QDate(2025, 1, 31) << M << 1 << 3 << QDate(2025, 4, 30);
        // n counts occurrences, not months: 2 steps of 2 months lead from January to May.
        QTest::newRow("31st, every 2 months") << QDate(2025, 1, 31) << M << 2 << 2 << QDate(2025, 5, 31);
        QTest::newRow("30 November quarterly") << QDate(2024, 11, 30) << Q << 1 << 1 << QDate(2025, 2, 28);
        QTest::newRow("quarterly returns to the 30th") << QDate(2024, 11, 30) << Q << 1 << 2 << QDate(2025, 5, 30);
        QTest::newRow("29 February, next year") << QDate(2024, 2, 29) << Y << 1 << 1 << QDate(2025, 2, 28);
        QTest::newRow("29 February, leap year again") << QDate(2024, 2, 29) << Y << 1 << 4 << QDate(2028, 2, 29);
        QTest::newRow("weekly keeps Monday") << QDate(2025, 1, 6) << W << 1 << 8 << QDate(2025, 3, 3);
        QTest::newRow("every 3 weeks") << QDate(2025, 1, 6) << W << 3 << 2 << QDate(2025, 2, 17);
        // Two steps of 14 days: 28 days after 20 December is 17 January.
        QTest::newRow("fortnightly over the year") << QDate(2024, 12, 20) << F << 1 << 2 << QDate(2025, 1, 17);
        QTest::newRow("daily over February") << QDate(2024, 2, 28) << D << 1 << 2 << QDate(2024, 3, 1);
        QTest::newRow("every 10 days") << QDate(2025, 1, 1) << D << 10 << 3 << QDate(2025, 1, 31);
        QTest::newRow("the first") << QDate(2025, 1, 31) << M << 1 << 0 << QDate(2025, 1, 31);
        // 100 months are 8 years and 4 months, so January 2017 leads to May 2025, still on the
        // 31st.
        QTest::newRow("after a hundred months") << QDate(2017, 1, 31) << M << 1 << 100 << QDate(2025, 5, 31);
    }
    void dates()
    {
        QFETCH(QDate, first);
        QFETCH(int, frequency);
        QFETCH(int, every);
        QFETCH(int, n);
        QFETCH(QDate, date);
        Schedule s;
        s.first = first;
        s.frequency = Frequency(frequency);
        s.every = every;
        QCOMPARE(occurrenceDate(s, n), date);
    }

    // The end: after N times, on an end date (the date itself still counts), or never.
    void ends_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<QDate>("until");
        QTest::addColumn<int>("count");
        // An invalid date sets no end date, and 0 times in the rows below sets no limit on the
        // count.
        QTest::newRow("3 times") << 3 << QDate() << 3;
        QTest::newRow("until the 31st of March") << 0 << QDate(2025, 3, 31) << 3;
        // 31 January and 28 February fall within the limit, 31 March is one day past it.
        QTest::newRow("until the 30th of March") << 0 << QDate(2025, 3, 30) << 2;
        QTest::newRow("both, the earlier ends") << 5 << QDate(2025, 2, 28) << 2;
        // 2100 months are 175 years, so the run from January 2025 has its last occurrence in
        // December 2199.
        QTest::newRow("never (up to the last date the program takes)") << 0 << QDate() << 2100;
    }
    void ends()
    {
        QFETCH(int, times);
        QFETCH(QDate, until);
        QFETCH(int, count);
        Schedule s = monthly(QDate(2025, 1, 31));
        s.times = times;
        s.until = until;
        int n = 0;
        // The bound of 5000 ends the loop should occurs() never turn false; the comparison below
        // then fails instead of the test hanging.
        while (occurs(s, n) && n < 5000)
            ++n;
        QCOMPARE(n, count);
        // With all occurrences done there is no next date, which nextDate() reports as an invalid
        // QDate. One fewer done must give the last date: for 3 times, done = 2 gives 31 March.
        s.done = count;
        QVERIFY(!nextDate(s).isValid());
        s.done = count - 1;
        QCOMPARE(nextDate(s), occurrenceDate(s, count - 1));
    }

    // Opening after 0, 1 or 40 months away: each missed occurrence is handled, none only as the
    // last; more than 24 at once are asked about, even for 自动记账.
    void missedMonths_data()
    {
        QTest::addColumn<int>("months");
        QTest::addColumn<int>("booked");
        QTest::addColumn<int>("asked");
        // The first date and today both count, so m months away make m + 1 occurrences.
        QTest::newRow("due today") << 0 << 1 << 0;
        QTest::newRow("one month missed") << 1 << 2 << 0;
        // 41 is over the limit of 24, so the whole batch is asked about and none of it is booked.
        QTest::newRow("forty months missed") << 40 << 0 << 41;
    }
    void missedMonths()
    {
        QFETCH(int, months);
        QFETCH(int, booked);
        QFETCH(int, asked);
        FixtureFile f(FixtureFile::Starter);
        const QDate today(2026, 12, 16);
        // Day 16 exists in all months, so counting back from today and forward from the first date
        // give the same dates.
        addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), today.addMonths(-months), QStringLiteral("M"), true);
        // Starts at -1 so that a call that leaves the count untouched is noticed.
        int made = -1;
        const QVector<Occurrence> ask = bookDueAutomatically(f.db(), today, &made);
        QCOMPARE(made, booked);
        QCOMPARE(ask.size(), asked);
        for (int i = 0; i < ask.size(); ++i) {
            // The list must run from the oldest occurrence to the newest, numbered from 0.
            QCOMPARE(ask.at(i).n, i);
            QCOMPARE(ask.at(i).date, today.addMonths(i - months));
        }
        for (const Occurrence &o : ask)
            bookOccurrence(f.db(), o, o.amount);
        // Whether booked automatically or after asking, the same number of entries must result.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), months + 1);
        // ISO dates sort as text in date order, so min and max give the first and last day.
        QCOMPARE(f.scalar(QStringLiteral("select min(s_date) || ' ' || max(s_date) from s_shouru")).toString(),
                 today.addMonths(-months).toString(Qt::ISODate) + QLatin1Char(' ') + today.toString(Qt::ISODate));
        checkBooksAgree(f);
        // Nothing is due any more, today or when the program starts again the same day.
        QVERIFY(bookDueAutomatically(f.db(), today, &made).isEmpty());
        QCOMPARE(made, 0);
    }

    // 提醒确认 schedules are only asked about; what is asked can be booked at another amount or
    // skipped, and the history says which.
    void remindedBookedOrSkipped()
    {
        FixtureFile f(FixtureFile::Starter);
        const QDate today(2026, 12, 16);
        // Starting on 16 October, the schedule has three occurrences due by 16 December, today's
        // included.
        const qint64 rent = addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), QDate(2026, 10, 16), QStringLiteral("M"), false);
        int made = -1;
        const QVector<Occurrence> ask = bookDueAutomatically(f.db(), today, &made);
        QCOMPARE(made, 0);
        QCOMPARE(ask.size(), 3);
        QVERIFY(!ask.at(0).automatic);
        QCOMPARE(ask.at(0).title, QStringLiteral("房租"));
        // Booked at 26000000 instead of the schedule's 25000000; both the history and the entry
        // must show the changed amount.
        const qint64 entry = bookOccurrence(f.db(), ask.at(0), Money::fromUnits(26000000));
        skipOccurrence(f.db(), ask.at(1));
        bookOccurrence(f.db(), ask.at(2), ask.at(2).amount);
        const ResultSet history = f.rows(QStringLiteral("select q_n, q_date, q_state, q_entry, q_jine from s_zhouqi_log where q_id = %1 order by q_n").arg(rent));
        QCOMPARE(history.rowCount(), 3);
        QCOMPARE(history.value(0, 2).toString(), QStringLiteral("booked"));
        QCOMPARE(history.value(0, 3).toLongLong(), entry);
        QCOMPARE(history.value(0, 4).toLongLong(), 26000000);
        QCOMPARE(history.value(1, 1).toString(), QStringLiteral("2026-11-16"));
        QCOMPARE(history.value(1, 2).toString(), QStringLiteral("skipped"));
        // A skipped occurrence keeps its history row, and so its place in the count, but points to
        // no entry.
        QVERIFY(history.value(1, 3).isNull());
        // The inner select sorts by date so that the joined text has a fixed order. November was
        // skipped and is missing from it.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_date || ':' || s_jine, ' ') from (select * from s_shouru order by s_date)")).toString(),
                 QStringLiteral("2026-10-16:26000000 2026-12-16:25000000"));
        checkBooksAgree(f);
    }

    // An occurrence handled already (in another window, by another program) is never booked again.
    void neverTwice()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), QDate(2026, 12, 1), QStringLiteral("M"), false);
        // This copy is kept after the booking and goes stale, just as a list open in another
        // window would.
        const Occurrence o = dueOccurrences(loadSchedules(f.db()), QDate(2026, 12, 16)).at(0);
        bookOccurrence(f.db(), o, o.amount);
        QVERIFY_THROWS_EXCEPTION(DbError, bookOccurrence(f.db(), o, o.amount));
        // Skipping must be refused as well, or one occurrence could be both booked and skipped.
        QVERIFY_THROWS_EXCEPTION(DbError, skipOccurrence(f.db(), o));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 1);
        checkBooksAgree(f);
    }

    // What a schedule books is an entry like a typed one: the lists show it, the roll-up counts it;
    // a transfer goes to the transfers.
    void entriesLikeTypedOnes()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, QStringLiteral("S"), QStringLiteral("工资收入"), QDate(2026, 12, 10), QStringLiteral("M"), true, QStringLiteral("十二月工资"), 80000000);
        addSchedule(f, QStringLiteral("T"), QString(), QDate(2026, 12, 1), QStringLiteral("M"), true, QStringLiteral("存钱"), 10000000);
        int made = 0;
        QVERIFY(bookDueAutomatically(f.db(), QDate(2026, 12, 16), &made).isEmpty());
        QCOMPARE(made, 2);
        QCOMPARE(f.scalar(QStringLiteral("select f_name || '|' || sys_name || '|' || z_name || '|' || s_jine || '|' || s_other || '|' || s_date || '|' || f_class from s_z_all")).toString(),
                 QStringLiteral("工资收入|管理员|现金|80000000|十二月工资|2026-12-10|S"));
        QCOMPARE(f.scalar(QStringLiteral("select zh1 || '>' || zh2 || '|' || zdate || '|' || zXmoney || '|' || other from s_zhanghistory")).toString(),
                 QStringLiteral("1>2|2026-12-01|10000000|存钱"));
        Query q(f.db());
        RollupBalances(q);
        // The first account receives 80000000 and pays out 10000000, leaving 70000000; the second
        // holds the 10000000 transferred.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(z_yue, ' ') from (select z_yue from z_zhanghu order by id)")).toString(),
                 QStringLiteral("70000000 10000000"));
        // A transfer has no category, so its title is made from the names of its two accounts.
        QCOMPARE(loadSchedules(f.db()).at(1).title, QStringLiteral("转账 现金→银行卡"));
    }

    // A schedule whose category or account is gone books nothing and says which schedule.
    void goneCategoryIsNamed()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), QDate(2026, 12, 1), QStringLiteral("M"), true);
        // Pointing the schedule at an account number the file does not have gives the same state
        // as a deleted account.
        f.exec(QStringLiteral("update s_zhouqi set z_id = 99"));
        int made = -1;
        try {
            bookDueAutomatically(f.db(), QDate(2026, 12, 16), &made);
            QFAIL("booked on an account that does not exist");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), QStringLiteral("周期记账“房租”的账户已不存在，没有记账。请在“周期记账”中改正。"));
        }
        // The count began at -1, so 0 shows that it was set although the call ended in an
        // exception.
        QCOMPARE(made, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 0);
        // The occurrence stays unhandled, so it is still due once the schedule is corrected.
        QCOMPARE(f.scalar(QStringLiteral("select q_done from s_zhouqi")).toInt(), 0);
    }

    // Deleting what a schedule uses is refused by naming the schedule.
    void guardsNameTheSchedule_data()
    {
        QTest::addColumn<int>("use");
        QTest::addColumn<QString>("idSql");
        QTest::addColumn<QString>("title");
        const QString rent = QStringLiteral("房租（每月房租）");
        QTest::newRow("member") << int(ScheduleUse::Member) << "select 1" << rent;
        // Both schedules use account 1; the one expected back is the rent, which was added first.
        QTest::newRow("account of an entry") << int(ScheduleUse::Account) << "select 1" << rent;
        // addSchedule() writes 2 as the second account of both rows, yet the transfer is expected
        // here: the second account counts as used only by a transfer.
        QTest::newRow("account a transfer pays into") << int(ScheduleUse::Account) << "select 2" << QStringLiteral("转账 现金→银行卡（存钱）");
        QTest::newRow("sub-category") << int(ScheduleUse::Category) << "select id from s_fenlei where f_name = '房租'" << rent;
        QTest::newRow("its top-level category") << int(ScheduleUse::TopCategory) << "select f_id from s_fenlei where f_name = '房租'" << rent;
        // An empty title means that no schedule uses the item.
        QTest::newRow("another top-level category") << int(ScheduleUse::TopCategory) << "select 1" << QString();
        QTest::newRow("another sub-category") << int(ScheduleUse::Category) << "select id from s_fenlei where f_name = '买菜'" << QString();
    }
    void guardsNameTheSchedule()
    {
        QFETCH(int, use);
        QFETCH(QString, idSql);
        QFETCH(QString, title);
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), QDate(2026, 12, 1), QStringLiteral("M"), true, QStringLiteral("每月房租"));
        addSchedule(f, QStringLiteral("T"), QString(), QDate(2026, 12, 1), QStringLiteral("M"), true, QStringLiteral("存钱"));
        const QString found = scheduleUsing(f.db(), ScheduleUse(use), f.scalar(idSql).toLongLong());
        QCOMPARE(found, title);
        if (!title.isEmpty())
            QVERIFY(scheduleUseRefusal(ScheduleUse(use), found).startsWith(QStringLiteral("对不起，周期记账“") + title + QStringLiteral("”用到了该")));
    }

    // Killed at any moment while booking, the file holds every booking whole or not at all.
    void killedWhileBooking()
    {
        FixtureFile f(FixtureFile::Starter);
        // A daily schedule from 1990 gives the child enough dates for all twelve rounds.
        addSchedule(f, QStringLiteral("Z"), QStringLiteral("房租"), QDate(1990, 1, 1), QStringLiteral("D"), true);
        // The parent lets go of the file before the child opens it, and does so again at the end
        // of each round.
        f.db().close();
        int lastDone = 0;
        for (int round = 0; round < 12; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--book-forever"), f.path()});
            QVERIFY(child.waitForStarted());
            // The first line arrives after one occurrence has been handled, so the kill can't come
            // while the child is still starting.
            QVERIFY(child.waitForReadyRead(30000));
            // A random delay of 0 to 59 ms makes the kill land at a different point of the booking
            // from round to round.
            QThread::msleep(QRandomGenerator::global()->bounded(60));
            ::kill(pid_t(child.processId()), SIGKILL);
            // The child must be gone before the file is opened again and checked.
            QVERIFY(child.waitForFinished());
            f.db().open(f.path(), f.password()); // the engine rolls a cut transaction back here
            checkBooksAgree(f);
            const int done = f.scalar(QStringLiteral("select q_done from s_zhouqi")).toInt();
            // The count may stay or grow from round to round; a drop would mean that finished work
            // was lost.
            QVERIFY2(done >= lastDone, "a kill undid bookings that were committed");
            lastDone = done;
            f.db().close();
        }
        // Twelve rounds with at least one occurrence each already give 12, so only a higher count
        // shows that some child went on working after its first line.
        QVERIFY2(lastDone > 12, "the child booked too little to have been killed while booking");
    }
};

int main(int argc, char **argv)
{
    // Handled before QTest sees the arguments, since it would reject the unknown option.
    if (argc == 3 && qstrcmp(argv[1], "--book-forever") == 0) {
        QCoreApplication app(argc, argv);
        return bookForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestRecurring test;
    // qExec() returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_recurring.moc"
