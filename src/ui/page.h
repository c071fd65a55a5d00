#pragma once

#include "ui/messageboxes.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace dovra {

class BatchModel;

// A page hosted by the main window's page panel. Creation work happens in FormCreate, after the
// object exists, so an error there leaves the page as far as it got; FormShow runs when shown.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    virtual void FormCreate() {}
    virtual void FormShow() {}

    // Edits typed into the page's lists and not yet saved. The lists a page gave keepEditsOf
    // answer these three; a page with edits of another kind (a form) answers them itself. The
    // main window and the page's own 查询 ask settlePendingEdits() first.
    virtual bool hasPendingEdits() const;
    // Saves them as the page's 保存 does, without its question; false when nothing was saved (the
    // page has told the user why) and the edits are still pending.
    virtual bool savePendingEdits();
    virtual void dropPendingEdits();
    // Before the page is left or its list read again: with pending edits, asks
    // "数据已修改，是否保存？" — 保存 saves (false when that fails), 不保存 drops them, 取消 gives
    // false. true: go on.
    bool settlePendingEdits();
    // A cell of one of the page's lists being typed in gives its text to the list (its editor
    // does so when the keys go back to the list; a click on 保存 does it by taking them away, a
    // key does not). Settling the edits does this first.
    void finishTyping();

    // The white band across the top of a list page.
    static void makeWhiteBand(QWidget *band);
    // A box shown over the page's layout: opaque, its title inside the frame, a soft shadow.
    static void makeFloatingBox(QWidget *box);

Q_SIGNALS:
    // A short notice for the status line that needs no click ("已保存").
    void notice(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    // An editable list of the page and what saves it as 保存 does without its question (false:
    // refused, the user told, the edits kept): pending edits are then the lists' own, saved in
    // the order given, dropped all at once.
    void keepEditsOf(BatchModel &list, std::function<bool()> save);
    // After a save that went through.
    void tellSaved() { Q_EMIT notice(QStringLiteral("已保存")); }
    // Before a delete that may take entries (`countSql` counts them for `:id` as `n`): with none,
    // the question (取消 the default); with some, how many, and whether to move them to one of `targets` (`where`: 分类, 用户) first,
    // let them go too, or keep everything. False for 取消; `moveTo` gets the target (0: they go).
    static bool confirmDelete(const QString &question, const QString &countSql, qint64 id, const QString &where,
                              const std::vector<MessageBoxes::Target> &targets, qint64 &moveTo);

private:
    struct EditableList
    {
        BatchModel *list;
        std::function<bool()> save;
    };
    std::vector<EditableList> m_lists;
};

} // namespace dovra
