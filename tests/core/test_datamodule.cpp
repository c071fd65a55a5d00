#include "core/datamodule.h"
#include "core/programsettings.h"
#include "fixtures/fixture.h"
#include "ui/messageboxes.h"

#include <QFile>
#include <QtTest>

using namespace dovra;

namespace {
// The stored definition; the engine writes the leading "CREATE VIEW" in capitals.
QString viewSql(FixtureFile &f, const QString &name)
{
    const QString sql =
        f.scalar(QStringLiteral("select sql from sqlite_master where type = 'view' and name = '%1'").arg(name)).toString();
    return sql.startsWith(QStringLiteral("CREATE VIEW ")) ? QStringLiteral("Create View ") + sql.mid(12) : sql;
}
} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsStartPageAndKeepsExistingViews()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update sys_sys set skinx = '3'; drop view s_z_all;"
                              "create view s_z_all as select id, s_jine from s_shouru"));
        const QString before = f.scalar(QStringLiteral("select group_concat(sql, '|') from sqlite_master")).toString();
        RecordingMessageBoxes boxes;
        Tx_Data &module = f.startDataModule();
        QCOMPARE(module.StartPage, QStringLiteral("3"));
        QVERIFY(module.ADOConnection1.isOpen());
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(sql, '|') from sqlite_master")).toString(), before);
        QVERIFY(boxes.shown.empty());
    }

    void replacesOlderEntryView()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("drop view s_z_all; drop view v_fenlei;"
                              "create view s_z_all as select id, s_jine from s_shouru"));
        f.startDataModule();
        QCOMPARE(viewSql(f, QStringLiteral("v_fenlei")), Tx_Data::CreateFenleiView);
        QCOMPARE(viewSql(f, QStringLiteral("s_z_all")), Tx_Data::CreateZAllView);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) "
                              "values (15, 10000, 1, 1, '2024-01-01')"));
        QCOMPARE(f.scalar(QStringLiteral("select sys_name from s_z_all")).toString(), QStringLiteral("管理员"));
    }

    void createsOnlyCategoryViewWhenNeitherExists()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("drop view s_z_all; drop view v_fenlei;"));
        f.startDataModule();
        QCOMPARE(viewSql(f, QStringLiteral("v_fenlei")), Tx_Data::CreateFenleiView);
        QVERIFY(viewSql(f, QStringLiteral("s_z_all")).isEmpty());
    }

    void missingSettingsRowLeavesStartPageEmpty()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("delete from sys_sys"));
        Tx_Data &module = f.startDataModule();
        QVERIFY(module.StartPage.isEmpty());
        QVERIFY(module.ADOConnection1.isOpen());
    }

    void missingOrLockedFileIsSilent_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("password");
        QTest::newRow("missing file") << true << QStringLiteral("kq7w2rtx9pbe");
        QTest::newRow("wrong password") << false << QStringLiteral("not-the-password");
    }
    void missingOrLockedFileIsSilent()
    {
        QFETCH(bool, remove);
        QFETCH(QString, password);
        FixtureFile f(FixtureFile::Starter);
        if (remove)
            QVERIFY(QFile::remove(f.path()));
        QFile ini(f.dir() + QStringLiteral("/") + ProgramSettings::IniName);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nPassword=" + password.toUtf8() + "\n");
        ini.close();
        RecordingMessageBoxes boxes;
        setProgramSettings(ProgramSettings::load(f.dir()));
        QCOMPARE(programSettings().databasePassword, password);
        Tx_Data module;
        x_Data = &module;
        module.DataModuleCreate();
        x_Data = nullptr;
        QVERIFY(module.StartPage.isEmpty());
        QVERIFY(!module.ADOConnection1.isOpen());
        QVERIFY(boxes.shown.empty());
        QCOMPARE(QFile::exists(f.path()), !remove); // never creates a file
    }
};

QTEST_MAIN(TestDataModule)
#include "test_datamodule.moc"
