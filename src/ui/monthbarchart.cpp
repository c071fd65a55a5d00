/*
 * Draws amounts per month as bars. setMonths() and setBars() each store their lists, clear those
 * of the other, set the title and legend, and hand one or two sets to rebuild(), which makes the
 * series and axes anew. The getters therefore describe the chart last asked for.
 */
#include "ui/monthbarchart.h"

#include "ui/charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QGraphicsLayout>
#include <QLegend>
#include <QValueAxis>
#include <algorithm>

namespace dovra {

MonthBarChart::MonthBarChart(QWidget *parent)
    : QChartView(parent)
{
    setPlainChart(this, QMargins(4, 4, 8, 2));
    chart()->legend()->setAlignment(Qt::AlignTop);
    // No zoom: a drag or the wheel leaves the chart as it is.
    setRubberBand(QChartView::NoRubberBand);
    setInteractive(false);
    setMonths({}, {}, {});
}

void MonthBarChart::setMonths(const QStringList &months, const QList<double> &income, const QList<double> &expense)
{
    // rebuild() reads the month names from m_months, not from an argument, so they must be stored
    // before it is called.
    m_months = months;
    m_income = income;
    m_expense = expense;
    m_values.clear();
    chart()->setTitle(QString());
    chart()->legend()->show();
    rebuild({{QStringLiteral("收入"), IncomeColor, m_income}, {QStringLiteral("支出"), ExpenseColor, m_expense}});
}

void MonthBarChart::setBars(const QString &title, const QStringList &months, const QList<double> &values,
                            const QColor &color)
{
    m_months = months;
    m_values = values;
    m_income.clear();
    m_expense.clear();
    chart()->setTitle(title);
    chart()->legend()->hide();
    rebuild({{title, color, values}});
}

void MonthBarChart::rebuild(const QList<Bars> &sets)
{
    QChart *c = chart();
    clearChart(c);

    QFont small = font();
    small.setPixelSize(11);
    c->legend()->setFont(small);

    // The highest value over all the sets, so that income and expense share one scale.
    double top = 0;
    auto *series = new QBarSeries;
    for (const Bars &bars : sets) {
        auto *set = new QBarSet(bars.name);
        set->setColor(bars.color);
        set->setBorderColor(bars.color.darker(130));
        set->setLabelColor(Qt::black);
        set->setLabelFont(small);
        for (double v : bars.values) {
            set->append(v);
            top = std::max(top, v);
        }
        series->append(set);
    }
    series->setBarWidth(0.7);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // Counts significant digits: at Qt's default of 6 an amount such as 1234567.89 would lose its
    // last digits in the mark.
    series->setLabelsPrecision(15);
    // Upright marks would run into the neighbouring bar; turned, each stays over its own bar.
    series->setLabelsAngle(-90);
    c->addSeries(series);

    auto *x = new QBarCategoryAxis;
    // Without months, one blank category stands in.
    x->append(m_months.isEmpty() ? QStringList{QString()} : m_months);
    x->setLabelsFont(small);
    x->setGridLineVisible(false);
    auto *y = new QValueAxis;
    // Room above the tallest bar for its mark, then round steps.
    y->setRange(0, top > 0 ? top * 1.3 : 10); // an empty chart still gets distinct steps
    // A tallest bar of 100 has set the range to 0 to 130; this then widens it to round tick
    // values.
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setLabelsFont(small);
    y->setGridLineColor(QColor(230, 236, 236));
    // The axes must belong to the chart before the series can be attached to them, and the chart
    // owns them from here on.
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

} // namespace dovra
