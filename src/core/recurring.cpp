/*
 * Works out the dates a schedule of recurring entries falls on, lists those due or coming, and
 * books or skips them. Rows of s_zhouqi become Schedule values; a date is computed from the first
 * date and an occurrence number, and listing starts at `done`, the count already handled. Booking
 * and skipping are handed to Ledger, so nothing here writes to the database itself. The last two
 * functions find a schedule that stands in the way of a deletion and word the refusal.
 */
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

// Ties a frequency to its stored code and its shown name, so the lookups in both directions share
// one table. A frequency without a row here would be saved as an empty code and shown without a
// name.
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


} // namespace

QString frequencyCode(Frequency f)
{
    for (const FrequencyText &t : Frequencies)
        if (t.frequency == f)
            return QString::fromLatin1(t.code);
    return {};
}

// The match is exact, case included: "2W" gives Fortnightly, "2w" gives nothing. What an unknown
// code means is left to the caller.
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
    // An interval below 1 counts as 1, or every occurrence would fall on the first date. With
    // every = 2 and n = 3, k is 6: a weekly schedule lands 42 days after its first date, a
    // quarterly one 18 months after it. The product is made in 64 bits, as two ints could
    // overflow.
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
    // Numbers start at 0, so times = 3 allows occurrences 0, 1 and 2.
    if (n < 0 || !s.first.isValid() || (s.times > 0 && n >= s.times))
        return false;
    const QDate date = occurrenceDate(s, n);
    // Both last days are included. LastDay also bounds a schedule with neither an end date nor a
    // count, so a loop that runs while this holds comes to an end.
    return date.isValid() && date <= LastDay && (!s.until.isValid() || date <= s.until);
}

QDate nextDate(const Schedule &s)
{
    return occurs(s, s.done) ? occurrenceDate(s, s.done) : QDate();
}

QVector<Schedule> loadSchedules(Database &db)
{
    Query q(db);
    // The select list and the enum below must keep the same order, or fields are filled from the
    // wrong columns. The left joins keep a schedule whose category or account no longer exists;
    // only the name in its title is then empty.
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
        // An unknown code does not stop the load: the schedule is taken as monthly.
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
// Lists the occurrences not yet handled that fall in [from, to], for both the due and the coming
// list.
QVector<Occurrence> occurrencesUpTo(const QVector<Schedule> &schedules, QDate from, QDate to)
{
    QVector<Occurrence> list;
    for (const Schedule &s : schedules) {
        int listed = 0;
        for (int n = s.done; listed < MaxListedPerSchedule && occurs(s, n); ++n) {
            const QDate date = occurrenceDate(s, n);
            // Dates rise with n, so the first one past `to` ends this schedule.
            if (date > to)
                break;
            // Passed over without counting towards the cap, which limits only what is listed.
            if (date < from)
                continue;
            list.append({s.id, n, date, s.amount, s.title, s.remark, s.automatic});
            ++listed;
        }
    }
    // Schedules were walked one after another, so the merged list needs sorting by date; on the
    // same day the lower schedule id comes first.
    std::stable_sort(list.begin(), list.end(), [](const Occurrence &a, const Occurrence &b) {
        return a.date != b.date ? a.date < b.date : a.schedule < b.schedule;
    });
    return list;
}
} // namespace

QVector<Occurrence> dueOccurrences(const QVector<Schedule> &schedules, QDate today)
{
    // The first day of year 1 serves as no lower bound, so missed occurrences are kept however old
    // they are.
    return occurrencesUpTo(schedules, QDate(1, 1, 1), today);
}

QVector<Occurrence> comingOccurrences(const QVector<Schedule> &schedules, QDate from, QDate to)
{
    return occurrencesUpTo(schedules, from, to);
}

qint64 bookOccurrence(Database &db, const Occurrence &o, Money amount)
{
    return Ledger(db).bookOccurrence(o, amount);
}

void skipOccurrence(Database &db, const Occurrence &o)
{
    Ledger(db).skipOccurrence(o);
}

QVector<Occurrence> bookDueAutomatically(Database &db, QDate today, int *booked)
{
    *booked = 0;
    const QVector<Occurrence> due = dueOccurrences(loadSchedules(db), today);
    // With 24 due they are booked as usual; with 25 nothing is booked, `booked` stays 0 and the
    // whole list goes back to be asked about.
    if (due.size() > MaxAutomaticAtOnce)
        return due;
    QVector<Occurrence> ask;
    for (const Occurrence &o : due) {
        if (!o.automatic) {
            ask.append(o);
            continue;
        }
        // The list is in date order, so a schedule's missed occurrences are booked from the
        // earliest on, as bookOccurrence accepts only the next one.
        bookOccurrence(db, o, o.amount);
        ++*booked;
    }
    return ask;
}

// The condition is chosen by kind of use, and the id is bound as a parameter. Member and category
// conditions leave out transfers (T), and the second account counts for transfers only.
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
    // The title is put together in loadSchedules from the joined names, so the schedule found is
    // looked up there again by its id.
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
    // Both texts go into one arg call, so a title that itself contains "%2" is not filled in a
    // second time.
    return QStringLiteral("对不起，周期记账“%1”用到了%2，不能直接删除。请先在“周期记账”中修改或删除它。").arg(title, what);
}

} // namespace dovra
