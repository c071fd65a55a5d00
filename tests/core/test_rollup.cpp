#include "core/rollup.h"
#include "db/dberror.h"
#include "fixtures/fixture.h"

#include <QTest>

using namespace dovra;

namespace {
// Accounts A (1), B (2), C (3, NULL opening amount); member 1; categories: income 1 > 2, expense 3 > 4.
void household(FixtureFile &f)
{
    f.exec(QStringLiteral(
        "insert into s_user (id, sys_name) values (1, '爸爸'), (2, '妈妈');"
        "insert into z_zhanghu (id, z_name, z_qcje) values (1, 'A', 1000000), (2, 'B', 0), (3, 'C', NULL);"
        "insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'S', '职业收入'), (2, 1, 'S', '工资'),"
        " (3, 0, 'Z', '食品'), (4, 3, 'Z', '午餐');"));
}

struct Account
{
    qint64 shouru, zhichu, jieru, jiechu, zhuanru, zhuanchu;
    QVariant yue;
};

Account account(FixtureFile &f, int id)
{
    const ResultSet r = f.rows(QStringLiteral("select * from z_zhanghu where id = %1").arg(id));
    auto v = [&](const char *c) { return r.value(0, QString::fromLatin1(c)).toLongLong(); };
    return {v("z_shouru"), v("z_zhichu"), v("z_jieru"), v("z_jiechu"), v("z_zhuanru"), v("z_zhuanchu"),
            r.value(0, QStringLiteral("z_yue"))};
}

void rollup(FixtureFile &f)
{
    Query q(f.db());
    RollupBalances(q);
}
} // namespace

class TestRollup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyBooksGiveOpeningAmounts()
    {
        FixtureFile f;
        household(f);
        f.exec(QStringLiteral("update z_zhanghu set z_shouru = 5, z_zhichu = 5, z_jieru = 5, z_jiechu = 5, "
                              "z_zhuanru = 5, z_zhuanchu = 5, z_yue = 5"));
        rollup(f);
        const Account a = account(f, 1);
        QCOMPARE(a.shouru + a.zhichu + a.jieru + a.jiechu + a.zhuanru + a.zhuanchu, 0);
        QCOMPARE(a.yue.toLongLong(), 1000000LL);
        QCOMPARE(account(f, 2).yue.toLongLong(), 0LL);
        QVERIFY(account(f, 3).yue.isNull()); // NULL opening amount gives no balance
    }

    // Entries, loans and transfers crossing three accounts, checked figure by figure.
    void crossedBooks()
    {
        FixtureFile f;
        household(f);
        f.exec(QStringLiteral(
            // income 5000 + 0.0001 on A, 300 on B; expense 1234.5 on A, 66.6 on C
            "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values"
            " (2, 50000000, 1, 1, '2024-01-05'), (2, 1, 2, 1, '2024-01-06'), (2, 3000000, 1, 2, '2024-01-07'),"
            " (4, 12345000, 1, 1, '2024-01-08'), (4, 666000, 2, 3, '2024-01-09');"
            // left out: booked to a top-level category, a deleted member, a missing account
            "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values"
            " (3, 7770000, 1, 1, '2024-01-10'), (2, 8880000, 9, 1, '2024-01-10'), (4, 9990000, 1, 9, '2024-01-10');"
            // borrowed 1000 into A, 400 repaid (600 outstanding); lent 200 from B, nothing back;
            // lent 50 from A fully repaid; a loan on a missing account counts nowhere
            "insert into s_jie (j_class, z_id, j_chuMoney, j_ruMoney, j_yuMoney) values"
            " ('S', 1, 10000000, 4000000, 6000000), ('Z', 2, 2000000, 0, 2000000),"
            " ('Z', 1, 500000, 500000, 0), ('S', 9, 1230000, 0, 1230000);"
            // transfers: A -> B 100, B -> C 30, C -> A 10
            "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney) values"
            " (1, 2, '2024-01-11', 1000000), (2, 3, '2024-01-12', 300000), (3, 1, '2024-01-13', 100000);"));
        f.exec(QStringLiteral("update z_zhanghu set z_qcje = 0 where id = 3"));
        rollup(f);

        const Account a = account(f, 1);
        QCOMPARE(a.shouru, 50000001LL);
        QCOMPARE(a.zhichu, 12345000LL);
        QCOMPARE(a.jieru, 6000000LL);   // borrowed, outstanding
        QCOMPARE(a.jiechu, 0LL);        // lent and fully repaid
        QCOMPARE(a.zhuanru, 100000LL);
        QCOMPARE(a.zhuanchu, 1000000LL);
        QCOMPARE(a.yue.toLongLong(), 1000000LL + 50000001 + 6000000 + 100000 - 12345000 - 0 - 1000000);

        const Account b = account(f, 2);
        QCOMPARE(b.shouru, 3000000LL);
        QCOMPARE(b.zhichu, 0LL);
        QCOMPARE(b.jieru, 0LL);
        QCOMPARE(b.jiechu, 2000000LL);
        QCOMPARE(b.zhuanru, 1000000LL);
        QCOMPARE(b.zhuanchu, 300000LL);
        QCOMPARE(b.yue.toLongLong(), 3000000LL + 1000000 - 2000000 - 300000);

        const Account c = account(f, 3);
        QCOMPARE(c.zhichu, 666000LL);
        QCOMPARE(c.zhuanru, 300000LL);
        QCOMPARE(c.zhuanchu, 100000LL);
        QCOMPARE(c.yue.toLongLong(), 300000LL - 666000 - 100000);

        // The crossing scratch names: borrowed sums in x_chu, lent sums in x_jie.
        QCOMPARE(f.scalar(QStringLiteral("select xmoney from x_chu where xid = 1")).toLongLong(), 6000000LL);
        QCOMPARE(f.scalar(QStringLiteral("select xmoney from x_jie where xid = 2")).toLongLong(), 2000000LL);
        QCOMPARE(f.scalar(QStringLiteral("select xmoney from x_chu where xid = 9")).toLongLong(), 1230000LL);

        // A second run gives the same figures; scratch tables do not pile up.
        const ResultSet first = f.rows(QStringLiteral("select * from z_zhanghu order by id"));
        rollup(f);
        QCOMPARE(f.rows(QStringLiteral("select * from z_zhanghu order by id")).rows, first.rows);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from x_zc")).toInt(), 3);

        // A repayment moves the balance back at the next run.
        f.exec(QStringLiteral("update s_jie set j_ruMoney = 10000000, j_yuMoney = 0 where j_class = 'S' and z_id = 1"));
        rollup(f);
        QCOMPARE(account(f, 1).jieru, 0LL);
        QCOMPARE(account(f, 1).yue.toLongLong(), a.yue.toLongLong() - 6000000);
    }

    void failureLeavesEverythingAsItWas()
    {
        FixtureFile f;
        household(f);
        f.exec(QStringLiteral("update z_zhanghu set z_shouru = 7, z_zhuanru = 7, z_yue = 7;"
                              "insert into x_shou (xmoney, xid) values (5, 1); drop table x_zr;"));
        Query q(f.db());
        QVERIFY_THROWS_EXCEPTION(DbError, RollupBalances(q));
        // Rolled back whole: the statements before the failure are undone too.
        QCOMPARE(account(f, 1).zhuanru, 7LL);
        QCOMPARE(account(f, 1).shouru, 7LL);
        QCOMPARE(account(f, 1).yue.toLongLong(), 7LL);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from x_shou")).toInt(), 1);
        QVERIFY(!f.db().inTransaction());
    }

    // Sums past the range of an amount stop the roll-up with a message in Chinese; nothing wraps.
    void overflowingSumsAreRefused_data()
    {
        QTest::addColumn<QString>("books");
        // 1000 entries of the largest amount: the entry sum itself overflows.
        QTest::newRow("entry sum") << QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000)"
            " insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date)"
            " select 2, 9999999999999999, 1, 1, '2024-01-05' from n;");
        // Each total fits; the balance adding them does not.
        QTest::newRow("balance") << QStringLiteral(
            "update z_zhanghu set z_qcje = 9000000000000000000 where id = 1;"
            "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date)"
            " values (2, 9000000000000000000, 1, 1, '2024-01-05');");
    }
    void overflowingSumsAreRefused()
    {
        QFETCH(QString, books);
        FixtureFile f;
        household(f);
        f.exec(books);
        f.exec(QStringLiteral("update z_zhanghu set z_yue = 7"));
        Query q(f.db());
        try {
            RollupBalances(q);
            QFAIL("the roll-up took sums it cannot hold");
        } catch (const DbError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("账户金额合计太大")), qPrintable(e.message()));
        }
        QCOMPARE(account(f, 1).yue.toLongLong(), 7LL);
    }
};

QTEST_GUILESS_MAIN(TestRollup)
#include "test_rollup.moc"
