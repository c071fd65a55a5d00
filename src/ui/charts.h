#pragma once

#include <QChartView>
#include <QColor>
#include <QDate>
#include <QPair>
#include <QList>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QHorizontalBarSeries;
class QBarCategoryAxis;
class QValueAxis;
QT_END_NAMESPACE

namespace dovra {

// A flat chart on white without title, legend or animation, put into the view (the view's first
// chart is deleted: setChart hands it back instead).
void setPlainChart(QChartView *view, const QMargins &margins);
// Removes and deletes the series and axes of a chart before it is filled anew: removeAllSeries
// deletes what it removes, removeAxis only hands the axis back to its caller.
void clearChart(QChart *c);

// A flat horizontal bar chart on white, without title or legend, each bar marked with its
// amount. Bars read top-down in the order they were added.
class HorizontalBarChart : public QChartView
{
    Q_OBJECT
public:
    explicit HorizontalBarChart(QWidget *parent = nullptr);

    // The bars from the top, all at once: the chart is built again for every change.
    void setBars(const QStringList &labels, const QList<double> &values);
    void setBarColor(const QColor &color);

    const QStringList &labels() const { return m_labels; }
    const QList<double> &values() const { return m_values; }
    QColor barColor() const { return m_color; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placePlotArea();

    QStringList m_labels;
    QList<double> m_values;
    QColor m_color = QColor(166, 202, 240);
};

// A column chart of day totals: one red gradient bar per day, oldest at the left, labelled
// "MM-DD", on a logarithmic axis whose top is the fixed maximum or the tallest bar if higher.
class DayBarChart : public QChartView
{
    Q_OBJECT
public:
    static constexpr double DefaultMaximum = 6361.64;

    explicit DayBarChart(QWidget *parent = nullptr);

    // Days and totals in any order; shown by ascending date.
    void setDays(const QList<QPair<QDate, double>> &days);
    const QStringList &labels() const { return m_labels; }
    const QList<double> &values() const { return m_values; }
    double axisMaximum() const { return m_max; }

private:
    QStringList m_labels;
    QList<double> m_values;
    double m_max = DefaultMaximum;
};

} // namespace dovra
