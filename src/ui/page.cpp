#include "ui/page.h"

#include "ui/application.h"
#include "ui/guard.h"

#include <QShowEvent>

namespace dovra {

Page::Page(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setFont(formFont());
}

void Page::makeWhiteBand(QWidget *band)
{
    band->setAttribute(Qt::WA_StyledBackground, true);
    band->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(band->objectName()));
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

} // namespace dovra
