/*
 * Fills a page with one calendar control, sets its two fonts and, in FormCreate, moves it to the
 * current time.
 */
#include "diary/calendarpage.h"

#include "core/clock.h"
#include "ui/chncalendar.h"

#include <QVBoxLayout>

namespace dovra {

Tf_wannianli::Tf_wannianli(QWidget *parent)
    : Page(parent)
    , ChnCalendar1(new TChnCalendar(this))
{
    ChnCalendar1->setObjectName(QStringLiteral("ChnCalendar1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ChnCalendar1);
    QFont date(QStringLiteral("黑体"));
    date.setPixelSize(12);
    date.setBold(true);
    ChnCalendar1->setFontDate(date);
    QFont lunar(QStringLiteral("宋体"));
    lunar.setPixelSize(12);
    ChnCalendar1->setFontCnDate(lunar);
}

void Tf_wannianli::FormCreate()
{
    // Read from Clock when FormCreate runs, not in the constructor; nothing here moves it on
    // later.
    ChnCalendar1->setDateTime(Clock::now());
}

} // namespace dovra
