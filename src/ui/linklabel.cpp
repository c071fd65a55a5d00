/*
 * Turns mouse and key events into clicked(). A press only notes in m_pressed whether it was the
 * left button, and the release decides, so the two handlers work as a pair. Keys leave that flag
 * alone: they emit at once, move the focus, or go on to QLabel.
 */
#include "ui/linklabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace dovra {

LinkLabel::LinkLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the number pad carries KeypadModifier and has to pass; with Ctrl, Alt or Shift
        // held the key goes to QLabel instead.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            Q_EMIT clicked();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Left:
        focusNextPrevChild(false);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        focusNextPrevChild(true);
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // drawRect() reaches one pixel past the given width and height, so without the -1 the right
    // and bottom lines would be lost.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, so that no member is touched after the slots have run.
    if (click)
        Q_EMIT clicked();
}

} // namespace dovra
