#include "core/ledger.h"

#include "db/database.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"

namespace dovra {

Ledger::Result Ledger::saveSchedule(const Schedule &s)
{
    Transaction t(m_db);
    Query q(m_db);
    if (s.id != 0) {
        // Read in the transaction that writes: an occurrence booked since the form was filled
        // (past midnight, in another window) counts.
        q.setSql(QStringLiteral("select q_class, q_first, q_freq, q_every, q_done from s_zhouqi where id = :id"));
        q.bind(QStringLiteral("id"), s.id);
        q.open();
        if (q.isEmpty())
            return {Refusal::ScheduleGone, s.id, s.title};
        const bool history = q.field(QStringLiteral("q_done")).toLongLong() > 0;
        const bool datesChange = q.fieldText(QStringLiteral("q_class")) != s.kind
            || SqlDate::fromText(q.fieldText(QStringLiteral("q_first"))) != s.first
            || q.fieldText(QStringLiteral("q_freq")) != frequencyCode(s.frequency)
            || q.field(QStringLiteral("q_every")).toLongLong() != s.every;
        if (history && datesChange) {
            // The title as stored: the form may show another category by now.
            const QVector<Schedule> all = loadSchedules(m_db);
            QString title = s.title;
            for (const Schedule &stored : all)
                if (stored.id == s.id)
                    title = stored.title;
            return {Refusal::ScheduleHasHistory, s.id, title};
        }
    }
    const bool transfer = s.kind == QLatin1String("T");
    q.setSql(s.id == 0
                 ? QStringLiteral("insert into s_zhouqi (q_class, f_fenleiid, q_jine, s_userid, z_id, z_id2, q_other, q_first,"
                                  " q_freq, q_every, q_until, q_times, q_auto) values (:k, :f, :j, :u, :a, :b, :o, :d, :q, :e,"
                                  " :until, :times, :auto)")
                 : QStringLiteral("update s_zhouqi set q_class = :k, f_fenleiid = :f, q_jine = :j, s_userid = :u, z_id = :a,"
                                  " z_id2 = :b, q_other = :o, q_first = :d, q_freq = :q, q_every = :e, q_until = :until,"
                                  " q_times = :times, q_auto = :auto where id = :id"));
    q.bind(QStringLiteral("k"), s.kind);
    q.bind(QStringLiteral("f"), transfer ? QVariant() : QVariant(s.category));
    q.bind(QStringLiteral("j"), s.amount);
    q.bind(QStringLiteral("u"), transfer ? QVariant() : QVariant(s.member));
    q.bind(QStringLiteral("a"), s.account);
    q.bind(QStringLiteral("b"), transfer ? QVariant(s.account2) : QVariant());
    q.bind(QStringLiteral("o"), s.remark);
    q.bind(QStringLiteral("d"), s.first);
    q.bind(QStringLiteral("q"), frequencyCode(s.frequency));
    q.bind(QStringLiteral("e"), s.every);
    q.bind(QStringLiteral("until"), s.until.isValid() ? QVariant(SqlDate::toText(s.until)) : QVariant());
    q.bind(QStringLiteral("times"), s.times > 0 ? QVariant(s.times) : QVariant());
    q.bind(QStringLiteral("auto"), s.automatic ? 1 : 0);
    if (s.id)
        q.bind(QStringLiteral("id"), s.id);
    q.exec();
    const qint64 id = s.id ? s.id : m_db.lastInsertId();
    t.commit();
    return {Refusal::None, id, s.title};
}

LedgerEvents &LedgerEvents::instance()
{
    static LedgerEvents events;
    return events;
}

} // namespace dovra
