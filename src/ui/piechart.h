#pragma once

#include "db/money.h"

#include <QChartView>

class QGraphicsSimpleTextItem;
#include <QList>
#include <QStringList>

namespace dovra {

// A pie chart without legend, axes or frame: one slice per item, each marked with its label and
// value ("现金 1234.5"). Items of zero or less take no room in a pie and are left out; those below
// zero are named under the pie ("未画出小于零的 1 项：信用卡", `note()`), so none is missed.
class PieChart : public QChartView
{
    Q_OBJECT
public:
    explicit PieChart(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSlices(const QList<QPair<QString, Money>> &items);
    // The marks of the slices drawn, in order.
    const QStringList &sliceLabels() const { return m_labels; }
    // What is said under the pie of the items left out because they are below zero; empty for none.
    const QString &note() const { return m_note; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeNote();

    QStringList m_labels;
    QString m_title;
    QString m_note;
    QGraphicsSimpleTextItem *m_noteItem = nullptr;
};

} // namespace dovra
