#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace dovra {

class Database;

// What each change of the book changed, kept in the book (change_set, change_row) so that it can
// be taken back (撤销) and made again (重做).
//
// The connection's own triggers (made by install, never stored in the file) write a row's image
// before and after into change_row for every insert, update and delete of the recorded tables, in
// the same transaction as the change; the rows belong to the change set open at the time (the
// connection tells them through its function change_set_open()). A write
// made while none is open is kept as well (set 0), so an undo knows that something else touched a
// row since. Derived figures (accounts' totals, the categories' kept figures) are not recorded:
// they are counted again after an undo or redo.
namespace ChangeLog {

// The recorded tables and their images: each row's rowid and its columns in table order.
// Creates the connection's temporary table and triggers; again after every open.
void install(Database &db);

struct Set
{
    qint64 id = 0;
    QString label; // 支出 买菜 12.34, 导入 招商银行 2024-03 (74 笔), 删除类别 买菜 (512 笔)
    QDateTime made;
    bool undone = false;
};

// The change 撤销 takes back (the newest not undone), the one 重做 makes again (the last one
// undone, while nothing was changed since: a change drops what could be redone).
std::optional<Set> lastDone(Database &db);
std::optional<Set> lastUndone(Database &db);
std::optional<Set> find(Database &db, qint64 id);

// What changed a row of set `id` after it and still stands (a later set, or a write outside any
// set): its label, or "" when nothing did. Such a set cannot be undone on its own.
std::optional<QString> laterChangeOf(Database &db, qint64 id);

// Writes the rows of set `id` back as they were before it (undo) or after it (redo), newest
// change first for an undo, in the caller's transaction, recording nothing, and marks the set.
void applyUndo(Database &db, qint64 id);
void applyRedo(Database &db, qint64 id);

// The rowids of `table` that the open change set inserted or updated; nothing when the
// connection records no changes (then every row is to be taken as written).
std::optional<QList<qint64>> writtenInOpenSet(Database &db, const QString &table);

// Nothing recorded while `action` runs (clearing the books, recounting figures).
void withoutRecording(Database &db, const std::function<void()> &action);

// The whole history goes (确认清空).
void clear(Database &db);

// How many change sets are kept; older ones go as new ones come.
inline constexpr int KeptSets = 50;

// Told once a change set is committed, with its label (the ledger turns it into an event).
void setCommittedHook(std::function<void(const QString &label)> hook);

} // namespace ChangeLog

// One change of the book: opens a transaction (or joins the caller's) and a change set, which
// the writes inside it are recorded under. A change set inside another joins it (the outer label
// stands). A set that changed nothing is not kept. Making a change drops what could be redone.
class ChangeSet
{
public:
    ChangeSet(Database &db, const QString &label);
    ~ChangeSet();
    ChangeSet(const ChangeSet &) = delete;
    ChangeSet &operator=(const ChangeSet &) = delete;

    // The label once it is known (an import's count of rows booked).
    void setLabel(const QString &label);
    // Commits the transaction when it is this set's own.
    void commit();
    bool joined() const { return m_joined; }

private:
    Database &m_db;
    bool m_ownTransaction = false;
    bool m_joined = false;
    bool m_done = false;
    qint64 m_id = 0;
};

} // namespace dovra
