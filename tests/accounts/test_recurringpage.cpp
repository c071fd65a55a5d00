/*
 * Drives the page for recurring bookings through its widgets and checks what then stands in the
 * database, on the page and in the recorded message boxes. A test fills a fixture file with SQL,
 * starts the data module, shows the page, edits widgets by name and clicks save or delete. Rows
 * the page should show on opening go in before it is built. The clock is fixed for each test, so
 * due dates come out the same on any day. Amounts are stored in ten-thousandths: 2500 is 25000000.
 */
#include "accounts/recurringpage.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/recurring.h"
#include "db/amountmessages.h"
#include "fixtures/fixture.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/lookupcombo.h"
#include "ui/messageboxes.h"

#include <QRadioButton>
#include <QSpinBox>
#include <QAbstractItemModel>
#include <QSet>
#include <QTest>

using namespace dovra;

namespace {
using SchedulePage = ShownPage<Tf_zhouqi>;

// setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
// signal is sent by hand. A kind missing from the box's data would give index -1 and clear the
// selection.
void chooseKind(SchedulePage &p, const char *kind)
{
    auto *box = p.get<QComboBox>("ComboBox1");
    box->setCurrentIndex(box->findData(QString::fromLatin1(kind)));
    Q_EMIT box->activated(box->currentIndex()); // as a pick by the user
}

// Like chooseKind, but the key is the id of a database row and not a position in the list.
void choose(SchedulePage &p, const char *combo, qint64 id)
{
    auto *box = p.get<LookupCombo>(combo);
    box->setKeyValue(id);
    Q_EMIT box->activated(box->currentIndex());
}

// Fills the form for a new schedule and saves it (the question answered with OK).
void fill(SchedulePage &p, const char *kind, const QString &category, const QString &amount)
{
    QTest::mouseClick(p.get<QPushButton>("Button1"), Qt::LeftButton);
    // QCOMPARE returns from fill alone when it fails: the test is marked as failed, but the caller
    // goes on with its next statement.
    QCOMPARE(p.get<FooterGrid>("DBGridEh1")->currentRow(), -1); // no schedule marked for a new one
    // The kind comes before the category, because the categories accepted depend on it: 工资收入
    // counts as unknown on a Z schedule.
    chooseKind(p, kind);
    p.get<QComboBox>("ComboBox2")->setEditText(category);
    p.get<QLineEdit>("Edit1")->setText(amount);
    Q_EMIT p.get<QLineEdit>("Edit1")->textEdited(amount);
}

// Some rules refuse before the question and some after it. Either way the RecordingMessageBoxes
// set up by the caller answers, so the click returns without waiting for anyone.
void save(SchedulePage &p)
{
    QTest::mouseClick(p.get<QPushButton>("Button3"), Qt::LeftButton);
}

// A monthly rent of 2500 from the starter file's member 1 and account 1, with `done` handled.
qint64 addRent(FixtureFile &f, int done)
{
    // Columns left out, such as q_every and q_auto, take the table's defaults;
    // historyKeepsTheDates relies on 1 for both.
    f.exec(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_other, q_first, q_freq, q_done)"
                          " values ('Z', (select id from s_fenlei where f_name = '房租'), 25000000, 1, 1, '', '2026-01-05', 'M', %1)")
               .arg(done));
    const qint64 id = f.scalar(QStringLiteral("select max(id) from s_zhouqi")).toLongLong();
    // q_done and the log have to agree. Occurrences count from 0: number 0 is booked with an entry
    // in s_shouru, the rest up to done - 1 are skipped. With done 2 the log holds 0 on 2026-01-05
    // and 1 on 2026-02-05, so the next one falls on 2026-03-05. With done 0 there is neither log
    // nor entry.
    if (done > 0) {
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class)"
                              " values ((select id from s_fenlei where f_name = '房租'), 25000000, 1, 1, '2026-01-05', 'Z')"));
        f.exec(QStringLiteral("insert into s_zhouqi_log values (%1, 0, '2026-01-05', 'booked', (select max(id) from s_shouru), 25000000)")
                   .arg(id));
        // The month is n + 1 behind a fixed 0, so the dates are valid for done up to 9.
        for (int n = 1; n < done; ++n)
            f.exec(QStringLiteral("insert into s_zhouqi_log values (%1, %2, '2026-0%3-05', 'skipped', null, null)").arg(id).arg(n).arg(n + 1));
    }
    return id;
}
} // namespace

class TestRecurringPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row as well. Today is later than 2026-03-05, the third occurrence of
    // addRent's schedule, which is therefore due but not handled when the page opens.
    void init() { Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(9, 0))); }
    void cleanup() { Clock::setFixed(QDateTime()); }

    // Each row has one thing wrong and otherwise values that pass, so the message can be tied to a
    // single rule.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("to");          // 转入账户; 0 leaves it empty
        QTest::addColumn<bool>("endsBefore"); // an end date before the first date
        QTest::addColumn<QString>("message");
        QTest::newRow("no category") << "Z" << "" << "100" << 0 << false << "对不起，请选择项目";
        QTest::newRow("unknown category") << "Z" << "房祖" << "100" << 0 << false << "对不起，项目“房祖”不存在，请从列表中选择";
        QTest::newRow("income category on an expense") << "Z" << "工资收入" << "100" << 0 << false
                                                       << "对不起，项目“工资收入”不存在，请从列表中选择";
        QTest::newRow("amount not a number") << "Z" << "房租" << "12a" << 0 << false
                                             << amountRefusal(Money::AmountError::NotNumber, QStringLiteral("金额"));
        // gzsr is accepted as a category of kind S, so the check gets as far as the amount.
        QTest::newRow("negative amount") << "S" << "gzsr" << "-5" << 0 << false << "对不起，金额不能是负数";
        QTest::newRow("zero amount") << "Z" << "房租" << "0" << 0 << false << "对不起，金额必须大于零";
        // In ten-thousandths this is 10 to the 16th, which still fits 64 bits, so it is the limit
        // set for amounts that refuses it and not an overflow.
        QTest::newRow("amount too large") << "Z" << "房租" << "1000000000000" << 0 << false
                                          << amountRefusal(Money::AmountError::TooLarge, QStringLiteral("金额"));
        QTest::newRow("transfer without target") << "T" << "" << "100" << 0 << false << "对不起，请选择转入账户";
        QTest::newRow("transfer to itself") << "T" << "" << "100" << 1 << false << "对不起，转出账户和转入账户不能是同一个账户";
        QTest::newRow("end before first") << "Z" << "房租" << "100" << 0 << true << "对不起，结束日期不能早于首次日期";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, category);
        QFETCH(QString, amount);
        QFETCH(int, to);
        QFETCH(bool, endsBefore);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        // Built last and so destroyed first, while the database and the recorder of its boxes
        // still exist.
        SchedulePage p;
        fill(p, kind.toLatin1().constData(), category, amount);
        choose(p, "DBLookupComboboxEh2", 1);
        if (to)
            choose(p, "DBLookupComboboxEh3", to);
        // Index 1 ends the schedule on a date. That date becomes 2026-03-09, the day before today,
        // while the first date stays what a new form starts with.
        if (endsBefore) {
            auto *end = p.get<QComboBox>("ComboBox4");
            end->setCurrentIndex(1);
            Q_EMIT end->activated(1);
            p.get<DatePicker>("DateTimePicker2")->setDateQuietly(Clock::today().addDays(-1));
        }
        QVERIFY(p.page.hasPendingEdits());
        save(p);
        QCOMPARE(boxes.texts(), QStringList{message}); // before 是否确定保存数据？, not after it
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi")).toInt(), 0);
        QVERIFY(p.page.hasPendingEdits()); // the form keeps what was typed
    }

    void addAndSaveStoresTheSchedule()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        fill(p, "Z", QStringLiteral("FZ"), QStringLiteral("2500.5")); // the code, in any case
        p.get<QLineEdit>("Edit2")->setText(QStringLiteral("一月起的房租"));
        p.get<DatePicker>("DateTimePicker1")->setDateQuietly(QDate(2026, 1, 31));
        auto *freq = p.get<QComboBox>("ComboBox3");
        freq->setCurrentIndex(freq->findText(QStringLiteral("每季度")));
        p.get<QSpinBox>("SpinBox1")->setValue(2);
        auto *end = p.get<QComboBox>("ComboBox4");
        // Index 2 ends the schedule after a number of times, so SpinBox2 counts and the end date
        // does not: q_times becomes 4 and q_until stays null.
        end->setCurrentIndex(2);
        Q_EMIT end->activated(2);
        p.get<QSpinBox>("SpinBox2")->setValue(4);
        p.get<QRadioButton>("RadioButton2")->setChecked(true);
        // Nothing handled yet: the next one is the first date.
        QCOMPARE(p.get<QLineEdit>("Edit3")->text(), QStringLiteral("2026-01-31"));
        save(p);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否确定保存数据？")});
        const ResultSet r = f.rows(QStringLiteral(
            "select q_class, f.f_name, q_jine, s_userid, z_id, z_id2, q_other, q_first, q_freq, q_every, q_until, q_times,"
            " q_done, q_auto from s_zhouqi q join s_fenlei f on f.id = q.f_fenleiid"));
        QCOMPARE(r.rowCount(), 1);
        // Member 1 and account 1 are not chosen in this test, so they are what the form offers by
        // itself. The two empty values are z_id2, which an expense lacks, and q_until.
        const QVariantList expected = {"Z", "房租", 25005000, 1, 1, QVariant(), "一月起的房租", "2026-01-31", "Q", 2,
                                       QVariant(), 4, 0, 0};
        // A null reads as an empty string, so the text alone would not tell the two apart; isNull
        // is compared as well. A failure prints the column's name.
        for (int c = 0; c < int(expected.size()); ++c)
            QVERIFY2(r.value(0, c).toString() == expected[c].toString() && r.value(0, c).isNull() == expected[c].isNull(),
                     qPrintable(r.columns[c]));
        QVERIFY(!p.page.hasPendingEdits());
        QCOMPARE(p.page.currentId(), f.scalar(QStringLiteral("select id from s_zhouqi")).toLongLong());
        QCOMPARE(p.get<FooterGrid>("DBGridEh1")->model()->rowCount(), 1);
        QCOMPARE(p.get<FooterGrid>("DBGridEh1")->currentRow(), 0);

        // A transfer: no category or member, the two accounts.
        fill(p, "T", QString(), QStringLiteral("300"));
        // From account 2 to account 1, so that neither column can pass with the account the form
        // offered for the expense by luck of a swap.
        choose(p, "DBLookupComboboxEh2", 2);
        choose(p, "DBLookupComboboxEh3", 1);
        save(p);
        const ResultSet t = f.rows(QStringLiteral("select f_fenleiid, s_userid, z_id, z_id2, q_jine from s_zhouqi where q_class = 'T'"));
        QCOMPARE(t.rowCount(), 1);
        QVERIFY(t.value(0, 0).isNull());
        QVERIFY(t.value(0, 1).isNull());
        QCOMPARE(t.value(0, 2).toInt(), 2);
        QCOMPARE(t.value(0, 3).toInt(), 1);
        QCOMPARE(t.value(0, 4).toLongLong(), 3000000);
        QCOMPARE(p.get<FooterGrid>("DBGridEh1")->model()->rowCount(), 2);
    }

    void historyKeepsTheDates_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("first date") << "first" << false;
        QTest::newRow("frequency") << "frequency" << false;
        QTest::newRow("interval") << "every" << false;
        QTest::newRow("amount") << "amount" << true;
        QTest::newRow("end") << "end" << true;
        QTest::newRow("way") << "remind" << true;
    }
    // The date of a handled occurrence follows from first date, frequency and interval, so these
    // are locked once there is history, while amount, end and way may still change. Each data row
    // makes one such change.
    void historyKeepsTheDates()
    {
        QFETCH(QString, change);
        QFETCH(bool, allowed);
        FixtureFile f(FixtureFile::Starter);
        const qint64 id = addRent(f, 2);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        QCOMPARE(p.page.currentId(), id);
        // The history: newest first, what each occurrence became.
        const QAbstractItemModel *history = p.get<FooterGrid>("DBGridEh2")->model();
        QCOMPARE(history->rowCount(), 2);
        QCOMPARE(history->index(0, 1).data().toString(), QStringLiteral("已跳过"));
        QCOMPARE(history->index(1, 1).data().toString(), QStringLiteral("已记账"));
        QCOMPARE(history->index(1, 2).data().toString(), QStringLiteral("￥2500.00"));
        // Two months after 2026-01-05, as q_done is 2. That the date lies before today does not
        // move it.
        QCOMPARE(p.get<QLineEdit>("Edit3")->text(), QStringLiteral("2026-03-05"));

        if (change == QLatin1String("first")) {
            auto *d = p.get<DatePicker>("DateTimePicker1");
            d->setDate(QDate(2026, 1, 6));
            Q_EMIT d->userDateChanged(d->date());
        } else if (change == QLatin1String("frequency")) {
            auto *box = p.get<QComboBox>("ComboBox3");
            box->setCurrentIndex(box->findText(QStringLiteral("每周")));
            Q_EMIT box->activated(box->currentIndex());
        } else if (change == QLatin1String("every")) {
            p.get<QSpinBox>("SpinBox1")->setValue(3);
        } else if (change == QLatin1String("amount")) {
            p.get<QLineEdit>("Edit1")->setText(QStringLiteral("2600"));
            Q_EMIT p.get<QLineEdit>("Edit1")->textEdited(QStringLiteral("2600"));
        } else if (change == QLatin1String("end")) {
            auto *end = p.get<QComboBox>("ComboBox4");
            end->setCurrentIndex(1);
            Q_EMIT end->activated(1);
            p.get<DatePicker>("DateTimePicker2")->setDateQuietly(QDate(2026, 2, 28));
        } else {
            p.get<QRadioButton>("RadioButton2")->setChecked(true);
        }
        // Shows that the edit has reached the page, so an unchanged table after a refusal means
        // refused and not unnoticed.
        QVERIFY(p.page.hasPendingEdits());
        save(p);
        const ResultSet r = f.rows(QStringLiteral("select q_first, q_freq, q_every, q_jine, q_until, q_auto, q_done from s_zhouqi"));
        if (!allowed) {
            QVERIFY(boxes.texts().last().startsWith(QStringLiteral("对不起，周期记账“房租”已经记过账")));
            QCOMPARE(r.value(0, 0).toString(), QStringLiteral("2026-01-05"));
            QCOMPARE(r.value(0, 1).toString(), QStringLiteral("M"));
            QCOMPARE(r.value(0, 2).toInt(), 1);
            QVERIFY(p.page.hasPendingEdits());
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否确定保存数据？")});
        QCOMPARE(r.value(0, 3).toLongLong(), change == QLatin1String("amount") ? 26000000 : 25000000);
        QCOMPARE(r.value(0, 4).toString(), change == QLatin1String("end") ? QStringLiteral("2026-02-28") : QString());
        QCOMPARE(r.value(0, 5).toInt(), change == QLatin1String("remind") ? 0 : 1);
        QCOMPARE(r.value(0, 6).toInt(), 2); // the count stays
        // The next occurrence would be 2026-03-05, after the end on 2026-02-28, so the page shows
        // the schedule as ended.
        if (change == QLatin1String("end"))
            QCOMPARE(p.get<QLineEdit>("Edit3")->text(), QStringLiteral("已结束"));
    }

    // Past midnight the program books an occurrence while the page is open: the page reads its
    // list, history and next date again, and a change of the dates that the booking has made
    // history of is refused at 保存 although the page was opened before it.
    void bookingWhileOpenIsSeenBySave_data()
    {
        QTest::addColumn<bool>("editingFirst"); // the form was being edited when the booking came
        QTest::newRow("form untouched") << false;
        QTest::newRow("form being edited") << true;
    }
    void bookingWhileOpenIsSeenBySave()
    {
        QFETCH(bool, editingFirst);
        // Replaces the time from init: the page has to open on the day before the first date,
        // while nothing is due yet.
        Clock::setFixed(QDateTime(QDate(2026, 3, 9), QTime(23, 59)));
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, q_other, q_first, q_freq, q_done)"
                              " values ('Z', (select id from s_fenlei where f_name = '房租'), 25000000, 1, 1, '', '2026-03-10', 'M', 0)"));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        QCOMPARE(p.get<QLineEdit>("Edit3")->text(), QStringLiteral("2026-03-10"));
        if (editingFirst) {
            p.get<QLineEdit>("Edit2")->setText(QStringLiteral("涨租前"));
            Q_EMIT p.get<QLineEdit>("Edit2")->textEdited(QStringLiteral("涨租前"));
        }

        Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 5)));
        int booked = 0;
        bookDueAutomatically(x_Data->ADOConnection1, Clock::today(), &booked);
        QCOMPARE(booked, 1);
        // Waits with the event loop running, since the page need not have read its list again when
        // bookDueAutomatically returns. Once the list shows the new date, the checks below do
        // without waiting.
        QTRY_COMPARE(p.get<FooterGrid>("DBGridEh1")->model()->index(0, 4).data().toString(), QStringLiteral("2026-04-10"));
        QCOMPARE(p.get<FooterGrid>("DBGridEh2")->model()->rowCount(), 1); // the history
        QCOMPARE(p.get<QLineEdit>("Edit3")->text(), QStringLiteral("2026-04-10"));
        if (editingFirst) {
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("周期记账已记账，请核对后再保存")});
            QCOMPARE(p.get<QLineEdit>("Edit2")->text(), QStringLiteral("涨租前")); // kept
            QVERIFY(p.page.hasPendingEdits());
        } else {
            QVERIFY(boxes.texts().isEmpty());
            QVERIFY(!p.page.hasPendingEdits());
        }

        // The first date a month earlier would make the booked occurrence due again.
        auto *d = p.get<DatePicker>("DateTimePicker1");
        // One occurrence is handled, so a first date of 2026-02-10 would put the next one at
        // 2026-03-10, the day already booked.
        d->setDate(QDate(2026, 2, 10));
        Q_EMIT d->userDateChanged(d->date());
        boxes.shown.clear();
        save(p);
        // Position 1 is the box after the question, so this refusal comes once saving has been
        // confirmed. value(1) gives an empty string when there is no second box, and the check
        // then fails with the texts printed.
        QVERIFY2(boxes.texts().value(1).startsWith(QStringLiteral("对不起，周期记账“房租”已经记过账")), qPrintable(boxes.texts().join('|')));
        QCOMPARE(f.scalar(QStringLiteral("select q_first || ' ' || q_done from s_zhouqi")).toString(), QStringLiteral("2026-03-10 1"));
        QVERIFY(p.page.hasPendingEdits());
        // Nothing is due again at the next start.
        bookDueAutomatically(x_Data->ADOConnection1, Clock::today(), &booked);
        QCOMPARE(booked, 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 1);
    }

    // What the number boxes cannot hold is refused by name, not changed without a word.
    void numberBoxesRefuseByName_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: saved as typed
        const QString every = QStringLiteral("对不起，间隔必须是 1 到 99 之间的整数");
        const QString times = QStringLiteral("对不起，次数必须是 1 到 9999 之间的整数");
        // Some refused values have more digits than the limit and one is negative; a plain
        // QSpinBox of that range would not let them be typed at all.
        QTest::newRow("interval 0") << "SpinBox1" << "0" << every;
        QTest::newRow("interval 10000") << "SpinBox1" << "10000" << every;
        QTest::newRow("interval -3") << "SpinBox1" << "-3" << every;
        QTest::newRow("interval 99") << "SpinBox1" << "99" << QString();
        QTest::newRow("times 0") << "SpinBox2" << "0" << times;
        QTest::newRow("times 12345") << "SpinBox2" << "12345" << times;
        QTest::newRow("times 9999") << "SpinBox2" << "9999" << QString();
    }
    void numberBoxesRefuseByName()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        fill(p, "Z", QStringLiteral("房租"), QStringLiteral("100"));
        // SpinBox2 applies only with this ending. In the interval rows it keeps its starting
        // value, which has to be an acceptable one.
        auto *end = p.get<QComboBox>("ComboBox4");
        end->setCurrentIndex(2); // 记满次数为止
        Q_EMIT end->activated(2);
        auto *spin = p.get<QSpinBox>(box.toLatin1().constData());
        spin->setFocus();
        // The typed characters replace the old number; without the selection they would be added
        // to it.
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        QTest::keyClick(spin, Qt::Key_Tab); // leaves the box: nothing may change what was typed
        // A plain QSpinBox corrects its text on losing the focus. Here the text has to survive, so
        // that save can name the mistake.
        QCOMPARE(spin->text(), typed);
        save(p);
        if (message.isEmpty()) {
            QCOMPARE(f.scalar(QStringLiteral("select %1 from s_zhouqi").arg(box == u"SpinBox1" ? "q_every" : "q_times")).toString(), typed);
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{message}); // before 是否确定保存数据？, not after it
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi")).toInt(), 0);
        // The arrows stay within the range.
        spin->setValue(1);
        spin->stepDown();
        QCOMPARE(spin->value(), 1);
    }

    // The page opens on the first of the two schedules, so Button2 acts on that one and `other` is
    // what must be left.
    void deleteKeepsEntriesAndDropsHistory()
    {
        FixtureFile f(FixtureFile::Starter);
        addRent(f, 2);
        const qint64 other = addRent(f, 1);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        // Applies to the next box alone: the first click is declined and leaves both schedules,
        // the second is accepted.
        boxes.setNextAnswer(false);
        QTest::mouseClick(p.get<QPushButton>("Button2"), Qt::LeftButton);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi")).toInt(), 2);
        QTest::mouseClick(p.get<QPushButton>("Button2"), Qt::LeftButton);
        // With two schedules left the text would hold a comma, which toLongLong turns into 0, so
        // this checks number and identity at once.
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(id) from s_zhouqi")).toLongLong(), other);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi_log where q_id <> %1").arg(other)).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhouqi_log where q_id = %1").arg(other)).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 2); // the entries stay
        QCOMPARE(p.get<FooterGrid>("DBGridEh1")->model()->rowCount(), 1);
    }

    void pendingEditsAreSettledBeforeMovingOn()
    {
        FixtureFile f(FixtureFile::Starter);
        addRent(f, 0);
        const qint64 second = addRent(f, 0);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        SchedulePage p;
        p.get<QLineEdit>("Edit1")->setText(QStringLiteral("99"));
        Q_EMIT p.get<QLineEdit>("Edit1")->textEdited(QStringLiteral("99"));
        // 取消 keeps the form and the row; 保存 writes it before the other schedule shows.
        boxes.setNextChoice(MessageBoxes::Choice::Cancel);
        // Cancel has to undo the move in the list too, or the marked row and the form would belong
        // to different schedules.
        p.get<FooterGrid>("DBGridEh1")->setCurrentRow(1);
        QVERIFY(p.page.hasPendingEdits());
        QCOMPARE(p.get<FooterGrid>("DBGridEh1")->currentRow(), 0);
        boxes.setNextChoice(MessageBoxes::Choice::Save);
        p.get<FooterGrid>("DBGridEh1")->setCurrentRow(1);
        QCOMPARE(p.page.currentId(), second);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(q_jine) from s_zhouqi order by id")).toString(), QStringLiteral("990000,25000000"));
        QVERIFY(!p.page.hasPendingEdits());
    }

    void everyFieldHasItsCaption()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        SchedulePage p;
        // Collected from the labels first, because Qt leads from a label to its buddy but not from
        // a widget back to its label.
        QSet<QWidget *> buddies;
        for (QLabel *l : p.page.findChildren<QLabel *>())
            if (l->buddy())
                buddies.insert(l->buddy());
        for (const char *name : {"ComboBox1", "ComboBox2", "Edit1", "DBLookupComboboxEh1", "DBLookupComboboxEh2",
                                 "DBLookupComboboxEh3", "Edit2", "DateTimePicker1", "ComboBox3", "SpinBox1", "ComboBox4",
                                 "DateTimePicker2", "SpinBox2", "Edit3", "RadioButton1"})
            QVERIFY2(buddies.contains(p.get<QWidget>(name)), name);
        QCOMPARE(p.get<QLineEdit>("Edit2")->maxLength(), 250);
        // Nothing reaches past the page.
        for (QWidget *w : p.page.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(QRect(0, 0, 773, 486).contains(w->geometry()), qPrintable(w->objectName()));
    }
};

QTEST_MAIN(TestRecurringPage)
#include "test_recurringpage.moc"
