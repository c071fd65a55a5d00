#include "ui/page.h"

#include "ui/guard.h"

#include <QShowEvent>

namespace dovra {

Page::Page(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

} // namespace dovra
