#pragma once

#include "calendar/chnlunar.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>

// The texts shown for one day of the lunar calendar: lunar month and day, festivals, solar term,
// stem-branch year, zodiac animal and sign, and the reign era for years before 1949.
namespace dovra::ChnFestival {

// Index 0 names month 1.
inline constexpr std::array<QStringView, 12> LunarMonthNames{
    {u"正", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十", u"冬", u"腊"}};

// Dynasties, rulers and eras in chronological order, one row of seven comma-separated fields:
// first year (negative before year 1), number of years, a number the program does not read,
// dynasty or period, emperor's title or state name, the ruler's personal name, era name.
extern const std::array<const char *, 529> EraTable;

QString GregorianFestival(int y, int m, int d);
// The leap flag is not needed: a leap month has the festivals of the ordinary month of its number.
QString LunarFestival(int lunarMonth, int lunarDay, QDate date);
QString SolarTermOfDate(int y, int m, int d);
// "[dynasty]title name era" + year of the era + "年"; empty before -2069 and from 1949 on.
QString EraText(int y);

} // namespace dovra::ChnFestival

namespace dovra {

// The lunar texts of one date, recomputed by Compute. Fields keep their values when a date lies
// outside the years the calendar covers; Date is left invalid for a year outside
// ChnLunar::MinCalendarYear .. MaxCalendarYear.
class TChnCal
{
public:
    QDate Date;
    int LunarYear = 0;
    int LunarMonth = 0;
    int LunarDay = 0;
    bool IsLeapMonth = false;
    QString MonthStr;         // 正月 .. 腊月; 闰四 for a leap month
    QString DayStr;           // 初一 .. 三十
    QString YearGanzhiStr;    // from the Start of Spring
    QString AnimalStr;        // of the lunar year
    QString ConstellationStr; // western sign
    QString EraStr;
    QString HolidayStr;      // Western festival
    QString LunarHolidayStr; // lunar festival
    QString SolarTermStr;

    // The date's year, month and day as the platform's date type gives them.
    void Compute(QDate date);
    // The date as the calendar arithmetic reads it (Julian before 1582-10-15).
    void Compute(int y, int m, int d);

private:
    void fill(int y, int m, int d, const ChnLunar::Date &next);

    // The lunar New Year of the last Gregorian year seen: one search serves a whole month or year.
    int m_newYearOf = 0;
    bool m_haveNewYear = false;
    std::optional<ChnLunar::Date> m_newYear;
};

} // namespace dovra
