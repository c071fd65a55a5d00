#include "core/keptsums.h"

#include "db/database.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"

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

void clearNotes(Database &db)
{
    exec(db, QStringLiteral("delete from temp.sum_touched_month"));
    exec(db, QStringLiteral("delete from temp.sum_touched_day"));
    exec(db, QStringLiteral("delete from temp.sum_touched_all"));
}

void countAll(Database &db)
{
    exec(db, QStringLiteral("delete from s_sum_month"));
    exec(db, QStringLiteral("insert into s_sum_month (s_month, f_fenleiid, s_userid, n, total)"
                            " select substr(e.s_date, 1, 7), e.f_fenleiid, e.s_userid, count(*), sum(e.s_jine) from s_shouru e"
                            " where e.s_date is not null and ") + Listed + QStringLiteral(" group by 1, 2, 3"));
    exec(db, QStringLiteral("delete from s_sum_day"));
    exec(db, QStringLiteral("insert into s_sum_day (s_date, f_class, n, total)"
                            " select e.s_date, v.f_class, count(*), sum(e.s_jine) from s_shouru e join v_fenlei v on v.id = e.f_fenleiid"
                            " where e.s_date is not null and ") + Listed + QStringLiteral(" group by e.s_date, v.f_class"));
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
    if (!asLeft)
        exec(db, QStringLiteral("insert or ignore into temp.sum_touched_all values (1)"));
    const auto touch = [](const char *row) {
        return QStringLiteral("insert or ignore into sum_touched_month values (coalesce(substr(%1.s_date, 1, 7), ''),"
                              " coalesce(%1.f_fenleiid, 0), coalesce(%1.s_userid, 0));"
                              " insert or ignore into sum_touched_day values (coalesce(%1.s_date, ''));")
            .arg(QLatin1String(row));
    };
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_i AFTER INSERT ON main.s_shouru BEGIN %1 END;").arg(touch("new")));
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_d AFTER DELETE ON main.s_shouru BEGIN %1 END;").arg(touch("old")));
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_shouru_u AFTER UPDATE OF s_date, f_fenleiid, s_userid, s_zhanghuid, s_jine"
                                 " ON main.s_shouru BEGIN %1 %2 END;")
                      .arg(touch("old"), touch("new")));
    // What decides which entries count, or under which kind: rare changes, all counted again.
    const QString all = QStringLiteral("insert or ignore into sum_touched_all values (1);");
    db.execScript(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_u AFTER UPDATE OF id, f_id, f_class ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_d AFTER DELETE ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_fenlei_i AFTER INSERT ON main.s_fenlei BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_user_d AFTER DELETE ON main.s_user BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_user_u AFTER UPDATE OF id ON main.s_user BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_zhanghu_d AFTER DELETE ON main.z_zhanghu BEGIN %1 END;"
                                 "CREATE TEMP TRIGGER IF NOT EXISTS sum_zhanghu_u AFTER UPDATE OF id ON main.z_zhanghu BEGIN %1 END;")
                      .arg(all));
    db.setBeforeCommit([&db] { settle(db); });
}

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
                                " select e.s_date, v.f_class, count(*), sum(e.s_jine) from s_shouru e join v_fenlei v on v.id = e.f_fenleiid"
                                " where e.f_fenleiid in (select id from v_fenlei) and e.s_date in (select s_date from temp.sum_touched_day) and ")
                     + Listed + QStringLiteral(" group by e.s_date, v.f_class"));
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

Split split(const QDate &from, const QDate &to)
{
    Split s;
    if (!from.isValid() || !to.isValid() || from > to)
        return s;
    const QDate firstWhole = from.day() == 1 ? from : QDate(from.year(), from.month(), 1).addMonths(1);
    const QDate lastWholeEnd = to.day() == to.daysInMonth() ? to : QDate(to.year(), to.month(), 1).addDays(-1);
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
