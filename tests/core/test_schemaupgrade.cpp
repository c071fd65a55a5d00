#include "core/schemaupgrade.h"
#include "core/backup.h"
#include "core/schemacheck.h"
#include "core/datamodule.h"
#include "fixtures/fixture.h"

#include <QCryptographicHash>
#include <QTest>

using namespace dovra;

namespace {
// Turns the fixture's file back into one made before layout versions: no bill tables, version 0.
void makeOld(FixtureFile &f)
{
    for (const QString &table : upgradeTables())
        f.exec(QStringLiteral("drop table %1").arg(table));
    f.exec(QStringLiteral("pragma user_version = 0"));
}

// Turns it into a file of `version`: the tables of later steps gone, those of earlier ones as
// their steps made them.
void makeVersion(FixtureFile &f, int version)
{
    makeOld(f);
    for (const QString &sql : upgradeStatements(0, version))
        f.exec(sql);
    f.exec(QStringLiteral("pragma user_version = %1").arg(version));
}


int tablesPresent(FixtureFile &f)
{
    return f.scalar(QStringLiteral("select count(*) from sqlite_master where type='table' and name in "
                                   "('bill_category','bill_imported','bill_mapping','s_zhouqi','s_zhouqi_log')")).toInt();
}
} // namespace

class TestSchemaUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void newFileIsCurrent()
    {
        FixtureFile f(FixtureFile::Starter);
        QCOMPARE(f.scalar(QStringLiteral("pragma user_version")).toInt(), SchemaVersion);
        QCOMPARE(tablesPresent(f), 5);
    }

    // An older file gets the new tables on opening and keeps every entry: one made before layout
    // versions, and one with the bill tables but without the recurring entries.
    void olderFileIsUpgraded_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("tables");
        QTest::newRow("version 0") << 0 << 0;
        QTest::newRow("version 1") << 1 << 3;
        QTest::newRow("version 5") << 5 << 5; // change_row without the rows' identities
    }
    void olderFileIsUpgraded()
    {
        QFETCH(int, version);
        QFETCH(int, tables);
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
                              " (2, 12500, 1, 1, '2024-01-05', 'Z'), (13, 500000, 1, 2, '2024-01-06', 'S')"));
        makeVersion(f, version);
        if (version >= 5)
            f.exec(QStringLiteral("insert into change_set (uuid, label) values ('x', '支出 买菜 1.25');"
                                  "insert into change_row (set_id, tbl, row_id, op, a0) values (1, 's_shouru', 1, 'I', 1)"));
        QCOMPARE(tablesPresent(f), tables);
        Tx_Data &data = f.startDataModule();
        QVERIFY2(data.OpenError.isEmpty(), qPrintable(data.OpenError));
        QCOMPARE(f.scalar(QStringLiteral("pragma user_version")).toInt(), SchemaVersion);
        QCOMPARE(tablesPresent(f), 5);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_jine) from s_shouru")).toString(), QStringLiteral("12500,500000"));
        // The history kept; changes from now on name their rows.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from change_row where uuid is null")).toInt(), version >= 5 ? 1 : 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from row_identity")).toInt(), 0);
    }

    // A backup of an older version is one of ours: without the tables later versions add, with
    // the indexes older versions made; the same file with a table of the new layout missing is not.
    void olderBackupIsAccepted()
    {
        FixtureFile f(FixtureFile::Starter);
        makeOld(f);
        f.exec(QStringLiteral("drop index ix_shouru_category_cover;"
                              "CREATE INDEX ix_shouru_date ON s_shouru (s_date);"
                              "create index if not exists ix_shouru_day_cover on s_shouru (s_date, s_userid, f_fenleiid, s_zhanghuid, s_jine)"));
        QCOMPARE(foreignSchemaObject(f.db()), QString());
        f.db().close();
        checkBackup(f.path(), f.password());
        f.db().open(f.path(), f.password());
        f.exec(QStringLiteral("pragma user_version = %1").arg(SchemaVersion));
        QCOMPARE(foreignSchemaObject(f.db()), QStringLiteral("缺少数据表“bill_category”"));
    }

    // The comparison leaves out comments and spacing, never the text in quotes.
    void definitionsCompareWithoutSpacing_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("spaces and breaks") << "CREATE TABLE t (\n  a INTEGER,  b TEXT )" << "CREATE TABLE t(a INTEGER,b TEXT)" << true;
        QTest::newRow("comments") << "CREATE TABLE t (a -- the first\n, b /* two */)" << "CREATE TABLE t(a,b)" << true;
        QTest::newRow("quoted text") << "CHECK (x = 'a  b')" << "CHECK (x = 'a b')" << false;
        QTest::newRow("quoted comment marks") << "CHECK (x <> '--')" << "CHECK (x <> '')" << false;
        QTest::newRow("another column") << "CREATE TABLE t (a, b)" << "CREATE TABLE t (a, b, c)" << false;
    }
    void definitionsCompareWithoutSpacing()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(normalizedSql(a) == normalizedSql(b), same);
    }

    // A file a newer program wrote is refused with a clear message and left as it was.
    void newerFileIsRefused()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("pragma user_version = %1").arg(SchemaVersion + 1));
        f.db().close();
        const QByteArray before = fileHash(f.path());
        Tx_Data &data = f.startDataModule();
        QVERIFY(!data.ADOConnection1.isOpen());
        QVERIFY2(data.OpenError.contains(QStringLiteral("数据版本 %1").arg(SchemaVersion + 1)), qPrintable(data.OpenError));
        QCOMPARE(fileHash(f.path()), before);
    }

    // An upgrade that fails halfway leaves the older file exactly as it was.
    void failedUpgradeChangesNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        makeOld(f);
        f.exec(QStringLiteral("create index bill_mapping on s_user (sys_name)")); // in the way of a later table
        Tx_Data &data = f.startDataModule();
        QVERIFY(!data.OpenError.isEmpty());
        QCOMPARE(f.scalar(QStringLiteral("pragma user_version")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from sqlite_master where name in ('bill_category','bill_imported')")).toInt(), 0);
    }
};

QTEST_MAIN(TestSchemaUpgrade)
#include "test_schemaupgrade.moc"
