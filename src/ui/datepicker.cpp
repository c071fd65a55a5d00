#include "ui/datepicker.h"

#include <QCalendarWidget>

namespace dovra {

DatePicker::DatePicker(QWidget *parent)
    : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    setMinimumDate(QDate(1900, 1, 1));
    setMaximumDate(QDate(2199, 12, 31));
    if (QCalendarWidget *cal = calendarWidget()) {
        cal->setGridVisible(true);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setMinimumSize(280, 200); // six weeks of days stay whole under the skin's fonts
    }
    connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (!m_quiet)
            Q_EMIT userDateChanged(d);
    });
}

void DatePicker::setDateQuietly(QDate date)
{
    m_quiet = true;
    setDate(date);
    m_quiet = false;
}

} // namespace dovra
