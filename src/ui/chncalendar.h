#pragma once

#include "calendar/chnfestival.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QMenu;

namespace dovra {

class CalendarDayGrid;
class UpDown;

// A month calendar that shows under every day its lunar date, festival or solar term: a 9 × 7
// grid of day cells (row 0 the weekday names, column 0 the week numbers), a title with the year
// and month numbers, their spin buttons and menus, a 今天 link, and a background with the year
// and month in large pale digits and an optional picture blended in.
class TChnCalendar : public QWidget
{
    Q_OBJECT
public:
    // Called before the day number (OnDrawDateCell) or the lunar line (OnDrawCnDateCell) of a
    // cell is drawn, with the painter already set to the text's font and colour. The handler may
    // change the text, or clear defaultDraw to skip drawing it.
    using DrawCellEvent = std::function<void(int day, QPainter &painter, const QRect &cell, bool selected,
                                             QString &text, bool &defaultDraw)>;

    // What one cell shows (cells 1 to 42; 40 to 42 are the sign, stem-branch year and animal).
    struct CellView
    {
        bool hasDate = false;
        QString dayLabel;
        QString lunarLine;
        QColor dayColor;
        QColor lunarColor;
    };

    explicit TChnCalendar(QWidget *parent = nullptr);
    ~TChnCalendar() override;

    // A colour given as the platform stores it: red in the low byte (0x00BBGGRR).
    static QColor fromBgr(quint32 value);

    QDateTime dateTime() const { return m_dateTime; }
    // A different value rebuilds the month; a year outside 1 to 2100 is ignored.
    void setDateTime(const QDateTime &value);
    QString cnMonth() const { return m_cnMonth; }
    QString cnDay() const { return m_cnDay; }
    QString cnDate() const { return m_cnDate; }

    bool showTitle() const { return m_showTitle; }
    void setShowTitle(bool on);
    bool showWeekNum() const { return m_showWeekNum; }
    void setShowWeekNum(bool on);
    bool showFrame() const { return m_showFrame; }
    void setShowFrame(bool on);
    bool showBackYearMonth() const { return m_showBackYearMonth; }
    void setShowBackYearMonth(bool on);
    bool showWeekNumLine() const { return m_showWeekNumLine; }
    void setShowWeekNumLine(bool on);
    bool hideSelection() const { return m_hideSelection; }
    void setHideSelection(bool on);

    QFont fontDate() const { return m_fontDate; }
    void setFontDate(const QFont &font);
    QFont fontCnDate() const { return m_fontCnDate; }
    void setFontCnDate(const QFont &font);
    QColor fontCnDateColor() const { return m_fontCnDateColor; }

    // The colours; see the members below for what each paints.
    enum class Colour {
        TitleWeekLine, TitleWeekEnd, TitleWeek, CnDate, Date, Holiday, LunarHolDay, CnHolDay,
        SelectedStart, SelectedEnd, SelectedFrame, WeekNum, ShowFrame, BackYear, BackMonth,
        TitleToday, TitleMonth, TitleYear, TitleSelected, TitleConstellation, TitleAnimalsYear,
    };
    QColor colour(Colour which) const;
    void setColour(Colour which, const QColor &value);

    QImage backGround() const { return m_backGround; }
    void setBackGround(const QImage &picture);
    bool center() const { return m_center; }
    void setCenter(bool on);
    bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    int alphaBlend() const { return m_alphaBlend; }
    void setAlphaBlend(int percent);

    void setOnDrawDateCell(DrawCellEvent handler) { m_onDrawDateCell = std::move(handler); }
    void setOnDrawCnDateCell(DrawCellEvent handler) { m_onDrawCnDateCell = std::move(handler); }

    CellView shownCell(int cell) const;
    QString weekNumberText(int row) const; // rows 1 to 6
    // The background as painted: white, frame, large digits and the blended picture.
    const QImage &backImage() const { return m_backImage; }

    QMenu *monthMenu() const { return m_monthMenu; }
    QMenu *yearMenu() const { return m_yearMenu; }

    // 今天 and 今日: today, now.
    void goToday();
    // What the month and year spin buttons and menus do.
    void stepMonth(int month);
    void stepYear(int year);

Q_SIGNALS:
    void OnChange();     // at the end of every rebuild of the month
    void OnDateSelect(); // a click on the grid's current cell
    void OnDateClick();  // a day chosen with the mouse

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CalendarDayGrid;
    struct Cell
    {
        int dayNumber = 0;
        bool hasDate = false;
        QString dayLabel;
        QString monthName;
        QString dayName;
        QString lunarLine;
        QColor dayColor;
        QColor lunarColor;
    };

    void buildMenus();
    void applyTitle();
    void layoutGrid();
    void rebuildMonth();
    void rebuildBackground();
    void repaintGrid();
    // Draws grid cell (col, row) on a painter whose area is `r`, over the background already there.
    void drawCell(QPainter &p, int col, int row, const QRect &r);
    // Selecting a grid cell by the user (mouse or keys); false when refused.
    bool selectCell(int column, int row);

    QDateTime m_dateTime;
    QString m_cnMonth, m_cnDay, m_cnDate;
    bool m_showTitle = false;
    bool m_showWeekNum = false;
    bool m_showFrame = true;
    bool m_showBackYearMonth = true;
    bool m_showWeekNumLine = true;
    bool m_hideSelection = false;
    QFont m_fontDate;
    QFont m_fontCnDate;
    QColor m_fontCnDateColor;
    std::array<QColor, 21> m_colours;
    QImage m_backGround;
    bool m_center = false;
    bool m_stretch = false;
    int m_alphaBlend = 50;
    DrawCellEvent m_onDrawDateCell;
    DrawCellEvent m_onDrawCnDateCell;

    TChnCal m_info;
    std::array<Cell, 43> m_cells; // 1 to 42
    std::array<QString, 7> m_weekNumbers; // 1 to 6
    QImage m_backImage;
    QImage m_pictureImage;
    bool m_updating = false;
    bool m_mouseDown = false;

    CalendarDayGrid *m_grid;
    QLabel *m_todayLabel;
    QLabel *m_monthLabel;
    QLabel *m_monthUnitLabel;
    QLabel *m_yearLabel;
    QLabel *m_yearUnitLabel;
    QLabel *m_infoLabel;
    UpDown *m_monthSpin;
    UpDown *m_yearSpin;
    QMenu *m_monthMenu = nullptr;
    QMenu *m_yearMenu = nullptr;
};

} // namespace dovra
