#pragma once

#include <QChartView>
#include <QList>
#include <QStringList>

namespace dovra {

// Amounts per month as bars, each marked with its amount: income and expense side by side (a
// green 收入 and a red 支出 bar for each "YYYY-MM", with a legend), or one titled series.
class MonthBarChart : public QChartView
{
    Q_OBJECT
public:
    static inline const QColor IncomeColor = QColor(0, 128, 0); // clGreen
    static inline const QColor ExpenseColor = QColor(255, 0, 0); // clRed

    explicit MonthBarChart(QWidget *parent = nullptr);

    // One entry per month, in the order shown; the three lists have the same length.
    void setMonths(const QStringList &months, const QList<double> &income, const QList<double> &expense);

    // One series of bars, one per month, under a title; no legend.
    void setBars(const QString &title, const QStringList &months, const QList<double> &values, const QColor &color);

    const QStringList &months() const { return m_months; }
    const QList<double> &values() const { return m_values; } // of setBars
    const QList<double> &income() const { return m_income; }
    const QList<double> &expense() const { return m_expense; }

private:
    struct Bars
    {
        QString name;
        QColor color;
        QList<double> values;
    };
    void rebuild(const QList<Bars> &sets);

    QStringList m_months;
    QList<double> m_values;
    QList<double> m_income;
    QList<double> m_expense;
};

} // namespace dovra
