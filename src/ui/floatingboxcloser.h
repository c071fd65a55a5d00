#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace dovra {

// Closes a floating box the way a pop-up closes: on Escape pressed anywhere in its window, and
// on a mouse press in its window outside the box and outside the widgets that belong to it (the
// field that opens it, say). Pop-up windows of its own controls (a drop-down list, a calendar)
// do not count as outside. Watches the application only while the box is visible.
class FloatingBoxCloser : public QObject
{
public:
    // `close` hides the box unless given.
    FloatingBoxCloser(QWidget *box, QList<QWidget *> belonging = {}, std::function<void()> close = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongs(QWidget *w) const;
    void watchApplication(bool on);

    QWidget *m_box;
    QList<QPointer<QWidget>> m_belonging;
    std::function<void()> m_close;
    bool m_watching = false;
};

} // namespace dovra
