#pragma once

#include "core/recurring.h"

#include <QObject>
#include <QString>

namespace dovra {

class Database;

// Where a change of the books is made, once, for every way in (a page, an import, a recurring
// booking): each operation checks what it depends on inside its own transaction, writes all or
// nothing, and gives a refusal as a value the caller turns into its message.
class Ledger
{
public:
    explicit Ledger(Database &db) : m_db(db) {}

    enum class Refusal {
        None,
        ScheduleGone,       // the schedule was deleted meanwhile
        ScheduleHasHistory, // its first date, kind, frequency or interval would rewrite its history
    };
    struct Result
    {
        Refusal refusal = Refusal::None;
        qint64 id = 0;   // the row written
        QString subject; // what the refusal is about (a schedule's title)
        explicit operator bool() const { return refusal == Refusal::None; }
    };

    // Inserts the schedule (id 0) or updates it. A schedule with history keeps its kind, first
    // date, frequency and interval, as stored when the write is made (not as a form last read
    // them). Throws DbError when the file refuses the write.
    Result saveSchedule(const Schedule &s);

private:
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
};

} // namespace dovra
