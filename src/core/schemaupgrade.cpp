#include "core/schemaupgrade.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QDir>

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
};
static_assert(std::size(Steps) == SchemaVersion);
} // namespace

QStringList upgradeTables()
{
    return {QStringLiteral("bill_category"), QStringLiteral("bill_imported"), QStringLiteral("bill_mapping")};
}

QStringList upgradeStatements(int from)
{
    QStringList statements;
    for (int step = std::max(from, 0); step < SchemaVersion; ++step)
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
    for (const QString &sql : upgradeStatements(version))
        db.execScript(sql);
    db.execScript(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    t.commit();
}

} // namespace dovra
