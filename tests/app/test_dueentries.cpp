/*
 * Checks what happens to recurring entries that have fallen due, at login, past midnight and in
 * the dialog that asks about them. The login tests add schedules, start TForm1 with AutoLogin and
 * let its event loop run: automatic schedules are booked, the others go to a modal
 * DueEntriesDialog that DialogCloser dismisses, and the desktop's l_zhouqi label tells how many
 * were booked. The dialog tests build DueEntriesDialog straight from loadSchedules and
 * dueOccurrences. The clock is fixed at Today before each test, so the number of due dates follows
 * from a schedule's first date and frequency.
 */
#include "app/desktop.h"
#include "app/duedialog.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/recurring.h"
#include "fixtures/fixture.h"
#include "ui/messageboxes.h"

#include <QTimer>
#include <QAbstractItemView>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QTest>

using namespace dovra;

namespace {
// The expected counts and dates below are worked out from this day; changing it changes nearly all
// of them.
const QDate Today(2026, 3, 10);

// A schedule of the starter file (member 1, account 1) on 房租 (expense) or 工资收入 (income).
qint64 addSchedule(FixtureFile &f, const char *category, QDate first, const char *freq, bool automatic,
                   qint64 amount = 25000000)
{
    // Insert from select, so the category id and its class come from the same row and cannot
    // disagree. A name that is not in the starter file would insert nothing, and the id returned
    // below would then be that of an earlier schedule. The default amount 25000000 is 2500.00
    // yuan.
    f.exec(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_first, q_freq, q_auto)"
                          " select f_class, id, %1, 1, 1, '%2', '%3', %4 from s_fenlei where f_name = '%5'")
               .arg(amount)
               .arg(first.toString(Qt::ISODate), QLatin1String(freq))
               .arg(automatic ? 1 : 0)
               .arg(QString::fromUtf8(category)));
    return f.scalar(QStringLiteral("select max(id) from s_zhouqi")).toLongLong();
}

int count(FixtureFile &f, const QString &sql)
{
    return f.scalar(sql).toInt();
}

// Waits for the due entries' dialog, notes how many rows it lists, and closes it (以后再说).
class DialogCloser : public QObject
{
public:
    DialogCloser()
    {
        m_timer.setInterval(5);
        // A modal dialog runs its own event loop and blocks the code that opened it, so the test
        // cannot click from outside. The timer keeps firing inside that loop and does the click.
        // Until a visible DueEntriesDialog is the active modal window, a tick does nothing.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *d = qobject_cast<DueEntriesDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            // Noted before the click, since the click closes the dialog. Each dialog adds one
            // number: {1, 1} means two dialogs with one row each.
            rows << d->rowCount();
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Button3")), Qt::LeftButton);
        });
        m_timer.start();
    }
    QList<int> rows; // one per dialog shown

private:
    QTimer m_timer;
};

// Returns the desktop's note about automatic bookings, or an empty string if the label is hidden.
// Another current page gives a text of its own, so it cannot pass for "no note".
QString note(TForm1 &w)
{
    auto *desktop = qobject_cast<Tf_main *>(w.currentPage());
    if (!desktop)
        return QStringLiteral("(no desktop)");
    auto *l = desktop->findChild<QLabel *>(QStringLiteral("l_zhouqi"));
    return l->isVisibleTo(desktop) ? l->text() : QString();
}
} // namespace

class TestDueEntries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(QDateTime(Today, QTime(9, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    void loginHandlesWhatIsDue_data()
    {
        QTest::addColumn<QDate>("automaticFirst");
        QTest::addColumn<QString>("automaticFrequency");
        QTest::addColumn<QDate>("reminderFirst"); // invalid: none
        QTest::addColumn<int>("booked");
        QTest::addColumn<QList<int>>("asked");
        // Monthly from 01-05 gives 01-05, 02-05 and 03-05: three booked. The reminder from 02-20
        // has one date up to today, since 03-20 is still to come, so the dialog has one row.
        QTest::newRow("automatic ones booked, the reminder asked") << QDate(2026, 1, 5) << "M" << QDate(2026, 2, 20) << 3
                                                                  << QList<int>{1};
        // The first date is today, and today counts as due. With nothing to ask about, no dialog
        // opens, hence the empty list.
        QTest::newRow("only automatic") << QDate(2026, 3, 10) << "W" << QDate() << 1 << QList<int>{};
        QTest::newRow("nothing due yet") << QDate(2026, 3, 11) << "D" << QDate(2026, 4, 1) << 0 << QList<int>{};
        // 29 daily ones: past the limit, every one is asked about and none booked.
        QTest::newRow("more than 24 due") << QDate(2026, 2, 10) << "D" << QDate() << 0 << QList<int>{29};
        // The limit itself is still booked: 14 days in February and 10 in March make 24.
        QTest::newRow("24 due still booked") << QDate(2026, 2, 15) << "D" << QDate() << 24 << QList<int>{};
    }
    void loginHandlesWhatIsDue()
    {
        QFETCH(QDate, automaticFirst);
        QFETCH(QString, automaticFrequency);
        QFETCH(QDate, reminderFirst);
        QFETCH(int, booked);
        QFETCH(QList<int>, asked);
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", automaticFirst, automaticFrequency.toLatin1().constData(), true);
        if (reminderFirst.isValid())
            addSchedule(f, "工资收入", reminderFirst, "M", false);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        // It has to exist before the window starts: login opens the dialog and does not go on
        // until something closes it.
        DialogCloser closer;
        TForm1 w;
        w.FormCreate();
        w.show();
        // Login runs from the event loop after show(), so the test waits for a page to appear. By
        // then the dialog, if there was one, has been answered and the counts are final.
        QTRY_VERIFY(w.currentPage());
        QCOMPARE(closer.rows, asked);
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), booked);
        // Entry, log row and the schedule's q_done have to move together for each booking.
        // Comparing all three with the same number finds a booking that was written only in part.
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_zhouqi_log where q_state = 'booked'")), booked);
        QCOMPARE(count(f, QStringLiteral("select coalesce(sum(q_done), 0) from s_zhouqi")), booked); // asked ones wait
        QCOMPARE(note(w), booked ? QStringLiteral("已自动记账 %1 笔（周期记账）").arg(booked) : QString());
        QVERIFY(boxes.shown.empty());
        // Every automatic schedule here books an expense of 2500.00 on account 1: with three
        // bookings z_zhichu is 75000000.
        if (booked) // the balances include them
            QCOMPARE(f.scalar(QStringLiteral("select z_zhichu from z_zhanghu where id = 1")).toLongLong(), 25000000LL * booked);
    }

    void bookingErrorAtLoginGoesOn()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", QDate(2026, 3, 1), "M", true);
        // Changed before the data module starts, so login meets a schedule that is due but cannot
        // be booked. It shows one message, lists the entry in the dialog and still opens the
        // desktop.
        f.exec(QStringLiteral("update s_zhouqi set z_id = 99")); // an account that is gone
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        DialogCloser closer;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("周期记账“房租”的账户已不存在，没有记账。请在“周期记账”中改正。")});
        QCOMPARE(closer.rows, QList<int>{1}); // listed, so it can be skipped
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), 0);
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_main"));
    }

    void pastMidnightTheNewDayIsHandled()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", Today, "D", true);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage());
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), 1);
        w.Timer1Timer(); // the same day: nothing more
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), 1);
        // Two days on, so that one tick has to catch up on both 03-11 and 03-12. The note then
        // counts the 2 of this round and not the 3 booked in all.
        Clock::setFixed(QDateTime(Today.addDays(2), QTime(0, 0, 1)));
        w.Timer1Timer(); // the work right after the tick, so the clock goes on meanwhile
        QTRY_COMPARE(f.scalar(QStringLiteral("select group_concat(s_date) from s_shouru")).toString(),
                     QStringLiteral("2026-03-10,2026-03-11,2026-03-12"));
        QCOMPARE(note(w), QStringLiteral("已自动记账 2 笔（周期记账）"));
        QVERIFY(boxes.shown.empty());
    }

    // Left for the next start ("下次启动时再问"), a due entry is not asked about again at the
    // next midnight; only the new day's is.
    void postponedNotAskedAgainAtMidnight()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", Today, "D", false); // asks before booking
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        DialogCloser closer; // answers 下次启动时再问
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage());
        // The dialog was closed without booking, so the entry of 03-10 stays open. After midnight
        // both 03-10 and 03-11 are unbooked, and a second dialog with one row shows that the
        // postponed one was left out.
        QTRY_COMPARE(closer.rows, QList<int>{1});
        Clock::setFixed(QDateTime(Today.addDays(1), QTime(0, 0, 1)));
        w.Timer1Timer();
        QTRY_COMPARE(closer.rows, (QList<int>{1, 1})); // the new day's only, not 2
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), 0);
    }

    // The next day's booking makes the same note as the day before ("已自动记账 1 笔"): the
    // desktop still reads its figures and the coming week again.
    void desktopReadsItsFiguresAgainPastMidnight()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", Today, "D", true);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(qobject_cast<Tf_main *>(w.currentPage()));
        // Taken once and used again after the day changes, so the figures have to be read anew
        // into the same page; the test relies on that page staying alive.
        Page *desktop = w.currentPage();
        const auto figure = [desktop](const char *name) { return desktop->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(note(w), QStringLiteral("已自动记账 1 笔（周期记账）"));
        QCOMPARE(figure("La7"), QStringLiteral("2500")); // 本月支出
        // Only remembered for comparison: the second booking has to change the balance, whatever
        // it was at the start.
        const QString balance = figure("La1");
        QVERIFY(desktop->findChild<QLabel *>(QStringLiteral("l_coming"))->text().startsWith(QStringLiteral("未来七天：03-11")));

        Clock::setFixed(QDateTime(Today.addDays(1), QTime(0, 0, 1)));
        w.Timer1Timer();
        QTRY_COMPARE(count(f, QStringLiteral("select count(*) from s_shouru")), 2);
        QCOMPARE(note(w), QStringLiteral("已自动记账 1 笔（周期记账）"));
        // Two bookings of 2500 in March. An unchanged note text must not be taken as a sign that
        // there is nothing to read again.
        QCOMPARE(figure("La7"), QStringLiteral("5000"));
        QVERIFY(figure("La1") != balance);
        QVERIFY(desktop->findChild<QLabel *>(QStringLiteral("l_coming"))->text().startsWith(QStringLiteral("未来七天：03-12")));
        QVERIFY(boxes.shown.empty());
    }

    // Each row's amount, 记账 and 跳过 are reached with Tab, in the order they read, and carry
    // names a screen reader can say.
    void rowsAreReachedByTabAndNamed()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", QDate(2026, 3, 5), "M", false);
        addSchedule(f, "工资收入", QDate(2026, 3, 8), "M", false, 80000000);
        Tx_Data &data = f.startDataModule();
        // The dialog gets its rows from outside and no main window is involved. Rows are in date
        // order: 0 is the rent of 03-05, 1 the pay of 03-08.
        DueEntriesDialog d(data.ADOConnection1, dueOccurrences(loadSchedules(data.ADOConnection1), Today));
        d.show();
        // Keyboard focus needs an active window; without this wait focusWidget() could still be
        // null when the first Tab is sent.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(d.amountEdit(0)->accessibleName(), QStringLiteral("金额 2500.00 房租 2026-03-05")); // two months told apart
        QCOMPARE(d.bookButton(0)->accessibleName(), QStringLiteral("记账 房租 2026-03-05"));
        QCOMPARE(d.skipButton(0)->accessibleName(), QStringLiteral("跳过 房租 2026-03-05"));
        QCOMPARE(d.bookButton(1)->accessibleName(), QStringLiteral("记账 工资收入 2026-03-08"));
        // Not cell widgets of a table, which a screen reader sees as empty cells.
        QVERIFY(!d.findChild<QAbstractItemView *>());
        d.amountEdit(0)->setFocus();
        // The path starts from the amount of row 0 and ends at Button1, so it also shows that Tab
        // leaves the last row for the dialog's own buttons.
        const QList<QWidget *> order = {d.bookButton(0), d.skipButton(0), d.amountEdit(1), d.bookButton(1), d.skipButton(1),
                                        d.findChild<QPushButton *>(QStringLiteral("Button1"))};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // A typed amount is what the name says.
        d.amountEdit(1)->setText(QStringLiteral("8100.5"));
        // The name follows the edited text and uses the same two decimals as the stored amounts:
        // 8100.5 is read as 8100.50.
        QCOMPARE(d.amountEdit(1)->accessibleName(), QStringLiteral("金额 8100.50 工资收入 2026-03-08"));
        // Space on a focused 跳过 skips that row; the keyboard goes on in the row that moved up.
        d.skipButton(0)->setFocus();
        QTest::keyClick(d.skipButton(0), Qt::Key_Space);
        // The pay has moved from index 1 to 0, so amountEdit(0) now means its field. Focus has to
        // land there, as the button that had it went away with its row.
        QCOMPARE(d.rowCount(), 1);
        QCOMPARE(QApplication::focusWidget(), d.amountEdit(0));
    }

    void dialogBooksAndSkipsRowByRow()
    {
        FixtureFile f(FixtureFile::Starter);
        const qint64 rent = addSchedule(f, "房租", QDate(2026, 2, 1), "M", false);
        const qint64 pay = addSchedule(f, "工资收入", QDate(2026, 3, 5), "M", false, 80000000);
        Tx_Data &data = f.startDataModule();
        RecordingMessageBoxes boxes;
        DueEntriesDialog d(data.ADOConnection1, dueOccurrences(loadSchedules(data.ADOConnection1), Today));
        QCOMPARE(d.rowCount(), 3); // 02-01 rent, 03-01 rent, 03-05 pay
        // Occurrences of one schedule are settled in order, because q_done is only a count: taking
        // 03-01 first would leave no way to record that 02-01 is still open.
        QVERIFY(!d.bookButton(1)->isEnabled()); // the later rent waits for the earlier one

        d.amountEdit(0)->setText(QStringLiteral("12x"));
        QTest::mouseClick(d.bookButton(0), Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts()[0].contains(QStringLiteral("金额必须是数字")));
        QCOMPARE(d.rowCount(), 3); // refused: the row stays

        // Replaces the schedule's amount for this one entry. 2480.25 is stored as 24802500, while
        // the schedule keeps its 2500.00.
        d.amountEdit(0)->setText(QStringLiteral("2480.25"));
        QTest::mouseClick(d.bookButton(0), Qt::LeftButton);
        QCOMPARE(d.rowCount(), 2);
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("Label1"))->text().startsWith(QStringLiteral("以下 2 笔")));
        // Row 0 is now the rent of 03-01. Its button was disabled as row 1 and becomes usable once
        // the rent of 02-01 is settled.
        QVERIFY(d.bookButton(0)->isEnabled()); // now the next rent's turn
        QTest::mouseClick(d.skipButton(0), Qt::LeftButton);
        QCOMPARE(d.rowCount(), 1);
        // booked() counts entries written, not rows settled: one booked and one skipped give 1.
        QCOMPARE(d.booked(), 1);

        const ResultSet entries = f.rows(QStringLiteral("select f.f_name, s_jine, s_date, s.f_class from s_shouru s join s_fenlei f on f.id = s.f_fenleiid"));
        QCOMPARE(entries.rowCount(), 1);
        QCOMPARE(entries.value(0, 0).toString(), QStringLiteral("房租"));
        QCOMPARE(entries.value(0, 1).toLongLong(), 24802500);
        QCOMPARE(entries.value(0, 2).toString(), QStringLiteral("2026-02-01"));
        QCOMPARE(entries.value(0, 3).toString(), QStringLiteral("Z"));
        // q_n numbers a schedule's occurrences from 0. A skipped one is logged too, with a null
        // amount that coalesce prints as "-".
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(q_n || ' ' || q_date || ' ' || q_state || ' ' || coalesce(q_jine, '-'), ';')"
                                         " from s_zhouqi_log where q_id = %1").arg(rent)).toString(),
                 QStringLiteral("0 2026-02-01 booked 24802500;1 2026-03-01 skipped -"));
        // Skipping moves the schedule on just as booking does, so q_done is 2 although only one
        // entry exists. The pay's row was not touched and stays at 0.
        QCOMPARE(count(f, QStringLiteral("select q_done from s_zhouqi where id = %1").arg(rent)), 2);
        QCOMPARE(count(f, QStringLiteral("select q_done from s_zhouqi where id = %1").arg(pay)), 0);
    }

    void dialogBookAllAndAFailureStays()
    {
        FixtureFile f(FixtureFile::Starter);
        addSchedule(f, "房租", QDate(2026, 1, 10), "M", false);
        const qint64 pay = addSchedule(f, "工资收入", QDate(2026, 2, 5), "M", false, 80000000);
        Tx_Data &data = f.startDataModule();
        RecordingMessageBoxes boxes;
        DueEntriesDialog d(data.ADOConnection1, dueOccurrences(loadSchedules(data.ADOConnection1), Today));
        QCOMPARE(d.rowCount(), 5); // rent 01-10, pay 02-05, rent 02-10, pay 03-05, rent 03-10
        d.amountEdit(1)->setText(QStringLiteral("8100"));
        // The pay's account goes away: booking stops at its row, which stays with its message.
        f.exec(QStringLiteral("update s_zhouqi set z_id = 99 where id = %1").arg(pay));
        // Button1 books from the top. The rent of 01-10 goes through, the pay of 02-05 fails, and
        // the three rows after it are not tried: 4 are left.
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("周期记账“工资收入”的账户已不存在，没有记账。请在“周期记账”中改正。")});
        QCOMPARE(d.rowCount(), 4);
        // The failed row is now the first one and still has the typed amount, so nothing needs
        // entering again.
        QCOMPARE(d.amountEdit(0)->text(), QStringLiteral("8100"));
        // The dialog was built before either change to z_id, yet both take effect: the account is
        // read from the file when an entry is booked, not when the rows are listed.
        f.exec(QStringLiteral("update s_zhouqi set z_id = 2 where id = %1").arg(pay));
        QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        // The second run takes the remaining four rows. With none left the dialog closes itself as
        // accepted.
        QCOMPARE(d.rowCount(), 0);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Ordered by id to show the order of booking, which is by date across both schedules. The
        // typed 8100 applies to the pay of 02-05 only; that of 03-05 has the schedule's 80000000.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(e, ';') from (select s_date || ' ' || s_jine || ' ' || s_zhanghuid as e"
                                                 " from s_shouru order by id)")).toString(),
                 QStringLiteral("2026-01-10 25000000 1;2026-02-05 81000000 2;2026-02-10 25000000 1;"
                                "2026-03-05 80000000 2;2026-03-10 25000000 1"));
        QCOMPARE(count(f, QStringLiteral("select count(*) from s_zhouqi_log where q_state = 'booked'")), 5);
        // Counts over both runs: one before the failure and four after it.
        QCOMPARE(d.booked(), 5);
    }

    void dialogFitsTheScreen()
    {
        FixtureFile f(FixtureFile::Starter);
        // Daily from 2024-01-01 gives 366 + 365 + 69 = 800 rows up to today, far more than fit one
        // below another, so the dialog has to limit its own height.
        addSchedule(f, "房租", QDate(2024, 1, 1), "D", false);
        Tx_Data &data = f.startDataModule();
        DueEntriesDialog d(data.ADOConnection1, dueOccurrences(loadSchedules(data.ADOConnection1), Today));
        QVERIFY(d.rowCount() > 100);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(d.height() <= screen.height());
        QVERIFY(d.width() <= screen.width());
    }
};

QTEST_MAIN(TestDueEntries)
#include "test_dueentries.moc"
