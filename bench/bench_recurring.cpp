// bench-recurring DIR [RUNS]: what recurring entries add to the start-up. Copies DIR's data file
// twice into a scratch folder: one without schedules, one with 200 of them, none due (half with
// their past occurrences all handled, half starting within the coming year). For each copy it
// times the login .. start page (the desktop) as bench-startup does, and the recurring work alone:
// bookDueAutomatically (read the schedules, find nothing due) and the desktop's coming week.

#include "app/login.h"
#include "app/mainwindow.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "core/recurring.h"
#include "db/database.h"
#include "db/query.h"
#include "db/transaction.h"
#include "ui/application.h"
#include "ui/page.h"

#include "runs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <thread>

using namespace dovra;

namespace {
// Indexed by i % 6 both for the schedule built in memory and for the q_freq text stored with it,
// so the q_done counted from one fits the other.
const char *const Codes[] = {"D", "W", "2W", "M", "Q", "Y"};

// Replaces all schedules in the copy under dir with the given number of new ones, in one
// transaction. With 0 it only empties the two tables, which gives the copy to compare against.
void prepare(const QString &dir, int schedules)
{
    const ProgramSettings settings = ProgramSettings::load(dir);
    Database db;
    db.open(settings.dataFile(), settings.databasePassword);
    Transaction t(db);
    db.execScript(QStringLiteral("delete from s_zhouqi_log; delete from s_zhouqi;"));
    Query q(db);
    // The order by id fixes which category each schedule gets below, so the same data file leads
    // to the same choice in each run.
    q.setSql(QStringLiteral("select id, f_class from v_fenlei order by id"));
    q.open();
    const ResultSet categories = q.result();
    const QDate today = Clock::today();
    for (int i = 0; i < schedules; ++i) {
        Schedule s;
        // Kind and interval both follow i % 3 and the frequency follows i % 6, so there are six
        // combinations: Z/D/1, S/W/2, T/2W/3, Z/M/1, S/Q/2 and T/Y/3. As odd i start in the past,
        // the handled half holds only the W, M and Y ones.
        s.kind = QStringList{QStringLiteral("Z"), QStringLiteral("S"), QStringLiteral("T")}[i % 3];
        s.frequency = frequencyFromCode(QString::fromLatin1(Codes[i % 6])).value();
        s.every = 1 + i % 3;
        // Half began years ago and are handled up to today; half begin within the year.
        s.first = i % 2 ? today.addDays(-(400 + 7 * i)) : today.addDays(1 + i);
        // Counts the occurrences up to and including today as handled, so that
        // bookDueAutomatically finds none left. The even schedules start between tomorrow (i = 0)
        // and 199 days ahead (i = 198), so there is nothing to count for them. Those with i = 0,
        // 2, 4 and 6 start 1, 3, 5 and 7 days ahead, which gives the coming week something to
        // find.
        while (occurs(s, s.done) && occurrenceDate(s, s.done) <= today)
            ++s.done;
        qint64 category = 0;
        // Starts at row i and wraps round, so that schedules of one kind spread over its
        // categories: with 5 rows, i = 7 tries rows 2, 3, 4, 0, 1. An empty table skips the loop,
        // and with it the division by its row count; category then stays 0.
        for (int r = i; r < i + categories.rowCount(); ++r)
            if (categories.value(r % categories.rowCount(), 1).toString() == s.kind) {
                category = categories.value(r % categories.rowCount(), 0).toLongLong();
                break;
            }
        q.setSql(QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, z_id2, q_other, q_first,"
                                " q_freq, q_every, q_done, q_auto) values (:k, :f, :j, 1, 1, :b, :o, :d, :q, :e, :n, :a)"));
        q.bind(QStringLiteral("k"), s.kind);
        // Kind T has a second account and no category; Z and S have a category and no second
        // account. The null values keep the two shapes apart.
        q.bind(QStringLiteral("f"), s.kind == QLatin1String("T") ? QVariant() : QVariant(category));
        q.bind(QStringLiteral("j"), Money::fromUnits(10000 * (i + 1)));
        q.bind(QStringLiteral("b"), s.kind == QLatin1String("T") ? QVariant(2) : QVariant());
        q.bind(QStringLiteral("o"), QStringLiteral("周期 %1").arg(i));
        q.bind(QStringLiteral("d"), s.first);
        q.bind(QStringLiteral("q"), QString::fromLatin1(Codes[i % 6]));
        q.bind(QStringLiteral("e"), s.every);
        q.bind(QStringLiteral("n"), s.done);
        // Only multiples of 4 get 0. They are even and so start in the future, which means that
        // all schedules with a past are stored with 1.
        q.bind(QStringLiteral("a"), i % 4 ? 1 : 0);
        q.exec();
    }
    t.commit();
}

// Login .. start page, as bench-startup times it.
Runs startup(int runs)
{
    Runs after;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // Stays -1 until the login has been answered; the timer's guard and the check after the
        // wait both read it.
        qint64 loginDone = -1;
        QTimer answer;
        // With an interval of 0 the timer fires whenever the event loop runs, so it reaches the
        // login window from inside that window's own modal loop, where the code below cannot act.
        answer.setInterval(0);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *login = qobject_cast<Tf_login *>(QApplication::activeModalWidget());
            if (!login || loginDone >= 0)
                return;
            login->DoLogin();
            loginDone = t.nsecsElapsed();
        });
        answer.start();
        Tx_Data data;
        // Set before the form is built, and cleared only after the form is gone but while data
        // still exists.
        x_Data = &data;
        std::jthread opening([&data] { data.DataModuleCreate(Tx_Data::Checks::Later); });
        {
            TForm1 form;
            // FormCreate must not start before DataModuleCreate has ended in the other thread;
            // only the building of the form runs beside it.
            opening.join();
            form.FormCreate();
            form.show();
            if (!QTest::qWaitFor([&] { return form.currentPage() != nullptr; }, 20000) || loginDone < 0) {
                std::fprintf(stderr, "bench-recurring: no start page (is the first member's password empty?)\n");
                std::exit(1);
            }
            // Counts from the return of DoLogin, so opening the file and the login itself are left
            // out. The division turns nanoseconds into milliseconds.
            after.add((t.nsecsElapsed() - loginDone) / 1e6);
        }
        x_Data = nullptr;
    }
    return after;
}

// Adds 20 samples per run to each of the three lists, as one pass is short. The lists belong to
// the caller, which gathers the samples of all its turns in them.
void work(const QString &dir, int runs, Runs &load, Runs &due, Runs &coming)
{
    const ProgramSettings settings = ProgramSettings::load(dir);
    Database db;
    db.open(settings.dataFile(), settings.databasePassword);
    const QDate today = Clock::today();
    for (int i = 0; i < runs * 20; ++i) {
        QElapsedTimer t;
        t.start();
        loadSchedules(db);
        load.add(t.nsecsElapsed() / 1e6);
        t.restart();
        int booked = 0;
        const QVector<Occurrence> ask = bookDueAutomatically(db, today, &booked);
        due.add(t.nsecsElapsed() / 1e6);
        // Anything booked would change the file, and later rounds would time something else, so
        // the benchmark ends here instead of printing figures for the wrong case.
        if (booked || !ask.isEmpty()) {
            std::fprintf(stderr, "bench-recurring: something was due\n");
            std::exit(1);
        }
        t.restart();
        // Loads the schedules again, so this figure includes the cost that the first one shows
        // alone.
        comingOccurrences(loadSchedules(db), today.addDays(1), today.addDays(7));
        coming.add(t.nsecsElapsed() / 1e6);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    prepareFontConfiguration();
    Application app(argc, argv);
    installFonts();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-recurring DIR [RUNS]\n");
        return 2;
    }
    // Text that is not a number converts to 0 and is raised to 1, so there is at least one sample
    // to take a median of.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    QTemporaryDir scratch;
    const QDir source(args[1]);
    for (const int schedules : {0, 200}) {
        const QString dir = scratch.filePath(QString::number(schedules));
        QDir().mkpath(dir);
        // Only copies are changed and timed; the folder given by the user is just read from.
        for (const QString &name : {ProgramSettings::DataFileName, ProgramSettings::IniName})
            if (QFile::exists(source.filePath(name)))
                QFile::copy(source.filePath(name), QDir(dir).filePath(name));
        prepare(dir, schedules);
    }
    // Alternating, so both copies see the same state of the machine.
    Runs login[2], load[2], due[2], coming[2];
    for (int i = 0; i < runs; ++i)
        for (const int k : {0, 1}) {
            // Must give the folder names made above: k = 0 is "0" and k = 1 is "200".
            const QString dir = scratch.filePath(QString::number(k * 200));
            // startup takes no folder, so the copy to open has to be chosen through the program's
            // settings first.
            setProgramSettings(ProgramSettings::load(dir));
            login[k].add(startup(1).median());
            work(dir, 1, load[k], due[k], coming[k]);
        }
    std::printf("%d runs each, in the process\n", runs);
    for (const int k : {0, 1}) {
        std::printf("%3d schedules: login .. start page:        %s\n", k * 200, qPrintable(login[k].text()));
        std::printf("               loadSchedules:              %s\n", qPrintable(load[k].text()));
        std::printf("               bookDueAutomatically (none): %s\n", qPrintable(due[k].text()));
        std::printf("               coming week (desktop):      %s\n", qPrintable(coming[k].text()));
    }
    return 0;
}
