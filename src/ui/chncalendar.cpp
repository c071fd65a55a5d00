/*
 * Shows one month as a grid of days with lunar texts, with a title line for stepping and jumping
 * to other dates. Clicks, arrow keys, spin buttons and menus all end in setDateTime, which refuses
 * dates outside the calendar and otherwise has rebuildMonth fill the cells, labels and background
 * and emit OnChange. Painting works from those prepared cells and from a background image, so a
 * change to what they hold needs a rebuild before the repaint. The grid widget keeps the current
 * cell and passes drawing and selection back to the calendar.
 */
#include "ui/chncalendar.h"

#include "core/clock.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace dovra {

namespace {
// Column 0 is for week numbers, 1 to 7 for Sunday to Saturday, and 8 takes the width left over.
// Row 0 is the heading, followed by six weeks.
constexpr int Columns = 9;
constexpr int Rows = 7;
constexpr int FirstYear = 1;
constexpr int LastYear = 2100;

QFont makeFont(const char16_t *family, int points, bool bold = false)
{
    QFont f(QString::fromUtf16(family));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// The palette is where the colour is kept, and TChnCalendar::colour reads the title colours back
// from it.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// The names the platform gives in Chinese.
const QLocale &chinese()
{
    static const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale;
}
} // namespace

// Two small arrow buttons, up and down, holding a number in a range. Moving it by a button calls
// `stepped`; setting it from the program does not.
class UpDown : public QWidget
{
public:
    UpDown(int minimum, int maximum, QWidget *parent)
        : QWidget(parent), m_min(minimum), m_max(maximum)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const bool up : {true, false}) {
            auto *b = new QToolButton(this);
            b->setObjectName(up ? QStringLiteral("Up") : QStringLiteral("Down"));
            b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            b->setAutoRepeat(true);
            // Without a focus policy a click on an arrow leaves the keyboard with the day grid.
            b->setFocusPolicy(Qt::NoFocus);
            b->setAccessibleName(up ? QStringLiteral("增加") : QStringLiteral("减少"));
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, up] {
                // At either end the bounded value equals the old one and nothing is called. The
                // month buttons run from 0 to 13, so pressing up at 12 does report 13.
                const int next = qBound(m_min, m_value + (up ? 1 : -1), m_max);
                if (next == m_value)
                    return;
                // Stored before the call, because the handler may set the value again: stepMonth
                // turns a 13 back into the month that is shown.
                m_value = next;
                if (stepped)
                    stepped(m_value);
            });
        }
    }
    int value() const { return m_value; }
    // Out-of-range values are pulled to the nearest end without a message to the handler, so
    // rebuildMonth can set the buttons without starting another step.
    void setValue(int value) { m_value = qBound(m_min, value, m_max); }
    std::function<void(int)> stepped;

private:
    int m_min, m_max, m_value = 0;
};

// The day grid: 9 columns × 7 rows drawn by the calendar, with a current cell that the mouse and
// the arrow keys move (the calendar decides which cells may be selected).
class CalendarDayGrid : public QWidget
{
public:
    explicit CalendarDayGrid(TChnCalendar *owner)
        : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("DayGrid"));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("日期"));
        m_widths.fill(0);
        m_heights.fill(0);
    }

    int columnWidth(int c) const { return m_widths[size_t(c)]; }
    int rowHeight(int r) const { return m_heights[size_t(r)]; }
    // A negative size, as a very small calendar would give, becomes 0; such a cell is neither
    // drawn nor hit by the mouse.
    void setColumnWidth(int c, int w) { m_widths[size_t(c)] = qMax(0, w); }
    void setRowHeight(int r, int h) { m_heights[size_t(r)] = qMax(0, h); }
    int currentColumn() const { return m_col; }
    int currentRow() const { return m_row; }
    // Just marks the cell and repaints. Whether it may be selected, and what that does to the
    // date, is settled in selectCell.
    void setCurrent(int c, int r)
    {
        m_col = c;
        m_row = r;
        update();
    }

    // Adds up the columns and rows before the cell. With column 0 at 6 and the others at 40,
    // column 2 begins at 46.
    QRect cellRect(int c, int r) const
    {
        int x = 0, y = 0;
        for (int i = 0; i < c; ++i)
            x += m_widths[size_t(i)];
        for (int i = 0; i < r; ++i)
            y += m_heights[size_t(i)];
        return QRect(x, y, m_widths[size_t(c)], m_heights[size_t(r)]);
    }
    // The cell at a point, or {-1, -1}.
    QPoint cellAt(const QPoint &p) const
    {
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c)
                if (cellRect(c, r).contains(p))
                    return {c, r};
        return {-1, -1};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter screen(this);
        for (int r = 0; r < Rows; ++r) {
            for (int c = 0; c < Columns; ++c) {
                const QRect cell = cellRect(c, r);
                if (cell.isEmpty())
                    continue;
                // Each cell is drawn off screen on the background under it, then copied.
                QImage image(cell.size(), QImage::Format_RGB32);
                {
                    // The inner block ends this painter before the image is copied to the screen.
                    QPainter p(&image);
                    // The background image covers the whole calendar, so the grid's own position
                    // is added to find the part behind this cell. drawCell then works in
                    // coordinates that start at 0, 0.
                    p.drawImage(QPoint(0, 0), m_owner->m_backImage, QRect(pos() + cell.topLeft(), cell.size()));
                    m_owner->drawCell(p, c, r, QRect(QPoint(0, 0), cell.size()));
                }
                screen.drawImage(cell.topLeft(), image);
            }
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Set before selectCell, which emits OnDateClick only while this flag is on; leaveEvent
        // clears it.
        m_owner->m_mouseDown = true;
        setFocus(Qt::MouseFocusReason);
        const QPoint cell = cellAt(event->position().toPoint());
        if (cell.x() >= 0 && event->button() == Qt::LeftButton)
            m_owner->selectCell(cell.x(), cell.y());
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The button must come up over the current cell. Pressing on one day and releasing on
        // another, or clicking a blank cell that could not be selected, therefore gives no
        // OnDateSelect.
        const QPoint cell = cellAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && cell.x() == m_col
            && cell.y() == m_row)
            Q_EMIT m_owner->OnDateSelect();
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The key just names the neighbouring cell; this method keeps it inside the arrays and
        // selectCell refuses the border cells and blank days. Moving right from Saturday leads to
        // column 8 and so does nothing.
        int c = m_col, r = m_row;
        switch (event->key()) {
        case Qt::Key_Left: --c; break;
        case Qt::Key_Right: ++c; break;
        case Qt::Key_Up: --r; break;
        case Qt::Key_Down: ++r; break;
        default: QWidget::keyPressEvent(event); return;
        }
        if (c >= 0 && c < Columns && r >= 0 && r < Rows)
            m_owner->selectCell(c, r);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // With the title hidden the year label is covered by the grid, so its menu is offered here
        // instead.
        if (!m_owner->m_showTitle && m_owner->m_yearMenu)
            m_owner->m_yearMenu->popup(event->globalPos());
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // Focus decides whether the selection is drawn when setHideSelection is on, so gaining or
        // losing it needs a repaint.
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }

private:
    TChnCalendar *m_owner;
    std::array<int, Columns> m_widths;
    std::array<int, Rows> m_heights;
    int m_col = 1;
    int m_row = 1;
};

// Red is in the lowest byte: 255 gives pure red, 16711680 pure blue, and 32768 a green of 128.
QColor TChnCalendar::fromBgr(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TChnCalendar::TChnCalendar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChnCalendar"));
    // A widget that is not shown yet gets its resize event later, which matters because that event
    // runs applyTitle and needs the grid and buttons made below.
    resize(313, 253);
    m_fontDate = makeFont(u"黑体", 9, true);
    m_fontCnDate = makeFont(u"宋体", 9);
    m_fontCnDateColor = fromBgr(15658734);
    // The entries stand in the order of the Colour values, which serve as the index; a colour
    // added there needs its entry at the same place here. They are filled in before the labels are
    // made, since those take their colours from the array.
    const quint32 initial[] = {12961221, 255, 5197647, 32768, 5197647, 33023, 16733011, 33023, 5484032, 6673664,
                               4625152, 8421504, 8421504, 14543103, 15461355, 16711680, 12615808, 16711680,
                               8421504, 0, 0};
    for (size_t i = 0; i < m_colours.size(); ++i)
        m_colours[i] = fromBgr(initial[i]);

    // Makes one title label. Those marked as links get the hand cursor and send their mouse
    // presses to eventFilter.
    const auto label = [this](const char *name, const QString &text, const QFont &f, const QColor &colour,
                              QPoint at, bool link) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(f);
        setTextColour(l, colour);
        l->move(at);
        l->adjustSize();
        if (link) {
            l->setCursor(Qt::PointingHandCursor);
            l->installEventFilter(this);
        }
        return l;
    };
    QFont underlined = makeFont(u"宋体", 9);
    underlined.setUnderline(true);
    m_todayLabel = label("TodayLabel", QStringLiteral("今天"), underlined, m_colours[size_t(Colour::TitleToday)], {272, 18}, true);
    m_monthLabel = label("MonthLabel", QString(), makeFont(u"Arial", 24, true), m_colours[size_t(Colour::TitleMonth)], {34, 3}, true);
    m_monthLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_monthUnitLabel = label("MonthUnitLabel", QStringLiteral("月"), makeFont(u"宋体", 9), Qt::black, {45, 20}, true);
    m_yearLabel = label("YearLabel", QString(), makeFont(u"Arial Black", 22), m_colours[size_t(Colour::TitleYear)], {120, 0}, true);
    m_yearUnitLabel = label("YearUnitLabel", QStringLiteral("年"), makeFont(u"宋体", 9), Qt::black, {205, 18}, true);
    m_infoLabel = label("InfoLabel", QString(), makeFont(u"宋体", 9), m_colours[size_t(Colour::TitleSelected)], {10, 236}, false);

    // The range goes one step past each end of the year, so that stepMonth sees 0 or 13 and moves
    // to the neighbouring year.
    m_monthSpin = new UpDown(0, 13, this);
    m_monthSpin->setObjectName(QStringLiteral("MonthSpin"));
    m_monthSpin->setGeometry(60, 10, 16, 24);
    m_monthSpin->stepped = [this](int month) { stepMonth(month); };
    m_yearSpin = new UpDown(FirstYear, LastYear, this);
    m_yearSpin->setObjectName(QStringLiteral("YearSpin"));
    m_yearSpin->setGeometry(220, 10, 16, 24);
    m_yearSpin->stepped = [this](int year) { stepYear(year); };

    m_grid = new CalendarDayGrid(this);
    m_grid->setGeometry(8, 40, 298, 186);
    m_grid->raise(); // over the information line when the control is larger

    // What the platform does when the control's window is made.
    buildMenus();
    // The widths and heights of the border cells come first, because layoutGrid divides what they
    // leave.
    m_grid->setColumnWidth(0, 6);
    m_grid->setRowHeight(0, 18);
    layoutGrid();
    // Comes after the labels, buttons and grid exist, since rebuildMonth writes to all of them.
    setDateTime(Clock::now());
    setShowTitle(true);
}

TChnCalendar::~TChnCalendar() = default;

void TChnCalendar::buildMenus()
{
    m_monthMenu = new QMenu(this);
    m_monthMenu->setObjectName(QStringLiteral("MonthMenu"));
    QAction *today = m_monthMenu->addAction(QStringLiteral("今日"), this, &TChnCalendar::goToday);
    today->setObjectName(QStringLiteral("MenuMonth_ToDay"));
    m_monthMenu->setDefaultAction(today);
    m_monthMenu->addSeparator()->setObjectName(QStringLiteral("MenuMonth_ToDay_"));
    // The names count from 0, so January is MenuMonth_0 while its data holds 1.
    for (int m = 1; m <= 12; ++m) {
        QAction *a = m_monthMenu->addAction(chinese().monthName(m, QLocale::LongFormat));
        a->setObjectName(QStringLiteral("MenuMonth_%1").arg(m - 1));
        a->setData(m);
        connect(a, &QAction::triggered, this, [this, m] {
            // setValue does not call the step handler, so a menu choice sets the button and then
            // takes the same step a button press would.
            m_monthSpin->setValue(m);
            stepMonth(m);
        });
    }

    m_yearMenu = new QMenu(this);
    m_yearMenu->setObjectName(QStringLiteral("YearMenu"));
    today = m_yearMenu->addAction(QStringLiteral("今日"), this, &TChnCalendar::goToday);
    today->setObjectName(QStringLiteral("MenuYear_ToDay"));
    m_yearMenu->setDefaultAction(today);
    m_yearMenu->addSeparator()->setObjectName(QStringLiteral("MenuYear_ToDay_1"));
    const auto yearItem = [this](QMenu *menu, int year, const QString &name) {
        QAction *a = menu->addAction(QString::number(year));
        a->setObjectName(name);
        a->setData(year);
        connect(a, &QAction::triggered, this, [this, year] {
            m_yearSpin->setValue(year);
            stepYear(year);
        });
    };
    QMenu *history = m_yearMenu->addMenu(QStringLiteral("历史日期"));
    history->setObjectName(QStringLiteral("MenuYear_History"));
    // Each century holds its decades from 10 to 100 further: 1800 offers 1810, 1820 and so on to
    // 1900. A submenu has the same object name as its first entry, so a search by name must also
    // give the type.
    for (int century = 0; century <= 1800; century += 100) {
        QMenu *sub = history->addMenu(QString::number(century));
        sub->setObjectName(QStringLiteral("MenuYear_History_%1").arg(century + 10));
        for (int year = century + 10; year <= century + 100; year += 10)
            yearItem(sub, year, QStringLiteral("MenuYear_History_%1").arg(year));
    }
    m_yearMenu->addSeparator()->setObjectName(QStringLiteral("MenuYear_ToDay_2"));
    // These submenus hold single years, 1900 to 2099; 2100 can be reached with the year buttons.
    for (int decade = 1900; decade <= 2090; decade += 10) {
        QMenu *sub = m_yearMenu->addMenu(QString::number(decade));
        sub->setObjectName(QStringLiteral("MenuYear_%1").arg(decade));
        for (int year = decade; year < decade + 10; ++year)
            yearItem(sub, year, QStringLiteral("MenuYear_%1").arg(year));
    }
}

QColor TChnCalendar::colour(Colour which) const
{
    // For these four the label's palette holds the colour in use; the rest come from the array.
    switch (which) {
    case Colour::TitleToday: return textColour(m_todayLabel);
    case Colour::TitleMonth: return textColour(m_monthLabel);
    case Colour::TitleYear: return textColour(m_yearLabel);
    case Colour::TitleSelected: return textColour(m_infoLabel);
    default: return m_colours[size_t(which)];
    }
}

void TChnCalendar::setColour(Colour which, const QColor &value)
{
    m_colours[size_t(which)] = value;
    switch (which) {
    // The cells hold copies of these colours, so they have to be filled again. This also emits
    // OnChange, although the date is the same.
    case Colour::Holiday:
    case Colour::CnDate:
    case Colour::CnHolDay:
    case Colour::Date:
    case Colour::LunarHolDay:
        rebuildMonth();
        break;
    // These are painted into the background image, which must be made anew before the repaint
    // shows them.
    case Colour::BackMonth:
    case Colour::BackYear:
        rebuildBackground();
        update();
        break;
    case Colour::ShowFrame:
        if (m_showFrame) {
            rebuildBackground();
            update();
        }
        break;
    // Read from the array while the cells are drawn, so a repaint of the grid is enough.
    case Colour::SelectedStart:
    case Colour::SelectedEnd:
    case Colour::SelectedFrame:
    case Colour::TitleWeek:
    case Colour::TitleWeekEnd:
    case Colour::TitleWeekLine:
        repaintGrid();
        break;
    case Colour::WeekNum:
        if (m_showWeekNum)
            repaintGrid();
        break;
    case Colour::TitleToday: setTextColour(m_todayLabel, value); break;
    case Colour::TitleMonth: setTextColour(m_monthLabel, value); break;
    case Colour::TitleYear: setTextColour(m_yearLabel, value); break;
    case Colour::TitleSelected: setTextColour(m_infoLabel, value); break;
    case Colour::TitleConstellation:
    case Colour::TitleAnimalsYear:
        break;
    }
}

void TChnCalendar::setShowTitle(bool on)
{
    m_showTitle = on;
    applyTitle();
}

// Only the two spin buttons are hidden. The labels stay where they are, and without the title the
// raised grid grows over them and paints the background there.
void TChnCalendar::applyTitle()
{
    m_monthSpin->setVisible(m_showTitle);
    m_yearSpin->setVisible(m_showTitle);
    if (m_showTitle)
        m_grid->setGeometry(8, 40, width() - 15, height() - 67);
    else
        m_grid->setGeometry(2, 2, width() - 4, height() - 4);
    layoutGrid();
    // Both images belong to the old size, so they are replaced before the background is drawn
    // again.
    m_backImage = QImage(size(), QImage::Format_RGB32);
    m_pictureImage = QImage();
    rebuildBackground();
    repaintGrid();
    update();
}

void TChnCalendar::setShowWeekNum(bool on)
{
    if (on == m_showWeekNum)
        return;
    m_showWeekNum = on;
    // Column 0 widens from 6 to 18 to hold the numbers, and layoutGrid then shares the smaller
    // remainder among the days.
    m_grid->setColumnWidth(0, on ? 18 : 6);
    layoutGrid();
    repaintGrid();
}

void TChnCalendar::setShowFrame(bool on)
{
    m_showFrame = on;
    rebuildBackground();
    update();
}

void TChnCalendar::setShowBackYearMonth(bool on)
{
    m_showBackYearMonth = on;
    rebuildBackground();
    update();
}

void TChnCalendar::setShowWeekNumLine(bool on)
{
    m_showWeekNumLine = on;
    repaintGrid();
}

void TChnCalendar::setHideSelection(bool on)
{
    m_hideSelection = on;
    repaintGrid();
}

void TChnCalendar::setFontDate(const QFont &f)
{
    m_fontDate = f;
    repaintGrid();
}

void TChnCalendar::setFontCnDate(const QFont &f)
{
    m_fontCnDate = f;
    repaintGrid();
}

void TChnCalendar::setBackGround(const QImage &picture)
{
    m_backGround = picture;
    rebuildBackground();
    update();
}

void TChnCalendar::setCenter(bool on)
{
    m_center = on;
    rebuildBackground();
    update();
}

void TChnCalendar::setStretch(bool on)
{
    m_stretch = on;
    rebuildBackground();
    update();
}

void TChnCalendar::setAlphaBlend(int percent)
{
    m_alphaBlend = qBound(0, percent, 255); // a byte
    rebuildBackground();
    update();
}

// A grid of 298 by 186 with a border of 6 and 18 gives day columns of 292 / 7 - 1 = 40 and rows of
// 168 / 6 - 1 = 27. Row 6 takes the remaining 33 and column 8 the remaining 12, so the cells fill
// the grid exactly.
void TChnCalendar::layoutGrid()
{
    const int c0 = m_grid->columnWidth(0);
    const int r0 = m_grid->rowHeight(0);
    const int rowHeight = (m_grid->height() - r0) / 6 - 1;
    for (int r = 1; r <= 5; ++r)
        m_grid->setRowHeight(r, rowHeight);
    m_grid->setRowHeight(6, m_grid->height() - r0 - 5 * rowHeight);
    const int columnWidth = (m_grid->width() - c0) / 7 - 1;
    for (int c = 1; c <= 7; ++c)
        m_grid->setColumnWidth(c, columnWidth);
    m_grid->setColumnWidth(8, m_grid->width() - c0 - 7 * columnWidth);
}

// An unchanged, invalid or out-of-range value is dropped without a signal, so callers that need to
// know must look at the date afterwards. A new time on the same day counts as a change.
void TChnCalendar::setDateTime(const QDateTime &value)
{
    if (value == m_dateTime || !value.isValid())
        return;
    const int y = value.date().year();
    if (y < FirstYear || y > LastYear)
        return;
    m_dateTime = value;
    rebuildMonth();
}

// Cells are numbered from 1 along the weeks. 1 to 37 can hold days, since six blanks and 31 days
// make 37; 40 to 42 are the last three of row 6 and show the constellation, the year name and the
// animal.
void TChnCalendar::rebuildMonth()
{
    if (!m_dateTime.isValid())
        return;
    const QDate date = m_dateTime.date();
    const int y = date.year(), m = date.month(), d = date.day();
    m_yearSpin->setValue(y);
    m_monthSpin->setValue(m);

    // A day the arithmetic cannot convert (5 to 14 October 1582) shows no lunar text.
    const auto compute = [this](QDate day) {
        // m_info is used again for every day, so without this a day that cannot be converted could
        // keep the texts of the one before.
        for (QString *s : {&m_info.MonthStr, &m_info.DayStr, &m_info.YearGanzhiStr, &m_info.AnimalStr,
                           &m_info.ConstellationStr, &m_info.EraStr, &m_info.HolidayStr, &m_info.LunarHolidayStr,
                           &m_info.SolarTermStr})
            s->clear();
        m_info.Compute(day);
    };
    // The selected day is computed first, and all that the title and cells 41 and 42 need is taken
    // from m_info now, because the loop over the month overwrites it.
    compute(date);
    m_cnMonth = m_info.MonthStr;
    m_cnDay = m_info.DayStr;
    m_cnDate = m_cnMonth + m_cnDay;
    m_yearLabel->setText(QString::number(y));
    m_yearLabel->adjustSize();
    m_monthLabel->setText(QString::number(m));
    // Right-justified: the number ends where 月 begins.
    m_monthLabel->adjustSize();
    m_monthLabel->move(qMax(2, 44 - m_monthLabel->width()), 3);

    for (int c = 40; c <= 42; ++c)
        m_cells[size_t(c)].hasDate = true;
    m_cells[41].dayLabel = m_info.YearGanzhiStr;
    m_cells[42].dayLabel = m_info.AnimalStr + QStringLiteral("年");
    // Years before 1949 show the era name in place of the date in figures.
    m_infoLabel->setText((y < 1949 ? m_info.EraStr : date.toString(QStringLiteral("yyyy-MM-dd"))) + QStringLiteral(" 农历")
                         + m_cnDate);
    m_infoLabel->adjustSize();

    for (QString &w : m_weekNumbers)
        w.clear();
    // Resetting every day cell also clears hasDate, which is what keeps the blanks before the 1st
    // and after the last day from being drawn or selected.
    for (int c = 1; c <= 37; ++c) {
        Cell &cell = m_cells[size_t(c)];
        cell = Cell();
        // Remainder 1 is the Sunday column and 0 the Saturday column; both are red.
        cell.dayColor = (c % 7 == 1 || c % 7 == 0) ? fromBgr(255) : colour(Colour::Date);
    }

    const QDate first(y, m, 1);
    // Sunday's 7 becomes 1 and Wednesday's 3 becomes 4, so w is the cell of the 1st.
    const int w = first.dayOfWeek() % 7 + 1; // 1 = Sunday
    const int n = first.daysInMonth();
    int previousWeek = -1;
    int weekRow = 1;
    for (int k = 1; k <= n; ++k) {
        // With the 1st on a Wednesday, the 10th falls in cell 4 + 10 - 1 = 13, which is column 6
        // of row 2, a Friday.
        const int c = w + k - 1;
        const QDate day(y, m, k);
        compute(day);
        const int q = day.weekNumber();
        // A number is entered when it differs from that of the day before, and the limit keeps the
        // entries to the six rows of weeks.
        if (q != previousWeek && weekRow <= 6) {
            m_weekNumbers[size_t(weekRow++)] = QString::number(q);
            previousWeek = q;
        }
        Cell &cell = m_cells[size_t(c)];
        cell.dayLabel = QString::number(k);
        cell.dayNumber = k;
        cell.monthName = m_info.MonthStr;
        cell.dayName = m_info.DayStr;
        // The line under the day has room for one text, and each later test replaces the earlier:
        // lunar day or month name, then holiday, then solar term, then lunar festival. A day with
        // both a term and a lunar festival shows the festival.
        if (cell.dayName == u"初一") {
            cell.lunarLine = cell.monthName;
            cell.lunarColor = fromBgr(255);
        } else {
            cell.lunarLine = cell.dayName;
            cell.lunarColor = colour(Colour::CnDate);
        }
        if (!m_info.HolidayStr.isEmpty()) {
            cell.lunarLine = m_info.HolidayStr;
            cell.lunarColor = colour(Colour::Holiday);
        }
        if (!m_info.SolarTermStr.isEmpty()) {
            cell.lunarLine = m_info.SolarTermStr;
            cell.lunarColor = colour(Colour::LunarHolDay);
        }
        if (!m_info.LunarHolidayStr.isEmpty()) {
            cell.lunarLine = m_info.LunarHolidayStr;
            cell.lunarColor = colour(Colour::CnHolDay);
        }
        if (k == d) {
            m_cells[40].dayLabel = m_info.ConstellationStr;
            m_updating = true;
            // A Saturday needs its own case: cell 14 has remainder 0 and would land in column 0 of
            // row 3, while it is column 7 of row 2.
            if (c % 7 == 0)
                m_grid->setCurrent(7, c / 7);
            else
                m_grid->setCurrent(c % 7, c / 7 + 1);
            m_updating = false;
        }
        cell.hasDate = true;
    }
    // The large year and month figures are part of the background, so it changes with the date.
    rebuildBackground();
    repaintGrid();
    update();
    // Sent last, so that a receiver finds the date, cells and labels already in agreement.
    Q_EMIT OnChange();
}

// Builds the image in layers: white, then the frame, then the large year and month figures, and at
// the end the picture mixed in. The grid copies from it too, so the same background continues
// under the cells.
void TChnCalendar::rebuildBackground()
{
    if (m_backImage.size() != size())
        m_backImage = QImage(size(), QImage::Format_RGB32);
    // An image of a calendar without width or height is null and cannot be painted on.
    if (m_backImage.isNull())
        return;
    m_backImage.fill(Qt::white);
    {
        QPainter p(&m_backImage);
        p.setFont(font());
        if (m_showFrame) {
            p.setPen(colour(Colour::ShowFrame));
            // An outline is drawn one pixel beyond the rectangle's size, so it is made smaller to
            // keep the right and bottom edges visible.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        if (m_showBackYearMonth && m_dateTime.isValid()) {
            const QRect g = m_grid->geometry();
            p.setFont(makeFont(u"Arial Black", 48));
            p.setPen(colour(Colour::BackYear));
            p.drawText(QRect(g.x(), g.y() + 6, g.width(), g.height() / 2), Qt::AlignCenter,
                       QString::number(m_dateTime.date().year()));
            p.setFont(makeFont(u"Arial Black", 90));
            p.setPen(colour(Colour::BackMonth));
            p.drawText(QRect(g.x(), g.y() + g.height() / 2, g.width(), g.height() - g.height() / 2), Qt::AlignCenter,
                       QString::number(m_dateTime.date().month()));
        }
    }
    if (m_backGround.isNull()) {
        m_pictureImage = QImage();
        return;
    }
    const int W = width(), H = height();
    // The layer is exactly as large as the calendar, which lets the mixing loop below use the same
    // x and y for both images.
    m_pictureImage = QImage(size(), QImage::Format_RGB32);
    m_pictureImage.fill(Qt::white);
    {
        QPainter p(&m_pictureImage);
        const QSize natural = m_backGround.size();
        if (m_stretch) {
            // Scaled to fit, keeping its proportions; the larger proportion limits it.
            const double scale = qMin(double(W) / natural.width(), double(H) / natural.height());
            // A picture of 626 by 253 in a calendar of 313 by 253 gets the scale 0.5 and becomes
            // 313 by 126; centred, it starts 63 pixels down.
            const QSize scaled(int(natural.width() * scale), int(natural.height() * scale));
            const QPoint at = m_center ? QPoint((W - scaled.width()) / 2, (H - scaled.height()) / 2) : QPoint(0, 0);
            p.drawImage(QRect(at, scaled), m_backGround);
        } else if (m_center) {
            p.drawImage(QPoint((W - natural.width()) / 2, (H - natural.height()) / 2), m_backGround);
        } else {
            p.drawImage(QPoint(0, 0), m_backGround);
        }
    }
    const int f = m_alphaBlend % 100;
    if (f == 0)
        return;
    // The picture layer's top-left colour counts as transparent.
    const QRgb key = m_pictureImage.pixel(0, 0);
    // When the picture does not reach the corner, the key is the white of the layer, and the empty
    // margin leaves the background as it was. White areas inside the picture are then passed over
    // too.
    for (int y = 0; y < H; ++y) {
        const auto *pic = reinterpret_cast<const QRgb *>(m_pictureImage.constScanLine(y));
        auto *back = reinterpret_cast<QRgb *>(m_backImage.scanLine(y));
        for (int x = 0; x < W; ++x) {
            if (pic[x] == key)
                continue;
            // Weighted mean for one colour channel: at 30 percent, a background of 255 and a
            // picture value of 55 give (70 * 255 + 30 * 55) / 100 = 195.
            const auto mix = [f](int b, int q) { return qBound(0, ((100 - f) * b + f * q) / 100, 255); };
            back[x] = qRgb(mix(qRed(back[x]), qRed(pic[x])), mix(qGreen(back[x]), qGreen(pic[x])),
                           mix(qBlue(back[x]), qBlue(pic[x])));
        }
    }
}

void TChnCalendar::repaintGrid()
{
    m_grid->update();
}

// Draws one cell into a rectangle at 0, 0 that already holds its background. Heading, week number
// and left-over column are dealt with first and return, so the code after them sees just columns 1
// to 7 of the six weeks.
void TChnCalendar::drawCell(QPainter &p, int col, int row, const QRect &r)
{
    // Text too long for its area is cut with an ellipsis rather than running into the next cell.
    const auto text = [&p](const QRect &area, int flags, const QString &s) {
        p.drawText(area, flags | Qt::TextSingleLine, p.fontMetrics().elidedText(s, Qt::ElideRight, area.width()));
    };
    const QColor line = colour(Colour::TitleWeekLine);
    if (row == 0) {
        const QRect area = r.adjusted(0, 0, -2, 0);
        QString name;
        QColor c = colour(Colour::TitleWeek);
        if (col >= 1 && col <= 7) {
            // Column 1 is Sunday and becomes 7, column 2 is Monday and becomes 1. Cells of 36
            // pixels or less show the single character instead of the full name.
            const int qtDay = col == 1 ? 7 : col - 1; // Qt counts Monday as 1
            name = r.width() > 36 ? chinese().dayName(qtDay, QLocale::LongFormat)
                                  : QString(QStringLiteral("日一二三四五六").at(col - 1));
            if (col == 1 || col == 7)
                c = colour(Colour::TitleWeekEnd);
        } else if (col == 0) {
            name = m_showWeekNum ? QStringLiteral("W") : QString();
            c = colour(Colour::WeekNum);
        }
        p.setFont(font());
        p.setPen(c);
        text(area, Qt::AlignHCenter | Qt::AlignTop, name);
        // Drawn in every heading cell, columns 0 and 8 included, so the line runs across the whole
        // grid.
        p.setPen(line);
        p.drawLine(r.left(), r.bottom() - 4, r.right(), r.bottom() - 4);
        if (col == 0 && m_showWeekNum && m_showWeekNumLine)
            p.drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
        return;
    }
    if (col == 0) {
        if (m_showWeekNum && !m_weekNumbers[size_t(row)].isEmpty()) {
            p.setFont(makeFont(u"宋体", 9));
            p.setPen(colour(Colour::WeekNum));
            text(r, Qt::AlignCenter, m_weekNumbers[size_t(row)]);
        }
        if (m_showWeekNumLine) {
            p.setPen(line);
            p.drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
        }
        return;
    }
    if (col == 8)
        return;
    // The reverse of the placing in rebuildMonth: column 6 of row 2 is cell 13, and column 5 of
    // row 6 is cell 40.
    const int number = col + 7 * row - 7;
    const Cell &cell = m_cells[size_t(number)];
    if (!cell.hasDate)
        return;
    // With the selection hidden, the current cell is still marked while the grid has the keyboard.
    const bool selected = col == m_grid->currentColumn() && row == m_grid->currentRow()
                          && (!m_hideSelection || m_grid->hasFocus());
    if (selected) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, colour(Colour::SelectedStart));
        g.setColorAt(1, colour(Colour::SelectedEnd));
        p.fillRect(r, g);
    }
    if (number < 40) {
        QString day = cell.dayLabel;
        bool draw = true;
        p.setFont(m_fontDate);
        p.setPen(cell.dayColor);
        // Font and pen are set before the hook is called, so a hook can change them, or the text,
        // for what follows. If it has drawn the cell itself it clears draw.
        if (m_onDrawDateCell)
            m_onDrawDateCell(cell.dayNumber, p, r, selected, day, draw);
        if (draw)
            text(QRect(r.left() + 2, r.top(), r.width() - 4, r.height() / 2), Qt::AlignHCenter | Qt::AlignBottom, day);
        QString lunar = cell.lunarLine;
        // Set again because the hook for the day number may have cleared it, and the lunar line is
        // decided separately.
        draw = true;
        p.setFont(m_fontCnDate);
        p.setPen(cell.lunarColor);
        if (m_onDrawCnDateCell)
            m_onDrawCnDateCell(cell.dayNumber, p, r, selected, lunar, draw);
        if (draw)
            text(QRect(r.left() + 2, r.top() + r.height() / 2, r.width() - 4, r.height() - r.height() / 2),
                 Qt::AlignHCenter | Qt::AlignTop, lunar);
        if (selected) {
            p.setPen(colour(Colour::SelectedFrame));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        return;
    }
    if (number >= 40 && !cell.dayLabel.isEmpty()) {
        p.setFont(makeFont(u"宋体", 9));
        const QRect area = r.adjusted(0, 8, 0, 0);
        if (number == 40) {
            p.setPen(colour(Colour::TitleConstellation));
            text(area, Qt::AlignHCenter | Qt::AlignTop, cell.dayLabel);
        } else {
            p.setPen(colour(Colour::TitleAnimalsYear));
            // The year name is pushed to the right edge of its cell and the animal to the left
            // edge of the next, so the two read as one text.
            text(area, (number == 41 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, cell.dayLabel);
        }
    }
}

// Returns whether the cell became the current one. The border columns, the heading and blank day
// cells are refused.
bool TChnCalendar::selectCell(int column, int row)
{
    if (column <= 0 || column >= 8 || row <= 0)
        return false;
    const int number = column + 7 * row - 7;
    if (number <= 37 && !m_cells[size_t(number)].hasDate)
        return false;
    // Needed although rebuildMonth also marks the cell: for the date already shown setDateTime
    // returns early, and cells above 37 do not touch the date.
    m_grid->setCurrent(column, row);
    if (number <= 37) {
        const QDate date = m_dateTime.date();
        // The time of day is carried over, so choosing a day changes nothing but the date.
        setDateTime(QDateTime(QDate(date.year(), date.month(), m_cells[size_t(number)].dayNumber), m_dateTime.time()));
        if (m_mouseDown)
            Q_EMIT OnDateClick();
    }
    return true;
}

void TChnCalendar::goToday()
{
    setDateTime(Clock::now());
}

// Takes the number from the month buttons or menu. 13 stands for January of the next year and 0
// for December of the year before.
void TChnCalendar::stepMonth(int month)
{
    if (!m_dateTime.isValid())
        return;
    int year = m_dateTime.date().year();
    const int day = m_dateTime.date().day();
    if (month >= 13) {
        ++year;
        month = 1;
    } else if (month <= 0) {
        --year;
        month = 12;
    }
    m_yearSpin->setValue(year);
    m_monthSpin->setValue(month);
    // The day is lowered until the month has it: from 31 January 2023, February is tried with 31,
    // 30 and 29 before 28 fits. Year 0, reached by going back from January of year 1, does not
    // pass the test and leaves the date alone.
    for (int d = day; d >= 1; --d) {
        if (year != 0 && QDate::isValid(year, month, d)) {
            setDateTime(QDateTime(QDate(year, month, d), m_dateTime.time()));
            break;
        }
    }
    // Beyond the calendar's years nothing changes: the buttons show the date again.
    m_yearSpin->setValue(m_dateTime.date().year());
    m_monthSpin->setValue(m_dateTime.date().month());
}

void TChnCalendar::stepYear(int year)
{
    if (!m_dateTime.isValid())
        return;
    const int month = m_dateTime.date().month();
    // From 29 February 2024 to 2025 the 29th is not valid, so the 28th is taken.
    for (int d = m_dateTime.date().day(); d >= 1; --d) {
        if (QDate::isValid(year, month, d)) {
            setDateTime(QDateTime(QDate(year, month, d), m_dateTime.time()));
            break;
        }
    }
    // setDateTime may have refused the year, so the button is set from the date that now holds.
    m_yearSpin->setValue(m_dateTime.date().year());
}

TChnCalendar::CellView TChnCalendar::shownCell(int number) const
{
    // A number outside the grid gets an empty view instead of reading past the cells.
    if (number < 1 || number > 42)
        return {};
    const Cell &c = m_cells[size_t(number)];
    return {c.hasDate, c.dayLabel, c.lunarLine, c.dayColor, c.lunarColor};
}

QString TChnCalendar::weekNumberText(int row) const
{
    return row >= 1 && row <= 6 ? m_weekNumbers[size_t(row)] : QString();
}

// Copies the finished image and computes nothing, so update() alone does not show a changed frame,
// figure or picture; rebuildBackground has to run first.
void TChnCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_backImage);
}

void TChnCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyTitle();
}

void TChnCalendar::leaveEvent(QEvent *event)
{
    m_mouseDown = false;
    QWidget::leaveEvent(event);
}

void TChnCalendar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

// Returning true ends the press here. A right click on 今天 matches none of the cases and goes on to
// the base class.
bool TChnCalendar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const bool clickOrMenu = mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
        if (watched == m_todayLabel && mouse->button() == Qt::LeftButton) {
            goToday();
            return true;
        }
        if (clickOrMenu && (watched == m_monthLabel || watched == m_monthUnitLabel)) {
            m_monthMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
        if (clickOrMenu && (watched == m_yearLabel || watched == m_yearUnitLabel)) {
            m_yearMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dovra
