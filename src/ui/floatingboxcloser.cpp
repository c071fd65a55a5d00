#include "ui/floatingboxcloser.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace dovra {

FloatingBoxCloser::FloatingBoxCloser(QWidget *box, QList<QWidget *> belonging, std::function<void()> close)
    : QObject(box)
    , m_box(box)
    , m_close(close ? std::move(close) : std::function<void()>([box] { box->hide(); }))
{
    for (QWidget *w : belonging)
        m_belonging << w;
    box->installEventFilter(this);
    if (box->isVisible())
        watchApplication(true);
}

void FloatingBoxCloser::watchApplication(bool on)
{
    if (on == m_watching)
        return;
    m_watching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool FloatingBoxCloser::belongs(QWidget *w) const
{
    if (w == m_box || m_box->isAncestorOf(w))
        return true;
    for (const QPointer<QWidget> &b : m_belonging)
        if (b && (w == b || b->isAncestorOf(w)))
            return true;
    return false;
}

bool FloatingBoxCloser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box) {
        if (event->type() == QEvent::Show)
            watchApplication(true);
        else if (event->type() == QEvent::Hide)
            watchApplication(false);
        return false;
    }
    if (!m_box->isVisible() || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Only the box's own window: a drop-down list or calendar is a window of its own.
    if (w->window() != m_box->window())
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && (w == w->window() || w->hasFocus())) {
        m_close();
        return true;
    }
    // A press that a widget ignores travels up to its parents: judge it by what lies under the
    // pointer, not by each widget it passes.
    if (event->type() == QEvent::MouseButtonPress) {
        QWidget *top = m_box->window();
        const QPoint at = top->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        QWidget *hit = top->childAt(at);
        if (!belongs(hit ? hit : w))
            m_close(); // the press goes on to what was clicked
    }
    return false;
}

} // namespace dovra
