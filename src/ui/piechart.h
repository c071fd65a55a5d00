#pragma once

#include "db/money.h"

#include <QChartView>
#include <QList>
#include <QStringList>

namespace dovra {

// A pie chart without legend, axes or frame: one slice per item, each marked with its label and
// value ("现金 1234.5"). Items of zero or less take no room in a pie and are left out.
class PieChart : public QChartView
{
    Q_OBJECT
public:
    explicit PieChart(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSlices(const QList<QPair<QString, Money>> &items);
    // The marks of the slices drawn, in order.
    const QStringList &sliceLabels() const { return m_labels; }

private:
    QStringList m_labels;
    QString m_title;
};

} // namespace dovra
