#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

// Chinese lunar (lunisolar) calendar arithmetic: Western date -> lunar year, month, leap flag and
// day; stem-branch years, zodiac animals, western signs and the 24 solar terms.
//
// Dates are three integers. Before 1582-10-15 a date is read as Julian, from then on as Gregorian;
// 1582-10-05 .. 1582-10-14 do not exist. Negative years count the years before year 1.
// Everything here is pure computation over constant tables: safe to call from any thread.
//
// Every function takes any integers: the calendar basics, solar terms, stem-branch years and animals
// answer for years from MinCalendarYear to MaxCalendarYear, the lunar dates for FirstYear to
// LastYear. Outside those years, and for a month or day that no date has, the answer is "none": an
// empty optional, false, or the value named beside the function.
namespace dovra::ChnLunar {

inline constexpr int FirstYear = -849; // range of the leap-month table and of the conversions
inline constexpr int LastYear = 2100;
// Range of the calendar basics: day counts of these years stay far inside an int.
inline constexpr int MinCalendarYear = -1000000;
inline constexpr int MaxCalendarYear = 1000000;

// ---- Name tables, indexed from 0 ----
inline constexpr std::array<QStringView, 10> Stems{
    {u"甲", u"乙", u"丙", u"丁", u"戊", u"己", u"庚", u"辛", u"壬", u"癸"}};
inline constexpr std::array<QStringView, 12> Branches{
    {u"子", u"丑", u"寅", u"卯", u"辰", u"巳", u"午", u"未", u"申", u"酉", u"戌", u"亥"}};
inline constexpr std::array<QStringView, 12> Animals{
    {u"鼠", u"牛", u"虎", u"兔", u"龙", u"蛇", u"马", u"羊", u"猴", u"鸡", u"狗", u"猪"}};
inline constexpr std::array<QStringView, 12> Constellations{{u"白羊", u"金牛", u"双子", u"巨蟹", u"狮子", u"处女",
                                                              u"天秤", u"天蝎", u"射手", u"摩羯", u"宝瓶", u"双鱼"}};
// Index (n + 21) mod 24 names term number n (1 = 小寒 .. 24 = 冬至).
inline constexpr std::array<QStringView, 24> SolarTermNames{
    {u"立春", u"雨水", u"惊蛰", u"春分", u"清明", u"谷雨", u"立夏", u"小满", u"芒种", u"夏至", u"小暑", u"大暑",
     u"立秋", u"处暑", u"白露", u"秋分", u"寒露", u"霜降", u"立冬", u"小雪", u"大雪", u"冬至", u"小寒", u"大寒"}};
// Index 1 to 10 ("一" .. "十"); index 0 is unused.
inline constexpr std::array<QStringView, 11> Digits{
    {u"", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十"}};
inline constexpr std::array<QStringView, 6> DayPrefixes{{u"初", u"十", u"廿", u"卅", u"二", u"三"}};

// The sixty stem-branch pairs: entry i is Stems[i mod 10] + Branches[i mod 12] (0 甲子 .. 59 癸亥).
const std::array<QString, 60> &Ganzhi60();

// One character per year from FirstYear to LastYear (year 0 has a slot): "0" no leap month,
// "1".."9", "a", "b", "c" the month (1..12) that is followed by its leap month.
extern const std::string_view LeapMonths;
// LeapCount(y) for every year of the table, at index y - FirstYear (year 0 holds year -1's value).
extern const std::array<short, 2950> LeapCounts;

// month * 100 + day on which each western sign from 宝瓶 (Aquarius) on begins.
inline constexpr std::array<int, 12> ConstellationBounds{{120, 219, 321, 421, 521, 622, 723, 823, 923, 1023, 1123, 1222}};

// Fixed corrections to the computed lunar day over a range of dates: the new moon formula puts the
// first day of these months one day off the official calendar.
struct DayCorrection
{
    int year;
    int fromMonth, fromDay; // inclusive range within year
    int toMonth, toDay;
    int delta; // +1 or -1; the result wraps into 1..30
};
extern const std::array<DayCorrection, 5> DayCorrections;

// Solar terms whose official date is one day off the formula (the moment lies within minutes of
// midnight).
struct SolarTermCorrection
{
    int year;
    int term; // term number 1 (小寒) .. 24 (冬至)
    int month, day;
};
extern const std::array<SolarTermCorrection, 17> SolarTermCorrections;

struct Date
{
    int year = 0, month = 0, day = 0;
    friend bool operator==(const Date &, const Date &) = default;
};
struct MonthDay
{
    int month = 0, day = 0;
};
struct LunarMonthDay
{
    int month = 0; // 1..12
    int day = 0;   // 1..30, or -1 when no new moon matched (the ten skipped days)
    bool leap = false;
};
struct LunarDate
{
    int year = 0;
    int month = 0;
    int day = 0;
    bool leap = false;
    friend bool operator==(const LunarDate &, const LunarDate &) = default;
};

// ---- Calendar basics ----
int CalendarKind(int y, int m, int d); // 1 Julian, 0 one of the ten skipped days, 2 Gregorian
bool IsCalendarLeapYear(int y);
int MonthLength(int y, int m); // 0 for a month outside 1..12
// Day 0 of a month is the last day of the month before. 0 for a month outside 1..12 or a day
// outside 0..31.
int DayOfYear(int y, int m, int d);
// Continuous day number, from -1 on 0001-01-01; 0 for the skipped days and for input DayOfYear
// refuses.
int DayCount(int y, int m, int d);
std::optional<Date> DayCountToDate(int n); // counts from 0 (0001-01-02) on

// ---- Solar terms ----
// Day of year y (1.0 = 00:00 on 1 January, China time) on which term n (1..24) falls; NaN for none.
double SolarTermDay(int y, int n);
// Date of term number i + 1 (i from 0 to 23) in year y.
std::optional<MonthDay> SolarTermDate(int y, int i);

// ---- Lunar dates ----
int LunarDayOf(int y, int m, int d);   // 1..30, -1 when none is found
int LunarMonthOf(int y, int m, int d); // negative for a leap month, 0 for none
std::optional<LunarMonthDay> SolarToLunarNoYear(int y, int m, int d);
std::optional<LunarDate> SolarToLunar(int y, int m, int d);
std::optional<Date> LunarToSolar(int ly, int lm, int ld, bool leap);

// The lunar New Year of lunar year y: LunarToSolar(y, 1, 1, false).
std::optional<Date> LunarNewYear(int y);
// SolarToLunar with the New Year of year y already known (from LunarNewYear(y)): callers that
// convert many days of one year search for it once.
std::optional<LunarDate> SolarToLunar(int y, int m, int d, const std::optional<Date> &newYear);

int LeapMonthOf(int y); // -1 outside the table
int LeapCount(int y);   // 0 outside the table

// ---- Stems, branches, animals, signs ----
// These give -1 for none (the texts below are empty for -1).
int YearGanzhi(int y);                  // 0..59
int SolarYearGanzhi(int y, int m, int d); // the year that begins at the Start of Spring
int Zodiac(int ly);                     // 0..11 of a lunar year
int Constellation(int m, int d);        // 0..11

QString GanzhiText(int i);
QString AnimalText(int i);
QString SolarTermText(int i);
QString ConstellationText(int i);
QString LunarDayText(int d); // 初一 .. 三十; empty outside 1..30

} // namespace dovra::ChnLunar
