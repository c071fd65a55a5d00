#include "ui/piechart.h"

#include "ui/charts.h"

#include <QGraphicsLayout>
#include <QPieSeries>
#include <QPieSlice>

namespace dovra {

PieChart::PieChart(QWidget *parent)
    : QChartView(parent)
{
    setPlainChart(this, QMargins(4, 4, 4, 4));
}

void PieChart::setTitle(const QString &title)
{
    m_title = title;
    chart()->setTitle(title);
}

void PieChart::setSlices(const QList<QPair<QString, Money>> &items)
{
    clearChart(chart());
    m_labels.clear();
    auto *series = new QPieSeries;
    series->setPieSize(0.62);
    for (const auto &[name, value] : items) {
        if (value.units() <= 0)
            continue;
        const QString label = name + u' ' + value.plainText();
        QPieSlice *slice = series->append(label, value.toDouble());
        slice->setLabelVisible(true);
        slice->setLabelArmLengthFactor(0.12);
        m_labels << label;
    }
    chart()->addSeries(series);
    // An empty pie says why instead of showing a blank box.
    chart()->setTitle(m_labels.isEmpty() && !items.isEmpty()
                          ? (m_title.isEmpty() ? QString() : m_title + u'\n') + QStringLiteral("（没有大于零的金额可画）")
                          : m_title);
}

} // namespace dovra
