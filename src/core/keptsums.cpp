/*
 * Keeps s_sum_month and s_sum_day equal to what the entries add up to. The temp triggers made by
 * install write the touched keys into temp tables as rows change; settle, which also runs before a
 * commit, deletes the sums of those keys and counts them anew, or hands over to countAll when the
 * notes cannot tell what changed. rebuild goes to countAll without looking at the notes. install
 * must have run on a connection before settle does, because settle reads its temp tables. split
 * only works out dates and touches no table.
 */
#include "core/keptsums.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"

#include <QHash>
#include <QSet>

#include <map>
#include <sqlcipher/sqlite3.h>
#include <tuple>

namespace dovra::KeptSums {

namespace {

// The entries the reports count: those s_z_all lists.
const QString Listed = QStringLiteral("e.f_fenleiid in (select id from v_fenlei) and e.s_userid in (select id from s_user)"
                                      " and e.s_zhanghuid in (select id from z_zhanghu)");

void exec(Database &db, const QString &sql)
{
    Query q(db);
    q.setSql(sql);
    q.exec();
}

bool any(Database &db, const char *table)
{
    Query q(db);
    q.setSql(QStringLiteral("select exists (select 1 from temp.%1) as n").arg(QLatin1String(table)));
    q.open();
    return q.field(QStringLiteral("n")).toLongLong() != 0;
}

// Belongs in the transaction that wrote the sums: temp tables roll back too, so a failed commit
// brings the notes back along with the old sums. sum_seen is not a note and stays.
void clearNotes(Database &db)
{
    exec(db, QStringLiteral("delete from temp.sum_touched_month"));
    exec(db, QStringLiteral("delete from temp.sum_touched_day"));
    exec(db, QStringLiteral("delete from temp.sum_touched_all"));
}

// A statement of the engine's own, for reading a million rows without a row object each.
class Statement
{
public:
    Statement(Database &db, const char *sql)
        : m_db(db)
    {
        // A failed prepare leaves m_stmt null, so nothing is left to finalize although the
        // destructor does not run after this throw.
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            db.throwError();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool next()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_db.throwError();
        return false;
    }
    // For statements without result rows. The reset makes the statement ready for its next use but
    // keeps the bound values, so a caller binds each parameter again.
    void run()
    {
        next();
        sqlite3_reset(m_stmt);
    }
    sqlite3_stmt *operator*() const { return m_stmt; }

private:
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Follows SQL's count(*) and sum(): amounts of 500 and NULL give n 2 and total 500, and NULL
// amounts alone give a NULL total.
struct Sum
{
    qint64 n = 0;
    qint64 total = 0;
    bool any = false; // an amount that is not NULL was added
};

void add(Sum &s, sqlite3_stmt *row, int column)
{
    ++s.n;
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return;
    // The builtin stores a wrapped value when it overflows, so the total is unusable then and the
    // count must end here.
    if (__builtin_add_overflow(s.total, sqlite3_column_int64(row, column), &s.total))
        throw DbError(QStringLiteral("金额合计太大，超出了可以计算的范围。"));
    s.any = true;
}

// Fills two neighbouring parameters, at and at + 1. A group with no amount is written as NULL,
// which is what sum() writes for it in settle.
void bindSum(sqlite3_stmt *insert, int at, const Sum &s)
{
    sqlite3_bind_int64(insert, at, s.n);
    if (s.any)
        sqlite3_bind_int64(insert, at + 1, s.total);
    else
        sqlite3_bind_null(insert, at + 1);
}

// Every sum counted again in one pass over the category index (the entries in its order), added
// up here: the engine would sort a million rows for each table.
void countAll(Database &db)
{
    // Kinds are put in upper case here as in settle's query, so both ways of counting make the
    // same f_class keys.
    QHash<qint64, QByteArray> kindOf; // sub-category → kind, for those with a parent
    {
        Statement q(db, "select id, upper(f_class) from v_fenlei");
        while (q.next())
            kindOf.insert(sqlite3_column_int64(*q, 0), QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(*q, 1))));
    }
    QSet<qint64> members, accounts;
    {
        Statement q(db, "select id from s_user");
        while (q.next())
            members.insert(sqlite3_column_int64(*q, 0));
        Statement a(db, "select id from z_zhanghu");
        while (a.next())
            accounts.insert(sqlite3_column_int64(*a, 0));
    }
    // Keys as numbers: the dates are 'YYYY-MM-DD' (the table's check), a month is its first 7.
    std::map<std::tuple<QByteArray, qint64, qint64>, Sum> months; // month, category, member
    // A day comes up again under other categories, so its sums stay in the hash until the whole
    // pass is over.
    QHash<QByteArray, Sum> days;                                     // date + kind
    {
        Statement q(db, "select f_fenleiid, s_date, s_userid, s_zhanghuid, s_jine from s_shouru"
                        " where s_date is not null order by f_fenleiid, s_date");
        // The entries come by category and date: one category's month is one run, in which only
        // the member changes; its sums are looked up once per run.
        qint64 runCategory = -1;
        QByteArray runMonth;
        std::vector<std::pair<qint64, Sum>> run;
        // Assigns instead of adding, which is right only because the sort makes each category and
        // month one unbroken run. The first call finds run empty and stores nothing for category
        // -1.
        const auto endRun = [&] {
            for (const auto &[member, sum] : run)
                months[{runMonth, runCategory, member}] = sum;
            run.clear();
        };
        QByteArray dayKey;
        while (q.next()) {
            // sqlite3_column_int64 reads NULL as 0, so NULL ids are turned away before they could
            // pass for an id.
            if (sqlite3_column_type(*q, 0) == SQLITE_NULL || sqlite3_column_type(*q, 2) == SQLITE_NULL
                || sqlite3_column_type(*q, 3) == SQLITE_NULL)
                continue;
            const qint64 category = sqlite3_column_int64(*q, 0);
            const auto kind = kindOf.constFind(category);
            const qint64 member = sqlite3_column_int64(*q, 2);
            if (kind == kindOf.constEnd() || !members.contains(member) || !accounts.contains(sqlite3_column_int64(*q, 3)))
                continue;
            // This text is valid only until the next step: month merely looks into it, while
            // runMonth and dayKey hold copies.
            const char *date = reinterpret_cast<const char *>(sqlite3_column_text(*q, 1));
            const int dateSize = sqlite3_column_bytes(*q, 1);
            const QByteArrayView month(date, std::min(dateSize, 7));
            if (category != runCategory || month != runMonth) {
                endRun();
                runCategory = category;
                runMonth = month.toByteArray();
            }
            auto at = std::find_if(run.begin(), run.end(), [member](const auto &m) { return m.first == member; });
            if (at == run.end())
                at = run.insert(run.end(), {member, Sum{}});
            add(at->second, *q, 4);
            // An entry of kind Z on 2024-03-15 gets the key '2024-03-15|Z'; the insert below cuts
            // it at the first bar, which a date does not contain.
            dayKey = QByteArray(date, dateSize);
            dayKey += '|';
            dayKey += *kind;
            add(days[dayKey], *q, 4);
        }
        // No row follows the last run to close it.
        endRun();
    }
    // Emptied only after the pass, so an overflow above leaves the old sums in place. The caller's
    // transaction holds the emptying and the refilling together.
    exec(db, QStringLiteral("delete from s_sum_month"));
    exec(db, QStringLiteral("delete from s_sum_day"));
    Statement insertMonth(db, "insert into s_sum_month (s_month, f_fenleiid, s_userid, n, total) values (?, ?, ?, ?, ?)");
    for (const auto &[key, sum] : months) {
        const auto &[month, category, member] = key;
        sqlite3_bind_text(*insertMonth, 1, month.constData(), int(month.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(*insertMonth, 2, category);
        sqlite3_bind_int64(*insertMonth, 3, member);
        bindSum(*insertMonth, 4, sum);
        insertMonth.run();
    }
    Statement insertDay(db, "insert into s_sum_day (s_date, f_class, n, total) values (?, ?, ?, ?)");
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        const qsizetype bar = it.key().indexOf('|');
        const QByteArray date = it.key().left(bar), kind = it.key().mid(bar + 1);
        sqlite3_bind_text(*insertDay, 1, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(*insertDay, 2, kind.constData(), int(kind.size()), SQLITE_TRANSIENT);
        bindSum(*insertDay, 3, it.value());
        insertDay.run();
    }
}

} // namespace

qint64 dataVersion(Database &db)
{
    Query q(db);
    q.setSql(QStringLiteral("PRAGMA data_version"));
    q.open();
    return q.isEmpty() ? -1 : q.value(0, q.result().columns.value(0)).toLongLong();
}

void install(Database &db, bool asLeft)
{
    db.execScript(QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS sum_touched_month (s_month TEXT NOT NULL, f_fenleiid INTEGER NOT NULL, s_userid INTEGER NOT NULL,"
        " PRIMARY KEY (s_month, f_fenleiid, s_userid)) WITHOUT ROWID;"
        "CREATE TEMP TABLE IF NOT EXISTS sum_touched_day (s_date TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID;"
        "CREATE TEMP TABLE IF NOT EXISTS sum_touched_all (x INTEGER PRIMARY KEY);"
        "CREATE TEMP TABLE IF NOT EXISTS sum_seen (x INTEGER PRIMARY KEY, version INTEGER);"));
    exec(db, QStringLiteral("insert or replace into temp.sum_seen values (1, %1)").arg(dataVersion(db)));
    // One row here sends the first settle to countAll.
    if (!asLeft)
        exec(db, QStringLiteral("insert or ignore into temp.sum_touched_all values (1)"));
    // Builds the trigger body for the row named new or old. NULLs become '' or 0 because the note
    // columns are NOT NULL and a refused note would make the user's own statement fail.
    const auto touch = [](const char *row) {
        // No conflict may arise: the statement that fired the trigger decides how one is met.
        return QStringLiteral("insert into sum_touched_month select coalesce(substr(%1.s_date, 1, 7), ''),"
                              " coalesce(%1.f_fenleiid, 0), coalesce(%1.s_userid, 0) where not exists (select 1 from sum_touched_month"
                              " where s_month = coalesce(substr(%1.s_date, 1, 7), '') and f_fenleiid = coalesce(%1.f_fenleiid, 0)"
                              " and s_userid = coalesce(%1.s_userid, 0));"
                              " insert into sum_touched_day select coalesce(%1.s_date, '') where not exists (select 1 from sum_touched_day"
                              " where s_date = coalesce(%1.s_date, ''));")
            .arg(QLatin1String(row));
    };
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_i AFTER INSERT ON main.s_shouru BEGIN %1 END;").arg(touch("new")));
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_d AFTER DELETE ON main.s_shouru BEGIN %1 END;").arg(touch("old")));
    // Both places are noted: an entry moved from 2024-03-31 to 2024-04-01 changes two months and
    // two days. An edit of other columns, such as s_other, notes nothing.
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_u AFTER UPDATE OF s_date, f_fenleiid, s_userid, s_zhanghuid, s_jine"
                                 " ON main.s_shouru BEGIN %1 %2 END;")
                      .arg(touch("old"), touch("new")));
    // What decides which entries count, or under which kind: rare changes, all counted again.
    const QString all = QStringLiteral("insert into sum_touched_all select 1 where not exists (select 1 from sum_touched_all);");
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_u AFTER UPDATE OF id, f_id, f_class ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_d AFTER DELETE ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_i AFTER INSERT ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_user_d AFTER DELETE ON main.s_user BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_user_u AFTER UPDATE OF id ON main.s_user BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_zhanghu_d AFTER DELETE ON main.z_zhanghu BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_zhanghu_u AFTER UPDATE OF id ON main.z_zhanghu BEGIN %1 END;")
                      .arg(all));
    // Run before the commit, the sums go into the file with the entries they count.
    db.setBeforeCommit([&db] { settle(db); });
}

// Counts all, counts the noted keys, or returns without a transaction when there is neither a note
// nor a foreign commit.
void settle(Database &db)
{
    // Another connection committed since: what it changed is not noted here.
    const qint64 version = dataVersion(db);
    Query seen(db);
    seen.setSql(QStringLiteral("select version from temp.sum_seen where x = 1"));
    seen.open();
    const bool others = seen.isEmpty() || seen.field(QStringLiteral("version")).toLongLong() != version;
    if (others || any(db, "sum_touched_all")) {
        Transaction t(db);
        countAll(db);
        clearNotes(db);
        exec(db, QStringLiteral("insert or replace into temp.sum_seen values (1, %1)").arg(version));
        t.commit();
        return;
    }
    const bool months = any(db, "sum_touched_month"), days = any(db, "sum_touched_day");
    if (!months && !days)
        return;
    Transaction t(db);
    if (months) {
        // Deleting first also removes sums whose last entry is gone, since the grouped insert
        // yields no row for them. In the insert, '-31' is only a text bound that serves shorter
        // months too: '2024-02-29' sorts below '2024-02-31'.
        exec(db, QStringLiteral("delete from s_sum_month where (s_month, f_fenleiid, s_userid) in"
                                " (select s_month, f_fenleiid, s_userid from temp.sum_touched_month)"));
        // The category index finds each month's entries of one sub-category.
        exec(db, QStringLiteral("insert into s_sum_month (s_month, f_fenleiid, s_userid, n, total)"
                                " select d.s_month, d.f_fenleiid, d.s_userid, count(*), sum(e.s_jine)"
                                " from temp.sum_touched_month d join s_shouru e on e.f_fenleiid = d.f_fenleiid"
                                " and e.s_date between d.s_month || '-01' and d.s_month || '-31' and e.s_userid = d.s_userid"
                                " where substr(e.s_date, 1, 7) = d.s_month and ")
                     + Listed + QStringLiteral(" group by d.s_month, d.f_fenleiid, d.s_userid"));
    }
    if (days) {
        exec(db, QStringLiteral("delete from s_sum_day where s_date in (select s_date from temp.sum_touched_day)"));
        exec(db, QStringLiteral("insert into s_sum_day (s_date, f_class, n, total)"
                                " select e.s_date, upper(v.f_class), count(*), sum(e.s_jine) from s_shouru e join v_fenlei v on v.id = e.f_fenleiid"
                                " where e.f_fenleiid in (select id from v_fenlei) and e.s_date in (select s_date from temp.sum_touched_day) and ")
                     + Listed + QStringLiteral(" group by e.s_date, upper(v.f_class)"));
    }
    clearNotes(db);
    t.commit();
}

void rebuild(Database &db)
{
    Transaction t(db);
    countAll(db);
    // A connection without notes (the end's, the tools') only counts.
    try {
        clearNotes(db);
    } catch (const std::exception &) {
    }
    t.commit();
}

// From 2024-01-15 to 2024-03-31 the result is the months 2024-02 to 2024-03, the head 2024-01-15
// to 2024-01-31 and no tail. An invalid or reversed range leaves all parts empty.
Split split(const QDate &from, const QDate &to)
{
    Split s;
    if (!from.isValid() || !to.isValid() || from > to)
        return s;
    const QDate firstWhole = from.day() == 1 ? from : QDate(from.year(), from.month(), 1).addMonths(1);
    // The last day of the last whole month: 2024-04-10 gives 2024-03-31, and 2024-04-30 gives
    // itself.
    const QDate lastWholeEnd = to.day() == to.daysInMonth() ? to : QDate(to.year(), to.month(), 1).addDays(-1);
    // No whole month fits: 2024-03-05 to 2024-04-20 would give 2024-04-01 and 2024-03-31. The
    // entire range becomes the head.
    if (firstWhole > lastWholeEnd) {
        s.headFrom = SqlDate::toText(from);
        s.headTo = SqlDate::toText(to);
        return s;
    }
    s.firstMonth = SqlDate::toText(firstWhole).left(7);
    s.lastMonth = SqlDate::toText(lastWholeEnd).left(7);
    if (from < firstWhole) {
        s.headFrom = SqlDate::toText(from);
        s.headTo = SqlDate::toText(firstWhole.addDays(-1));
    }
    if (to > lastWholeEnd) {
        s.tailFrom = SqlDate::toText(lastWholeEnd.addDays(1));
        s.tailTo = SqlDate::toText(to);
    }
    return s;
}

} // namespace dovra::KeptSums
