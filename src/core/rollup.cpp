#include "core/rollup.h"

#include "db/dberror.h"
#include "db/query.h"
#include "db/transaction.h"

#include <sqlcipher/sqlite3.h>

namespace dovra {

namespace {
// An account gets the sum of its scratch row; accounts without one keep the 0 set before.
QString takeSum(const char *column, const char *scratch)
{
    return QStringLiteral("UPDATE z_zhanghu SET %1=(SELECT %2.xmoney FROM %2 WHERE %2.xid=z_zhanghu.id) "
                          "WHERE id IN (SELECT xid FROM %2)")
        .arg(QLatin1String(column), QLatin1String(scratch));
}
// Entry sums per account over exactly the entries s_z_all lists (category with a parent, member
// and account present). Every key matched is unique, so the view's inner joins are written as
// semi-joins: the same rows, without a lookup per entry into each joined table.
QString entrySums(const char *scratch, const char *kind)
{
    return QStringLiteral("INSERT INTO %1 (xmoney,xid) select sum(s_jine) as xmoney ,s_zhanghuid as xid from s_shouru "
                          "where f_fenleiid in (select id from v_fenlei where f_class='%2') "
                          "and s_userid in (select id from s_user) and s_zhanghuid in (select id from z_zhanghu) "
                          "group by s_zhanghuid")
        .arg(QLatin1String(scratch), QLatin1String(kind));
}
} // namespace

const QStringList &rollupStatements()
{
    static const QStringList statements = {
        QStringLiteral("UPDATE z_zhanghu   SET z_zhuanru=0,z_zhuanchu=0"),
        QStringLiteral("delete from x_shou"),
        QStringLiteral("delete from x_zhi"),
        QStringLiteral("delete from x_jie"),
        QStringLiteral("delete from x_chu"),
        QStringLiteral("delete from x_zc"),
        QStringLiteral("delete from x_zr"),
        QStringLiteral("UPDATE z_zhanghu SET z_shouru=0 , z_zhichu=0,z_jiechu=0,z_jieru=0,z_zhuanchu=0"),
        // Borrowed money (kind S) goes to x_chu and lent money (kind Z) to x_jie.
        QStringLiteral("INSERT INTO x_chu (xmoney,xid) select sum(j_yuMoney) as xmoney ,z_id as xid from s_jie "
                       "where j_class='S' group by z_id"),
        QStringLiteral("INSERT INTO x_jie (xmoney,xid) select sum(j_yuMoney) as xmoney ,z_id as xid from s_jie "
                       "where j_class='Z' group by z_id"),
        entrySums("x_shou", "S"),
        entrySums("x_zhi", "Z"),
        QStringLiteral("INSERT INTO x_zr (xmoney,xid) select sum(zXmoney) as xmoney ,zh2 as xid from s_zhanghistory  "
                       "group by zh2"),
        QStringLiteral("INSERT INTO x_zc (xmoney,xid) select sum(zXmoney) as xmoney ,zh1 as xid from s_zhanghistory "
                       "group by zh1"),
        takeSum("z_shouru", "x_shou"),
        takeSum("z_zhichu", "x_zhi"),
        takeSum("z_jiechu", "x_jie"),
        takeSum("z_jieru", "x_chu"),
        takeSum("z_zhuanru", "x_zr"),
        takeSum("z_zhuanchu", "x_zc"),
        QStringLiteral("UPDATE z_zhanghu  SET z_yue=z_qcje+z_shouru+z_jieru+z_zhuanru-z_zhichu-z_jiechu-z_zhuanchu"),
    };
    return statements;
}

void RollupBalances(Query &query)
{
    // One transaction: the totals are never left half-updated, and the file is synced once.
    try {
        Transaction t(query.database()); // joins a transaction the caller has open
        for (const QString &sql : rollupStatements()) {
            query.clear();
            query.setSql(sql);
            query.exec();
        }
        t.commit();
    } catch (const DbError &e) {
        // Rolled back already. A sum past the range of an amount: the engine stops with "integer
        // overflow", or the balance turns into a real number that the account table refuses.
        if (e.message() == SumOverflowMessage || (e.code() & 0xff) == SQLITE_CONSTRAINT)
            throw DbError(QStringLiteral("账户金额合计太大，超出了可以计算的范围，余额没有更新。"));
        throw;
    }
}

void RecountCategoryTotals(Query &query)
{
    Transaction t(query.database());
    query.clear();
    query.setSql(QStringLiteral("delete from s_fenlei_total"));
    query.exec();
    // The category index answers it in order, without a sort.
    query.clear();
    query.setSql(QStringLiteral("insert into s_fenlei_total (f_fenleiid, n, total) select f_fenleiid, count(*), sum(s_jine)"
                                " from s_shouru where f_fenleiid in (select id from v_fenlei)"
                                " and s_userid in (select id from s_user) and s_zhanghuid in (select id from z_zhanghu)"
                                " group by f_fenleiid"));
    query.exec();
    t.commit();
}

} // namespace dovra
