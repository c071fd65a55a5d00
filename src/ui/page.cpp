/*
 * Settles unsaved edits for a page and asks before deletes. Lists registered through keepEditsOf()
 * sit in m_lists with their save functions, and settlePendingEdits() runs the fixed order: finish
 * typing, look for edits, ask, then save or drop. The steps that check, save and drop are virtual,
 * so a page can replace them and keep that order.
 */
#include "ui/page.h"

#include "core/datamodule.h"
#include "db/batchmodel.h"
#include "db/query.h"

#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QShowEvent>

namespace dovra {

Page::Page(QWidget *parent)
    : QWidget(parent)
{
    // Without this attribute a QWidget subclass does not paint a background given by a style
    // sheet.
    setAttribute(Qt::WA_StyledBackground, true);
    setFont(formFont());
}

void Page::keepEditsOf(BatchModel &list, std::function<bool()> save)
{
    // Only the address is kept, so the list must live as long as the page may ask about its edits.
    m_lists.push_back({&list, std::move(save)});
}

bool Page::hasPendingEdits() const
{
    return std::any_of(m_lists.cbegin(), m_lists.cend(), [](const EditableList &l) { return l.list->isDirty(); });
}

bool Page::savePendingEdits()
{
    // Unchanged lists are skipped, and the first refusal ends the loop: lists before it are
    // already saved, those after it are not tried.
    for (const EditableList &l : m_lists)
        if (l.list->isDirty() && !l.save())
            return false;
    return true;
}

void Page::dropPendingEdits()
{
    for (const EditableList &l : m_lists)
        l.list->revertAll();
}

void Page::finishTyping()
{
    QWidget *typing = QApplication::focusWidget();
    if (!typing || !isAncestorOf(typing))
        return;
    // Starts at the parent because the focus sits in an editor inside the view, perhaps several
    // levels down.
    for (QWidget *up = typing->parentWidget(); up && up != this; up = up->parentWidget()) {
        if (auto *list = qobject_cast<QAbstractItemView *>(up)) {
            list->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool Page::settlePendingEdits()
{
    // Has to come first: text still in an open cell editor is not in the list yet, and
    // hasPendingEdits() would miss it.
    finishTyping();
    if (!hasPendingEdits())
        return true;
    // The session is ending and nobody can answer: saved; a save the page refuses writes nothing
    // and the end goes on.
    if (programUnattended()) {
        savePendingEdits();
        return true;
    }
    switch (MessageBoxes::saveQuestion(QStringLiteral("数据已修改，是否保存？"))) {
    case MessageBoxes::Choice::Save:
        return savePendingEdits();
    case MessageBoxes::Choice::Discard:
        dropPendingEdits();
        return true;
    case MessageBoxes::Choice::Cancel:
        break;
    }
    return false;
}

void Page::makeWhiteBand(QWidget *band)
{
    band->setAttribute(Qt::WA_StyledBackground, true);
    // Selecting by object name keeps the white off the band's children, so the name must be set
    // before this call.
    band->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(band->objectName()));
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // they must not run FormShow() again.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void Page::makeFloatingBox(QWidget *box)
{
    box->setStyleSheet(QStringLiteral(
        "QGroupBox { background-color: #f7fbfa; border: 1px solid #5f9f96; border-radius: 4px;"
        " margin-top: 0px; padding-top: 16px; }"
        "QGroupBox::title { subcontrol-origin: padding; subcontrol-position: top left; left: 8px; top: 3px;"
        " color: #1f5f57; }"));
    auto *shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(12);
    shadow->setOffset(2, 3);
    shadow->setColor(QColor(0, 40, 36, 90));
    box->setGraphicsEffect(shadow);
}

bool Page::confirmDelete(const QString &question, const QString &countSql, qint64 id, const QString &where,
                         const std::vector<MessageBoxes::Target> &targets, qint64 &moveTo)
{
    // Cleared first, so that it is 0 on each way out except a chosen move.
    moveTo = 0;
    Query q(x_Data->ADOConnection1);
    q.setSql(countSql);
    q.bind(QStringLiteral("id"), id);
    q.open();
    const qint64 n = q.field(QStringLiteral("n")).toLongLong();
    if (n == 0)
        return MessageBoxes::riskyQuestion(question + QStringLiteral("\n（没有收支记录会被删除）"));
    // arg() works on the literal alone, before the +, so a "%1" inside `question` stays as it is.
    const MessageBoxes::MoveChoice choice = MessageBoxes::moveQuestion(
        question + QStringLiteral("\n将同时删除 %1 笔收支记录，也可以先把它们移到另一个%2。").arg(n).arg(where), targets);
    if (choice.what == MessageBoxes::MoveChoice::Move)
        moveTo = choice.target;
    // Delete and Move both return true; the caller tells them apart by `moveTo`.
    return choice.what != MessageBoxes::MoveChoice::Cancel;
}

} // namespace dovra
