/*
 * Draws two kinds of bar chart, a horizontal one for named amounts and a column chart for day
 * totals. Both start from the same plain chart and are filled by throwing away the old series and
 * axes and building new ones from the stored labels and values. Series and axes have to be added
 * to the chart before they are attached to each other. The horizontal chart also sets its own plot
 * area, which must be worked out again whenever the names or the size change.
 */
#include "ui/charts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QGraphicsLayout>
#include <QBarSeries>
#include <QHorizontalBarSeries>
#include <QLinearGradient>
#include <QLogValueAxis>
#include <QLocale>
#include <QResizeEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace dovra {

void setPlainChart(QChartView *view, const QMargins &margins)
{
    auto *c = new QChart;
    c->legend()->hide();
    c->setBackgroundRoundness(0);
    c->setBackgroundBrush(Qt::white);
    c->setMargins(margins);
    c->layout()->setContentsMargins(0, 0, 0, 0);
    c->setAnimationOptions(QChart::NoAnimation);
    // The view hands its first chart back instead of deleting it.
    QChart *first = view->chart();
    view->setChart(c);
    delete first;
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(Qt::white);
}

void clearChart(QChart *c)
{
    c->removeAllSeries();
    // axes() hands out a list of its own, so taking axes off the chart does not disturb the loop.
    const QList<QAbstractAxis *> axes = c->axes();
    for (QAbstractAxis *axis : axes) {
        c->removeAxis(axis);
        delete axis;
    }
}

HorizontalBarChart::HorizontalBarChart(QWidget *parent)
    : QChartView(parent)
{
    setPlainChart(this, QMargins(2, 2, 8, 0));
    rebuild();
}

void HorizontalBarChart::setBars(const QStringList &labels, const QList<double> &values)
{
    m_labels = labels;
    // Labels decide the number of bars: surplus values are cut off, and three labels with two
    // values give the third bar 0.
    m_values = values.mid(0, labels.size());
    while (m_values.size() < m_labels.size())
        m_values << 0.0;
    rebuild();
}

void HorizontalBarChart::setBarColor(const QColor &color)
{
    m_color = color;
    rebuild();
}

void HorizontalBarChart::rebuild()
{
    QChart *c = chart();
    clearChart(c);

    QFont small = font();
    small.setPixelSize(11);

    // The category axis runs bottom-up; add in reverse so the first bar is on top.
    auto *set = new QBarSet(QString());
    set->setColor(m_color);
    set->setBorderColor(m_color.darker(125));
    set->setLabelColor(Qt::black);
    set->setLabelFont(small);
    QStringList categories;
    double maxValue = 0;
    // The names A, B, C are appended as C, B, A, values and categories together, so each amount
    // stays with its name.
    for (qsizetype i = m_values.size() - 1; i >= 0; --i) {
        set->append(m_values[i]);
        // Category texts must be unique; a zero-width space keeps repeated names apart.
        QString name = m_labels[i];
        // The name is tested again after every added space, so the third bar of the same name
        // carries two. m_labels keeps the names as they were given.
        while (categories.contains(name))
            name += QChar(0x200B);
        categories << name;
        maxValue = std::max(maxValue, m_values[i]);
    }
    auto *series = new QHorizontalBarSeries;
    series->append(set);
    series->setBarWidth(0.7);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsPrecision(15);
    c->addSeries(series);

    auto *names = new QBarCategoryAxis;
    // Without bars the axis still gets one category, with an empty name.
    names->append(categories.isEmpty() ? QStringList{QString()} : categories);
    names->setLabelsFont(small);
    names->setGridLineVisible(false);
    names->setTruncateLabels(false);
    // The longest bar takes about three quarters of the width: a largest amount of 200 gives an
    // axis up to 270. When no amount is above zero the axis runs to 1, so that its range is not
    // empty.
    auto *amounts = new QValueAxis;
    // Room to the right for the marks.
    amounts->setRange(0, maxValue > 0 ? maxValue * 1.35 : 1);
    amounts->setLabelsVisible(false);
    amounts->setGridLineColor(QColor(230, 236, 236));
    amounts->setTickCount(4);
    c->addAxis(names, Qt::AlignLeft);
    c->addAxis(amounts, Qt::AlignBottom);
    series->attachAxis(names);
    series->attachAxis(amounts);
    placePlotArea();
}

// The names get the room they need on the left (up to 40% of the width); the chart would
// otherwise shrink them to an ellipsis.
void HorizontalBarChart::placePlotArea()
{
    QFont small = font();
    small.setPixelSize(11);
    const QFontMetrics fm(small);
    int nameWidth = 0;
    for (const QString &label : m_labels)
        nameWidth = std::max(nameWidth, fm.horizontalAdvance(label));
    // In a view 400 wide, names of 120 pixels give a left edge of 134; names of 200 would need 214
    // and are held at 160.
    const int left = std::min(nameWidth + 14, width() * 2 / 5);
    // The lower limits of 10 keep the plot area from turning negative in a very small view.
    chart()->setPlotArea(QRectF(left, 6, std::max(10, width() - left - 8), std::max(10, height() - 12)));
}

void HorizontalBarChart::resizeEvent(QResizeEvent *event)
{
    // A plot area set by hand does not follow the size of the view, so it is placed anew after the
    // base class has resized the chart.
    QChartView::resizeEvent(event);
    placePlotArea();
}

DayBarChart::DayBarChart(QWidget *parent)
    : QChartView(parent)
{
    setPlainChart(this, QMargins(0, 0, 0, 0));
    setDays({});
}

void DayBarChart::setDays(const QList<QPair<QDate, double>> &input)
{
    QList<QPair<QDate, double>> days = input;
    // Sorting works on a copy, and labels and values are read from the sorted pairs, so they stay
    // in step.
    std::sort(days.begin(), days.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_labels.clear();
    m_values.clear();
    // The top is 1.1 times the tallest bar once that passes the usual maximum: 10000 gives 11000,
    // while 5000 gives 5500 and leaves 6361.64 in force.
    double tallest = 0;
    for (const auto &[day, total] : days) {
        m_labels << day.toString(QStringLiteral("MM-dd"));
        m_values << total;
        tallest = std::max(tallest, total);
    }
    // A taller bar than the usual top raises the axis so that it shows whole.
    m_max = std::max(DefaultMaximum, tallest * 1.1);

    QChart *c = chart();
    clearChart(c);

    QFont small = font();
    small.setPixelSize(10);
    auto *set = new QBarSet(QString());
    QLinearGradient gradient(0, 0, 1, 0);
    // In object mode the coordinates run from 0 to 1 across each bar, so the shading fits whatever
    // width a bar has.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, QColor(255, 150, 150));
    gradient.setColorAt(0.5, QColor(230, 30, 30));
    gradient.setColorAt(1, QColor(150, 0, 0));
    set->setBrush(gradient);
    set->setBorderColor(QColor(140, 0, 0));
    for (double v : m_values)
        set->append(v);
    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.4);
    c->addSeries(series);

    auto *x = new QBarCategoryAxis;
    x->append(m_labels.isEmpty() ? QStringList{QString()} : m_labels);
    x->setLabelsFont(small);
    x->setGridLineVisible(false);
    x->setTruncateLabels(false);
    auto *y = new QLogValueAxis;
    y->setBase(10);
    // A logarithmic axis cannot begin at zero, so it begins at 1.
    y->setRange(1, m_max);
    y->setLabelFormat(QStringLiteral("%g"));
    y->setLabelsFont(small);
    y->setLabelsAngle(270);
    y->setTruncateLabels(false);
    y->setMinorTickCount(-1);
    y->setGridLineColor(QColor(235, 235, 235));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

} // namespace dovra
