#pragma once

#include <QLabel>

namespace dovra {

// A label that acts as a link: hand cursor, clicked() on a left-button release over it. Given a
// focus policy (the main window's page links), it takes the focus and then Return, Enter or
// Space click it, the arrows move to the link before or after it; a dotted frame shows the focus.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace dovra
