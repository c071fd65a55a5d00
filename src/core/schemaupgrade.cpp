#include "core/schemaupgrade.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace dovra {

namespace {
// Step n brings a file from version n to n + 1.
const QStringList Steps[] = {
    // 1: imported bills. The counterparty's last category, the keys of the rows already booked
    // (order numbers, or date|amount|counterparty for rows without one), the column mapping of
    // other CSV files by their header line.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS bill_category ("
                       " counterparty TEXT PRIMARY KEY COLLATE NOCASE CHECK (length(counterparty) <= 200),"
                       " f_fenleiid INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bill_imported ("
                       " bill_key TEXT PRIMARY KEY CHECK (length(bill_key) <= 300),"
                       " s_id INTEGER,"
                       " imported DATE CHECK (imported IS NULL OR (typeof(imported) = 'text' AND date(imported, '+0 days') IS imported)))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_bill_imported_entry ON bill_imported (s_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bill_mapping ("
                       " header TEXT PRIMARY KEY,"
                       " mapping TEXT NOT NULL)"),
    },
    // 2: recurring entries. A schedule books an expense (Z), an income (S) or a transfer (T) on
    // the dates counted from its first date; q_done says how many of them are handled, and every
    // handled one has its row in s_zhouqi_log (booked with the entry's number, or skipped), so
    // no occurrence can be booked twice or pass unseen.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS s_zhouqi ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " q_class TEXT NOT NULL CHECK (q_class IN ('Z', 'S', 'T')),"
                       " f_fenleiid INTEGER,"
                       " q_jine CURRENCY NOT NULL CHECK (typeof(q_jine) = 'integer' AND q_jine > 0),"
                       " s_userid INTEGER,"
                       " z_id INTEGER,"
                       " z_id2 INTEGER,"
                       " q_other TEXT NOT NULL DEFAULT '' COLLATE NOCASE CHECK (length(q_other) <= 250),"
                       " q_first DATE NOT NULL CHECK (typeof(q_first) = 'text' AND date(q_first, '+0 days') IS q_first),"
                       " q_freq TEXT NOT NULL CHECK (q_freq IN ('D', 'W', '2W', 'M', 'Q', 'Y')),"
                       " q_every INTEGER NOT NULL DEFAULT 1 CHECK (typeof(q_every) = 'integer' AND q_every BETWEEN 1 AND 99),"
                       " q_until DATE CHECK (q_until IS NULL OR (typeof(q_until) = 'text' AND date(q_until, '+0 days') IS q_until)),"
                       " q_times INTEGER CHECK (q_times IS NULL OR (typeof(q_times) = 'integer' AND q_times BETWEEN 1 AND 9999)),"
                       " q_done INTEGER NOT NULL DEFAULT 0 CHECK (typeof(q_done) = 'integer' AND q_done >= 0),"
                       " q_auto INTEGER NOT NULL DEFAULT 1 CHECK (q_auto IN (0, 1)))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS s_zhouqi_log ("
                       " q_id INTEGER NOT NULL,"
                       " q_n INTEGER NOT NULL CHECK (typeof(q_n) = 'integer' AND q_n >= 0),"
                       " q_date DATE NOT NULL CHECK (typeof(q_date) = 'text' AND date(q_date, '+0 days') IS q_date),"
                       " q_state TEXT NOT NULL CHECK (q_state IN ('booked', 'skipped')),"
                       " q_entry INTEGER,"
                       " q_jine CURRENCY CHECK (typeof(q_jine) IN ('integer', 'null')),"
                       " PRIMARY KEY (q_id, q_n))"),
    },
    // 3: statements of banks and other wallets. Where each imported row came from (the bill, and
    // the wallet a bank's row named as its way of paying) for the same payment in two bills, and
    // the transfer a row was booked as (its bill_imported row has no entry); the account a card's
    // statements go to and the other account of their transfers.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS bill_source ("
                       " bill_key TEXT PRIMARY KEY CHECK (length(bill_key) <= 300),"
                       " source TEXT NOT NULL DEFAULT '' CHECK (length(source) <= 20),"
                       " channel TEXT NOT NULL DEFAULT '' CHECK (length(channel) <= 20),"
                       " z_id INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bill_account ("
                       " card TEXT PRIMARY KEY CHECK (length(card) <= 40),"
                       " z_id INTEGER NOT NULL,"
                       " other_id INTEGER)"),
    },
    // 4: each sub-category's number of entries and their sum, as s_z_all lists them, kept by the
    // ledger with every change and counted again at a start that reads the whole file, so the
    // desktop's all-time figures need not read every entry.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS s_fenlei_total ("
                       " f_fenleiid INTEGER PRIMARY KEY,"
                       " n INTEGER NOT NULL DEFAULT 0 CHECK (typeof(n) = 'integer'),"
                       " total CURRENCY NOT NULL DEFAULT 0 CHECK (typeof(total) = 'integer'))"),
    },
    // 5: what each change of the book changed, for 撤销 and 重做 (db/changelog.h): a change set
    // per operation, and the image of each row it wrote before (b0…) and after (a0…) it, the
    // row's columns in table order.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS change_set ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " uuid TEXT NOT NULL,"
                       " label TEXT NOT NULL DEFAULT '',"
                       " made TEXT,"
                       " undone INTEGER NOT NULL DEFAULT 0 CHECK (typeof(undone) = 'integer' AND undone >= 0))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS change_row ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " set_id INTEGER NOT NULL,"
                       " tbl TEXT NOT NULL,"
                       " row_id INTEGER NOT NULL,"
                       " op TEXT NOT NULL CHECK (op IN ('I', 'U', 'D')),"
                       " b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15,"
                       " a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ix_change_row_set ON change_row (set_id, tbl, row_id)"),
    },
    // 6: each row's own identity, the same in every book that holds the row (a rowid is only this
    // book's number for it), and the identity of each row a change set wrote. A row gets one when
    // it is inserted, or when a change first touches a row older than this step.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS row_identity ("
                       " tbl TEXT NOT NULL,"
                       " row_id INTEGER NOT NULL,"
                       " uuid BLOB NOT NULL CHECK (typeof(uuid) = 'blob' AND length(uuid) = 16),"
                       " PRIMARY KEY (tbl, row_id)) WITHOUT ROWID"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ix_row_identity_uuid ON row_identity (uuid)"),
        QStringLiteral("ALTER TABLE change_row ADD COLUMN uuid BLOB"),
    },
    // 7: the sums the reports add up (core/keptsums.h): each day's total per kind, each month's
    // per sub-category and member. Counted at the first start that reads the whole file.
    {
        QStringLiteral("CREATE TABLE IF NOT EXISTS s_sum_day ("
                       " s_date TEXT NOT NULL,"
                       " f_class TEXT NOT NULL COLLATE NOCASE,"
                       " n INTEGER NOT NULL DEFAULT 0,"
                       " total CURRENCY,"
                       " PRIMARY KEY (s_date, f_class)) WITHOUT ROWID"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS s_sum_month ("
                       " s_month TEXT NOT NULL,"
                       " f_fenleiid INTEGER NOT NULL,"
                       " s_userid INTEGER NOT NULL,"
                       " n INTEGER NOT NULL DEFAULT 0,"
                       " total CURRENCY,"
                       " PRIMARY KEY (s_month, f_fenleiid, s_userid)) WITHOUT ROWID"),
    },
    // 8: the identities are not looked up by themselves yet, and an index of random keys made
    // every booking write pages all over it.
    {
        QStringLiteral("DROP INDEX IF EXISTS ix_row_identity_uuid"),
    },
};
static_assert(std::size(Steps) == SchemaVersion);
} // namespace

QStringList upgradeTables()
{
    return {QStringLiteral("bill_category"), QStringLiteral("bill_imported"), QStringLiteral("bill_mapping"),
            QStringLiteral("bill_source"), QStringLiteral("bill_account"),
            QStringLiteral("s_zhouqi"), QStringLiteral("s_zhouqi_log"), QStringLiteral("s_fenlei_total"),
            QStringLiteral("change_set"), QStringLiteral("change_row"), QStringLiteral("row_identity"),
            QStringLiteral("s_sum_day"), QStringLiteral("s_sum_month")};
}

QStringList upgradeStatements(int from, int to)
{
    QStringList statements;
    for (int step = std::max(from, 0); step < std::min(to, SchemaVersion); ++step)
        statements += Steps[step];
    return statements;
}

int schemaVersionOf(Database &db)
{
    Query q(db);
    q.setSql(QStringLiteral("PRAGMA user_version"));
    q.open();
    return q.isEmpty() ? 0 : q.value(0, q.result().columns.value(0)).toInt();
}

void upgradeSchema(Database &db)
{
    const int version = schemaVersionOf(db);
    if (version > SchemaVersion)
        throw DbError(QStringLiteral("数据文件“%1”已被更新版本的家庭理财软件使用过（数据版本 %2，本程序只认识到版本 %3），"
                                     "为了不损坏数据，本程序不打开它。请安装新版本。")
                          .arg(QDir::toNativeSeparators(db.path()))
                          .arg(version)
                          .arg(SchemaVersion));
    if (version == SchemaVersion)
        return;
    Transaction t(db);
    static const QRegularExpression addColumn(QStringLiteral("^ALTER TABLE (\\w+) ADD COLUMN (\\w+)"));
    for (const QString &sql : upgradeStatements(version)) {
        // Like the steps' CREATE … IF NOT EXISTS: a column already there (a file whose version
        // was set back) is not added twice.
        if (const QRegularExpressionMatch m = addColumn.match(sql); m.hasMatch()) {
            Query q(db);
            q.setSql(QStringLiteral("PRAGMA table_info(%1)").arg(m.captured(1)));
            q.open();
            bool there = false;
            for (int r = 0; r < q.rowCount(); ++r)
                there = there || q.value(r, QStringLiteral("name")).toString().compare(m.captured(2), Qt::CaseInsensitive) == 0;
            if (there)
                continue;
        }
        db.execScript(sql);
    }
    db.execScript(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    t.commit();
}

} // namespace dovra
