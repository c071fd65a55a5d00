/*
 * Starts the chnlunar program from the test's own folder and judges it by its exit code, output
 * and error text. Most expectations are written out as literals; for the first days of year 1 the
 * lines are also compared with what the calendar library returns when called directly. The dates
 * are picked where a calendar is easily wrong: a leap month, the 1582 reform and both ends of the
 * accepted years.
 */
#include "calendar/chnfestival.h"
#include "calendar/chnlunar.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The chnlunar command: its three forms and its refusals.
class TestChnlunar : public QObject
{
    Q_OBJECT

    struct Run
    {
        // -1 stands for a run that did not start, did not finish in time or crashed, so it matches
        // neither success nor a refusal.
        int exitCode;
        QString out, err;
    };
    // Waits for the program to end before reading, so both texts are complete.
    static Run run(const QStringList &args)
    {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/chnlunar"), args);
        if (!p.waitForFinished())
            return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void oneDay()
    {
        const Run r = run({QStringLiteral("2024-02-10")});
        QCOMPARE(r.exitCode, 0);
        for (const char *text : {"2024-02-10 星期六", "2024年正月初一", "甲辰", "龙", "宝瓶", "春节"})
            QVERIFY2(r.out.contains(QString::fromUtf8(text)), text);

        // A second date, for the era line: 10 October 1911 already counts as the first year of the
        // Republic.
        const Run era = run({QStringLiteral("1911-10-10")});
        QCOMPARE(era.exitCode, 0);
        QVERIFY(era.out.contains(QStringLiteral("[近、现代]中华民国  民国元年")));
    }

    void tsv()
    {
        const Run r = run({QStringLiteral("2023-03-20"), QStringLiteral("2023-03-23"), QStringLiteral("--tsv")});
        QCOMPARE(r.exitCode, 0);
        // The fields are date, lunar year, month, leap flag, day and solar term, with "-" for no
        // term. 22 March 2023 reads 2, 1, 1: the first day of the leap second month, after day 30
        // of the ordinary one.
        QCOMPARE(r.out, QStringLiteral("2023-03-20\t2023\t2\t0\t29\t-\n"
                                       "2023-03-21\t2023\t2\t0\t30\t春分\n"
                                       "2023-03-22\t2023\t2\t1\t1\t-\n"
                                       "2023-03-23\t2023\t2\t1\t2\t-\n"));
        // Across the reform: Julian 4 October is followed by Gregorian 15 October.
        const Run reform = run({QStringLiteral("1582-10-03"), QStringLiteral("1582-10-16"), QStringLiteral("--tsv")});
        QCOMPARE(reform.exitCode, 0);
        // The range covers the 3rd, 4th, 15th and 16th, hence four lines; the ten days between do
        // not exist. The lunar day runs on from 18 to 19 across the gap.
        QCOMPARE(reform.out.count(u'\n'), 4);
        QVERIFY(reform.out.contains(QStringLiteral("1582-10-04\t1582\t9\t0\t18\t-\n1582-10-15\t1582\t9\t0\t19\t-\n")));
    }

    // A range may open on the first day of year 1; each line says what the library says of its day.
    void tsvFromFirstDay()
    {
        const Run r = run({QStringLiteral("0001-01-01"), QStringLiteral("0001-01-03"), QStringLiteral("--tsv")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // Written out by hand because the loop below would not notice an error shared by the
        // command and the library: this day still belongs to lunar year 0, month 11, day 19.
        QVERIFY2(lines[0].startsWith(QStringLiteral("0001-01-01\t0\t11\t0\t19\t")), qPrintable(lines[0]));
        for (int d = 1; d <= 3; ++d) {
            const auto lunar = dovra::ChnLunar::SolarToLunar(1, 1, d);
            QVERIFY(lunar);
            const QString term = dovra::ChnFestival::SolarTermOfDate(1, 1, d);
            // Rebuilds the whole line from the library's values, the day padded to two digits and
            // an empty term turned into "-".
            QCOMPARE(lines[d - 1], QStringLiteral("0001-01-%1\t%2\t%3\t%4\t%5\t%6")
                                       .arg(d, 2, 10, QLatin1Char('0'))
                                       .arg(lunar->year)
                                       .arg(lunar->month)
                                       .arg(lunar->leap ? 1 : 0)
                                       .arg(lunar->day)
                                       .arg(term.isEmpty() ? QStringLiteral("-") : term));
        }
    }

    void month()
    {
        const Run r = run({QStringLiteral("--month"), QStringLiteral("2023-03")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.out.split(u'\n');
        QVERIFY(lines.size() > 12);
        QVERIFY(lines[0].contains(QStringLiteral("2023年3月")));
        // 22 March opens the leap 2nd month: its lunar line names the month, under the day number.
        const int row = lines.indexOf(QRegularExpression(QStringLiteral(".*\\b22\\b.*")));
        // The pattern has to match a whole line, hence the .* at both ends, and \b keeps 22 from
        // matching inside a longer number. Row 0 is the heading, and -1 would mean no such line.
        QVERIFY(row > 0);
        QVERIFY(lines[row + 1].contains(QStringLiteral("闰二")));
        QVERIFY(r.out.contains(QStringLiteral("21日 春分")));
    }

    // Covers malformed text, dates that do not exist, years outside the range, and ranges in which
    // each end is valid alone or only the end is out.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("not a date") << QStringList{"tomorrow"};
        QTest::newRow("short form") << QStringList{"2024-2-10"};
        QTest::newRow("month 13") << QStringList{"2024-13-01"};
        QTest::newRow("30 February") << QStringList{"2024-02-30"};
        QTest::newRow("year 0") << QStringList{"0000-06-01"};
        QTest::newRow("year 2101") << QStringList{"2101-01-01"};
        // Falls in the gap of the reform, between 4 and 15 October 1582.
        QTest::newRow("skipped day") << QStringList{"1582-10-10"};
        QTest::newRow("range backwards") << QStringList{"2024-02-10", "2024-02-01", "--tsv"};
        QTest::newRow("range end out") << QStringList{"2100-12-01", "2101-01-01", "--tsv"};
        QTest::newRow("bad month") << QStringList{"--month", "2024-13"};
        QTest::newRow("month out of range") << QStringList{"--month", "2101-01"};
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // Above 0 rather than not 0, so the -1 of a crash or a timeout does not count as a
        // refusal.
        QVERIFY(r.exitCode > 0);
        // A refused range must not have printed its valid days first.
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChnlunar)
#include "test_chnlunar.moc"
