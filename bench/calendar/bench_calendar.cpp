// bench-calendar [RUNS]: times the lunar calendar (best of RUNS):
//  - every day 1901-2100 through TChnCal::Compute, with one calendar object and with a new one per day;
//  - a month rebuild as the calendar control does it (each day of the month plus the selected day),
//    for every month 1901-2100 on one object, and on a new object (one New Year search included);
//  - single SolarToLunar and LunarToSolar calls.

#include "calendar/chnfestival.h"
#include "calendar/chnlunar.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace dovra;

namespace {

int sink = 0; // keeps results alive

// Returns the shortest of the runs in milliseconds, since other work on the machine can only
// lengthen a run. With runs below 1 the starting maximum would come back as the result.
template<typename Work>
double bestMs(int runs, Work &&work)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed());
    }
    return best / 1e6;
}

// first has to be day 1 of its month, because the loop adds 0 to daysInMonth() - 1 days to it. The
// selected day is computed last, which leaves cal standing on it.
void rebuildMonth(TChnCal &cal, QDate first, QDate selected)
{
    for (int d = 0; d < first.daysInMonth(); ++d) {
        cal.Compute(first.addDays(d));
        sink += cal.DayStr.size() + cal.LunarHolidayStr.size();
    }
    cal.Compute(selected);
    sink += cal.MonthStr.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const QDate first(1901, 1, 1), last(2100, 12, 31);
    // Both ends count, hence the + 1: 200 years of 365 days and 49 leap days make 73049.
    const qint64 days = first.daysTo(last) + 1;
    const int months = 200 * 12;

    const double allOne = bestMs(runs, [&] {
        // Built inside the timed work, so each run starts with a new object and gains nothing from
        // the run before.
        TChnCal cal;
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            cal.Compute(d);
            sink += cal.LunarDay;
        }
    });
    const double allFresh = bestMs(runs, [&] {
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            TChnCal cal;
            cal.Compute(d);
            sink += cal.LunarDay;
        }
    });
    std::printf("every day 1901-2100 (%lld days) through TChnCal::Compute\n", days);
    std::printf("  one object:         %8.1f ms  %6.2f us/day\n", allOne, allOne * 1000 / days);
    std::printf("  new object per day: %8.1f ms  %6.2f us/day\n", allFresh, allFresh * 1000 / days);

    const double monthsOne = bestMs(runs, [&] {
        TChnCal cal;
        for (int i = 0; i < months; ++i) {
            // Counted from 1 January 1901, so m is the first of a month and m.addDays(14) its
            // 15th.
            const QDate m = first.addMonths(i);
            rebuildMonth(cal, m, m.addDays(14));
        }
    });
    double worst = 0;
    const double monthsFresh = bestMs(runs, [&] {
        for (int i = 0; i < months; ++i) {
            const QDate m = first.addMonths(i);
            QElapsedTimer t;
            t.start();
            TChnCal cal;
            rebuildMonth(cal, m, m.addDays(14));
            // Kept over all runs, while monthsFresh is the best run alone, so the slowest month
            // may come from a different run than the average printed beside it.
            worst = std::max(worst, t.nsecsElapsed() / 1e6);
        }
    });
    std::printf("month rebuild (days of the month + the selected day), %d months\n", months);
    std::printf("  one object:         %8.4f ms/month\n", monthsOne / months);
    std::printf("  new object:         %8.4f ms/month (slowest single month %.4f ms)\n", monthsFresh / months, worst);

    const int calls = 20000;
    const double toLunar = bestMs(runs, [&] {
        for (int i = 0; i < calls; ++i) {
            // Days stop at 28, so each date exists in its month; the result is read without a
            // test. The three cycles repeat after 4200 calls.
            const auto l = ChnLunar::SolarToLunar(1901 + i % 200, 1 + i % 12, 1 + i % 28);
            sink += l->day;
        }
    });
    const double toSolar = bestMs(runs, [&] {
        for (int i = 0; i < calls; ++i) {
            const auto s = ChnLunar::LunarToSolar(1901 + i % 199, 1 + i % 12, 1 + i % 29, false);
            // A lunar date may have no solar result, so this one is tested before it is read.
            sink += s ? s->day : 0;
        }
    });
    std::printf("SolarToLunar:         %8.2f us/call\n", toLunar * 1000 / calls);
    std::printf("LunarToSolar:         %8.2f us/call\n", toSolar * 1000 / calls);
    // Reading sink here makes the results count for the exit status, so the compiler cannot drop
    // the timed calls.
    return sink == 42 ? 1 : 0;
}
