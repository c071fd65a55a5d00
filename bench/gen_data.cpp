// gen-data N DIR: a fresh household data file DIR/fmy.dll with N entries spread over the last ten
// years across members, accounts and categories, plus loans and transfers. Fixed seed, so two
// runs give the same file contents.

#include "core/datafile.h"
#include "core/programsettings.h"
#include "db/database.h"
#include "db/query.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <cstdio>
#include <random>
#include <sqlcipher/sqlite3.h>

using namespace dovra;

namespace {
// One prepared statement that is run for many rows, so the SQL is parsed once. Parameter numbers
// start at 1, and the Database passed in is used to report errors.
struct Stmt
{
    Stmt(Database &db, const char *sql)
    {
        // On failure SQLite sets s to null, so nothing is left to finalize although the destructor
        // does not run for a constructor that throws.
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &s, nullptr) != SQLITE_OK)
            db.throwError();
    }
    ~Stmt() { sqlite3_finalize(s); }
    void run(Database &db)
    {
        // An insert returns no rows, so anything but SQLITE_DONE is an error. The reset makes the
        // statement ready for new values but keeps the old ones bound, so callers bind every
        // parameter for each row.
        if (sqlite3_step(s) != SQLITE_DONE)
            db.throwError();
        sqlite3_reset(s);
    }
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, which is needed because callers pass
    // temporaries. An empty array is stored as empty text, not as null.
    void text(int i, const QByteArray &t) { sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT); }
    void integer(int i, qint64 v) { sqlite3_bind_int64(s, i, v); }
    sqlite3_stmt *s = nullptr;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    // ok stays false unless there are exactly two arguments and the first is a number, so one test
    // below covers both mistakes. N = 0 is accepted and still gives loans and transfers.
    const qint64 n = args.size() == 3 ? args[1].toLongLong(&ok) : 0;
    if (!ok || n < 0) {
        std::fprintf(stderr, "usage: gen-data N DIR\n");
        return 2;
    }
    QDir().mkpath(args[2]);
    const ProgramSettings settings = ProgramSettings::load(args[2]);
    try {
        createDataFile(settings.dataFile(), settings.databasePassword);
        Database db;
        db.open(settings.dataFile(), settings.databasePassword);
        // The rows below draw members 1 to 4 and accounts 1 to 5, so the three of each added here
        // rely on the new file already holding one member and two accounts.
        db.execScript(QStringLiteral(
            "insert into s_user (sys_name, sys_pwd) values ('爸爸', ''), ('妈妈', ''), ('孩子', '');"
            "insert into z_zhanghu (z_name, z_qcje) values ('支付宝', 0), ('信用卡', 0), ('存折', 50000000);"));

        std::vector<qint64> expense, income;
        {
            Query q(db);
            q.setSql(QStringLiteral("select id, f_class from v_fenlei"));
            q.open();
            for (int i = 0; i < q.rowCount(); ++i)
                (q.value(i, QStringLiteral("f_class")).toString() == QLatin1String("S") ? income : expense)
                    .push_back(q.value(i, QStringLiteral("id")).toLongLong());
        }
        // All values come from this one sequence, so adding, dropping or moving a pick changes
        // everything drawn after it. The dates are offsets from the current day and move with it.
        std::mt19937_64 rng(20121212);
        auto pick = [&](qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(rng); };
        const QDate last = QDate::currentDate();
        const QDate first = last.addYears(-10);
        const qint64 days = first.daysTo(last);
        auto day = [&] { return first.addDays(pick(0, days)).toString(Qt::ISODate).toUtf8(); };

        // One transaction for all rows spares a separate commit for each insert.
        db.beginTransaction();
        Stmt entry(db, "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date, f_class) "
                       "values (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (qint64 i = 0; i < n; ++i) {
            const bool isIncome = pick(0, 9) == 0; // one entry in ten is income
            const auto &cats = isIncome ? income : expense;
            // Both lists need at least one category, as an empty one would ask pick for the range
            // 0 to -1.
            entry.integer(1, cats[size_t(pick(0, qint64(cats.size()) - 1))]);
            entry.integer(2, isIncome ? pick(1000, 20000) * 10000 : pick(100, 500000) * 100);
            entry.integer(3, pick(1, 4));
            entry.text(4, i % 3 ? QByteArray() : QByteArray("备注 ") + QByteArray::number(i));
            entry.integer(5, pick(1, 5));
            entry.text(6, day());
            entry.text(7, isIncome ? "S" : "Z");
            entry.run(db);
        }
        // The SQL itself works out j_yuMoney as ?4 - ?5, so it agrees with the two amounts:
        // 3000000 with 1500000 paid back leaves 1500000.
        Stmt loan(db, "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney, j_jiege, j_jiekuanren) "
                      "values (?1, ?2, ?3, ?4, ?5, ?4 - ?5, '亲友', '本人')");
        // At least 5 loans, then one per 1000 entries: N = 2000 gives 5, N = 100000 gives 100.
        for (qint64 i = 0; i < std::max<qint64>(5, n / 1000); ++i) {
            const qint64 amount = pick(100, 5000) * 10000;
            loan.text(1, pick(0, 1) ? "S" : "Z");
            loan.text(2, day());
            loan.integer(3, pick(1, 5));
            loan.integer(4, amount);
            loan.integer(5, pick(0, 1) ? amount / 2 : 0);
            loan.run(db);
        }
        Stmt transfer(db, "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values (?1, ?2, ?3, ?4, '')");
        for (qint64 i = 0; i < std::max<qint64>(5, n / 200); ++i) {
            const qint64 from = pick(1, 5);
            transfer.integer(1, from);
            // Takes the next account and wraps from 5 to 1, so a transfer never goes to the
            // account it came from.
            transfer.integer(2, from % 5 + 1);
            transfer.text(3, day());
            transfer.integer(4, pick(10, 3000) * 10000);
            transfer.run(db);
        }
        db.commit();
        // Run after the rows are in, so that the statistics for SQLite's query planner describe
        // the filled tables.
        db.execScript(QStringLiteral("ANALYZE"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "gen-data: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(settings.dataFile()));
    return 0;
}
