#include "ui/piechart.h"

#include "ui/charts.h"

#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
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
    QStringList below;
    for (const auto &[name, value] : items) {
        if (value.units() < 0)
            below << name; // names only: a figure is never cut, and the list beside shows them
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
    m_note = below.isEmpty() ? QString() : QStringLiteral("未画出小于零的 %1 项：").arg(below.size()) + below.join(QStringLiteral("、"));
    if (!m_noteItem) {
        m_noteItem = new QGraphicsSimpleTextItem(chart());
        m_noteItem->setBrush(QColor(0xB0, 0x20, 0x20));
    }
    placeNote();
}

void PieChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeNote();
}

// Under the pie, in one line as wide as the chart (cut with … and whole in the tool tip).
void PieChart::placeNote()
{
    if (!m_noteItem)
        return;
    QFont font = m_noteItem->font();
    font.setPixelSize(11);
    m_noteItem->setFont(font);
    const int width = qMax(40, int(chart()->size().width()) - 12);
    m_noteItem->setText(QFontMetrics(font).elidedText(m_note, Qt::ElideRight, width));
    m_noteItem->setPos(6, chart()->size().height() - QFontMetrics(font).height() - 6);
    m_noteItem->setVisible(!m_note.isEmpty());
    setToolTip(m_note);
}

} // namespace dovra
