#include "ui/messageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace dovra {

namespace {
MessageBoxes *g_instance = nullptr;
}

bool MessageBoxes::show(const QString &caption, const QString &text, Icon icon, Buttons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    }
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok;
}

bool MessageBoxes::question(const QString &text)
{
    return instance().show(SystemCaption, text, Icon::Question, Buttons::OkCancel);
}

void MessageBoxes::error(const QString &text)
{
    instance().show(SystemCaption, text, Icon::Error, Buttons::Ok);
}

void MessageBoxes::notice(const QString &text)
{
    instance().show(QApplication::applicationDisplayName(), text, Icon::None, Buttons::Ok);
}

void MessageBoxes::defaultError(const QString &text)
{
    instance().show(QApplication::applicationDisplayName(), text, Icon::Error, Buttons::Ok);
}

MessageBoxes &MessageBoxes::instance()
{
    static MessageBoxes real;
    return g_instance ? *g_instance : real;
}

void MessageBoxes::setInstance(MessageBoxes *boxes)
{
    g_instance = boxes;
}

bool RecordingMessageBoxes::show(const QString &caption, const QString &text, Icon icon, Buttons buttons)
{
    shown.push_back({caption, text, icon, buttons});
    if (answers.empty())
        return true;
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList list;
    for (const Shown &s : shown)
        list << s.text;
    return list;
}

} // namespace dovra
