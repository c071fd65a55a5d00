#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "fixtures/fixture.h"

#include <QFile>
#include <QtTest>

using namespace dovra;

class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileIsEncrypted()
    {
        FixtureFile f(FixtureFile::Starter);
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!bytes.contains("s_shouru"));
        QVERIFY(!bytes.contains(QStringLiteral("管理员").toUtf8()));
    }

    void wrongPasswordAndMissingFileFail()
    {
        FixtureFile f(FixtureFile::Starter);
        Database db;
        QVERIFY_THROWS_EXCEPTION(DbError, db.open(f.path(), QStringLiteral("wrong")));
        QVERIFY(!db.isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, db.open(f.dir() + QStringLiteral("/none.dll"), f.password()));
        QVERIFY(!QFile::exists(f.dir() + QStringLiteral("/none.dll")));
        db.open(f.path(), f.password());
        QVERIFY(db.isOpen());
        // A closed connection refuses work with an error instead of crashing.
        db.close();
        Query q(db);
        q.setSql(QStringLiteral("select 1"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    }

    void createRefusesExistingFile()
    {
        FixtureFile f(FixtureFile::Starter);
        Database db;
        QVERIFY_THROWS_EXCEPTION(DbError, db.create(f.path(), f.password()));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 1);
    }

    void namedParameters()
    {
        FixtureFile f;
        Query q(f.db());
        q.setSql(QStringLiteral("insert into s_user (sys_name, sys_pwd) values (:Name, :pwd)"));
        q.bind(QStringLiteral("name"), QStringLiteral("O'Brien \"x\"; drop table s_user;--"));
        q.bind(QStringLiteral(":PWD"), QStringLiteral("p"));
        QCOMPARE(q.exec(), 1);
        q.setSql(QStringLiteral("select sys_name as 用户名 from s_user where sys_name = :n"));
        q.bind(QStringLiteral("n"), QStringLiteral("o'brien \"X\"; DROP table s_user;--")); // text compares without case
        q.open();
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.result().columns, QStringList{QStringLiteral("用户名")});
        QCOMPARE(q.fieldText(QStringLiteral("用户名")), QStringLiteral("O'Brien \"x\"; drop table s_user;--"));

        // Binding a name the statement does not have is an error, as is a second statement.
        q.setSql(QStringLiteral("select 1 where 1 = :a"));
        q.bind(QStringLiteral("b"), 1);
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
        q.setSql(QStringLiteral("select 1; select 2"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    }

    void valuesRoundTrip()
    {
        FixtureFile f;
        Query q(f.db());
        q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date) "
                                "values (1, :m, 1, '', 1, :d)"));
        q.bind(QStringLiteral("m"), *Money::parse(QStringLiteral("-1234.5678")));
        q.bind(QStringLiteral("d"), QDate(2024, 2, 29));
        q.exec();
        q.setSql(QStringLiteral("select s_jine, s_date, sum(s_jine) as total from s_shouru"));
        q.open();
        QCOMPARE(q.fieldMoney(QStringLiteral("s_jine"))->plainText(), QStringLiteral("-1234.5678"));
        QCOMPARE(q.fieldText(QStringLiteral("s_date")), QStringLiteral("2024-02-29"));
        QCOMPARE(q.result().declTypes.at(0), QStringLiteral("CURRENCY"));
        QCOMPARE(q.result().declTypes.at(1), QStringLiteral("DATE"));
        q.setSql(QStringLiteral("select sum(s_jine) as a from s_shouru where s_date > '2030-01-01'"));
        q.open();
        QCOMPARE(Money::plainText(q.fieldMoney(QStringLiteral("a"))), QString());
    }

    void transactions()
    {
        FixtureFile f;
        Database &db = f.db();
        db.beginTransaction();
        QVERIFY(db.inTransaction());
        db.execScript(QStringLiteral("insert into s_user (sys_name) values ('a')"));
        db.rollback();
        QVERIFY(!db.inTransaction());
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 0);
        db.beginTransaction();
        db.execScript(QStringLiteral("insert into s_user (sys_name) values ('a')"));
        db.commit();
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 1);
    }

    void staticCursorKeepsRows()
    {
        FixtureFile f(FixtureFile::Starter);
        Query q(f.db());
        q.setSql(QStringLiteral("select id, z_name from z_zhanghu order by id"));
        q.open();
        f.exec(QStringLiteral("delete from z_zhanghu"));
        QCOMPARE(q.rowCount(), 2);
        QCOMPARE(q.value(1, QStringLiteral("Z_NAME")).toString(), QStringLiteral("银行卡"));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
