#pragma once

#include <QChartView>
#include <QList>
#include <QStringList>

namespace dovra {

// Income and expense per month as bars side by side: a green 收入 bar and a red 支出 bar for
// each "YYYY-MM", each marked with its amount, with a legend of the two series.
class MonthBarChart : public QChartView
{
    Q_OBJECT
public:
    static inline const QColor IncomeColor = QColor(0, 128, 0); // clGreen
    static inline const QColor ExpenseColor = QColor(255, 0, 0); // clRed

    explicit MonthBarChart(QWidget *parent = nullptr);

    // One entry per month, in the order shown; the three lists have the same length.
    void setMonths(const QStringList &months, const QList<double> &income, const QList<double> &expense);

    const QStringList &months() const { return m_months; }
    const QList<double> &income() const { return m_income; }
    const QList<double> &expense() const { return m_expense; }

private:
    QStringList m_months;
    QList<double> m_income;
    QList<double> m_expense;
};

} // namespace dovra
