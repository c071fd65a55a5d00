// The ledger's rules, checked against what the file holds after each operation.
#include "core/ledger.h"
#include "core/recurring.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/sqldate.h"
#include "fixtures/fixture.h"

#include <QSignalSpy>
#include <QTest>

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

QTEST_MAIN(TestLedger)
#include "test_ledger.moc"
