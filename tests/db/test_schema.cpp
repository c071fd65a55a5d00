/*
 * Runs plain SQL against a new fixture database to pin the rules the schema itself keeps: rows it
 * refuses, defaults and keys it fills in, entries its views list, and the data a starter file
 * comes with. Statements go in through exec, and scalar or rows read the outcome back. Each test
 * makes a FixtureFile of its own, so rows and key counters do not carry over from one test to the
 * next. A refusal has to arrive as a DbError thrown by exec.
 */
#include "db/dberror.h"
#include "fixtures/fixture.h"

#include <QTest>

using namespace dovra;

class TestSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each statement breaks one rule and is otherwise valid. The entries name member 1 and account
    // 1, which refusals does not create, but that is not why they are refused:
    // viewsListOnlyCompleteEntries stores entries with a member 9 and an account 9 that do not
    // exist.
    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("empty category name") << "insert into s_fenlei (f_class, f_name) values ('Z', '')";
        QTest::newRow("missing category name") << "insert into s_fenlei (f_class) values ('Z')";
        // Collides with the 'Food' of kind 'Z' that refusals stores first, so a name has to be
        // unique across both kinds, whatever its case.
        QTest::newRow("repeated name in other case") << "insert into s_fenlei (f_class, f_name) values ('S', 'FOOD')";
        QTest::newRow("text in a currency column")
            << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (2, 'abc', 1, 1, '2024-01-01')";
        // An ordinary SQLite integer column would keep 1.5 as a real, since a column type is a
        // preference there and not a check; the schema has to refuse it explicitly.
        QTest::newRow("real in a currency column")
            << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (2, 1.5, 1, 1, '2024-01-01')";
        // The form is right but 2023 is no leap year, so a pattern check alone would let this
        // through. SQLite's own date functions would roll it over to 2023-03-01.
        QTest::newRow("impossible date")
            << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (2, 1, 1, 1, '2023-02-29')";
        QTest::newRow("date in another form")
            << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (2, 1, 1, 1, '2024/01/01')";
        // NULL is refused when given; leaving the column out is fine and gives the default that
        // defaultsAndKeys reads.
        QTest::newRow("NULL remark")
            << "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date) values (2, 1, 1, NULL, 1, '2024-01-01')";
        QTest::newRow("remark too long")
            << QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date) "
                              "values (2, 1, 1, '%1', 1, '2024-01-01')").arg(QString(251, u'备'));
        // This row and the next three leave out one of the four columns in turn, so a transfer
        // needs both accounts, a date and an amount.
        QTest::newRow("transfer without source") << "insert into s_zhanghistory (zh2, zdate, zXmoney) values (1, '2024-01-01', 10000)";
        QTest::newRow("transfer without target") << "insert into s_zhanghistory (zh1, zdate, zXmoney) values (1, '2024-01-01', 10000)";
        QTest::newRow("transfer without date") << "insert into s_zhanghistory (zh1, zh2, zXmoney) values (1, 2, 10000)";
        QTest::newRow("transfer without amount") << "insert into s_zhanghistory (zh1, zh2, zdate) values (1, 2, '2024-01-01')";
        QTest::newRow("member name too long") << QStringLiteral("insert into s_user (sys_name) values ('%1')").arg(QString(51, u'名'));
    }
    void refusals()
    {
        QFETCH(QString, sql);
        FixtureFile f;
        // Stands outside the exception check on purpose: if this setup failed, the test would fail
        // too, instead of taking the error for the expected refusal.
        f.exec(QStringLiteral("insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'Z', 'Food'), (2, 1, 'Z', 'Lunch')"));
        QVERIFY_THROWS_EXCEPTION(DbError, f.exec(sql));
    }

    void defaultsAndKeys()
    {
        FixtureFile f;
        f.exec(QStringLiteral("insert into s_fenlei (f_class, f_name) values ('Z', '食品')"));
        QCOMPARE(f.scalar(QStringLiteral("select f_id from s_fenlei")).toInt(), 0);
        f.exec(QStringLiteral("insert into s_jie (j_class, j_chuMoney) values ('S', 10000)"));
        QCOMPARE(f.scalar(QStringLiteral("select j_ruMoney from s_jie")).toLongLong(), 0LL);
        // Member, account and date are left out as well, and the entry is still stored; such
        // entries are what the views have to filter.
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine) values (1, 5)"));
        // A NULL would also read as an empty string here, but the column refuses NULL, so the
        // insert passing shows that the default is an empty text.
        QCOMPARE(f.scalar(QStringLiteral("select s_other from s_shouru")).toString(), QString());
        // A key is never reused after its row was deleted.
        f.exec(QStringLiteral("insert into z_zhanghu (z_name) values ('a'); insert into z_zhanghu (z_name) values ('b');"
                              "delete from z_zhanghu where z_name = 'b'; insert into z_zhanghu (z_name) values ('c');"));
        // The ids run a = 1, b = 2, c = 3. By default SQLite takes the highest id left plus one,
        // which would give 'c' the 2 of the deleted 'b', and entries that still hold account 2
        // would then move to 'c'.
        QCOMPARE(f.scalar(QStringLiteral("select id from z_zhanghu where z_name = 'c'")).toInt(), 3);
    }

    void viewsListOnlyCompleteEntries()
    {
        FixtureFile f;
        f.exec(QStringLiteral(
            "insert into s_user (id, sys_name) values (1, 'A');"
            "insert into z_zhanghu (id, z_name) values (1, '现金');"
            "insert into s_fenlei (id, f_id, f_class, f_name) values (1, 0, 'Z', '食品'), (2, 1, 'Z', '午餐');"
            // booked to a sub-category: listed
            "insert into s_shouru (id, f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (1, 2, 10000, 1, 1, '2024-01-01');"
            // booked to a top-level category, missing member, missing account: not listed
            "insert into s_shouru (id, f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (2, 1, 10000, 1, 1, '2024-01-01');"
            "insert into s_shouru (id, f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (3, 2, 10000, 9, 1, '2024-01-01');"
            "insert into s_shouru (id, f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) values (4, 2, 10000, 1, 9, '2024-01-01');"));
        // Of the four entries, number 1 alone has a sub-category, a member and an account that
        // exist, so this view and the two below must return one row.
        const ResultSet all = f.rows(QStringLiteral("select id, sys_name, f_name, z_name, f_class from s_z_all"));
        QCOMPARE(all.rowCount(), 1);
        QCOMPARE(all.value(0, QStringLiteral("sys_name")).toString(), QStringLiteral("A"));
        QCOMPARE(all.value(0, QStringLiteral("f_class")).toString(), QStringLiteral("Z"));
        const ResultSet flbb = f.rows(QStringLiteral("select dfenlei, xfenlei, f_id, f_class from v_flbb"));
        QCOMPARE(flbb.rowCount(), 1);
        QCOMPARE(flbb.value(0, QStringLiteral("dfenlei")).toString(), QStringLiteral("食品"));
        QCOMPARE(flbb.value(0, QStringLiteral("xfenlei")).toString(), QStringLiteral("午餐"));
        // f_id is the id of the parent, 食品 = 1, not that of the sub-category the entry is booked
        // to, 午餐 = 2.
        QCOMPARE(flbb.value(0, QStringLiteral("f_id")).toInt(), 1);
        const ResultSet ys = f.rows(QStringLiteral("select xid, f_name, s_jine from s_ys"));
        QCOMPARE(ys.rowCount(), 1);
        QCOMPARE(ys.value(0, QStringLiteral("f_name")).toString(), QStringLiteral("食品"));
        // The entries stay in their table.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 4);
    }

    void starterHousehold()
    {
        FixtureFile f(FixtureFile::Starter);
        QCOMPARE(f.scalar(QStringLiteral("select skinx from sys_sys where id = 1")).toString(), QStringLiteral("1"));
        QCOMPARE(f.scalar(QStringLiteral("select isji from sys_sys where id = 1")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select sys_name from s_user where id = 1")).toString(), QStringLiteral("管理员"));
        QCOMPARE(f.scalar(QStringLiteral("select sys_pwd from s_user where id = 1")).toString(), QString());
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(z_name) from z_zhanghu where z_qcje = 0")).toString(),
                 QStringLiteral("现金,银行卡"));
        // Both kinds have top-level and sub-categories; every sub-category carries its parent's kind
        // and a code; every top-level expense category has exactly one budget row.
        QVERIFY(f.scalar(QStringLiteral("select count(*) from v_fenlei where f_class = 'S'")).toInt() > 0);
        QVERIFY(f.scalar(QStringLiteral("select count(*) from v_fenlei where f_class = 'Z'")).toInt() > 0);
        // Counts the offenders, so 0 means that none was found. Top-level categories have f_id 0,
        // find no parent in the join and drop out.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei s join s_fenlei p on s.f_id = p.id "
                                         "where s.f_class <> p.f_class or s.f_pinyin is null or s.f_pinyin = ''")).toInt(), 0);
        // Distinct ids show that no category lacks a budget row, and the plain count below that
        // there are no extra ones. With three categories, budget rows for 1, 1, 2 fail here (2
        // against 3), while 1, 1, 2, 3 pass here and fail below (4 against 3).
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_fenlei where f_id = 0 and f_class = 'Z'")),
                 f.scalar(QStringLiteral("select count(distinct f_id) from s_yushuan where f_id in "
                                         "(select id from s_fenlei where f_id = 0 and f_class = 'Z')")));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_yushuan")),
                 f.scalar(QStringLiteral("select count(*) from s_fenlei where f_id = 0 and f_class = 'Z'")));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
