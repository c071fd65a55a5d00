/*
 * Checks the festival, era and solar term texts of the calendar, first as TChnCal::Compute gathers
 * them for one day, then function by function. Qt Test runs a slot such as compute once for each
 * row its compute_data partner adds, so column names and types there must match the QFETCH lines.
 * An empty expected text means that the day has nothing to show. Later slots call Compute on a
 * calendar already filled, to pin which fields a refused day leaves alone and that a good one
 * carries nothing over.
 */
#include "calendar/chnfestival.h"

#include <QTest>

using namespace dovra;
using namespace dovra::ChnFestival;

namespace {
// Everything Compute fills, as one text for comparisons.
QString fields(const TChnCal &c)
{
    // Date is not part of this text: Compute stores it even for a day out of range, and
    // computeFailures relies on the rest staying the same while Date moves.
    return QStringList{QString::number(c.LunarYear), QString::number(c.LunarMonth), QString::number(c.LunarDay),
                       c.IsLeapMonth ? QStringLiteral("leap") : QString(), c.MonthStr, c.DayStr, c.YearGanzhiStr,
                       c.AnimalStr, c.ConstellationStr, c.EraStr, c.HolidayStr, c.LunarHolidayStr, c.SolarTermStr}
        .join(u'|');
}
} // namespace

class TestFestival : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The year's stem-branch name and its animal turn on different days, the name at the Start of
    // Spring and the animal at lunar New Year. From 4 to 9 February 2024 the rows therefore expect
    // 甲辰 together with the old animal 兔, and 龙 only from the 10th.
    void compute_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("ganzhi");
        QTest::addColumn<QString>("animal");
        QTest::addColumn<QString>("festival");      // Western
        QTest::addColumn<QString>("lunarFestival");
        QTest::addColumn<QString>("term");
        auto row = [](const char *name, QDate date, const char *month, const char *day, const char *ganzhi,
                      const char *animal, const char *festival, const char *lunarFestival, const char *term) {
            QTest::newRow(name) << date << QString::fromUtf8(month) << QString::fromUtf8(day) << QString::fromUtf8(ganzhi)
                                << QString::fromUtf8(animal) << QString::fromUtf8(festival)
                                << QString::fromUtf8(lunarFestival) << QString::fromUtf8(term);
        };
        row("eve 2024", QDate(2024, 2, 9), "腊月", "三十", "甲辰", "兔", "", "除夕", "");
        row("new year 2024", QDate(2024, 2, 10), "正月", "初一", "甲辰", "龙", "", "春节", "");
        row("before spring 2024", QDate(2024, 2, 3), "腊月", "廿四", "癸卯", "兔", "", "", "");
        row("spring 2024", QDate(2024, 2, 4), "腊月", "廿五", "甲辰", "兔", "", "", "立春");
        row("after spring 2024", QDate(2024, 2, 5), "腊月", "廿六", "甲辰", "兔", "", "", "");
        row("leap 2nd month", QDate(2023, 3, 22), "闰二", "初一", "癸卯", "兔", "", "", "");
        row("before leap 2nd month", QDate(2023, 3, 21), "二月", "三十", "癸卯", "兔", "", "", "春分");
        row("leap 11th month", QDate(2033, 12, 22), "闰冬", "初一", "癸丑", "牛", "", "", "");
        row("eve after 29-day 12th month", QDate(2025, 1, 28), "腊月", "廿九", "甲辰", "龙", "", "除夕", "");
        row("29th of a 30-day 12th month", QDate(2024, 2, 8), "腊月", "廿九", "甲辰", "兔", "", "", "");
        // The festival goes by month number and day, so 2009 has it twice: on 28 May in the 5th
        // month and on 27 June in the leap 5th month.
        row("dragon boat in leap 5th month", QDate(2009, 6, 27), "闰五", "初五", "己丑", "牛", "", "端午节", "");
        row("dragon boat", QDate(2009, 5, 28), "五月", "初五", "己丑", "牛", "", "端午节", "");
        row("laba", QDate(2024, 1, 18), "腊月", "初八", "癸卯", "兔", "", "腊八节", "");
        row("mid-autumn", QDate(2024, 9, 17), "八月", "十五", "甲辰", "龙", "", "中秋节", "");
        row("mother's day", QDate(2024, 5, 12), "四月", "初五", "甲辰", "龙", "母亲节", "", "");
        row("father's day", QDate(2024, 6, 16), "五月", "十一", "甲辰", "龙", "父亲节", "", "");
        row("thanksgiving", QDate(2024, 11, 28), "十月", "廿八", "甲辰", "龙", "感恩节", "", "");
        row("old people's day", QDate(2024, 10, 6), "九月", "初四", "甲辰", "龙", "老人节", "", "");
        row("winter solstice", QDate(2024, 12, 21), "冬月", "廿一", "甲辰", "龙", "", "", "冬至");
        row("corrected term", QDate(2016, 7, 7), "六月", "初四", "丙申", "猴", "", "", "小暑");
        row("day before corrected term", QDate(2016, 7, 6), "六月", "初三", "丙申", "猴", "", "", "");
        // Here New Year comes before the Start of Spring, so the animal is already 龙 while the
        // name is still 乙卯, that of 1915.
        row("new year 1916", QDate(1916, 2, 3), "正月", "初一", "乙卯", "龙", "", "春节", "");
        row("eve 1916", QDate(1916, 2, 2), "腊月", "廿九", "乙卯", "兔", "", "除夕", "");
    }
    void compute()
    {
        QFETCH(QDate, date);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QFETCH(QString, ganzhi);
        QFETCH(QString, animal);
        QFETCH(QString, festival);
        QFETCH(QString, lunarFestival);
        QFETCH(QString, term);
        TChnCal cal;
        cal.Compute(date);
        QCOMPARE(cal.Date, date);
        QCOMPARE(cal.MonthStr, month);
        QCOMPARE(cal.DayStr, day);
        QCOMPARE(cal.YearGanzhiStr, ganzhi);
        QCOMPARE(cal.AnimalStr, animal);
        QCOMPARE(cal.HolidayStr, festival);
        QCOMPARE(cal.LunarHolidayStr, lunarFestival);
        QCOMPARE(cal.SolarTermStr, term);
        QCOMPARE(cal.ConstellationStr, ChnLunar::ConstellationText(ChnLunar::Constellation(date.month(), date.day())));
        QCOMPARE(cal.EraStr, EraText(date.year()));
    }

    void gregorianFestivals_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // The ISO date is both row name and input. 8 May 2022 and 15 June 2025 are the earliest
        // days a second and a third Sunday can have, since both months began on a Sunday. 23
        // November 2023 is the fourth of five Thursdays, so counting from the end of the month
        // would fail.
        const char *fixed[][2] = {{"2024-01-01", "元旦节"}, {"2024-02-14", "情人节"}, {"2024-03-08", "妇女节"},
                                  {"2024-04-01", "愚人节"}, {"2024-05-01", "劳动节"}, {"2024-05-04", "青年节"},
                                  {"2024-06-01", "儿童节"}, {"2024-07-01", "建党节"}, {"2024-08-01", "建军节"},
                                  {"2024-09-10", "教师节"}, {"2024-10-01", "国庆节"}, {"2024-10-06", "老人节"},
                                  {"2024-10-31", "万圣节"}, {"2024-11-08", "记者日"}, {"2024-12-25", "圣诞节"},
                                  {"2024-05-12", "母亲节"}, {"2024-06-16", "父亲节"}, {"2024-11-28", "感恩节"},
                                  {"2022-05-08", "母亲节"}, {"2025-06-15", "父亲节"}, {"2023-11-23", "感恩节"},
                                  // Other Sundays and Thursdays of those months.
                                  {"2024-05-05", ""}, {"2024-05-19", ""}, {"2024-06-09", ""}, {"2024-06-23", ""},
                                  {"2024-11-21", ""}, {"2024-11-29", ""}, {"2024-12-24", ""}};
        for (const auto &f : fixed)
            QTest::newRow(f[0]) << QDate::fromString(QString::fromLatin1(f[0]), Qt::ISODate) << QString::fromUtf8(f[1]);
    }
    void gregorianFestivals()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(GregorianFestival(date.year(), date.month(), date.day()), text);
    }

    // The Western date comes along because month and day can't tell whether a 12th month has 29 or
    // 30 days: the 29th is the eve in 2025 but not in 2024.
    void lunarFestivals()
    {
        QCOMPARE(LunarFestival(1, 1, QDate(2024, 2, 10)), QStringLiteral("春节"));
        QCOMPARE(LunarFestival(1, 15, QDate(2024, 2, 24)), QStringLiteral("元宵节"));
        QCOMPARE(LunarFestival(7, 7, QDate(2024, 8, 10)), QStringLiteral("七夕节"));
        QCOMPARE(LunarFestival(9, 9, QDate(2024, 10, 11)), QStringLiteral("重阳节"));
        QCOMPARE(LunarFestival(1, 2, QDate(2024, 2, 11)), QString());
        // New Year's Eve goes by the next day, not by the day number.
        QCOMPARE(LunarFestival(12, 30, QDate(2024, 2, 9)), QStringLiteral("除夕"));
        QCOMPARE(LunarFestival(12, 29, QDate(2024, 2, 8)), QString());
        QCOMPARE(LunarFestival(12, 29, QDate(2025, 1, 28)), QStringLiteral("除夕"));
        QCOMPARE(LunarFestival(12, 8, QDate(2024, 1, 18)), QStringLiteral("腊八节"));
    }

    void solarTermOfDate_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("term");
        QTest::newRow("小寒") << 2024 << 1 << 6 << "小寒";
        QTest::newRow("大寒") << 2024 << 1 << 20 << "大寒";
        QTest::newRow("立春") << 2024 << 2 << 4 << "立春";
        QTest::newRow("雨水") << 2024 << 2 << 19 << "雨水";
        QTest::newRow("大雪") << 2024 << 12 << 6 << "大雪";
        QTest::newRow("冬至") << 2024 << 12 << 21 << "冬至";
        QTest::newRow("no term") << 2024 << 2 << 5 << "";
        // A corrected term moves and is not doubled: 4 January has it, and the formula's 5 January
        // must come back empty.
        QTest::newRow("corrected 2085 小寒") << 2085 << 1 << 4 << "小寒";
        QTest::newRow("formula's 2085 小寒") << 2085 << 1 << 5 << "";
        QTest::newRow("corrected 1923 雨水") << 1923 << 2 << 19 << "雨水";
        QTest::newRow("last day of a month") << -848 << 4 << 30 << "谷雨";
    }
    void solarTermOfDate()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(QString, term);
        QCOMPARE(SolarTermOfDate(y, m, d), term);
    }

    void eraText_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("text");
        // The last part is the year within the era, counted from 1 and written 元 for the first:
        // 1948 - 1911 + 1 = 38. An empty table field keeps its blank, hence the two spaces before
        // 民国, where no person is named. From 1949 on the result is empty although the table has a
        // row for it.
        QTest::newRow("1911") << 1911 << "[近、现代]中华民国  民国元年";
        QTest::newRow("1948") << 1948 << "[近、现代]中华民国  民国38年";
        QTest::newRow("1949") << 1949 << "";
        QTest::newRow("2024") << 2024 << "";
        QTest::newRow("1910") << 1910 << "[清]逊帝 爱新觉罗·溥仪 宣统2年";
        QTest::newRow("three eras in 465") << 465 << "[南朝/宋]明帝 刘彧 泰始元年";
        QTest::newRow("466") << 466 << "[南朝/宋]明帝 刘彧 泰始2年";
        QTest::newRow("three eras in 684") << 684 << "[武周]则天后 武曌 光宅元年";
        QTest::newRow("627") << 627 << "[唐]太宗 李世民 贞观元年";
        QTest::newRow("649") << 649 << "[唐]太宗 李世民 贞观23年";
        QTest::newRow("1") << 1 << "[西汉]平帝 刘衎 元始元年";
        QTest::newRow("-2069") << -2069 << "[夏] 姒文命 禹元年";
        QTest::newRow("-2068") << -2068 << "[夏] 姒文命 禹2年";
        QTest::newRow("-2070") << -2070 << "";
    }
    void eraText()
    {
        QFETCH(int, y);
        QFETCH(QString, text);
        QCOMPARE(EraText(y), text);
    }

    // Each row must split into exactly seven fields, so no text in it may hold an ASCII comma;
    // 近、现代 uses the Chinese mark. Of the four text fields only the first and the last must be
    // filled.
    void eraTable()
    {
        QCOMPARE(EraTable.size(), std::size_t(529));
        QCOMPARE(QString::fromUtf8(EraTable.front()), QStringLiteral("-2069,45,0,夏,,姒文命,禹"));
        QCOMPARE(QString::fromUtf8(EraTable[527]), QStringLiteral("1911,37,0,近、现代,中华民国,,民国"));
        QCOMPARE(QString::fromUtf8(EraTable.back()), QStringLiteral("1949,9999,1948,当代,中国,,公历"));
        for (const char *row : EraTable) {
            const QStringList f = QString::fromUtf8(row).split(u',');
            QCOMPARE(f.size(), 7);
            bool ok = false;
            f[0].toInt(&ok);
            QVERIFY2(ok, row);
            QVERIFY2(f[1].toInt() >= 1, row);
            QVERIFY2(!f[3].isEmpty() && !f[6].isEmpty(), row);
            // This compares pointers, not text, which singles out the last element itself. The
            // rows before it need 0 in the third field, where the last has 1948.
            if (row != EraTable.back())
                QVERIFY2(f[2] == u"0", row);
        }
    }

    // Out of range: only Date changes. The skipped days of 1582: no day text, no lunar festival.
    void computeFailures()
    {
        TChnCal cal;
        // Starting from a filled calendar makes leftovers visible: 初一 and 春节 survive the refused
        // 2101 and must be gone after 10 October 1582, which is a valid QDate because QDate runs
        // the Gregorian rules back without a gap.
        cal.Compute(QDate(2024, 2, 10));
        const QString before = fields(cal);
        cal.Compute(QDate(2101, 1, 1));
        QCOMPARE(cal.Date, QDate(2101, 1, 1));
        QCOMPARE(fields(cal), before);

        cal.Compute(QDate(1582, 10, 10));
        QCOMPARE(cal.LunarDay, -1);
        QCOMPARE(cal.DayStr, QString());
        QCOMPARE(cal.LunarHolidayStr, QString());
    }

    // A calendar reused across months and years gives what a fresh one gives.
    void reuseMatchesFresh()
    {
        TChnCal reused;
        QDate date(2023, 12, 20);
        // The comma operator raises i before addDays reads it, so the steps are 29, 29 and 1 days,
        // over and over. The 120 dates reach June 2030 and pass through two leap months.
        for (int i = 0; i < 120; ++i, date = date.addDays(i % 3 == 0 ? 1 : 29)) {
            TChnCal fresh;
            fresh.Compute(date);
            reused.Compute(date);
            QCOMPARE(fields(reused), fields(fresh));
        }
        // 1948 and 1911 have an era text and the two days of 2024 have none, so a text kept from
        // the previous call would differ from the fresh calendar.
        for (const QDate &d : {QDate(2024, 2, 9), QDate(1948, 12, 31), QDate(2024, 2, 10), QDate(1911, 6, 1)}) {
            TChnCal fresh;
            fresh.Compute(d);
            reused.Compute(d);
            QCOMPARE(fields(reused), fields(fresh));
        }
    }

    // The Julian reading for dates before the reform.
    void computeJulian()
    {
        TChnCal cal;
        // Three numbers before the reform are read as Julian, while Date holds the same day in
        // QDate's Gregorian count. 4 October 1582 is thus stored as 14 October, and one day later
        // is the 15th.
        cal.Compute(1582, 10, 4);
        QCOMPARE(cal.LunarDay, 18);
        QCOMPARE(cal.Date.dayOfWeek(), 4); // a Thursday
        QCOMPARE(cal.Date.addDays(1), QDate(1582, 10, 15));
        QCOMPARE(cal.EraStr, QStringLiteral("[明]神宗 朱翊钧 万历10年"));
        cal.Compute(1, 2, 12);
        QCOMPARE(cal.LunarYear, 1);
        QCOMPARE(cal.MonthStr, QStringLiteral("正月"));
        QCOMPARE(cal.DayStr, QStringLiteral("初一"));
        QCOMPARE(cal.LunarHolidayStr, QStringLiteral("春节"));
    }
};

// The moc include below is required because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code from there; without it the program doesn't link.
QTEST_APPLESS_MAIN(TestFestival)
#include "test_festival.moc"
