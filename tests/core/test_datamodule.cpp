#include "core/datamodule.h"
#include "core/checkedfile.h"
#include "core/startupwork.h"
#include "core/programsettings.h"
#include "core/schemaupgrade.h"
#include "db/dberror.h"
#include "fixtures/fixture.h"
#include "ui/messageboxes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace dovra;

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

enum Damage { ZeroLength, Short, Garbage, TableDropped, DamagedPage, Trigger, ReadOnlyFile, ReadOnlyFolder };
} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A file made with the indexes of older layouts gets those of today when it is opened.
    void olderFileGetsTodaysIndexes()
    {
        FixtureFile f(FixtureFile::Starter);
        const QString indexes = QStringLiteral("select group_concat(name, ' ') from (select name from sqlite_master "
                                               "where type = 'index' and tbl_name = 's_shouru' order by name)");
        const QString today = QStringLiteral("ix_shouru_account ix_shouru_category_cover");
        QCOMPARE(f.scalar(indexes).toString(), today);
        f.exec(QStringLiteral("drop index ix_shouru_category_cover;"
                              "create index ix_shouru_date on s_shouru (s_date);"
                              "create index ix_shouru_category on s_shouru (f_fenleiid, s_date);"
                              "create index ix_shouru_member on s_shouru (s_userid);"));
        f.startDataModule();
        QCOMPARE(f.scalar(indexes).toString(), today);
    }

    // Opening a file whose views are as the program makes them writes nothing at all.
    void readsStartPageAndWritesNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update sys_sys set skinx = '3'"));
        f.db().close();
        const QByteArray before = fileBytes(f.path());
        RecordingMessageBoxes boxes;
        Tx_Data &module = f.startDataModule();
        QCOMPARE(module.StartPage, QStringLiteral("3"));
        QVERIFY(module.ADOConnection1.isOpen());
        QCOMPARE(fileBytes(f.path()), before);
        QVERIFY(boxes.shown.empty());
    }

    // Views that are missing or defined otherwise (a replaced one hid every entry) are put back as
    // the program defines them, on both ways of opening.
    void putsBackItsOwnViews_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("later");
        const QString replaced = QStringLiteral("drop view s_z_all; create view s_z_all as select id, s_jine from s_shouru where 0");
        const QString dropped = QStringLiteral("drop view s_z_all; drop view v_fenlei; drop view s_ys");
        QTest::newRow("replaced entry view") << replaced << false;
        QTest::newRow("replaced entry view, checked later") << replaced << true;
        QTest::newRow("three views missing") << dropped << false;
        QTest::newRow("category view replaced") << QStringLiteral("drop view v_fenlei; create view v_fenlei as select * from s_fenlei") << false;
    }
    void putsBackItsOwnViews()
    {
        QFETCH(QString, change);
        QFETCH(bool, later);
        const QString views = QStringLiteral("select group_concat(name || ':' || sql, '|') from (select name, sql from sqlite_master where type = 'view' order by name)");
        FixtureFile f(FixtureFile::Starter);
        const QString own = f.scalar(views).toString();
        f.exec(change);
        QVERIFY(f.scalar(views).toString() != own);
        Tx_Data &module = f.startDataModule(later ? Tx_Data::Checks::Later : Tx_Data::Checks::Now);
        QVERIFY(module.ADOConnection1.isOpen());
        if (later) {
            Database db;
            db.open(f.path(), f.password());
            Tx_Data::finishOpening(db);
        }
        QCOMPARE(f.scalar(views).toString(), own);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) "
                              "values (15, 10000, 1, 1, '2024-01-01')"));
        QCOMPARE(f.scalar(QStringLiteral("select sys_name from s_z_all")).toString(), QStringLiteral("管理员"));
    }

    void missingSettingsRowLeavesStartPageEmpty()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("delete from sys_sys"));
        Tx_Data &module = f.startDataModule();
        QVERIFY(module.StartPage.isEmpty());
        QVERIFY(module.ADOConnection1.isOpen());
    }

    void missingOrLockedFileIsRefused_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << true << QStringLiteral("kq7w2rtx9pbe") << QStringLiteral("找不到数据文件：");
        QTest::newRow("wrong password") << false << QStringLiteral("not-the-password")
                                        << QStringLiteral("数据文件已损坏或数据库密码不正确，无法打开：");
    }
    void missingOrLockedFileIsRefused()
    {
        QFETCH(bool, remove);
        QFETCH(QString, password);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        if (remove)
            QVERIFY(QFile::remove(f.path()));
        QFile ini(f.dir() + QStringLiteral("/") + ProgramSettings::IniName);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nPassword=" + password.toUtf8() + "\n");
        ini.close();
        const QByteArray before = fileBytes(f.path());
        RecordingMessageBoxes boxes;
        setProgramSettings(ProgramSettings::load(f.dir()));
        QCOMPARE(programSettings().databasePassword, password);
        Tx_Data module;
        x_Data = &module;
        QVERIFY(!module.DataModuleCreate());
        x_Data = nullptr;
        QVERIFY(module.StartPage.isEmpty());
        QVERIFY(!module.ADOConnection1.isOpen());
        QCOMPARE(module.OpenError, message + f.path());
        QVERIFY_THROWS_EXCEPTION(DbError, module.checkOpened());
        QVERIFY(boxes.shown.empty()); // the main window reports it
        QCOMPARE(QFile::exists(f.path()), !remove); // never creates a file
        QCOMPARE(fileBytes(f.path()), before);      // nor writes to one it cannot open
    }

    // A file that is not a whole data file, or cannot be saved to, is refused before anything is
    // written to it.
    void unusableFileIsRefusedUntouched_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("message");
        const QString damaged = QStringLiteral("数据文件已损坏");
        QTest::newRow("zero length") << int(ZeroLength) << damaged;
        QTest::newRow("100 bytes") << int(Short) << damaged;
        QTest::newRow("8 KiB garbage") << int(Garbage) << damaged;
        QTest::newRow("table dropped") << int(TableDropped) << damaged;
        QTest::newRow("damaged page") << int(DamagedPage) << damaged;
        QTest::newRow("a trigger that undoes every entry") << int(Trigger) << QStringLiteral("本软件没有建立的触发器“undo”");
        QTest::newRow("read-only file") << int(ReadOnlyFile) << QStringLiteral("数据文件是只读的");
        QTest::newRow("read-only folder") << int(ReadOnlyFolder) << QStringLiteral("文件夹不能写入");
    }
    void unusableFileIsRefusedUntouched()
    {
        QFETCH(int, damage);
        QFETCH(QString, message);
        if ((damage == ReadOnlyFile || damage == ReadOnlyFolder) && ::geteuid() == 0)
            QSKIP("running as root: permission bits do not stop root from writing");
        FixtureFile f(FixtureFile::Starter);
        QFile file(f.path());
        switch (Damage(damage)) {
        case ZeroLength:
            QVERIFY(file.resize(0));
            break;
        case Short:
            QVERIFY(file.resize(100));
            break;
        case Garbage:
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            for (int i = 0; i < 8192 / 4; ++i) {
                const quint32 word = QRandomGenerator::global()->generate();
                file.write(reinterpret_cast<const char *>(&word), sizeof word);
            }
            file.close();
            break;
        case TableDropped:
            f.exec(QStringLiteral("drop table x_zr"));
            f.db().close();
            break;
        case DamagedPage:
            QVERIFY(damageLastPage(f.path()));
            break;
        case Trigger:
            f.exec(QStringLiteral("create trigger undo after insert on s_shouru begin delete from s_shouru; end"));
            f.db().close();
            break;
        case ReadOnlyFile:
            QVERIFY(file.setPermissions(QFile::ReadOwner));
            break;
        case ReadOnlyFolder:
            QVERIFY(QFile::setPermissions(f.dir(), QFile::ReadOwner | QFile::ExeOwner));
            break;
        }
        const QByteArray before = fileBytes(f.path());
        const QStringList folderBefore = QDir(f.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        Tx_Data &module = f.startDataModule();
        QVERIFY(!module.ADOConnection1.isOpen());
        QVERIFY2(module.OpenError.contains(message), qPrintable(module.OpenError));
        QVERIFY2(module.OpenError.contains(f.path()), qPrintable(module.OpenError));
        QVERIFY(module.StartPage.isEmpty());

        // Leaving the reading of every page for later refuses the same files at once, except
        // the damaged page: that one the later check finds, on a connection of its own.
        Tx_Data &later = f.startDataModule(Tx_Data::Checks::Later);
        if (damage == DamagedPage) {
            QVERIFY(later.ADOConnection1.isOpen());
            QVERIFY(later.finishPending());
            Database own;
            own.open(f.path(), programSettings().databasePassword);
            try {
                Tx_Data::finishOpening(own);
                QFAIL("the damaged page was not found");
            } catch (const DbError &e) {
                QCOMPARE(e.message(), QStringLiteral("数据文件已损坏，无法打开：") + f.path());
            }
        } else {
            QVERIFY(!later.ADOConnection1.isOpen());
            QVERIFY2(later.OpenError.contains(message), qPrintable(later.OpenError));
        }
        later.ADOConnection1.close();

        QFile::setPermissions(f.dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fileBytes(f.path()), before); // not a byte written, not a byte added
        QCOMPARE(QDir(f.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), folderBefore);
    }

    // Only a file of the current layout leaves its check for later: an older one is checked
    // whole before it is upgraded.
    void checkIsLeftForLaterOnlyWithoutUpgrade()
    {
        FixtureFile f(FixtureFile::Starter);
        QVERIFY(f.startDataModule(Tx_Data::Checks::Later).finishPending());
        QVERIFY(!f.startDataModule(Tx_Data::Checks::Now).finishPending());
        f.exec(QStringLiteral("PRAGMA user_version = 0"));
        Tx_Data &older = f.startDataModule(Tx_Data::Checks::Later);
        QVERIFY(older.ADOConnection1.isOpen());
        QVERIFY(!older.finishPending());
        QCOMPARE(schemaVersionOf(older.ADOConnection1), SchemaVersion);
    }

    // The start skips reading every page only for a file exactly as a normal end noted it; any
    // change since brings the whole check back.
    void wholeCheckOnlyForChangedFiles_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asLeft");
        QTest::newRow("as left") << "none" << true;
        QTest::newRow("an entry saved") << "write" << false;
        QTest::newRow("one page damaged") << "damage" << false;
        QTest::newRow("a copy put in its place") << "copy" << false;
        QTest::newRow("no note") << "nonote" << false;
    }
    void wholeCheckOnlyForChangedFiles()
    {
        QFETCH(QString, change);
        QFETCH(bool, asLeft);
        FixtureFile f(FixtureFile::Starter);
        f.db().close();
        if (change != u"nonote")
            rememberCheckedFile(f.path());
        QThread::msleep(30); // past the file system's clock step
        if (change == u"write") {
            f.db().open(f.path(), f.password());
            f.exec(QStringLiteral("insert into notebook (n_date, n_info) values ('2026-12-16', '记')"));
            f.db().close();
        } else if (change == u"damage") {
            QVERIFY(damageLastPage(f.path()));
        } else if (change == u"copy") {
            QVERIFY(QFile::copy(f.path(), f.path() + QStringLiteral(".copy")));
            QVERIFY(QFile::remove(f.path()));
            QVERIFY(QFile::rename(f.path() + QStringLiteral(".copy"), f.path()));
        }
        QCOMPARE(checkedAsLeft(f.path()), asLeft);
    }

    // The note is made new and renamed into place: a link under its name is replaced, never
    // written through, and neither a link nor a pipe there is read as a note (a pipe would make
    // the start wait for ever).
    void noteNeverWrittenThrough_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("noteAfter"); // whether a note of the file stands there afterwards
        QTest::newRow("link to another file") << "link" << true;
        QTest::newRow("link to a note of this file") << "goodlink" << true;
        QTest::newRow("pipe") << "fifo" << true;
        QTest::newRow("directory") << "dir" << false;
    }
    void noteNeverWrittenThrough()
    {
        QFETCH(QString, shape);
        QFETCH(bool, noteAfter);
        FixtureFile f(FixtureFile::Starter);
        f.db().close();
        const QString note = QFileInfo(f.path()).absoluteDir().filePath(QStringLiteral(".fmy.dll.checked"));
        const QString other = f.dir() + QStringLiteral("/other.txt");
        const QByteArray native = QFile::encodeName(note);
        QByteArray otherBytes = "precious";
        if (shape == u"goodlink") {
            rememberCheckedFile(f.path());
            QVERIFY(QFile::rename(note, other));
            otherBytes = fileBytes(other);
        } else {
            QFile o(other);
            QVERIFY(o.open(QIODevice::WriteOnly));
            o.write(otherBytes);
        }
        if (shape == u"link" || shape == u"goodlink")
            QCOMPARE(::symlink(QFile::encodeName(other).constData(), native.constData()), 0);
        else if (shape == u"fifo")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(note));
        QVERIFY(!checkedAsLeft(f.path())); // only a plain file of ours is a note
        rememberCheckedFile(f.path());
        QCOMPARE(fileBytes(other), otherBytes);
        QCOMPARE(checkedAsLeft(f.path()), noteAfter);
        QCOMPARE(QFileInfo(note).isSymLink(), false);
        QCOMPARE(QDir(f.dir()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // What the note saves: a damaged page a normal end could not have left behind is found by the
    // start's whole check, and skipped only when the note matches (here made after the damage).
    void startupChecksWholeUnlessNoted()
    {
        FixtureFile f(FixtureFile::Starter);
        f.db().close();
        QVERIFY(damageLastPage(f.path()));
        StartupWork checked(f.path(), f.password(), true);
        checked.start();
        checked.wait();
        QCOMPARE(checked.error(), QStringLiteral("数据文件已损坏，无法打开：") + f.path());
        rememberCheckedFile(f.path());
        StartupWork skipped(f.path(), f.password(), true);
        skipped.start();
        skipped.wait();
        QVERIFY2(skipped.succeeded(), qPrintable(skipped.error()));
    }

    // A normal end rolls the totals up before noting the file, so a start that finds the file as
    // left changes nothing in it; any change since brings the roll-up back, as does a note from a
    // build that did not roll up at the end.
    void rollupSkippedOnlyForFilesAsLeft_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rolledUpAtStart");
        QTest::newRow("as left") << "none" << false;
        QTest::newRow("totals changed by another program") << "totals" << true;
        // Restored from a copy, or written by another program: the figures kept per category are
        // counted again, never shown as they were.
        QTest::newRow("category figures changed by another program") << "categories" << true;
        QTest::newRow("note of the older kind") << "oldnote" << true;
    }
    void rollupSkippedOnlyForFilesAsLeft()
    {
        QFETCH(QString, change);
        QFETCH(bool, rolledUpAtStart);
        FixtureFile f(FixtureFile::Starter);
        // An expense typed in the session: the stored totals do not count it yet.
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) "
                              "select id, 1234500, 1, 1, '2026-12-01', 'Z' from s_fenlei where f_id <> 0 and f_class = 'Z' limit 1"));
        const QString balance = QStringLiteral("select z_yue || '/' || z_zhichu from z_zhanghu where id = 1");
        const QString stale = f.scalar(balance).toString();
        ProgramSettings settings = ProgramSettings::load(f.dir());
        settings.databasePassword = f.password();
        QVERIFY(!endWithCheckedFile(f.db(), settings, f.path(), QDateTime(QDate(2026, 12, 16), QTime(20, 0))).isEmpty());
        QVERIFY(!f.db().isOpen());
        QVERIFY(checkedAsLeft(f.path()));
        f.db().open(f.path(), f.password());
        const QString rolled = f.scalar(balance).toString();
        QVERIFY2(rolled != stale, qPrintable(rolled));
        const QString categories = QStringLiteral("select group_concat(f_fenleiid || ':' || n || ' ' || total) from s_fenlei_total");
        const QString counted = f.scalar(categories).toString();
        QVERIFY2(counted.endsWith(QStringLiteral(":1 1234500")), qPrintable(counted)); // counted by the end
        f.db().close();

        QThread::msleep(30); // past the file system's clock step
        if (change == u"totals") {
            f.db().open(f.path(), f.password());
            f.exec(QStringLiteral("update z_zhanghu set z_yue = 0, z_zhichu = 0 where id = 1"));
            f.db().close();
        } else if (change == u"categories") {
            f.db().open(f.path(), f.password());
            f.exec(QStringLiteral("update s_fenlei_total set n = 7, total = 1"));
            f.db().close();
        } else if (change == u"oldnote") {
            const QString note = QFileInfo(f.path()).absolutePath() + QStringLiteral("/.fmy.dll.checked");
            QFile file(note);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray text = file.readAll();
            QVERIFY(text.startsWith("2 "));
            text[0] = '1';
            QVERIFY(file.seek(0) && file.write(text) == text.size());
            file.close();
        }
        const QByteArray before = fileHash(f.path());
        StartupWork work(f.path(), f.password(), true);
        work.start();
        work.wait();
        QVERIFY2(work.succeeded(), qPrintable(work.error()));
        QCOMPARE(fileHash(f.path()) != before, rolledUpAtStart);
        f.db().open(f.path(), f.password());
        QCOMPARE(f.scalar(balance).toString(), rolled);
        QCOMPARE(f.scalar(categories).toString(), counted);
        // The program's own start does the small work of a file as left on its first connection,
        // and leaves every other file to the whole work.
        QCOMPARE(StartupWork::finishAsLeft(f.db(), f.path(), true), !rolledUpAtStart);
    }

    void wholeWritableFileIsChecked()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &module = f.startDataModule();
        QVERIFY(module.ADOConnection1.isOpen());
        QVERIFY(module.OpenError.isEmpty());
        module.checkOpened();
        QCOMPARE(module.StartPage, QStringLiteral("1"));
        // The check leaves no transaction open and no file behind.
        QVERIFY(!module.ADOConnection1.inTransaction());
        QCOMPARE(QDir(f.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("fmy.dll")});
    }
};

QTEST_MAIN(TestDataModule)
#include "test_datamodule.moc"
