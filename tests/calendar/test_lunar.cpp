/*
 * Checks the conversion between Western and lunar dates, the solar terms and the year cycles, by
 * known dates and by rules that hold over long ranges. Several slots walk through the days with
 * DayCount and DayCountToDate, so an error in those two shows up in the lunar tests as well. The
 * functions say in different ways that there is no answer: 0, -1, NaN, an empty text or an empty
 * optional, and farOutOfRange pins which belongs to which. The festival header is needed for the
 * functions and the TChnCal used there.
 */
#include "calendar/chnfestival.h"
#include "calendar/chnlunar.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace dovra::ChnLunar;

class TestLunar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Western date -> lunar date. Expectations are the official calendar: new years, leap months,
    // the months China reckoned in Beijing local mean time, and the fixed corrections.
    void solarToLunar_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("ly");
        QTest::addColumn<int>("lm");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("ld");
        auto row = [](const char *name, int y, int m, int d, int ly, int lm, bool leap, int ld) {
            QTest::newRow(name) << y << m << d << ly << lm << leap << ld;
        };
        // New years across the range, and the day before.
        row("1901-01-01", 1901, 1, 1, 1900, 11, false, 11);
        row("new year 1901", 1901, 2, 19, 1901, 1, false, 1);
        row("new year 1912", 1912, 2, 18, 1912, 1, false, 1);
        row("new year 1949", 1949, 1, 29, 1949, 1, false, 1);
        row("new year 1985", 1985, 2, 20, 1985, 1, false, 1);
        row("new year 2000", 2000, 2, 5, 2000, 1, false, 1);
        row("new year 2012", 2012, 1, 23, 2012, 1, false, 1);
        row("new year 2020", 2020, 1, 25, 2020, 1, false, 1);
        row("new year 2024", 2024, 2, 10, 2024, 1, false, 1);
        row("eve 2024", 2024, 2, 9, 2023, 12, false, 30);
        row("new year 2050", 2050, 1, 23, 2050, 1, false, 1);
        row("new year 2057", 2057, 2, 4, 2057, 1, false, 1);
        row("new year 2061", 2061, 1, 21, 2061, 1, false, 1);
        row("2100-01-01", 2100, 1, 1, 2099, 11, false, 21);
        row("eve 2100", 2100, 2, 8, 2099, 12, false, 30);
        row("new year 2100", 2100, 2, 9, 2100, 1, false, 1);
        row("2100-12-31", 2100, 12, 31, 2100, 12, false, 1);
        // First days of leap months.
        row("leap 4 2001", 2001, 5, 23, 2001, 4, true, 1);
        row("leap 2 2004", 2004, 3, 21, 2004, 2, true, 1);
        row("leap 7 2006", 2006, 8, 24, 2006, 7, true, 1);
        row("leap 5 2009", 2009, 6, 23, 2009, 5, true, 1);
        row("leap 4 2012", 2012, 5, 21, 2012, 4, true, 1);
        row("leap 9 2014", 2014, 10, 24, 2014, 9, true, 1);
        row("leap 6 2017", 2017, 7, 23, 2017, 6, true, 1);
        row("leap 4 2020", 2020, 5, 23, 2020, 4, true, 1);
        row("leap 2 2023", 2023, 3, 22, 2023, 2, true, 1);
        row("before leap 2 2023", 2023, 3, 21, 2023, 2, false, 30);
        row("after leap 2 2023", 2023, 4, 20, 2023, 3, false, 1);
        row("leap 6 2025", 2025, 7, 25, 2025, 6, true, 1);
        row("leap 5 2028", 2028, 6, 23, 2028, 5, true, 1);
        row("leap 11 2033", 2033, 12, 22, 2033, 11, true, 1);
        // This leap month runs over the Western New Year: 22 December to 19 January makes 29 days,
        // so these January days of 2034 still carry lunar year 2033 and its leap flag.
        row("leap 11 2033 last", 2034, 1, 19, 2033, 11, true, 29);
        row("after leap 11 2033", 2034, 1, 20, 2033, 12, false, 1);
        // Months that began a day earlier in local mean time.
        row("1914 before 10th", 1914, 11, 16, 1914, 9, false, 29);
        // First and last day together pin the length of a month: 17 November to 16 December makes
        // 30 days. A start shifted by one day would also break the 29 in the row before.
        row("1914 10th month", 1914, 11, 17, 1914, 10, false, 1);
        row("1914 10th month last", 1914, 12, 16, 1914, 10, false, 30);
        row("1914 11th month", 1914, 12, 17, 1914, 11, false, 1);
        row("1916 eve", 1916, 2, 2, 1915, 12, false, 29);
        row("1916 new year", 1916, 2, 3, 1916, 1, false, 1);
        row("1916 1st month last", 1916, 3, 3, 1916, 1, false, 30);
        row("1916 2nd month", 1916, 3, 4, 1916, 2, false, 1);
        row("1920 10th month", 1920, 11, 10, 1920, 10, false, 1);
        row("1920 10th month last", 1920, 12, 9, 1920, 10, false, 30);
        row("1920 11th month", 1920, 12, 10, 1920, 11, false, 1);
        // The fixed corrections of 1924 and 2018.
        row("1924 2nd month", 1924, 3, 5, 1924, 2, false, 1);
        row("1924 3rd month", 1924, 4, 4, 1924, 3, false, 1);
        row("2018 9th month last", 2018, 11, 7, 2018, 9, false, 30);
        row("2018 10th month", 2018, 11, 8, 2018, 10, false, 1);
        row("2018 10th month last", 2018, 12, 6, 2018, 10, false, 29);
        // 2025 follows the new moons: no correction there.
        row("2025-04-06", 2025, 4, 6, 2025, 3, false, 9);
        row("2025-04-07", 2025, 4, 7, 2025, 3, false, 10);
        row("2025-04-27", 2025, 4, 27, 2025, 3, false, 30);
        row("2025-04-28", 2025, 4, 28, 2025, 4, false, 1);
        row("2025-05-26", 2025, 5, 26, 2025, 4, false, 29);
        row("2025-05-27", 2025, 5, 27, 2025, 5, false, 1);
        row("2010-04-05", 2010, 4, 5, 2010, 2, false, 21);
        // Year 1 lies partly in lunar year 0.
        row("0001-01-01", 1, 1, 1, 0, 11, false, 19);
        row("0001-02-12", 1, 2, 12, 1, 1, false, 1);
        // Julian dates before the reform.
        row("1582-10-04", 1582, 10, 4, 1582, 9, false, 18);
        row("1582-10-15", 1582, 10, 15, 1582, 9, false, 19);
    }
    void solarToLunar()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(int, ly);
        QFETCH(int, lm);
        QFETCH(bool, leap);
        QFETCH(int, ld);
        const auto lunar = SolarToLunar(y, m, d);
        QVERIFY(lunar);
        QCOMPARE(*lunar, (LunarDate{ly, lm, ld, leap}));
        const auto noYear = SolarToLunarNoYear(y, m, d);
        QVERIFY(noYear);
        QCOMPARE(noYear->month, lm);
        QCOMPARE(noYear->day, ld);
        QCOMPARE(noYear->leap, leap);
        QCOMPARE(LunarDayOf(y, m, d), ld);
        // LunarMonthOf returns a single number, so it marks a leap month by the sign: 22 March
        // 2023 gives -2, the day before gives 2.
        QCOMPARE(LunarMonthOf(y, m, d), leap ? -lm : lm);
        // The supplied New Year gives the same answer as the search.
        QCOMPARE(*SolarToLunar(y, m, d, LunarNewYear(y)), *lunar);
    }

    // Every day of 1901-2100 steps on by one lunar day, or starts a month of 29 or 30 days; the
    // months run in order with a leap month exactly where the leap table has one.
    void wholeRangeIsContinuous()
    {
        auto previous = *SolarToLunar(1900, 12, 31);
        int monthLength = 0;
        int months = 0;
        for (int n = DayCount(1901, 1, 1); n <= DayCount(2100, 12, 31); ++n) {
            const Date date = *DayCountToDate(n);
            const auto l = SolarToLunar(date.year, date.month, date.day);
            QVERIFY(l);
            ++monthLength;
            if (l->day == previous.day + 1) {
                QCOMPARE(l->month, previous.month);
                QCOMPARE(l->leap, previous.leap);
                QCOMPARE(l->year, previous.year);
                previous = *l;
                continue;
            }
            QCOMPARE(l->day, 1);
            // The counter already includes the new month's first day, so the finished month has
            // one less: after 30 days it stands at 31. The first change of month is not measured,
            // since the count began on 1 January 1901, in the middle of a lunar month.
            if (months++ > 0)
                QVERIFY2(monthLength - 1 == 29 || monthLength - 1 == 30, qPrintable(QString::number(n)));
            monthLength = 1;
            // There are three ways into a new month: a leap month repeats the number of the
            // ordinary one, the 12th is followed by the 1st of the next year, and otherwise the
            // number rises by one. The leap table is asked in the first and the last case: a leap
            // month must be in it, and one that is in it must have come before the number rises.
            if (l->leap) {
                QCOMPARE(l->month, previous.month);
                QVERIFY(!previous.leap);
                QCOMPARE(LeapMonthOf(l->year), l->month);
            } else if (previous.month == 12) {
                QCOMPARE(l->month, 1);
                QCOMPARE(l->year, previous.year + 1);
            } else {
                QCOMPARE(l->month, previous.month + 1);
                QCOMPARE(l->year, previous.year);
                if (LeapMonthOf(l->year) == previous.month)
                    QVERIFY2(previous.leap, qPrintable(QString::number(n))); // a leap month came in between
            }
            previous = *l;
        }
        // 200 lunar years of 12 months make 2400, the leap months add LeapCount(2100) -
        // LeapCount(1900) = 1084 - 1011 = 73, and one more is the 12th month of 1900, which starts
        // in January 1901. The 12th month of 2100 still counts, as it begins on 31 December.
        QCOMPARE(months, 2474); // first days of months from 1901 to 2100
    }

    void lunarToSolarRoundTrips_data()
    {
        QTest::addColumn<int>("year");
        // 1582 has the gap in October, 1916 a month set by local mean time, and 2033 and 2034
        // share the leap 11th month that crosses the Western New Year.
        for (int y : {2, 1582, 1916, 2000, 2023, 2033, 2034, 2099})
            QTest::addRow("%d", y) << y;
    }
    void lunarToSolarRoundTrips()
    {
        QFETCH(int, year);
        // Stepping by day count visits just the days that exist: the count goes from 4 to 15
        // October 1582 in one step, so the skipped dates are not asked for.
        for (int n = DayCount(year, 1, 1); n <= DayCount(year, 12, 31); ++n) {
            const Date date = *DayCountToDate(n);
            const auto l = SolarToLunar(date.year, date.month, date.day);
            QVERIFY(l);
            // The leap flag has to travel along, since a month number can occur twice: in 2023 the
            // first of the 2nd month is 20 February without the flag and 22 March with it.
            const auto back = LunarToSolar(l->year, l->month, l->day, l->leap);
            QVERIFY2(back, qPrintable(QStringLiteral("%1-%2-%3").arg(date.year).arg(date.month).arg(date.day)));
            QCOMPARE(*back, date);
        }
    }

    void lunarToSolarRefuses()
    {
        QVERIFY(!LunarToSolar(2024, 2, 1, true));  // 2024 has no leap month
        QVERIFY(!LunarToSolar(2023, 3, 1, true));  // 2023's leap month follows the 2nd
        QVERIFY(LunarToSolar(2023, 2, 1, true));
        QCOMPARE(*LunarToSolar(2023, 2, 1, true), (Date{2023, 3, 22}));
        QVERIFY(!LunarToSolar(2024, 1, 31, false)); // months have at most 30 days
    }

    void range()
    {
        QVERIFY(!SolarToLunar(-850, 6, 1));
        QVERIFY(!SolarToLunar(2101, 1, 1));
        QVERIFY(!SolarToLunarNoYear(-850, 6, 1));
        QVERIFY(!SolarToLunarNoYear(2101, 1, 1));
        QVERIFY(SolarToLunar(-849, 6, 1));
        QVERIFY(SolarToLunar(2100, 12, 31));
    }

    // Numbers far outside every range: each function answers "none", without overflowing on the way
    // (a sanitizer build stops on the first overflow).
    void farOutOfRange_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<bool>("yearOut");     // the year alone has no answer
        QTest::addColumn<bool>("monthDayOut"); // the month and day alone are no date's
        constexpr int Max = std::numeric_limits<int>::max();
        constexpr int Min = std::numeric_limits<int>::min();
        QTest::newRow("largest year") << Max << 6 << 1 << true << false;
        QTest::newRow("smallest year") << Min << 6 << 1 << true << false;
        QTest::newRow("year 1e9") << 1000000000 << 12 << 31 << true << false;
        QTest::newRow("year -1e9") << -1000000000 << 1 << 1 << true << false;
        // Ten million years are some 3.65 billion days, more than the 2147483647 a 32-bit int
        // holds, so a day count worked out before the range check would overflow although the year
        // itself fits.
        QTest::newRow("year 1e7") << 10000000 << 3 << 1 << true << false;
        QTest::newRow("year -1e7") << -10000000 << 2 << 28 << true << false;
        QTest::newRow("largest month") << 2024 << Max << 1 << false << true;
        QTest::newRow("smallest month") << 2024 << Min << 1 << false << true;
        QTest::newRow("largest day") << 2024 << 2 << Max << false << true;
        QTest::newRow("smallest day") << 1900 << 2 << Min << false << true;
        QTest::newRow("month 1e9, day -1e9") << 1 << 1000000000 << -1000000000 << false << true;
        QTest::newRow("day 1e9 before the reform") << -849 << 12 << 1000000000 << false << true;
        QTest::newRow("everything largest") << Max << Max << Max << true << true;
        QTest::newRow("everything smallest") << Min << Min << Min << true << true;
    }
    // The two flags decide what else may be asked: a bad year leaves month and day with answers of
    // their own, such as a constellation, and a bad day leaves the year's answers intact. The
    // calls before those two blocks take all three numbers and must refuse if any one is out.
    void farOutOfRange()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(bool, yearOut);
        QFETCH(bool, monthDayOut);
        using namespace dovra::ChnFestival;

        // The three numbers as a Western date.
        QCOMPARE(DayOfYear(y, m, d), 0);
        QCOMPARE(DayCount(y, m, d), 0);
        QCOMPARE(LunarDayOf(y, m, d), -1);
        QCOMPARE(LunarMonthOf(y, m, d), 0);
        QVERIFY(!SolarToLunarNoYear(y, m, d));
        QVERIFY(!SolarToLunar(y, m, d));
        // A supplied New Year stands in for the search, not for the check of the date.
        QVERIFY(!SolarToLunar(y, m, d, Date{2024, 2, 10}));
        QCOMPARE(SolarYearGanzhi(y, m, d), -1);
        QCOMPARE(GregorianFestival(y, m, d), QString());
        QCOMPARE(SolarTermOfDate(y, m, d), QString());
        // As a lunar date.
        QVERIFY(!LunarToSolar(y, m, d, false));
        QVERIFY(!LunarToSolar(y, m, d, true));
        // A calendar keeps what it showed.
        dovra::TChnCal cal;
        cal.Compute(2024, 2, 10);
        const auto shown = [&cal] {
            return QStringList{QString::number(cal.LunarYear), QString::number(cal.LunarMonth), QString::number(cal.LunarDay),
                               cal.MonthStr, cal.DayStr, cal.YearGanzhiStr, cal.AnimalStr, cal.SolarTermStr,
                               cal.LunarHolidayStr};
        };
        const QStringList before = shown();
        cal.Compute(y, m, d);
        QCOMPARE(shown(), before);

        if (yearOut) {
            QVERIFY(!IsCalendarLeapYear(y));
            QCOMPARE(MonthLength(y, 1), 0);
            QCOMPARE(YearGanzhi(y), -1);
            QCOMPARE(Zodiac(y), -1);
            QCOMPARE(LeapMonthOf(y), -1);
            QCOMPARE(LeapCount(y), 0);
            QVERIFY(!LunarNewYear(y));
            QVERIFY(std::isnan(SolarTermDay(y, 3)));
            for (int i = 0; i < 24; ++i)
                QVERIFY(!SolarTermDate(y, i));
            QCOMPARE(EraText(y), QString());
            // The -1 that YearGanzhi and Zodiac give for no answer can go straight into the text
            // functions, which turn it into an empty text, so callers can chain them without a
            // check.
            QCOMPARE(GanzhiText(YearGanzhi(y)), QString());
            QCOMPARE(AnimalText(Zodiac(y)), QString());
        }
        if (monthDayOut) {
            QCOMPARE(Constellation(m, d), -1);
            QCOMPARE(ConstellationText(Constellation(m, d)), QString());
            QCOMPARE(GregorianFestival(2024, m, d), QString());
            // 9 February 2024 is New Year's Eve, yet the answer is empty: the date alone doesn't
            // make the eve, month and day must fit as well. The row with month 12 and day
            // 1000000000 shows this.
            QCOMPARE(LunarFestival(m, d, QDate(2024, 2, 9)), QString());
        }
    }

    // Day counts and term numbers without a date, and the last years that still have one.
    void rangeEdges()
    {
        constexpr int Max = std::numeric_limits<int>::max();
        constexpr int Min = std::numeric_limits<int>::min();
        const int last = DayCount(MaxCalendarYear, 12, 31);
        for (int n : {Min, -1000000000, -1, last + 1, 1000000000, Max})
            QVERIFY2(!DayCountToDate(n), qPrintable(QString::number(n)));
        QCOMPARE(*DayCountToDate(last), (Date{MaxCalendarYear, 12, 31}));
        QCOMPARE(DayCount(MaxCalendarYear + 1, 1, 1), 0);
        QCOMPARE(DayCount(MinCalendarYear - 1, 12, 31), 0);
        QCOMPARE(DayCount(MinCalendarYear, 1, 2) - DayCount(MinCalendarYear, 1, 1), 1);
        QCOMPARE(MonthLength(MinCalendarYear, 1), 31);
        QCOMPARE(MonthLength(MaxCalendarYear + 1, 1), 0);
        // SolarTermDay numbers the terms from 1 to 24, so 0 and 25 are the nearest wrong values.
        // SolarTermDate counts the same terms from 0 to 23, and solarTerms adds 1 to go from one
        // to the other.
        for (int n : {Min, 0, 25, Max})
            QVERIFY2(std::isnan(SolarTermDay(2024, n)), qPrintable(QString::number(n)));
        // Lunar conversions end with the leap table.
        QVERIFY(!LunarToSolar(LastYear + 1, 1, 1, false));
        QVERIFY(!LunarToSolar(FirstYear - 2, 12, 1, false));
        QVERIFY(LunarToSolar(LastYear, 1, 1, false));
        QCOMPARE(LunarDayOf(LastYear + 1, 1, 1), -1);
        QCOMPARE(LunarDayOf(FirstYear - 1, 12, 31), -1);
        QVERIFY(LunarDayOf(FirstYear, 1, 1) >= 1);
        // Not a date: the lunar functions want a day the month has.
        QVERIFY(!SolarToLunar(2023, 2, 29));
        QVERIFY(!SolarToLunar(2024, 4, 0));
        QVERIFY(SolarToLunar(2024, 2, 29));
    }

    void calendarBasics()
    {
        QCOMPARE(CalendarKind(1582, 10, 4), 1);
        QCOMPARE(CalendarKind(1582, 10, 5), 0);
        QCOMPARE(CalendarKind(1582, 10, 14), 0);
        QCOMPARE(CalendarKind(1582, 10, 15), 2);
        QVERIFY(IsCalendarLeapYear(1500)); // Julian
        QVERIFY(!IsCalendarLeapYear(1700));
        QVERIFY(IsCalendarLeapYear(2000));
        QVERIFY(!IsCalendarLeapYear(2100));
        QVERIFY(IsCalendarLeapYear(0));
        // Below zero the leap years are -1, -5 and so on, one off the multiples of four, because
        // year -1 counts as the year right before year 1.
        QVERIFY(IsCalendarLeapYear(-1));
        QVERIFY(IsCalendarLeapYear(-5));
        QVERIFY(!IsCalendarLeapYear(-2));
        QCOMPARE(MonthLength(2024, 2), 29);
        QCOMPARE(MonthLength(1900, 2), 28);
        QCOMPARE(MonthLength(2024, 4), 30);
        QCOMPARE(MonthLength(2024, 0), 0);
        QCOMPARE(MonthLength(2024, 13), 0);
        QCOMPARE(DayOfYear(2024, 3, 1), 61);
        QCOMPARE(DayOfYear(2023, 12, 31), 365);
        // The ten skipped days: no count, no lunar day, no text.
        QCOMPARE(DayCount(1582, 10, 4) + 1, DayCount(1582, 10, 15));
        for (int d = 5; d <= 14; ++d) {
            QCOMPARE(DayCount(1582, 10, d), 0);
            QCOMPARE(LunarDayOf(1582, 10, d), -1);
            QCOMPARE(LunarDayText(LunarDayOf(1582, 10, d)), QString());
        }
        // Day 0 is the day before the 1st.
        QCOMPARE(DayCount(2024, 3, 0), DayCount(2024, 2, 29));
        // Whole weeks: 1582-10-04 (Julian) was a Thursday, 2024-02-10 a Saturday.
        QCOMPARE((DayCount(2024, 2, 10) - DayCount(1582, 10, 4)) % 7, 2);
        QVERIFY(!DayCountToDate(-1));
    }

    void dayCountRoundTrips()
    {
        // Every seventh count must give a day its month really has and lead back to the same
        // count, so the two functions are tested as inverses from the first day on, across the
        // change of calendar.
        for (int n = 0; n <= DayCount(2100, 12, 31); n += 7) {
            const auto date = DayCountToDate(n);
            QVERIFY(date);
            QVERIFY(date->month >= 1 && date->month <= 12);
            QVERIFY(date->day >= 1 && date->day <= MonthLength(date->year, date->month));
            QCOMPARE(DayCount(date->year, date->month, date->day), n);
        }
        QCOMPARE(*DayCountToDate(DayCount(1582, 10, 4)), (Date{1582, 10, 4}));
        QCOMPARE(*DayCountToDate(DayCount(1582, 10, 15)), (Date{1582, 10, 15}));
        // 29 February 1500 exists only by the Julian rule, since 1500 is divisible by 100 but not
        // by 400, so the way back must use that rule too.
        QCOMPARE(*DayCountToDate(DayCount(1500, 2, 29)), (Date{1500, 2, 29}));
    }

    void leapTables()
    {
        // There is one character for each year from -849 to 2100, the slot of year 0 included:
        // 2100 + 849 + 1 = 2950. Leaving that slot out would shift the index y - FirstYear for the
        // years after it.
        QCOMPARE(LeapMonths.size(), std::size_t(2950));
        QCOMPARE(LeapMonthOf(1900), 8);
        QCOMPARE(LeapMonthOf(2033), 11);
        QCOMPARE(LeapMonthOf(2100), 0);
        QCOMPARE(LeapMonthOf(-850), -1);
        QCOMPARE(LeapCount(-849), 0);
        QCOMPARE(LeapCount(1), 311);
        QCOMPARE(LeapCount(1900), 1011);
        QCOMPARE(LeapCount(2100), 1084);
        QCOMPARE(LeapCount(0), LeapCount(-1));
        // The ready table agrees with a count over the text.
        int count = 0;
        for (int y = FirstYear; y <= LastYear; ++y) {
            if (y == 0)
                continue;
            if (LeapMonths[y - FirstYear] != '0')
                ++count;
            // count already includes year y, so LeapCount means the leap months up to and
            // including that year. From 1200 to 1499 the expected value is one above the plain
            // count and from 1500 on equal to it again, so a ready table refilled from the text
            // alone would fail here.
            QCOMPARE(LeapCount(y), count + (y >= 1200 && y <= 1499 ? 1 : 0));
            QCOMPARE(int(LeapCounts[y - FirstYear]), LeapCount(y));
        }
    }

    // The index i counts the terms of a Western year from 小寒, 0, to 冬至, 23. In recent years month
    // m holds the terms 2m - 2 and 2m - 1, so 立春 with i = 2 is in February. The last rows break
    // this: 清明, i = 6, is on 31 March in 1002, so the month can't be taken from the index.
    void solarTerms_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::newRow("2024 立春") << 2024 << 2 << 2 << 4;
        QTest::newRow("2024 冬至") << 2024 << 23 << 12 << 21;
        QTest::newRow("2024 小寒") << 2024 << 0 << 1 << 6;
        QTest::newRow("2024 清明") << 2024 << 6 << 4 << 4;
        // Terms whose official date is a day off the formula.
        QTest::newRow("1911 立夏") << 1911 << 8 << 5 << 7;
        QTest::newRow("1912 寒露") << 1912 << 18 << 10 << 9;
        QTest::newRow("1923 雨水") << 1923 << 3 << 2 << 19;
        QTest::newRow("1927 白露") << 1927 << 16 << 9 << 9;
        QTest::newRow("1928 夏至") << 1928 << 11 << 6 << 22;
        QTest::newRow("1979 大寒") << 1979 << 1 << 1 << 20;
        QTest::newRow("2016 小暑") << 2016 << 12 << 7 << 7;
        QTest::newRow("2020 大雪") << 2020 << 22 << 12 << 7;
        QTest::newRow("2037 秋分") << 2037 << 17 << 9 << 23;
        QTest::newRow("2040 寒露") << 2040 << 18 << 10 << 8;
        QTest::newRow("2042 大暑") << 2042 << 13 << 7 << 23;
        QTest::newRow("2051 春分") << 2051 << 5 << 3 << 20;
        QTest::newRow("2059 雨水") << 2059 << 3 << 2 << 19;
        QTest::newRow("2083 立春") << 2083 << 2 << 2 << 3;
        QTest::newRow("2084 春分") << 2084 << 5 << 3 << 19;
        QTest::newRow("2085 小寒") << 2085 << 0 << 1 << 4;
        QTest::newRow("2097 立夏") << 2097 << 8 << 5 << 5;
        // A term on the last day of a month stays there (Julian years drift onto month ends).
        QTest::newRow("1002 清明") << 1002 << 6 << 3 << 31;
        QTest::newRow("1001 立夏") << 1001 << 8 << 4 << 30;
        QTest::newRow("-848 谷雨") << -848 << 7 << 4 << 30;
    }
    void solarTerms()
    {
        QFETCH(int, y);
        QFETCH(int, i);
        QFETCH(int, m);
        QFETCH(int, d);
        const auto date = SolarTermDate(y, i);
        QVERIFY(date);
        QCOMPARE(date->month, m);
        QCOMPARE(date->day, d);
        // Within a day of the formula's moment.
        const double formulaDay = SolarTermDay(y, i + 1);
        // SolarTermDay gives the day of the year with the time of day as its fraction: 35.684 is
        // the 35th day, 4 February, a little after 16:00. floor drops the time, and a difference
        // of 1 is allowed for the dates corrected by a day.
        QVERIFY(std::abs(DayOfYear(y, m, d) - std::floor(formulaDay)) <= 1);
    }

    void solarTermBasics()
    {
        // 2024's Start of Spring at about 16:25 on 4 February.
        QVERIFY(std::abs(SolarTermDay(2024, 3) - 35.684) < 0.01);
        QVERIFY(!SolarTermDate(2024, -1));
        QVERIFY(!SolarTermDate(2024, 24));
        // 小寒 of 1000 comes before 1 January (Julian drift): no date in that year.
        QVERIFY(SolarTermDay(1000, 1) < 1);
        QVERIFY(!SolarTermDate(1000, 0));
        // The years have their 24 terms in order, about 15 days apart.
        for (int y : {-849, -100, 1, 500, 1583, 1901, 2000, 2100}) {
            int previous = 0;
            for (int i = 0; i < 24; ++i) {
                const auto date = SolarTermDate(y, i);
                QVERIFY(date);
                const int day = DayOfYear(y, date->month, date->day);
                // The first term has no predecessor to measure from. 365 days split into 24 terms
                // give about 15.2, and 13 to 17 leaves room for whole days, corrections and the
                // Sun's uneven pace.
                if (i > 0)
                    QVERIFY2(day - previous >= 13 && day - previous <= 17, qPrintable(QStringLiteral("%1 %2").arg(y).arg(i)));
                previous = day;
            }
        }
    }

    // The index is the place in the cycle of 60, so 1984 and 2044 both give 0. In 2024 it turns at
    // the Start of Spring on 4 February, six days before lunar New Year.
    void ganzhi_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("index");
        QTest::newRow("before spring 2024") << 2024 << 2 << 3 << 39;
        QTest::newRow("spring 2024") << 2024 << 2 << 4 << 40;
        QTest::newRow("1984") << 1984 << 6 << 1 << 0;
        QTest::newRow("2044") << 2044 << 6 << 1 << 0;
        // The corrected Start of Spring of 2083 turns the year a day early.
        QTest::newRow("before spring 2083") << 2083 << 2 << 2 << 38;
        QTest::newRow("spring 2083") << 2083 << 2 << 3 << 39;
    }
    void ganzhi()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(int, index);
        QCOMPARE(SolarYearGanzhi(y, m, d), index);
    }

    void yearCycles()
    {
        QCOMPARE(YearGanzhi(1984), 0);
        QCOMPARE(YearGanzhi(2023), 39);
        // Positive years fit (y - 4) mod 60, so year 1 gives -3, that is 57. Up to 0 the shift is
        // one less, (y - 3) mod 60: 0 gives 57 again and -1 gives 56. The animal is this index mod
        // 12, as in 57 mod 12 = 9 for year 0.
        QCOMPARE(YearGanzhi(1), 57);  // 辛酉
        QCOMPARE(YearGanzhi(0), 57);  // years up to 0 count from the year before
        QCOMPARE(YearGanzhi(-1), 56); // 庚申
        QCOMPARE(Zodiac(2023), 3);
        QCOMPARE(Zodiac(2024), 4);
        QCOMPARE(Zodiac(0), 9);
        QCOMPARE(Zodiac(-1), 8);
        // Ganzhi60 walks stems and branches together.
        QCOMPARE(Ganzhi60()[0], QStringLiteral("甲子"));
        QCOMPARE(Ganzhi60()[1], QStringLiteral("乙丑"));
        QCOMPARE(Ganzhi60()[39], QStringLiteral("癸卯"));
        QCOMPARE(Ganzhi60()[40], QStringLiteral("甲辰"));
        QCOMPARE(Ganzhi60()[59], QStringLiteral("癸亥"));
        // 10 stems and 12 branches meet again only after 60 steps, their least common multiple, so
        // no pair occurs twice: 39 is stem 9 with branch 3, 癸卯.
        for (int i = 0; i < 60; ++i)
            QCOMPARE(Ganzhi60()[i], Stems[i % 10].toString() + Branches[i % 12].toString());
    }

    void constellations_data()
    {
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("sign");
        // The sign 摩羯 spans the turn of the year, from 22 December to 19 January, so the first and
        // the last days of a year must give the same answer.
        QTest::newRow("1-1") << 1 << 1 << "摩羯";
        QTest::newRow("1-19") << 1 << 19 << "摩羯";
        QTest::newRow("1-20") << 1 << 20 << "宝瓶";
        QTest::newRow("2-18") << 2 << 18 << "宝瓶";
        QTest::newRow("2-19") << 2 << 19 << "双鱼";
        QTest::newRow("3-21") << 3 << 21 << "白羊";
        QTest::newRow("4-20") << 4 << 20 << "白羊";
        QTest::newRow("8-23") << 8 << 23 << "处女";
        QTest::newRow("12-21") << 12 << 21 << "射手";
        QTest::newRow("12-22") << 12 << 22 << "摩羯";
        QTest::newRow("12-31") << 12 << 31 << "摩羯";
    }
    void constellations()
    {
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(QString, sign);
        QCOMPARE(ConstellationText(Constellation(m, d)), sign);
    }

    void texts_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "初一";
        QTest::newRow("9") << 9 << "初九";
        // The tens are irregular: 10 keeps the 初 of the first days, 20 is written 二十 while 21 to
        // 29 begin with 廿, and 30 is 三十. Numbers outside 1 to 30 give an empty text, which covers
        // the -1 that LunarDayOf returns for no answer.
        QTest::newRow("10") << 10 << "初十";
        QTest::newRow("11") << 11 << "十一";
        QTest::newRow("19") << 19 << "十九";
        QTest::newRow("20") << 20 << "二十";
        QTest::newRow("21") << 21 << "廿一";
        QTest::newRow("29") << 29 << "廿九";
        QTest::newRow("30") << 30 << "三十";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("31") << 31 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void texts()
    {
        QFETCH(int, day);
        QFETCH(QString, text);
        QCOMPARE(LunarDayText(day), text);
    }

    void tableTexts()
    {
        QCOMPARE(GanzhiText(40), QStringLiteral("甲辰"));
        QCOMPARE(GanzhiText(60), QString());
        QCOMPARE(GanzhiText(-1), QString());
        QCOMPARE(AnimalText(4), QStringLiteral("龙"));
        QCOMPARE(AnimalText(12), QString());
        // SolarTermText starts its list at 立春 while SolarTermDate starts at 小寒, so an index can't
        // pass from one to the other unchanged. Date index 2 is text index 0, and date indexes 0
        // and 1 are 22 and 23 at the end of the list.
        QCOMPARE(SolarTermText(0), QStringLiteral("立春"));
        QCOMPARE(SolarTermText(23), QStringLiteral("大寒"));
        QCOMPARE(SolarTermText(24), QString());
        QCOMPARE(ConstellationText(0), QStringLiteral("白羊"));
        QCOMPARE(ConstellationText(-1), QString());
    }
};

// This macro defines main, as the one in test_festival.cpp does, so the two files have to be built
// as separate programs.
QTEST_APPLESS_MAIN(TestLunar)
#include "test_lunar.moc"
