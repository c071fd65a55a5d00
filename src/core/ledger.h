#pragma once

#include "core/recurring.h"
#include "db/money.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace dovra {

class BatchModel;
class Database;

// Where the books are changed, once, for every way in (the pages, the bill import, the recurring
// bookings): entries, transfers, loans, accounts, members, categories and schedules. Each
// operation checks what it depends on inside its own transaction (or the caller's, which it then
// joins), writes all or nothing, and keeps the accounts' totals (z_zhanghu) what a full roll-up
// would make of them, and each sub-category's all-time figures (s_fenlei_total) what a recount
// would. A refusal comes back as a value the page turns into its own message.
class Ledger
{
public:
    explicit Ledger(Database &db) : m_db(db) {}

    enum class Refusal {
        None,
        Cancelled,           // the caller's question was answered no
        NothingChosen,       // no row picked to delete
        EntryCategory,       // not a sub-category of the entry's kind
        EntryMember,         // the member is gone
        EntryAccount,        // the account is gone
        EntryAmount,         // not above zero once rounded to the cent
        DateOutOfRange,      // no date, or one outside 1900-01-01 … 2199-12-31 (an entry's, a transfer's)
        LastAccount,         // the last account of the book
        AccountHasEntries,
        AccountHasLoans,
        AccountHasTransfers,
        DefaultMember,       // member 1, who can always log in
        LastTopCategory,     // the last top-level category of its kind
        UsedBySchedule,      // subject: the schedule's title
        ScheduleGone,        // the schedule was deleted meanwhile
        ScheduleHasHistory,  // its first date, kind, frequency or interval would rewrite its history
        TransferAccount,     // an account of the transfer is gone (id: the transfer)
        TransferSameAccount, // from an account to itself
        TransferAmount,      // not above zero once rounded to the cent
        LoanAmount,          // lent (borrowed) not above zero, or repaid below zero
        LoanRepaidTooMuch,   // more repaid than lent (borrowed)
        MoveTarget,          // where the entries were to go is gone, or is no place for them
        NothingToUndo,
        NothingToRedo,
        LaterChange,         // subject: the change made since to the same rows
    };
    struct Result
    {
        Refusal refusal = Refusal::None;
        qint64 id = 0;   // the row written
        QString subject; // what the refusal is about (a schedule's title)
        explicit operator bool() const { return refusal == Refusal::None; }
    };

    // An expense (kind Z) or income (S) entry.
    struct Entry
    {
        qint64 id = 0; // 0: a new entry
        QString kind;
        qint64 category = 0; // a sub-category of the kind
        qint64 member = 0;
        qint64 account = 0;
        Money amount;
        QString remark;
        QDate date;
    };

    // Whether an amount may be booked: above zero once rounded to the cent (0.001 is no amount).
    static bool bookableAmount(Money amount) { return amount.units() >= 50; }
    // Whether a date may be booked: the dates the date boxes offer.
    static bool bookableDate(QDate date) { return date.isValid() && date >= FirstDate && date <= LastDate; }
    static inline const QDate FirstDate{1900, 1, 1};
    static inline const QDate LastDate{2199, 12, 31};

    // Inserts the entry, or updates entry `id`; one that is gone meanwhile is inserted as new.
    Result saveEntry(const Entry &e);
    void deleteEntry(qint64 id);
    // Many new entries at once (an imported bill), in one transaction (the caller's when open):
    // each checked like saveEntry, the totals added up once per account at the end.
    // `booked(i, id)` runs once entry i is in; it may throw to stop (the transaction is then
    // rolled back). A refusal names the entry in `id`'s place: its index.
    Result bookEntries(const QVector<Entry> &entries, const std::function<void(qsizetype, qint64)> &booked);

    // A transfer of `amount` from account `from` to account `to`: two accounts that exist, not
    // the same one, an amount above zero. The id written on success.
    Result bookTransfer(qint64 from, qint64 to, QDate date, Money amount, const QString &remark);
    void deleteTransfer(qint64 id);
    // After a list of transfers was saved in the open transaction: each transfer the list wrote
    // checked as bookTransfer would (the refusal names it in `id`; the caller rolls back), then
    // the transfer totals again.
    Result transfersSaved();

    void deleteLoan(qint64 id);
    // After a list of loans was saved in the open transaction: each loan the list wrote checked
    // (an amount above zero, repaid from zero up to it; the refusal names it in `id`; the caller
    // rolls back), then each loan's outstanding amount (lent or borrowed less repaid) and the
    // loan totals again.
    Result loansSaved();

    // A new account named `name` (trimmed), every total 0, for a statement of a card the book
    // has no account for yet. Gives its id; 0 (nothing written) for an empty name, one longer
    // than the accounts' 50 characters, or one an account already has (case ignored).
    qint64 addAccount(const QString &name);

    // The lists the grid pages edit, each saved as one change (label as given): the list's
    // inserts, updates and deletes, then the rules over the rows it wrote and the totals they
    // move, all or nothing. A refusal rolls back and leaves the list's edits pending; a value
    // the table refuses throws ValueRefused, an engine error DbError.
    Result saveAccounts(BatchModel &list);
    Result saveTransfers(BatchModel &list);
    Result saveLoans(BatchModel &list, const QString &label);
    Result saveBudgets(BatchModel &list);
    Result saveMembers(BatchModel &list);
    // Top-level categories (`budgetRows`: new expense ones get their budget row) or sub-categories.
    Result saveCategories(BatchModel &list, bool budgetRows);

    // After the budget list was saved in the open transaction: an amount left empty is 0.
    void budgetsSaved();
    // A budget row for each top-level expense category that has none (new ones just saved).
    void addBudgetRows();
    // The accounts the statements of card `card` (its last digits) go to next time, and the
    // other account of their transfers (0: none).
    void rememberCardAccounts(const QString &card, qint64 account, qint64 other);

    // After the accounts' list was saved in the open transaction: an opening amount left empty is
    // 0, and every total and balance is counted again.
    void accountsSaved();

    // The deletes. `confirm` is the page's question, asked once the refusals that come before it
    // have passed (it may also settle the page's other edits); false gives Refusal::Cancelled.
    // Every rule is checked again in the transaction that deletes.
    //
    // An account: not the last one, one picked (id > 0), not one a schedule uses (before the
    // question), nor one with entries, loans or transfers (after it).
    Result deleteAccount(qint64 id, const std::function<bool()> &confirm);
    // `moveTo`, asked once `confirm` said yes, names where the entries go first instead of
    // going with it (0: they go); a place that is gone or unfit is Refusal::MoveTarget.
    //
    // A member (not member 1, nor one a schedule uses) and every entry of theirs (or they move
    // to another member).
    Result deleteMember(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo = {});
    // A top-level category (not the last of its kind, nor one whose sub-categories a schedule
    // uses) with its budget row, its sub-categories and every entry on them (or they move to a
    // sub-category of the same kind under another top-level one).
    Result deleteTopCategory(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo = {});
    // A sub-category (not one a schedule uses) and every entry on it (or they move to another
    // sub-category of the same kind).
    Result deleteSubCategory(qint64 id, const std::function<bool()> &confirm, const std::function<qint64()> &moveTo = {});
    // Top-level rows of no kind, which nothing lists (left by older versions).
    void dropUnclassedCategories();
    // Stores a member's password as given (a hash, or empty for none).
    void storeMemberPassword(qint64 member, const QString &stored);

    // Inserts the schedule (id 0) or updates it. A schedule with history keeps its kind, first
    // date, frequency and interval, as stored when the write is made (not as a form last read
    // them).
    Result saveSchedule(const Schedule &s);
    // The schedule and its history; the entries it made stay.
    void deleteSchedule(qint64 id);
    // Books occurrence `o` at `amount` (the entry or transfer, its history row, the schedule's
    // count); throws DbError with a message for the user when it is no longer the schedule's
    // next one or what it books on is gone. Gives the entry's (or transfer's) number.
    qint64 bookOccurrence(const Occurrence &o, Money amount);
    void skipOccurrence(const Occurrence &o);

    // 确认清空: every entry, imported bill key, schedule with its history, loan and transfer; the
    // accounts stay with every total 0.
    void clearBooks();

    // Every account's totals counted again from the entries, loans and transfers, and each
    // sub-category's kept figures.
    void recountAll();

    // 撤销: takes back change set `set` (0: the newest one not taken back) in one transaction,
    // the totals counted again; refused when a change made since touched the same rows (the
    // subject names it). On success the subject is the change's label.
    Result undo(qint64 set = 0);
    // 重做: makes again the change taken back last, while nothing else was changed since.
    Result redo();

private:
    // Adds `amount` (may be negative) to the entry total of the entry's kind on its account,
    // when the entry counts (its category, member and account exist, as s_z_all lists it).
    void countEntry(qint64 entryId, int sign);
    void addToAccount(qint64 account, const char *column, Money amount);
    // The kept all-time figures of a sub-category (s_fenlei_total): `entries` more, `amount` more.
    void addToCategory(qint64 category, qint64 entries, Money amount);
    Result accountRefusalBeforeAsking(qint64 id);
    Result accountRefusalAfterAsking(qint64 id);
    Result topCategoryRefusal(qint64 id);
    // What a delete says of itself and what goes with it ("删除类别 买菜 (512 笔)").
    struct Cascade
    {
        QString what;                        // 删除类别
        std::function<QString(qint64)> name; // the row's name, and the name of where entries move
        QString entries;                     // the entries that go with it (SQL on s_shouru, :id); empty: none
        QString column;                      // what a move changes on them
        QString fits;                        // finds the place they may move to (:id, :to)
    };
    // A delete: `before` checked, the question asked, then in one change `before` and `after`
    // checked again, the entries moved where `moveTo` says (0: they go), the statements run
    // (`:id` bound to `id`) and, with `recount`, every total counted again.
    Result deleteWithRules(qint64 id, const std::function<Result()> &before, const std::function<Result()> &after,
                           const std::function<bool()> &confirm, const std::function<qint64()> &moveTo,
                           const QStringList &statements, bool recount, const Cascade &cascade);

    Database &m_db;
};

// Tells open pages that entries were booked or occurrences handled outside them (a recurring
// booking at midnight, the window of due entries), after the transaction committed.
class LedgerEvents : public QObject
{
    Q_OBJECT
public:
    static LedgerEvents &instance();

Q_SIGNALS:
    // Occurrences of schedules were booked or skipped; `schedule` is the one handled.
    void occurrenceHandled(qint64 schedule);
    // A change of the book was committed (or taken back, or made again); `label` says which.
    void changed(const QString &label);
};

} // namespace dovra
