/*
 * Turns Western dates into lunar ones and back, and works out solar terms, stem-branch years,
 * zodiac animals and western signs. The conversions rest on DayCount, which numbers Julian and
 * Gregorian days in one sequence. A lunar day is the distance from the latest computed new moon;
 * the month then follows from the lunations since a fixed epoch, less the leap months counted in
 * the table. The way back has no formula of its own: LunarToSolar searches over day counts and
 * converts each probe forward. Small tables override the formulas for listed months and solar
 * terms.
 */
#include "calendar/chnlunar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dovra::ChnLunar {

namespace {

constexpr char LeapMonthsText[] =
    "0c0080050010a0070030c0080050010a0070030c0080050020a0070030c0080050020a0070030c0090050020a0070030c009" // -849 .. -750
    "0050020a0060030c0060030c00900600c0c0060c00c00c00c0c000600c0c0006090303030006000c00c060c0006c00000c0c" // -749 .. -650
    "0c0060003030006c00009009c0090c00c009000300030906030030c0c00060c00090c0060600c0030060c00c003006009060" // -649 .. -550
    "030c0060060c0090900c00090c0090c00c006030006060003030c0c00030c0060030c0090060030c0090300c0080050020a0" // -549 .. -450
    "060030c0080050020b0070030c0090050010a0070030b0090060020a0070040c0080050020a0060030c0080050020b007003" // -449 .. -350
    "0c0090050010a0070030b0090060020a0070040c0080050020a0060030c0080050020b0070030c0090050000c00900909009" // -349 .. -250
    "0090900900900909009009090090090090900900909009009009090090090900900900909009009090090090900900900909" // -249 .. -150
    "00900909009009009090090090900900900909009009090060030c0090050010a0070030b008005001090070040c00800500" // -149 .. -50
    "20a0060030c0090040010a0060030c0090050010a0070030b0080050010a008005001090050020a0060030c0080040010a00" // -49 .. 50
    "60030c0090050010a0070030b0080050010a0070030b008005001090070040c0080050020a0060030c0080040010a0060030" // 51 .. 150
    "c0090050010a0070030b008005001090070040c0080050020a0060030c0080040010a0060030c0090050010a0060030c0090" // 151 .. 250
    "050010a0070030b008005001090070040c0080050020a0060030c0080040010a0070030b0080050010a0070040c008005002" // 251 .. 350
    "0a0060030c0080040010a0070030c0090050010a0070030b0080050020a0060030c0080040010a0060030c0090050050020a" // 351 .. 450
    "0060030c0090050010b0070030c0090050010a0070040c0080040020a0060030c0080050020a0060030c0090050010a00700" // 451 .. 550
    "30b0080040020a0060040c0090050020b0070030c00a0050010a0070030b0090050020a0070030c0080040020a0060030c00" // 551 .. 650
    "90050010a0070030c0090050030b007005001090050020a007004001090060020c0070050c0090060030b0080040020a0060" // 651 .. 750
    "030b0080040010a0060030b0080050010a0050040c0080050010a0060030c0080050010b0070030c007005001090070030b0" // 751 .. 850
    "070040020a0060030c0080040020a0070030b0090050010a0060040c0080050020a0060040c0080050010b0070030c007005" // 851 .. 950
    "001090070030c0080050020a0070030c0090050020a0070030c0090050020a0060040c0090050020a0060040c0090050010b" // 951 .. 1050
    "0070030c0080050030b007004001090060020c008004002090060020a008004001090050030b0080040020a0060040b00800" // 1051 .. 1150
    "40c00a0060020b007005001090060030b0070050020a0060020c008004002090070030c008005002090070040c0080040020" // 1151 .. 1250
    "a0060040b0090050010a0060030b0080050020a0060040c0080050010b00700300108005001090070030c0080050020a0070" // 1251 .. 1350
    "03001090050030a0070030b0090050020a0060040c0090050030b0070040c0090050010c0070040c0080060020b00700400a" // 1351 .. 1450
    "090060020b007003002090060020a005004001090050030b007004001090050040c0080040c00a0060020c00700500109006" // 1451 .. 1550
    "0030b0070050020a0060020c008004002090060030b008004002090060030b0080040020a0060040b0080040010b0060030b" // 1551 .. 1650
    "0070050010a00600400207005003080060040030700500307006004003070050030800600400307005004090060040030700" // 1651 .. 1750
    "500409006005002070050030a006005003070050040020600400206005003002060040030700500409006004003070050040" // 1751 .. 1850
    "8007005003080050040a00600500307005004002060050030800500400206005002070050040020600500307006004002070" // 1851 .. 1950
    "050030800600400307005004080060040a006005003080050040020700500409006004002060050030b00600500207005003" // 1951 .. 2050
    "08006004003070050040800600400307005004080060040020" // 2051 .. 2100
    ;
static_assert(sizeof(LeapMonthsText) - 1 == 2950, "one character per year from -849 to 2100");

constexpr int leapValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'c')
        return c - 'a' + 10;
    return -1;
}

// Years with a leap month up to and including y, one more over 1200..1499; year 0 repeats year -1.
constexpr std::array<short, 2950> buildLeapCounts()
{
    std::array<short, 2950> counts{};
    int count = 0;
    for (int y = FirstYear; y <= LastYear; ++y) {
        const int i = y - FirstYear;
        if (y == 0) {
            counts[i] = counts[i - 1];
            continue;
        }
        if (LeapMonthsText[i] != '0')
            ++count;
        // The extra one goes into the stored value and not into count, so it ends with 1499 and
        // does not carry on into 1500.
        counts[i] = short(count + (y >= 1200 && y <= 1499 ? 1 : 0));
    }
    return counts;
}

constexpr auto LeapCountTable = buildLeapCounts();
static_assert(LeapCountTable[0] == 0 && LeapCountTable[1 - FirstYear] == 311 && LeapCountTable[1900 - FirstYear] == 1011
              && LeapCountTable[2100 - FirstYear] == 1084);

} // namespace

const std::string_view LeapMonths{LeapMonthsText, sizeof(LeapMonthsText) - 1};
const std::array<short, 2950> LeapCounts = LeapCountTable;

// The official calendar of 1914, 1916 and 1920 was reckoned in Beijing local mean time, which put
// these months a day earlier than the formula; in 2018 the formula is a day early.
const std::array<DayCorrection, 5> DayCorrections{{
    {1914, 11, 17, 12, 16, +1},
    {1916, 2, 3, 3, 3, +1},
    {1920, 11, 10, 12, 9, +1},
    {1924, 3, 5, 4, 3, +1},
    {2018, 11, 7, 12, 6, -1},
}};

// These entries are looked up before the formula is tried. The first one makes SolarTermDate(1911,
// 8), which is term 9, answer 7 May.
const std::array<SolarTermCorrection, 17> SolarTermCorrections{{
    {1911, 9, 5, 7},   // 立夏
    {1912, 19, 10, 9}, // 寒露
    {1923, 4, 2, 19},  // 雨水
    {1927, 17, 9, 9},  // 白露
    {1928, 12, 6, 22}, // 夏至
    {1979, 2, 1, 20},  // 大寒
    {2016, 13, 7, 7},  // 小暑
    {2020, 23, 12, 7}, // 大雪
    {2037, 18, 9, 23}, // 秋分
    {2040, 19, 10, 8}, // 寒露
    {2042, 14, 7, 23}, // 大暑
    {2051, 6, 3, 20},  // 春分
    {2059, 4, 2, 19},  // 雨水
    {2083, 3, 2, 3},   // 立春
    {2084, 6, 3, 19},  // 春分
    {2085, 1, 1, 4},   // 小寒
    {2097, 9, 5, 5},   // 立夏
}};

const std::array<QString, 60> &Ganzhi60()
{
    // Built on first use; the language runs the initializer of a local static once even when
    // several threads arrive together.
    static const std::array<QString, 60> table = [] {
        std::array<QString, 60> t;
        for (int i = 0; i < 60; ++i)
            t[i] = Stems[i % 10].toString() + Branches[i % 12].toString();
        return t;
    }();
    return table;
}

namespace {

constexpr int positiveMod(int a, int n)
{
    // The remainder takes the sign of a in C++: -3 % 60 is -3, which could not serve as an index,
    // so it is lifted to 57.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

constexpr bool before(int y1, int m1, int d1, int y2, int m2, int d2)
{
    if (y1 != y2)
        return y1 < y2;
    if (m1 != m2)
        return m1 < m2;
    return d1 < d2;
}

// Days before 1 January of year y, in each calendar's own count.
constexpr int julianBefore(int y)
{
    const int e = y - 1;
    // The -2 joins the two calendars without a gap: 1582-10-04 is 577458 + 277 = 577735 here, and
    // 1582-10-15 is 577448 + 288 = 577736 in the Gregorian count.
    return 365 * e + e / 4 - 2;
}
constexpr int gregorianBefore(int y)
{
    const int e = y - 1;
    return 365 * e + e / 4 - e / 100 + e / 400;
}

constexpr int FirstGregorianCount = gregorianBefore(1582) + 288; // 1582-10-15
constexpr int LastCount = gregorianBefore(MaxCalendarYear + 1);    // MaxCalendarYear-12-31
// The counts of the calendar years leave room for the sums made from them.
static_assert(LastCount < std::numeric_limits<int>::max() / 2 && julianBefore(MinCalendarYear) > std::numeric_limits<int>::min() / 2);

constexpr bool calendarYear(int y)
{
    return y >= MinCalendarYear && y <= MaxCalendarYear;
}

constexpr bool lunarYear(int y)
{
    return y >= FirstYear && y <= LastYear;
}

// A month and day that some date of year y has (the ten skipped days included).
bool isDate(int y, int m, int d)
{
    return d >= 1 && d <= MonthLength(y, m);
}

bool inRange(const DayCorrection &c, int y, int m, int d)
{
    return y == c.year && !before(y, m, d, c.year, c.fromMonth, c.fromDay) && !before(c.year, c.toMonth, c.toDay, y, m, d);
}

double frac(double x)
{
    return x - std::trunc(x);
}

// Round to nearest, ties to even.
long long roundHalfEven(double x)
{
    const double f = std::floor(x);
    const double diff = x - f;
    long long r = (long long)f;
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (diff > 0.5 || (diff == 0.5 && (r % 2 != 0)))
        ++r;
    return r;
}

// Lunar day from the new moons around year y, before the fixed corrections.
int newMoonDay(int y, int dayCount)
{
    constexpr double rho = 57.29577951308232;
    constexpr double twoPi = 2 * std::numbers::pi;
    const double T = (y - 1899.5) / 100;
    const double T2 = T * T;
    const double T3 = T2 * T;
    // Whole lunations from 1900 to about the start of year y, negative for earlier years; the loop
    // below steps on from this one.
    const double k = std::floor((y - 1900) * 12.3685);
    // Whole turns do not change a sine, so frac drops them and keeps the angles small even when k
    // is in the tens of thousands.
    const double A = twoPi * frac(0.08084821133 * k) + 359.2242 / rho - (0.0000333 / rho) * T2 - (0.00000347 / rho) * T3;
    const double B = twoPi * frac(0.07171366128 * k) + 306.0253 / rho + (0.0107306 / rho) * T2 + (0.00001236 / rho) * T3;
    const double F = twoPi * frac(0.08519585128 * k) + 21.2964 / rho - (0.0016528 / rho) * T2 - (0.00000239 / rho) * T3;
    const double J = 0.75933 - 0.0002172 * T2 - 1.55e-7 * T3 + 0.53058868 * k - 0.000837 * T + 8.0 / 24 + 0.5;
    const double E = 0.1734 - 0.000393 * T;
    // The mean month of 29.53058868 days is split: 29 * k here, 0.53058868 * k in J. 693595 is
    // DayCount(1900, 1, 0), so N is on the same scale as dayCount.
    const double K0 = 29 * k + 693595;
    int day = -1;
    // Fifteen new moons in a row, from one before the starting lunation, so that the whole of year
    // y is covered from either end.
    for (int v = -1; v <= 13; ++v) {
        const double a = A + 0.507984293 * v;
        const double b = B + 6.73377553 * v;
        const double f = F + 6.818486628 * v;
        const double N = K0 + 28 * v + J + 1.53058868 * v + E * std::sin(a) - 0.4068 * std::sin(b)
                         + 0.0021 * std::sin(2 * a) + 0.0161 * std::sin(2 * b) + 0.0104 * std::sin(2 * f)
                         - 0.0074 * std::sin(a - b) - 0.0051 * std::sin(a + b);
        // The floor makes the whole day of the new moon day 1, whatever the hour at which it
        // falls.
        const double diff = dayCount - std::floor(N);
        if (diff < 0)
            break; // the new moons only get later
        // After a 29-day month the next new moon's own date first gets 30 from the old moon and is
        // then overwritten with 1 by the new one.
        if (diff <= 29)
            day = int(diff) + 1; // the latest new moon on or before the date wins
    }
    return day;
}

int correctedLunarDay(int y, int m, int d)
{
    int day = newMoonDay(y, DayCount(y, m, d));
    // The -1 for "no new moon" must leave before the corrections, which would wrap it into a valid
    // day.
    if (day < 0)
        return day;
    for (const DayCorrection &c : DayCorrections) {
        if (inRange(c, y, m, d)) {
            // A computed day 1 with delta -1 becomes 0 and wraps to 30, the end of the month
            // before; 30 with delta +1 wraps to 1.
            day += c.delta;
            if (day > 30)
                day -= 30;
            else if (day < 1)
                day += 30;
        }
    }
    return day;
}

constexpr int EpochCount = julianBefore(-849) + 21; // DayCount(-849, 1, 21)

// Month number from the count of lunations since the epoch; negative for a leap month.
int lunarMonthWithDay(int y, int m, int d, int lunarDay)
{
    // Subtracting the lunar day brings each date of a month back to the day before it began, so
    // the quotient lies near a whole number and rounding absorbs the uneven month lengths.
    const double lunations = double(DayCount(y, m, d) - EpochCount - lunarDay) / 29.530588;
    long long n = roundHalfEven(lunations) - LeapCount(y);
    // Historical calendar reforms.
    if (y <= 240)
        n += 1;
    // These steps add up. For y = -300 the first four cancel out and the next two leave +3; for y
    // = 10 only +1 remains.
    if (y <= 237)
        n -= 1;
    if (y < 24)
        n += 1;
    if (y < 9)
        n -= 1;
    if (y <= -255)
        n += 1;
    if (y <= -256)
        n += 2;
    if (y <= -722)
        n += 1;
    n -= 3;
    // For 2024-02-10, lunar day 1, the quotient is 1049368 / 29.530588 = 35534.95, rounded to
    // 35535. Less 1056 leap months and 3 that is 34476, a multiple of 12, so M is 1.
    const int M = int(((n % 12) + 12) % 12) + 1;

    const int lpPrev = LeapMonthOf(y - 1);
    // LeapCount(y) already includes the leap month of year y. Until that month arrives M is
    // therefore one too low, which the returns below make good.
    const int lp = LeapMonthOf(y);
    // d < lunarDay means that the month began before 1 January, so it can still be the leap month
    // of the year before.
    if (lpPrev == M && m == 1 && d < lunarDay)
        return -M; // still in last year's leap month
    // In January or February, M equal to lp is the end of the previous lunar year, still one too
    // low: with a leap month 11 later in the year it stands for month 12. A leap month 12 has no M
    // + 1 to move to.
    if (lp == M)
        return (m >= 3 || lp == 12) ? -M : M + 1;
    // In 2023, with leap month 2, the ordinary second month is counted as M = 1 and raised to 2.
    // The second condition catches January dates, whose M is high: 12 becomes 1 at New Year.
    if (lp > M || (m < M && lp > 0))
        return M == 12 ? 1 : M + 1;
    return M;
}

} // namespace

int CalendarKind(int y, int m, int d)
{
    if (before(y, m, d, 1582, 10, 5))
        return 1;
    if (before(y, m, d, 1582, 10, 15))
        return 0;
    return 2;
}

bool IsCalendarLeapYear(int y)
{
    if (!calendarYear(y))
        return false;
    if (CalendarKind(y, 1, 1) == 2)
        return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y >= 0)
        return y % 4 == 0;
    // Before year 1 the leap years are -1, -5, -9 and so on. C++ gives a remainder of 0 for exact
    // negative multiples, so the test works below zero.
    return (y - 3) % 4 == 0;
}

int MonthLength(int y, int m)
{
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!calendarYear(y) || m < 1 || m > 12)
        return 0;
    if (m == 2)
        return IsCalendarLeapYear(y) ? 29 : 28;
    return lengths[m - 1];
}

int DayOfYear(int y, int m, int d)
{
    static constexpr int daysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // The day is not checked against the length of the month: 31 April passes and counts as 1 May.
    // Callers that need a real date use isDate first.
    if (!calendarYear(y) || m < 1 || m > 12 || d < 0 || d > 31)
        return 0;
    int days = daysBefore[m];
    if (m > 2 && IsCalendarLeapYear(y))
        ++days;
    return days + d;
}

int DayCount(int y, int m, int d)
{
    if (!calendarYear(y) || m < 1 || m > 12 || d < 0 || d > 31)
        return 0;
    switch (CalendarKind(y, m, d)) {
    case 1:
        return julianBefore(y) + DayOfYear(y, m, d);
    case 2:
        return gregorianBefore(y) + DayOfYear(y, m, d);
    default:
        // 0 is also the true count of 0001-01-02, so a caller cannot tell refusal from that day by
        // the value alone.
        return 0;
    }
}

std::optional<Date> DayCountToDate(int n)
{
    if (n < 0 || n > LastCount)
        return std::nullopt;
    const bool gregorian = n >= FirstGregorianCount;
    auto yearStart = gregorian ? gregorianBefore : julianBefore;
    // Only a first guess from the mean Gregorian year; the two loops move it until the count lies
    // after the start of year y and not after the start of the next.
    int y = int(n / 365.2425) + 1;
    while (yearStart(y) >= n)
        --y;
    while (yearStart(y + 1) < n)
        ++y;
    int day = n - yearStart(y);
    int m = 1;
    // October 1582 has 31 days here as well. The Gregorian year start allows for the ten skipped
    // days, so 577736 leaves 288 - 273 = 15 October.
    while (day > MonthLength(y, m)) {
        day -= MonthLength(y, m);
        ++m;
    }
    return Date{y, m, day};
}

double SolarTermDay(int y, int n)
{
    if (!calendarYear(y) || n < 1 || n > 24)
        return std::numeric_limits<double>::quiet_NaN();
    // Years before year 1 are shifted by one to give the formula a run of years without a gap: -1
    // becomes 0.
    const int Yi = y > 0 ? y : y + 1;
    const double Y = Yi;
    const double u = Y - 100;
    const double W = 0.0003 * Y - 0.372781384 - 0.2617913325 * n;
    // 15.218427 is a twenty-fourth of the year, the mean distance between terms; the sines correct
    // it. Taking off DayCount(Yi, 1, 0), the day before 1 January, makes that date day 1.
    return Y * (365.2423112 - 6.4e-14 * u * u - 3.047e-8 * u) + 15.218427 * n + 1721050.71301
           + (1.945 * std::sin(W) - 0.01206 * std::sin(2 * W)) * (1.048994 - 2.583e-5 * Y)
           - 0.0018 * std::sin(2.313908653 * Y - 0.439822951 - 3.0443 * n) - DayCount(Yi, 1, 0) - 1721425;
}

std::optional<MonthDay> SolarTermDate(int y, int i)
{
    if (!calendarYear(y) || i < 0 || i > 23)
        return std::nullopt;
    for (const SolarTermCorrection &c : SolarTermCorrections) {
        if (c.year == y && c.term == i + 1)
            return MonthDay{c.month, c.day};
    }
    // The range check above keeps NaN out of this conversion to int. A result of 35.4 gives day
    // 35, and less the 31 days of January that is 4 February.
    int day = int(std::floor(SolarTermDay(y, i + 1)));
    int month = 1;
    // A term on the last day of a month stays on that day.
    while (month <= 12 && day > MonthLength(y, month)) {
        day -= MonthLength(y, month);
        ++month;
    }
    // The month limit in the loop is needed because MonthLength returns 0 for month 13, which
    // would never use up the remaining days.
    if (month > 12 || day < 1)
        return std::nullopt;
    return MonthDay{month, day};
}

int LunarDayOf(int y, int m, int d)
{
    if (!lunarYear(y) || !isDate(y, m, d))
        return -1;
    return correctedLunarDay(y, m, d);
}

int LunarMonthOf(int y, int m, int d)
{
    if (!lunarYear(y) || !isDate(y, m, d))
        return 0;
    return lunarMonthWithDay(y, m, d, correctedLunarDay(y, m, d));
}

std::optional<LunarMonthDay> SolarToLunarNoYear(int y, int m, int d)
{
    if (!lunarYear(y) || !isDate(y, m, d))
        return std::nullopt;
    const int day = correctedLunarDay(y, m, d);
    const int r = lunarMonthWithDay(y, m, d, day);
    // The sign that marks a leap month is turned into the flag here, so callers see months 1 to
    // 12.
    return LunarMonthDay{r < 0 ? -r : r, day, r < 0};
}

std::optional<Date> LunarNewYear(int y)
{
    return LunarToSolar(y, 1, 1, false);
}

std::optional<LunarDate> SolarToLunar(int y, int m, int d, const std::optional<Date> &newYear)
{
    const auto md = SolarToLunarNoYear(y, m, d);
    if (!md)
        return std::nullopt;
    int ly = y;
    // January and February dates before the New Year belong to the old lunar year: 2024-02-09 is
    // still in 2023. Without a known New Year the year stays y.
    if (newYear && before(y, m, d, newYear->year, newYear->month, newYear->day))
        ly = y - 1;
    return LunarDate{ly, md->month, md->day, md->leap};
}

std::optional<LunarDate> SolarToLunar(int y, int m, int d)
{
    // Checked here as well, so that refused input does not cost the search for the New Year.
    if (!lunarYear(y) || !isDate(y, m, d))
        return std::nullopt;
    return SolarToLunar(y, m, d, LunarNewYear(y));
}

std::optional<Date> LunarToSolar(int ly, int lm, int ld, bool leap)
{
    // Lunar year FirstYear - 1 ends in the first weeks of FirstYear.
    if (ly < FirstYear - 1 || ly > LastYear || lm < 1 || lm > 12 || ld < 1 || ld > 30)
        return std::nullopt;
    // A year outside the table gives -1, raised to 0, which no month from 1 to 12 equals, so the
    // leap request is refused.
    if (leap && std::max(LeapMonthOf(ly), 0) != lm)
        return std::nullopt;
    auto compare = [](int y1, int m1, bool l1, int d1, int y2, int m2, bool l2, int d2) {
        if (y1 != y2)
            return y1 < y2 ? -1 : 1;
        if (m1 != m2)
            return m1 < m2 ? -1 : 1;
        if (l1 != l2)
            return l1 ? 1 : -1; // the leap month follows the ordinary one
        if (d1 != d2)
            return d1 < d2 ? -1 : 1;
        return 0;
    };
    enum class Direction { None, Forward, Backward };
    // Lunar year ly begins and ends within these two Western years. About 730 days need some ten
    // halvings.
    int lo = DayCount(ly, 1, 1);
    int hi = DayCount(ly + 1, 12, 31);
    // A probe yields a month and day but no lunar year, so the year is tracked. The first probe
    // falls at the turn of the Western year, still inside lunar year ly.
    int estimate = ly;
    Direction direction = Direction::None;
    int previousMonth = 0;
    bool lastStep = false;
    int steps = 0;
    while (hi > lo) {
        // For a day 30 in a 29-day month the search ends up probing the same hi again and again;
        // this limit is what ends it.
        if (++steps > 100)
            return std::nullopt;
        // With hi = lo + 1 the halving keeps landing on lo. After one such probe the added 1 moves
        // the next to hi, so the last candidate is tested too.
        const int mid = (lo + hi) / 2 + (lastStep ? 1 : 0);
        if (hi - lo == 1)
            lastStep = true;
        const auto date = DayCountToDate(mid);
        if (!date)
            return std::nullopt;
        const auto md = SolarToLunarNoYear(date->year, date->month, date->day);
        if (!md) {
            // Past the end of the table: later than any date we can look for.
            hi = mid;
            // The month of this probe is unknown, so the next one must not be compared with it.
            direction = Direction::None;
            continue;
        }
        // Moving to a later date while the month number falls, say from 12 to 5, means a New Year
        // was crossed; the backward case mirrors it.
        if (direction == Direction::Forward && md->month < previousMonth)
            ++estimate;
        if (direction == Direction::Backward && md->month > previousMonth)
            --estimate;
        const int c = compare(estimate, md->month, md->leap, md->day, ly, lm, leap, ld);
        if (c == 0)
            return date;
        if (c < 0) {
            lo = mid;
            direction = Direction::Forward;
        } else {
            hi = mid;
            direction = Direction::Backward;
        }
        previousMonth = md->month;
    }
    return std::nullopt;
}

int LeapMonthOf(int y)
{
    if (y < FirstYear || y > LastYear)
        return -1;
    return leapValue(LeapMonthsText[y - FirstYear]);
}

int LeapCount(int y)
{
    if (y < FirstYear || y > LastYear)
        return 0;
    return LeapCountTable[y - FirstYear]; // year 0 holds year -1's value
}

int YearGanzhi(int y)
{
    if (!calendarYear(y))
        return -1;
    // 1984 - 4 = 1980 is a multiple of 60, so 1984 is 甲子. Negative years use 3 because no year
    // lies between -1 and 1: they give 56 and 57.
    return positiveMod(y > 0 ? y - 4 : y - 3, 60);
}

int SolarYearGanzhi(int y, int m, int d)
{
    if (!calendarYear(y) || !isDate(y, m, d))
        return -1;
    // The stem-branch year turns on the day of the Start of Spring (term 3), not at New Year.
    const auto spring = SolarTermDate(y, 2);
    // The fallback uses the uncorrected formula when no date could be made.
    const int springDay = spring ? DayOfYear(y, spring->month, spring->day) : int(std::floor(SolarTermDay(y, 3)));
    return DayOfYear(y, m, d) < springDay ? YearGanzhi(y - 1) : YearGanzhi(y);
}

int Zodiac(int ly)
{
    if (!calendarYear(ly))
        return -1;
    return positiveMod(ly > 0 ? ly - 4 : ly - 3, 12);
}

int Constellation(int m, int d)
{
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return -1;
    const int c = m * 100 + d;
    for (int i = 0; i < 12; ++i) {
        // The first bound ends the sign that runs over New Year, index 9. 21 March is 321, first
        // below 421 at i = 3, and (3 + 9) % 12 = 0 is 白羊.
        if (c < ConstellationBounds[i])
            return (i + 9) % 12;
    }
    // From 22 December on no bound is larger, and the sign of early January has begun.
    return 9;
}

namespace {
template<std::size_t N>
QString entry(const std::array<QStringView, N> &table, int i)
{
    // The -1 that the index functions give for "none" ends here as an empty text.
    return i >= 0 && i < int(N) ? table[i].toString() : QString();
}
} // namespace

QString GanzhiText(int i)
{
    return i >= 0 && i < 60 ? Ganzhi60()[i] : QString();
}

QString AnimalText(int i)
{
    return entry(Animals, i);
}

QString SolarTermText(int i)
{
    return entry(SolarTermNames, i);
}

QString ConstellationText(int i)
{
    return entry(Constellations, i);
}

QString LunarDayText(int d)
{
    if (d < 1 || d > 30)
        return QString();
    // 10, 20 and 30 leave a remainder of 0, an index Digits does not use, so they are put together
    // by hand. The general rule makes 21 from 廿 and 一.
    if (d == 10)
        return DayPrefixes[0].toString() + Digits[10].toString(); // 初十
    if (d == 20)
        return DayPrefixes[4].toString() + Digits[10].toString(); // 二十
    if (d == 30)
        return DayPrefixes[5].toString() + Digits[10].toString(); // 三十
    return DayPrefixes[d / 10].toString() + Digits[d % 10].toString();
}

} // namespace dovra::ChnLunar
