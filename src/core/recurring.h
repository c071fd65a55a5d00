#pragma once

#include "db/money.h"

#include <QDate>
#include <QString>
#include <QVector>

namespace dovra {

class Database;

// How often a schedule comes back. Every N of them: `every`.
enum class Frequency { Daily, Weekly, Fortnightly, Monthly, Quarterly, Yearly };

// Frequencies as stored (q_freq) and as shown: D 每天, W 每周, 2W 每两周, M 每月, Q 每季度, Y 每年.
QString frequencyCode(Frequency f);
std::optional<Frequency> frequencyFromCode(const QString &code);
QString frequencyName(Frequency f);

// One schedule of recurring entries (a row of s_zhouqi).
struct Schedule
{
    qint64 id = 0;
    QString kind;         // Z expense, S income, T transfer
    qint64 category = 0;  // the sub-category of an expense or income
    qint64 member = 0;
    qint64 account = 0;   // the account; of a transfer the one paid from
    qint64 account2 = 0;  // the account a transfer pays into
    Money amount;
    QString remark;
    QDate first;
    Frequency frequency = Frequency::Monthly;
    int every = 1;
    QDate until;          // the last day it may fall on; invalid for no end date
    int times = 0;        // how many occurrences in all; 0 for no limit
    int done = 0;         // how many are handled (booked or skipped): the next one is number `done`
    bool automatic = true; // 自动记账; otherwise 提醒确认
    QString title;        // what it books, for lists: the category, or "转账 A→B"
};

// The date of occurrence n (0 = the first date). Always counted from the first date, so a
// monthly schedule on the 31st falls on the last day of shorter months and returns to the 31st,
// a yearly one on 29 February falls on the 28th in other years, and nothing drifts.
QDate occurrenceDate(const Schedule &s, int n);
// Whether occurrence n exists (before the end date and within the number of times).
bool occurs(const Schedule &s, int n);
// The date of the next occurrence to handle; invalid when the schedule has ended.
QDate nextDate(const Schedule &s);

// An occurrence waiting to be booked or skipped.
struct Occurrence
{
    qint64 schedule = 0;
    int n = 0;
    QDate date;
    Money amount;
    QString title;
    QString remark;
    bool automatic = true;
};

// Every schedule of the file, with the names for its title.
QVector<Schedule> loadSchedules(Database &db);

// The occurrences due up to `today` (every one missed, not only the last), oldest first.
QVector<Occurrence> dueOccurrences(const QVector<Schedule> &schedules, QDate today);
// The occurrences falling in [from, to], including those not yet handled before `from`.
QVector<Occurrence> comingOccurrences(const QVector<Schedule> &schedules, QDate from, QDate to);

// Books occurrence `o` at `amount`: the entry (or transfer), its row in the history and the
// schedule's count, in one transaction; all or nothing. Throws DbError (with a message for the
// user) when the occurrence is no longer the next one of its schedule — booked or skipped
// meanwhile — or the schedule's category, member or accounts are gone. Gives the entry's number.
qint64 bookOccurrence(Database &db, const Occurrence &o, Money amount);
// Records occurrence `o` as skipped and moves the schedule on, in one transaction.
void skipOccurrence(Database &db, const Occurrence &o);

// Past this many occurrences due at once, even 自动记账 schedules are asked about: a long absence
// should not fill the books without a look.
inline constexpr int MaxAutomaticAtOnce = 24;

// What the start of a session does: books the due occurrences of 自动记账 schedules (unless more
// than MaxAutomaticAtOnce are due in all) and gives those left to ask about. `booked` counts the
// entries made. A failure to book stops there; what is booked stays booked.
QVector<Occurrence> bookDueAutomatically(Database &db, QDate today, int *booked);

// What a schedule may use that the user may try to delete.
enum class ScheduleUse { Member, Account, Category, TopCategory };
// The title of the first schedule using member, account or (sub-)category `id` — for a top-level
// category, any of its sub-categories — or an empty text when none does.
QString scheduleUsing(Database &db, ScheduleUse use, qint64 id);
// The refusal to show for it: "对不起，周期记账“房租”用到了该账户，不能直接删除。…"
QString scheduleUseRefusal(ScheduleUse use, const QString &title);

} // namespace dovra
