#include "core/recurring.h"

#include "core/ledger.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"

#include <algorithm>

namespace dovra {

namespace {

struct FrequencyText
{
    Frequency frequency;
    const char *code;
    const char *name;
};

const FrequencyText Frequencies[] = {
    {Frequency::Daily, "D", "每天"},      {Frequency::Weekly, "W", "每周"},     {Frequency::Fortnightly, "2W", "每两周"},
    {Frequency::Monthly, "M", "每月"},    {Frequency::Quarterly, "Q", "每季度"}, {Frequency::Yearly, "Y", "每年"},
};

// The last day anything may be booked on, as the date boxes allow.
const QDate LastDay(2199, 12, 31);

// At most this many occurrences of one schedule are listed at once (a daily schedule left for
// years); the rest come once these are handled.
constexpr int MaxListedPerSchedule = 1000;

QString itemText(const QString &text)
{
    return QStringLiteral("周期记账“%1”").arg(text);
}

} // namespace

QString frequencyCode(Frequency f)
{
    for (const FrequencyText &t : Frequencies)
        if (t.frequency == f)
            return QString::fromLatin1(t.code);
    return {};
}

std::optional<Frequency> frequencyFromCode(const QString &code)
{
    for (const FrequencyText &t : Frequencies)
        if (code == QLatin1String(t.code))
            return t.frequency;
    return std::nullopt;
}

QString frequencyName(Frequency f)
{
    for (const FrequencyText &t : Frequencies)
        if (t.frequency == f)
            return QString::fromUtf8(t.name);
    return {};
}

QDate occurrenceDate(const Schedule &s, int n)
{
    const qint64 k = qint64(n) * std::max(s.every, 1);
    switch (s.frequency) {
    case Frequency::Daily:
        return s.first.addDays(k);
    case Frequency::Weekly:
        return s.first.addDays(7 * k);
    case Frequency::Fortnightly:
        return s.first.addDays(14 * k);
    case Frequency::Monthly:
        return s.first.addMonths(int(k));
    case Frequency::Quarterly:
        return s.first.addMonths(int(3 * k));
    case Frequency::Yearly:
        return s.first.addYears(int(k));
    }
    return {};
}

bool occurs(const Schedule &s, int n)
{
    if (n < 0 || !s.first.isValid() || (s.times > 0 && n >= s.times))
        return false;
    const QDate date = occurrenceDate(s, n);
    return date.isValid() && date <= LastDay && (!s.until.isValid() || date <= s.until);
}

QDate nextDate(const Schedule &s)
{
    return occurs(s, s.done) ? occurrenceDate(s, s.done) : QDate();
}

QVector<Schedule> loadSchedules(Database &db)
{
    Query q(db);
    q.setSql(QStringLiteral(
        "select q.id, q.q_class, q.f_fenleiid, q.q_jine, q.s_userid, q.z_id, q.z_id2, q.q_other, q.q_first, q.q_freq,"
        " q.q_every, q.q_until, q.q_times, q.q_done, q.q_auto, f.f_name, a.z_name as a_name, b.z_name as b_name"
        " from s_zhouqi q left join s_fenlei f on f.id = q.f_fenleiid"
        " left join z_zhanghu a on a.id = q.z_id left join z_zhanghu b on b.id = q.z_id2 order by q.id"));
    q.open();
    QVector<Schedule> schedules;
    schedules.reserve(q.rowCount());
    // Columns by their place in the statement: looking each up by name for every row would cost
    // more than the rest of the work at the start of a session.
    enum { Id, Class, Category, Amount, Member, Account, Account2, Remark, First, Freq, Every, Until, Times, Done, Auto,
           CategoryName, AccountName, Account2Name };
    const ResultSet &rows = q.result();
    for (int r = 0; r < rows.rowCount(); ++r) {
        const auto text = [&](int column) { return rows.value(r, column).toString(); };
        const auto number = [&](int column) { return rows.value(r, column).toLongLong(); };
        Schedule s;
        s.id = number(Id);
        s.kind = text(Class);
        s.category = number(Category);
        s.amount = Money::fromVariant(rows.value(r, Amount)).value_or(Money());
        s.member = number(Member);
        s.account = number(Account);
        s.account2 = number(Account2);
        s.remark = text(Remark);
        s.first = SqlDate::fromText(text(First));
        s.frequency = frequencyFromCode(text(Freq)).value_or(Frequency::Monthly);
        s.every = int(number(Every));
        s.until = SqlDate::fromText(text(Until));
        s.times = int(number(Times));
        s.done = int(number(Done));
        s.automatic = number(Auto) != 0;
        s.title = s.kind == QLatin1String("T") ? QStringLiteral("转账 %1→%2").arg(text(AccountName), text(Account2Name))
                                               : text(CategoryName);
        schedules.append(s);
    }
    return schedules;
}

namespace {
QVector<Occurrence> occurrencesUpTo(const QVector<Schedule> &schedules, QDate from, QDate to)
{
    QVector<Occurrence> list;
    for (const Schedule &s : schedules) {
        int listed = 0;
        for (int n = s.done; listed < MaxListedPerSchedule && occurs(s, n); ++n) {
            const QDate date = occurrenceDate(s, n);
            if (date > to)
                break;
            if (date < from)
                continue;
            list.append({s.id, n, date, s.amount, s.title, s.remark, s.automatic});
            ++listed;
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const Occurrence &a, const Occurrence &b) {
        return a.date != b.date ? a.date < b.date : a.schedule < b.schedule;
    });
    return list;
}
} // namespace

QVector<Occurrence> dueOccurrences(const QVector<Schedule> &schedules, QDate today)
{
    return occurrencesUpTo(schedules, QDate(1, 1, 1), today);
}

QVector<Occurrence> comingOccurrences(const QVector<Schedule> &schedules, QDate from, QDate to)
{
    return occurrencesUpTo(schedules, from, to);
}

namespace {
// Reads the schedule inside the open transaction and makes sure `o` is still its next occurrence.
ResultSet scheduleFor(Database &db, const Occurrence &o)
{
    Query q(db);
    q.setSql(QStringLiteral("select q_class, f_fenleiid, s_userid, z_id, z_id2, q_other, q_done from s_zhouqi where id = :id"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.open();
    if (q.isEmpty())
        throw DbError(QStringLiteral("%1已被删除，没有记账。").arg(itemText(o.title)));
    if (q.field(QStringLiteral("q_done")).toLongLong() != o.n)
        throw DbError(QStringLiteral("%1 %2 的一笔已经处理过了，没有再记一次。")
                          .arg(itemText(o.title), SqlDate::toText(o.date)));
    return q.result();
}

bool exists(Database &db, const QString &sql, qint64 id, const QString &kind = QString())
{
    Query q(db);
    q.setSql(sql);
    q.bind(QStringLiteral("id"), id);
    if (!kind.isEmpty())
        q.bind(QStringLiteral("k"), kind);
    q.open();
    return !q.isEmpty();
}

void recordHandled(Database &db, const Occurrence &o, const char *state, const QVariant &entry, const QVariant &amount)
{
    Query q(db);
    q.setSql(QStringLiteral("insert into s_zhouqi_log (q_id, q_n, q_date, q_state, q_entry, q_jine) values (:id, :n, :d, :s, :e, :j)"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.bind(QStringLiteral("n"), o.n);
    q.bind(QStringLiteral("d"), o.date);
    q.bind(QStringLiteral("s"), QString::fromLatin1(state));
    q.bind(QStringLiteral("e"), entry);
    q.bind(QStringLiteral("j"), amount);
    q.exec();
    q.setSql(QStringLiteral("update s_zhouqi set q_done = q_done + 1 where id = :id and q_done = :n"));
    q.bind(QStringLiteral("id"), o.schedule);
    q.bind(QStringLiteral("n"), o.n);
    if (q.exec() != 1)
        throw DbError(QStringLiteral("%1 %2 的一笔已经处理过了，没有再记一次。").arg(itemText(o.title), SqlDate::toText(o.date)));
}

// Open pages hear of it once the transaction is in the file.
void announceHandled(Database &db, qint64 schedule)
{
    db.whenCommitted([schedule] { Q_EMIT LedgerEvents::instance().occurrenceHandled(schedule); });
}
} // namespace

qint64 bookOccurrence(Database &db, const Occurrence &o, Money amount)
{
    if (amount.units() <= 0)
        throw DbError(QStringLiteral("对不起，%1 %2 的金额必须大于零。").arg(itemText(o.title), SqlDate::toText(o.date)));
    Transaction t(db);
    const ResultSet s = scheduleFor(db, o);
    const QString kind = s.value(0, QStringLiteral("q_class")).toString();
    const qint64 account = s.value(0, QStringLiteral("z_id")).toLongLong();
    const QString accountSql = QStringLiteral("select 1 from z_zhanghu where id = :id");
    Query q(db);
    if (kind == QLatin1String("T")) {
        const qint64 to = s.value(0, QStringLiteral("z_id2")).toLongLong();
        if (!exists(db, accountSql, account) || !exists(db, accountSql, to) || account == to)
            throw DbError(QStringLiteral("%1的转出或转入账户已不存在，没有记账。请在“周期记账”中改正。").arg(itemText(o.title)));
        q.setSql(QStringLiteral("insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values (:a, :b, :d, :j, :o)"));
        q.bind(QStringLiteral("a"), account);
        q.bind(QStringLiteral("b"), to);
    } else {
        const qint64 category = s.value(0, QStringLiteral("f_fenleiid")).toLongLong();
        const qint64 member = s.value(0, QStringLiteral("s_userid")).toLongLong();
        if (!exists(db, QStringLiteral("select 1 from v_fenlei where id = :id and f_class = :k"), category, kind))
            throw DbError(QStringLiteral("%1的项目已不存在，没有记账。请在“周期记账”中改正。").arg(itemText(o.title)));
        if (!exists(db, QStringLiteral("select 1 from s_user where id = :id"), member))
            throw DbError(QStringLiteral("%1的成员已不存在，没有记账。请在“周期记账”中改正。").arg(itemText(o.title)));
        if (!exists(db, accountSql, account))
            throw DbError(QStringLiteral("%1的账户已不存在，没有记账。请在“周期记账”中改正。").arg(itemText(o.title)));
        q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class)"
                                " values (:f, :j, :u, :o, :a, :d, :k)"));
        q.bind(QStringLiteral("f"), category);
        q.bind(QStringLiteral("u"), member);
        q.bind(QStringLiteral("a"), account);
        q.bind(QStringLiteral("k"), kind);
    }
    q.bind(QStringLiteral("d"), o.date);
    q.bind(QStringLiteral("j"), amount);
    q.bind(QStringLiteral("o"), s.value(0, QStringLiteral("q_other")).toString());
    q.exec();
    const qint64 entry = db.lastInsertId();
    recordHandled(db, o, "booked", QVariant::fromValue<qlonglong>(entry), amount.toVariant());
    announceHandled(db, o.schedule);
    t.commit();
    return entry;
}

void skipOccurrence(Database &db, const Occurrence &o)
{
    Transaction t(db);
    scheduleFor(db, o);
    recordHandled(db, o, "skipped", QVariant(), QVariant());
    announceHandled(db, o.schedule);
    t.commit();
}

QVector<Occurrence> bookDueAutomatically(Database &db, QDate today, int *booked)
{
    *booked = 0;
    const QVector<Occurrence> due = dueOccurrences(loadSchedules(db), today);
    if (due.size() > MaxAutomaticAtOnce)
        return due;
    QVector<Occurrence> ask;
    for (const Occurrence &o : due) {
        if (!o.automatic) {
            ask.append(o);
            continue;
        }
        bookOccurrence(db, o, o.amount);
        ++*booked;
    }
    return ask;
}

QString scheduleUsing(Database &db, ScheduleUse use, qint64 id)
{
    QString where;
    switch (use) {
    case ScheduleUse::Member:
        where = QStringLiteral("q.q_class <> 'T' and q.s_userid = :id");
        break;
    case ScheduleUse::Account:
        where = QStringLiteral("(q.z_id = :id or (q.q_class = 'T' and q.z_id2 = :id))");
        break;
    case ScheduleUse::Category:
        where = QStringLiteral("q.q_class <> 'T' and q.f_fenleiid = :id");
        break;
    case ScheduleUse::TopCategory:
        where = QStringLiteral("q.q_class <> 'T' and q.f_fenleiid in (select id from s_fenlei where f_id = :id or id = :id)");
        break;
    }
    Query q(db);
    q.setSql(QStringLiteral("select q.id from s_zhouqi q where ") + where + QStringLiteral(" order by q.id limit 1"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty())
        return {};
    const qint64 found = q.field(QStringLiteral("id")).toLongLong();
    for (const Schedule &s : loadSchedules(db))
        if (s.id == found)
            return s.remark.isEmpty() ? s.title : QStringLiteral("%1（%2）").arg(s.title, s.remark);
    return {};
}

QString scheduleUseRefusal(ScheduleUse use, const QString &title)
{
    const QString what = use == ScheduleUse::Member ? QStringLiteral("该成员")
                         : use == ScheduleUse::Account ? QStringLiteral("该账户")
                                                       : QStringLiteral("该分类");
    return QStringLiteral("对不起，周期记账“%1”用到了%2，不能直接删除。请先在“周期记账”中修改或删除它。").arg(title, what);
}

} // namespace dovra
