#include "ui/chncalendar.h"
#include "core/clock.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QImage>
#include <QAction>
#include <QColor>
#include <QTest>

using namespace dovra;

namespace {
const QColor Red = TChnCalendar::fromBgr(255);

// A calendar of the page's size on `date`.
struct Calendar
{
    explicit Calendar(QDate date)
    {
        c.resize(773, 486);
        c.setDateTime(QDateTime(date, QTime(9, 30)));
    }
    QString info() const { return c.findChild<QLabel *>(QStringLiteral("InfoLabel"))->text(); }
    // The cell that holds day `day` of the month shown; 0 when none.
    int cellOf(int day) const
    {
        for (int n = 1; n <= 37; ++n)
            if (c.shownCell(n).hasDate && c.shownCell(n).dayLabel == QString::number(day))
                return n;
        return 0;
    }
    TChnCalendar c;
};

QStringList actionNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *a : menu->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->menu()->title() : a->text());
    return names;
}
} // namespace

class TestChnCalendar : public QObject
{
    Q_OBJECT

private slots:
    // Day k of a month whose 1st falls on weekday w (1 = Sunday) is in cell w + k − 1.
    void cellPlacement_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("1st on a Sunday") << QDate(2023, 10, 1) << 1 << 31;
        QTest::newRow("31 days from a Saturday") << QDate(2022, 10, 15) << 7 << 37;
        QTest::newRow("February of a leap year") << QDate(2024, 2, 10) << 5 << 33;
    }
    void cellPlacement()
    {
        QFETCH(QDate, date);
        QFETCH(int, first);
        QFETCH(int, last);
        Calendar cal(date);
        QCOMPARE(cal.cellOf(1), first);
        QCOMPARE(cal.cellOf(date.daysInMonth()), last);
        for (int n = 1; n <= 39; ++n)
            QCOMPARE(cal.c.shownCell(n).hasDate, n >= first && n <= last);
    }

    // Cells 40 to 42: the selected day's sign, the stem-branch year and the animal.
    void informationCells()
    {
        Calendar cal(QDate(2024, 6, 1));
        QCOMPARE(cal.c.shownCell(40).dayLabel, QStringLiteral("双子"));
        QCOMPARE(cal.c.shownCell(41).dayLabel, QStringLiteral("甲辰"));
        QCOMPARE(cal.c.shownCell(42).dayLabel, QStringLiteral("龙年"));
        cal.c.setDateTime(QDateTime(QDate(2024, 6, 25), QTime(9, 30)));
        QCOMPARE(cal.c.shownCell(40).dayLabel, QStringLiteral("巨蟹"));
    }

    // The lunar line: the month's name in red on its first day, a festival or solar term in its
    // colour instead, else the lunar day.
    void lunarLine_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("first of a leap month") << QDate(2023, 3, 22) << "闰二" << Red;
        QTest::newRow("lunar festival") << QDate(2024, 2, 10) << "春节" << TChnCalendar::fromBgr(33023);
        QTest::newRow("solar term") << QDate(2024, 2, 4) << "立春" << TChnCalendar::fromBgr(16733011);
        QTest::newRow("western festival") << QDate(2024, 12, 25) << "圣诞节" << TChnCalendar::fromBgr(33023);
        QTest::newRow("plain day") << QDate(2024, 2, 11) << "初二" << TChnCalendar::fromBgr(32768);
    }
    void lunarLine()
    {
        QFETCH(QDate, date);
        QFETCH(QString, line);
        QFETCH(QColor, colour);
        Calendar cal(date);
        const TChnCalendar::CellView cell = cal.c.shownCell(cal.cellOf(date.day()));
        QCOMPARE(cell.lunarLine, line);
        QCOMPARE(cell.lunarColor, colour);
    }

    // Sunday and Saturday are red whatever the weekday colour; a new colour shows at once.
    void weekendColours()
    {
        Calendar cal(QDate(2024, 6, 1));
        cal.c.setColour(TChnCalendar::Colour::Date, Qt::blue);
        for (int day = 1; day <= 30; ++day) {
            const int dow = QDate(2024, 6, day).dayOfWeek();
            QCOMPARE(cal.c.shownCell(cal.cellOf(day)).dayColor, dow >= 6 ? Red : QColor(Qt::blue));
        }
    }

    // Month and year steps keep the day where the month has it, else its last day; beyond the
    // calendar's years nothing changes.
    void steps_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<bool>("month");
        QTest::addColumn<int>("to");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("31st into a 30-day month") << QDate(2024, 3, 31) << true << 4 << QDate(2024, 4, 30);
        QTest::newRow("31 January into a leap February") << QDate(2024, 1, 31) << true << 2 << QDate(2024, 2, 29);
        QTest::newRow("past December") << QDate(2024, 12, 31) << true << 13 << QDate(2025, 1, 31);
        QTest::newRow("before January") << QDate(2024, 1, 15) << true << 0 << QDate(2023, 12, 15);
        QTest::newRow("past December 2100") << QDate(2100, 12, 5) << true << 13 << QDate(2100, 12, 5);
        QTest::newRow("29 February a year on") << QDate(2024, 2, 29) << false << 2025 << QDate(2025, 2, 28);
    }
    void steps()
    {
        QFETCH(QDate, from);
        QFETCH(bool, month);
        QFETCH(int, to);
        QFETCH(QDate, expected);
        Calendar cal(from);
        if (month)
            cal.c.stepMonth(to);
        else
            cal.c.stepYear(to);
        QCOMPARE(cal.c.dateTime().date(), expected);
        QCOMPARE(cal.c.dateTime().time(), QTime(9, 30));
        QCOMPARE(cal.c.findChild<QLabel *>(QStringLiteral("YearLabel"))->text(), QString::number(expected.year()));
        QCOMPARE(cal.c.findChild<QLabel *>(QStringLiteral("MonthLabel"))->text(), QString::number(expected.month()));
    }

    // The information line: the era before 1949, the date from then on.
    void infoLine()
    {
        Calendar cal(QDate(1949, 1, 1));
        QCOMPARE(cal.info(), QStringLiteral("1949-01-01 农历腊月初三"));
        QCOMPARE(cal.c.cnDate(), QStringLiteral("腊月初三"));
        cal.c.setDateTime(QDateTime(QDate(1948, 12, 31), QTime(9, 30)));
        QVERIFY2(!cal.info().startsWith(QStringLiteral("1948")) && cal.info().contains(QStringLiteral("民国"))
                     && cal.info().endsWith(QStringLiteral(" 农历") + cal.c.cnDate()),
                 qPrintable(cal.info()));
        QVERIFY(!cal.c.cnDate().isEmpty());
    }

    // October 1582: 31 days; the 5th to the 14th have no lunar day (a festival or solar term of
    // the date's numbers still shows).
    void october1582()
    {
        Calendar cal(QDate(1582, 10, 20));
        QCOMPARE(cal.cellOf(31) - cal.cellOf(1), 30);
        for (int day = 1; day <= 31; ++day) {
            const QString line = cal.c.shownCell(cal.cellOf(day)).lunarLine;
            const QString dated = ChnFestival::SolarTermOfDate(1582, 10, day) + ChnFestival::GregorianFestival(1582, 10, day);
            if (day >= 5 && day <= 14)
                QCOMPARE(line, dated);
            else
                QVERIFY2(!line.isEmpty(), qPrintable(QString::number(day)));
        }
    }

    // The picture blends into the background by AlphaBlend mod 100; the picture layer's
    // top-left colour (here the white around a centred picture) stays out.
    void pictureBlend_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QColor>("centre");
        QTest::newRow("50") << 50 << QColor(255, 127, 127);
        QTest::newRow("100 shows nothing") << 100 << QColor(Qt::white);
        QTest::newRow("150 is 50") << 150 << QColor(255, 127, 127);
        QTest::newRow("0") << 0 << QColor(Qt::white);
    }
    void pictureBlend()
    {
        QFETCH(int, alpha);
        QFETCH(QColor, centre);
        Calendar cal(QDate(2024, 6, 1));
        cal.c.setShowBackYearMonth(false);
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        cal.c.setCenter(true);
        cal.c.setAlphaBlend(alpha);
        cal.c.setBackGround(picture);
        const QImage &back = cal.c.backImage();
        QCOMPARE(QColor(back.pixel(773 / 2, 486 / 2)), centre);
        QCOMPARE(QColor(back.pixel(100, 30)), QColor(Qt::white)); // outside the picture
    }

    void menus()
    {
        Calendar cal(QDate(2024, 6, 1));
        const QMenu *month = cal.c.monthMenu();
        QCOMPARE(actionNames(month).mid(0, 3), (QStringList{"今日", "-", "一月"}));
        QCOMPARE(month->actions().size(), 14);
        QCOMPARE(month->defaultAction()->objectName(), QStringLiteral("MenuMonth_ToDay"));
        QCOMPARE(month->actions().last()->objectName(), QStringLiteral("MenuMonth_11"));

        const QMenu *year = cal.c.yearMenu();
        QStringList expected{"今日", "-", "历史日期", "-"};
        for (int decade = 1900; decade <= 2090; decade += 10)
            expected << QString::number(decade);
        QCOMPARE(actionNames(year), expected);
        const QMenu *history = year->actions().at(2)->menu();
        QCOMPARE(history->actions().size(), 19);
        QCOMPARE(actionNames(history->actions().at(18)->menu()),
                 (QStringList{"1810", "1820", "1830", "1840", "1850", "1860", "1870", "1880", "1890", "1900"}));
        QCOMPARE(actionNames(year->actions().last()->menu()).last(), QStringLiteral("2099"));

        cal.c.findChild<QAction *>(QStringLiteral("MenuYear_1985"))->trigger();
        QCOMPARE(cal.c.dateTime().date(), QDate(1985, 6, 1));
        cal.c.findChild<QAction *>(QStringLiteral("MenuMonth_1"))->trigger();
        QCOMPARE(cal.c.dateTime().date(), QDate(1985, 2, 1));
        Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(8, 0)));
        cal.c.findChild<QAction *>(QStringLiteral("MenuYear_ToDay"))->trigger();
        Clock::setFixed({});
        QCOMPARE(cal.c.dateTime(), QDateTime(QDate(2026, 3, 4), QTime(8, 0)));
    }

    // A click on a day selects it; a click on an empty cell or the header changes nothing.
    void clicks()
    {
        Calendar cal(QDate(2024, 6, 1)); // 1 June is a Saturday: cell 7
        cal.c.show();
        QWidget *grid = cal.c.findChild<QWidget *>(QStringLiteral("DayGrid"));
        QSignalSpy clicked(&cal.c, &TChnCalendar::OnDateClick);
        QSignalSpy selected(&cal.c, &TChnCalendar::OnDateSelect);
        QSignalSpy changed(&cal.c, &TChnCalendar::OnChange);
        // Row heights and column widths as laid out: the grid is 758 × 419 under the title.
        const int c0 = 6, r0 = 18;
        const int cw = (grid->width() - c0) / 7 - 1, rh = (grid->height() - r0) / 6 - 1;
        const auto centre = [&](int col, int row) { return QPoint(c0 + (col - 1) * cw + cw / 2, r0 + (row - 1) * rh + rh / 2); };
        QTest::mouseClick(grid, Qt::LeftButton, {}, centre(3, 3)); // Tuesday of row 3: 11 June
        QCOMPARE(cal.c.dateTime().date(), QDate(2024, 6, 11));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(changed.size(), 1);
        QTest::mouseClick(grid, Qt::LeftButton, {}, centre(1, 1)); // before the 1st: empty
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(centre(3, 1).x(), 5)); // the weekday names
        QCOMPARE(cal.c.dateTime().date(), QDate(2024, 6, 11));
        QCOMPARE(clicked.size(), 1);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(cal.c.dateTime().date(), QDate(2024, 6, 12));
    }

    // The draw events see every day with the painter set up, may change the text and skip it.
    void drawEvents()
    {
        Calendar cal(QDate(2024, 2, 10));
        QList<int> days;
        int selected = 0;
        cal.c.setOnDrawDateCell([&](int day, QPainter &p, const QRect &, bool isSelected, QString &text, bool &) {
            days << day;
            selected += isSelected;
            QCOMPARE(text, QString::number(day));
            QCOMPARE(p.pen().color(), QDate(2024, 2, day).dayOfWeek() >= 6 ? Red : TChnCalendar::fromBgr(5197647));
        });
        QStringList lunar;
        cal.c.setOnDrawCnDateCell([&](int, QPainter &, const QRect &, bool, QString &text, bool &draw) {
            lunar << text;
            draw = false;
        });
        cal.c.grab();
        QCOMPARE(days.size(), 29);
        QCOMPARE(selected, 1);
        QVERIFY(lunar.contains(QStringLiteral("春节")));
    }

    void weekNumbers()
    {
        Calendar cal(QDate(2024, 12, 15));
        cal.c.setShowWeekNum(true);
        QStringList weeks;
        for (int row = 1; row <= 6; ++row)
            weeks << cal.c.weekNumberText(row);
        QCOMPARE(weeks, (QStringList{"48", "49", "50", "51", "52", "1"}));
    }
};

QTEST_MAIN(TestChnCalendar)
#include "test_chncalendar.moc"
