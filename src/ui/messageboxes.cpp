/*
 * Shows modal boxes and turns the button pressed into a value. The static helpers choose the
 * caption, and where needed the icon and buttons, then call a virtual method on instance(), so a
 * replacement set with setInstance() receives their calls. The real boxes check
 * programUnattended() first and, when it holds, give a fixed answer without opening anything.
 * RecordingMessageBoxes overrides the four virtual methods, notes each call and takes its answers
 * from the front of queues.
 */
#include "ui/messageboxes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ui/programexit.h"

namespace dovra {

namespace {
// While this is null, instance() falls back to its own static object.
MessageBoxes *g_instance = nullptr;
}

bool MessageBoxes::show(const QString &caption, const QString &text, Icon icon, Buttons buttons)
{
    if (programUnattended()) { // the session is ending: nobody could answer
        // The log gets the text in place of the user, and false counts as not OK, so a question
        // asked now is refused. The "%s" keeps a percent sign in the text from being read as a
        // format.
        qWarning("%s", qUtf8Printable(text));
        return false;
    }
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
    // Other values, SaveDiscardCancel included, get a lone OK; the three-way question belongs to
    // choose().
    if (buttons == Buttons::OkCancel || buttons == Buttons::CancelFirst) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(buttons == Buttons::CancelFirst ? QMessageBox::Cancel : QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // Qt makes a single button the escape button too, so closing an OK-only box also gives true.
    return box.exec() == QMessageBox::Ok;
}

MessageBoxes::Choice MessageBoxes::choose(const QString &caption, const QString &text)
{
    // Unlike show(), this agrees when nobody can answer: Save is the choice that keeps the edits.
    if (programUnattended())
        return Choice::Save;
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QPushButton *save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    // With custom buttons the return value of exec() does not say which was pressed, so the button
    // itself is compared. Whatever is neither save nor discard counts as Cancel.
    if (box.clickedButton() == save)
        return Choice::Save;
    if (box.clickedButton() == discard)
        return Choice::Discard;
    return Choice::Cancel;
}

MessageBoxes::MoveChoice MessageBoxes::chooseMove(const QString &caption, const QString &text, const std::vector<Target> &targets)
{
    // A default MoveChoice is Cancel with target 0, so an unattended run deletes nothing.
    if (programUnattended())
        return {};
    QDialog box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    auto *said = new QLabel(text, &box);
    said->setWordWrap(true);
    auto *where = new QComboBox(&box);
    // The id rides along as item data, so two targets with the same name stay distinct.
    for (const Target &t : targets)
        where->addItem(t.name, QVariant::fromValue<qlonglong>(t.id));
    auto *whereCaption = new QLabel(QStringLiteral("移到(&M)："), &box);
    whereCaption->setBuddy(where);
    auto *move = new QPushButton(QStringLiteral("移过去再删除(&V)"), &box);
    auto *remove = new QPushButton(QStringLiteral("连同收支一起删除(&D)"), &box);
    auto *cancel = new QPushButton(QStringLiteral("取消"), &box);
    // With no targets currentData() would be invalid and read as 0, which Page::confirmDelete()
    // passes on as "the entries go". Move must therefore be out of reach when the list is empty.
    move->setEnabled(!targets.empty());
    where->setEnabled(!targets.empty());
    cancel->setDefault(true); // Return keeps everything
    MoveChoice choice;
    // The handlers capture locals by reference; this holds because clicks arrive only while exec()
    // below is running. `choice` has to be set before accept() ends the dialog.
    QObject::connect(move, &QPushButton::clicked, &box, [&] {
        choice = {MoveChoice::Move, where->currentData().toLongLong()};
        box.accept();
    });
    QObject::connect(remove, &QPushButton::clicked, &box, [&] {
        choice = {MoveChoice::Delete, 0};
        box.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(said);
    auto *row = new QHBoxLayout;
    row->addWidget(whereCaption);
    row->addWidget(where, 1);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(move);
    buttons->addWidget(remove);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Push buttons in a dialog are auto-default: the one with the focus takes Return. The focus
    // therefore has to start on cancel as well, or Return could press another button.
    cancel->setFocus();
    // Cancel, Escape and closing the window all end as a rejection, and the default result means
    // Cancel.
    if (box.exec() != QDialog::Accepted)
        return {};
    return choice;
}

std::optional<QString> MessageBoxes::askSecret(const QString &caption, const QString &text, const QString &field)
{
    if (programUnattended())
        return std::nullopt;
    QDialog box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    auto *said = new QLabel(text, &box);
    said->setWordWrap(true);
    auto *edit = new QLineEdit(&box);
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(field);
    auto *label = new QLabel(field + QStringLiteral("(&P)："), &box);
    label->setBuddy(edit);
    auto *ok = new QPushButton(QStringLiteral("确定"), &box);
    auto *cancel = new QPushButton(QStringLiteral("取消"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(said);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit, 1);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    box.setMinimumWidth(360);
    edit->setFocus();
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // OK on an empty field gives an empty string, not nullopt, so a caller can tell an empty entry
    // from a cancelled one.
    return edit->text();
}

std::optional<QString> MessageBoxes::secret(const QString &text, const QString &field)
{
    return instance().askSecret(SystemCaption, text, field);
}

MessageBoxes::MoveChoice MessageBoxes::moveQuestion(const QString &text, const std::vector<Target> &targets)
{
    return instance().chooseMove(SystemCaption, text, targets);
}

MessageBoxes::Choice MessageBoxes::saveQuestion(const QString &text)
{
    return instance().choose(SystemCaption, text);
}

bool MessageBoxes::question(const QString &text)
{
    return instance().show(SystemCaption, text, Icon::Question, Buttons::OkCancel);
}

bool MessageBoxes::riskyQuestion(const QString &text)
{
    return instance().show(SystemCaption, text, Icon::Question, Buttons::CancelFirst);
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

// The real object is made on the first call and lives until the program ends. The pointer is read
// on each call, so a replacement takes effect from the next box on.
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
    // Recorded before the answer is looked up, so boxes answered by default are listed too. After
    // setNextAnswer(false) the first call returns false and the next, with the queue empty,
    // returns true.
    shown.push_back({caption, text, icon, buttons});
    if (answers.empty())
        return true;
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
}

MessageBoxes::Choice RecordingMessageBoxes::choose(const QString &caption, const QString &text)
{
    shown.push_back({caption, text, Icon::Question, Buttons::SaveDiscardCancel});
    if (choices.empty())
        return Choice::Save;
    const Choice c = choices.front();
    choices.pop_front();
    return c;
}

MessageBoxes::MoveChoice RecordingMessageBoxes::chooseMove(const QString &caption, const QString &text, const std::vector<Target> &targets)
{
    shown.push_back({caption, text, Icon::Question, Buttons::CancelFirst});
    // Grows only with move questions, so its indexes match those questions and not the entries of
    // `shown`.
    offered.push_back(targets);
    if (!moves.empty()) {
        const MoveChoice m = moves.front();
        moves.pop_front();
        return m;
    }
    // This queue is shared with show(), so an answer goes to whichever box comes first. With
    // `moves` empty and `answers` holding one false, this call gives Cancel and the next one
    // Delete.
    if (!answers.empty()) {
        const bool ok = answers.front();
        answers.pop_front();
        return {ok ? MoveChoice::Delete : MoveChoice::Cancel, 0};
    }
    return {MoveChoice::Delete, 0}; // as OK is for the other boxes
}

std::optional<QString> RecordingMessageBoxes::askSecret(const QString &caption, const QString &text, const QString &)
{
    shown.push_back({caption, text, Icon::Question, Buttons::OkCancel});
    if (secrets.empty())
        return std::nullopt;
    // A queued nullopt plays a cancelled box, the same result as an empty queue; a queued empty
    // string plays OK on an empty field.
    const std::optional<QString> s = secrets.front();
    secrets.pop_front();
    return s;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList list;
    for (const Shown &s : shown)
        list << s.text;
    return list;
}

} // namespace dovra
