/*
 * Keeps line breaks and tabs out of one-line text boxes by giving a QLineEdit that has no
 * validator one that rewrites its input.
 */
#include "ui/singleline.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace dovra {

QValidator::State SingleLineValidator::validate(QString &input, int &pos) const
{
    if (input.contains(u'\n') || input.contains(u'\r') || input.contains(u'\t')) {
        const int before = int(input.size());
        input = singleLine(input);
        // The cursor moves back by as many characters as were dropped: 10 less 3 gives 7, never
        // below 0.
        pos = std::max(0, pos - (before - int(input.size())));
    }
    return Acceptable;
}

namespace {
class SingleLineFieldWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish comes before a widget is first shown, when its page has had the chance to set a
        // validator.
        if (event->type() == QEvent::Polish)
            if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && !edit->validator())
                edit->setValidator(new SingleLineValidator(edit));
        return false;
    }
};
} // namespace

void installSingleLineFields()
{
    static QObject *watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new SingleLineFieldWatcher(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace dovra
