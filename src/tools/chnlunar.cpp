// chnlunar: the Chinese lunar calendar on the command line.
//   chnlunar DATE                 lunar date, festivals, solar term, ganzhi and era of one day
//   chnlunar FROM TO --tsv        one tab-separated line per day
//   chnlunar --month YYYY-MM      a month grid with the lunar day under each day
// Dates are YYYY-MM-DD, years 1 to 2100; before 1582-10-15 they are read as Julian dates.

#include "calendar/chnfestival.h"
#include "calendar/chnlunar.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <tuple>

using namespace dovra;
using namespace dovra::ChnLunar;

namespace {

// Both limits are inside the range: 0001 and 2100 are accepted, 0000 and 2101 are refused by
// yearOf.
constexpr int MinYear = 1;
constexpr int MaxYear = 2100;

// The text goes out as UTF-8 whatever the terminal's locale is.
void out(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void fail(const QString &text)
{
    std::fputs(("chnlunar: " + text + "\n").toUtf8().constData(), stderr);
}

int usage()
{
    std::fputs("usage: chnlunar YYYY-MM-DD\n"
               "       chnlunar FROM TO --tsv\n"
               "       chnlunar --month YYYY-MM\n"
               "Dates run from 0001-01-01 to 2100-12-31; before 1582-10-15 they are Julian dates.\n",
               stderr);
    return 2;
}

// The digits come from a four-digit match, so the number is 0 to 9999 and the conversion cannot
// fail. The whole argument is passed along just for the message.
std::optional<int> yearOf(const QString &digits, const QString &arg)
{
    const int y = digits.toInt();
    if (y < MinYear || y > MaxYear) {
        fail(QStringLiteral("%1: year outside %2 to %3").arg(arg).arg(MinYear).arg(MaxYear));
        return std::nullopt;
    }
    return y;
}

std::optional<Date> parseDate(const QString &arg)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto match = re.match(arg);
    if (!match.hasMatch()) {
        fail(QStringLiteral("%1: not a date (expected YYYY-MM-DD)").arg(arg));
        return std::nullopt;
    }
    const auto y = yearOf(match.captured(1), arg);
    if (!y)
        return std::nullopt;
    const int m = match.captured(2).toInt();
    const int d = match.captured(3).toInt();
    // The month is tested before MonthLength is asked, so a month such as 13 does not reach it.
    // 2023-02-29 ends here, since 29 is more than the 28 days of that month.
    if (m < 1 || m > 12 || d < 1 || d > MonthLength(*y, m)) {
        fail(QStringLiteral("%1: no such day").arg(arg));
        return std::nullopt;
    }
    // 1582-10-10 passes the month length test above, so the gap needs a test of its own; kind 0
    // marks its days.
    if (CalendarKind(*y, m, d) == 0) {
        fail(QStringLiteral("%1: no such day (1582-10-05 to 1582-10-14 were skipped at the Gregorian reform)").arg(arg));
        return std::nullopt;
    }
    return Date{*y, m, d};
}

QString dateText(int y, int m, int d)
{
    return QStringLiteral("%1-%2-%3")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'));
}

QString weekdayText(const QDate &date)
{
    // dayOfWeek counts Monday as 1 and Sunday as 7; the remainder by 7 turns Sunday into 0, the
    // first name here. An invalid date gives an empty text instead of a wrong name.
    static const QStringView names[] = {u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
    return date.isValid() ? u"星期" + names[date.dayOfWeek() % 7].toString() : QString();
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

int showDay(const Date &date)
{
    TChnCal cal;
    cal.Compute(date.year, date.month, date.day);
    const bool julian = CalendarKind(date.year, date.month, date.day) == 1;
    QStringList festivals;
    // One day can carry both kinds of festival; they are joined with a space further down, and a
    // day with neither shows a dash.
    for (const QString &f : {cal.HolidayStr, cal.LunarHolidayStr})
        if (!f.isEmpty())
            festivals << f;
    out(QStringLiteral("公历  %1 %2%3\n")
            .arg(dateText(date.year, date.month, date.day), weekdayText(cal.Date), julian ? QStringLiteral("（儒略历）") : QString()));
    // Each arg call fills the lowest-numbered places still open, so the calls must follow the
    // numbers, and the lunar year is passed twice, for %1 and for %4.
    out(QStringLiteral("农历  %1年%2%3（%4年 %5月 %6日%7）\n")
            .arg(cal.LunarYear)
            .arg(cal.MonthStr, cal.DayStr)
            .arg(cal.LunarYear)
            .arg(cal.LunarMonth)
            .arg(cal.LunarDay)
            .arg(cal.IsLeapMonth ? QStringLiteral(" 闰月") : QString()));
    out(QStringLiteral("干支  %1年\n").arg(cal.YearGanzhiStr));
    out(QStringLiteral("生肖  %1\n").arg(cal.AnimalStr));
    out(QStringLiteral("星座  %1\n").arg(cal.ConstellationStr));
    out(QStringLiteral("节日  %1\n").arg(orDash(festivals.join(u' '))));
    out(QStringLiteral("节气  %1\n").arg(orDash(cal.SolarTermStr)));
    out(QStringLiteral("纪年  %1\n").arg(orDash(cal.EraStr)));
    return 0;
}

bool after(const Date &a, const Date &b)
{
    // The tuples compare year first, then month, then day. Equal dates give false, which lets a
    // range of a single day through and makes the end date part of the range.
    return std::tie(a.year, a.month, a.day) > std::tie(b.year, b.month, b.day);
}

// The day after a real date; the ten days skipped at the reform are stepped over.
Date nextDay(Date date)
{
    // From 2023-12-31 the day becomes 32, which is over 31, so it goes back to 1; the month
    // becomes 13 and goes back to 1, and the year becomes 2024.
    if (++date.day > MonthLength(date.year, date.month)) {
        date.day = 1;
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
    // 1582-10-04 first becomes the 5th, a day of kind 0, and is moved on to the 15th. Month and
    // year stay as they are because the gap lies inside one month.
    if (CalendarKind(date.year, date.month, date.day) == 0)
        date.day = 15;
    return date;
}

int showRange(const Date &from, const Date &to)
{
    if (after(from, to)) {
        fail(QStringLiteral("%1 is after %2").arg(dateText(from.year, from.month, from.day), dateText(to.year, to.month, to.day)));
        return 2;
    }
    TChnCal cal;
    QByteArray buffer;
    // Walk the dates themselves: day counts have no date for the first day of year 1.
    for (Date date = from; !after(date, to); date = nextDay(date)) {
        cal.Compute(date.year, date.month, date.day);
        // Six columns: date, lunar year, lunar month, 1 for a leap month or 0, lunar day, and
        // solar term. The dash keeps the last column filled on days without a term.
        buffer += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                      .arg(dateText(date.year, date.month, date.day))
                      .arg(cal.LunarYear)
                      .arg(cal.LunarMonth)
                      .arg(cal.IsLeapMonth ? 1 : 0)
                      .arg(cal.LunarDay)
                      .arg(orDash(cal.SolarTermStr))
                      .toUtf8();
        // The shift binds tighter than the comparison, so the lines are written out once they pass
        // 65536 bytes. A long range therefore does not gather in memory, and what remains goes out
        // after the loop.
        if (buffer.size() > 1 << 16) {
            std::fwrite(buffer.constData(), 1, buffer.size(), stdout);
            buffer.clear();
        }
    }
    std::fwrite(buffer.constData(), 1, buffer.size(), stdout);
    return 0;
}

int showMonth(const QString &arg)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto match = re.match(arg);
    if (!match.hasMatch()) {
        fail(QStringLiteral("%1: not a month (expected YYYY-MM)").arg(arg));
        return 2;
    }
    const auto y = yearOf(match.captured(1), arg);
    if (!y)
        return 2;
    const int m = match.captured(2).toInt();
    if (m < 1 || m > 12) {
        fail(QStringLiteral("%1: no such month").arg(arg));
        return 2;
    }

    // Each cell is six columns wide: a day number, and under it two Chinese characters.
    TChnCal cal;
    // numbers and lunar are the two text lines of the week being filled; notes gathers the
    // festivals and terms of the whole month, printed below the grid.
    QString numbers, lunar, notes;
    int column = 0;
    // Cuts ordinary spaces only; the wide spaces that pad a short lunar name stay.
    auto rstrip = [](QString line) {
        while (line.endsWith(u' '))
            line.chop(1);
        return line;
    };
    auto endWeek = [&] {
        out(rstrip(numbers) + u'\n' + rstrip(lunar) + u'\n');
        numbers.clear();
        lunar.clear();
        column = 0;
    };
    // The heading takes the year name and animal of the month's first day, whatever they are later
    // in the month.
    cal.Compute(*y, m, 1);
    out(QStringLiteral("        %1年%2月  %3年 %4\n").arg(*y).arg(m).arg(cal.YearGanzhiStr, cal.AnimalStr));
    out(QStringLiteral("  日    一    二    三    四    五    六\n"));
    for (int d = 1; d <= MonthLength(*y, m); ++d) {
        if (CalendarKind(*y, m, d) == 0)
            continue; // the ten days skipped at the reform
        cal.Compute(*y, m, d);
        const int weekday = cal.Date.dayOfWeek() % 7; // Sunday first
        // column is the next free cell of the week and stands at 7 after a Saturday, so Sunday's 0
        // is smaller and starts a new line. A month beginning on a Wednesday has weekday 3 and
        // column 0, and gets three blank cells first.
        if (weekday < column)
            endWeek();
        while (column < weekday) {
            numbers += QStringLiteral("      ");
            lunar += QStringLiteral("      ");
            ++column;
        }
        // Four places for the number and two spaces make six columns; below it, two characters of
        // double width and two spaces make six as well.
        numbers += QStringLiteral("%1  ").arg(d, 4);
        // The first day of a lunar month shows the month's name.
        lunar += (cal.LunarDay == 1 ? cal.MonthStr : cal.DayStr).leftJustified(2, u'　') + QStringLiteral("  ");
        ++column;
        QStringList what;
        for (const QString &f : {cal.HolidayStr, cal.LunarHolidayStr, cal.SolarTermStr})
            if (!f.isEmpty())
                what << f;
        if (!what.isEmpty())
            notes += QStringLiteral("  %1日 %2\n").arg(d, 2).arg(what.join(u' '));
    }
    // A week is printed when the next one begins, so the last one is still waiting here.
    if (column > 0)
        endWeek();
    if (!notes.isEmpty())
        out(u'\n' + notes);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The option is taken out wherever it stands, so the checks below count just the dates.
    const bool tsv = args.removeAll(QStringLiteral("--tsv")) > 0;
    if (args.size() == 2 && args[0] == u"--month" && !tsv)
        return showMonth(args[1]);
    // A lone unknown option gets the usage text rather than a complaint that it is not a date.
    if (args.size() == 1 && !tsv && !args[0].startsWith(u"--")) {
        const auto date = parseDate(args[0]);
        return date ? showDay(*date) : 2;
    }
    // The first date is parsed and reported before the second is looked at, so two bad dates give
    // one message.
    if (args.size() == 2 && tsv) {
        const auto from = parseDate(args[0]);
        if (!from)
            return 2;
        const auto to = parseDate(args[1]);
        if (!to)
            return 2;
        return showRange(*from, *to);
    }
    return usage();
}
