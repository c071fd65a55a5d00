#include "core/autobackup.h"
#include "core/backup.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "fixtures/fixture.h"

#include <QFileInfo>
#include <QTest>

#include <memory>
#include <sys/file.h>
#include <vector>

using namespace dovra;

class TestAutoBackup : public QObject
{
    Q_OBJECT

private slots:
    // The 10 newest stay, and the newest of each of the last 12 months; other files are not
    // touched.
    void rotation()
    {
        QStringList names;
        for (int day = 1; day <= 12; ++day)
            names << QStringLiteral("fmy-2026-12-%1-080000.bak").arg(day, 2, 10, QLatin1Char('0'));
        names << "fmy-2026-11-05-080000.bak" << "fmy-2026-11-20-221500.bak" << "fmy-2026-06-10-080000.bak"
              << "fmy-2026-01-02-080000.bak" << "fmy-2025-12-31-235959.bak" << "fmy-2025-12-01-080000.bak"
              << "notes.txt" << "fmy-bad.bak" << "fmy-2026-12-01-080000.bak.tmp";
        QStringList gone = AutoBackup::toDelete(names, 10, 12, QDateTime(QDate(2026, 12, 15), QTime(18, 30)));
        gone.sort();
        QCOMPARE(gone, (QStringList{"fmy-2025-12-01-080000.bak", "fmy-2025-12-31-235959.bak", "fmy-2026-11-05-080000.bak",
                                    "fmy-2026-12-01-080000.bak", "fmy-2026-12-02-080000.bak"}));
        // Months 0: the newest `keep` only.
        QCOMPARE(AutoBackup::toDelete(names, 16, 0, QDateTime(QDate(2026, 12, 15), QTime())).size(), 2);
    }

    // A backup opens with the password, holds the committed rows although an edit is pending
    // elsewhere, is private to its owner; older ones beyond the rule go.
    void writesAConsistentBackup()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
                              " (2, 12500, 1, 1, '2024-01-05', 'Z')"));
        Tx_Data &data = f.startDataModule();
        ProgramSettings settings = programSettings();
        settings.backupKeep = 2;
        settings.backupMonths = 0;
        f.exec(QStringLiteral("begin; insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
                              " (2, 99, 1, 1, '2024-01-06', 'Z')"));
        QString last;
        for (int i = 0; i < 3; ++i)
            last = AutoBackup::write(data.ADOConnection1, settings, QDateTime(QDate(2026, 12, 15), QTime(18, 30, i)));
        f.exec(QStringLiteral("rollback"));
        QCOMPARE(last, QDir(f.dir()).filePath(QStringLiteral("backups/fmy-2026-12-15-183002.bak")));
        QCOMPARE(QDir(f.dir() + QStringLiteral("/backups")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"fmy-2026-12-15-183001.bak", "fmy-2026-12-15-183002.bak"}));
        QCOMPARE(QFileInfo(last).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        Database copy;
        copy.open(last, f.password());
        Query q(copy);
        q.setSql(QStringLiteral("select group_concat(s_jine) as j from s_shouru"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("j")).toString(), QStringLiteral("12500"));
    }

    // Off with Keep=0; a folder that cannot be made fails with a reason, remembered once.
    void offAndFailures()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        ProgramSettings settings = programSettings();
        settings.backupKeep = 0;
        QCOMPARE(AutoBackup::write(data.ADOConnection1, settings, QDateTime::currentDateTime()), QString());
        QVERIFY(!QDir(f.dir() + QStringLiteral("/backups")).exists());

        settings.backupKeep = 10;
        settings.backupFolder = QStringLiteral("fmy.dll/backups"); // under a file: cannot be made
        try {
            AutoBackup::write(data.ADOConnection1, settings, QDateTime::currentDateTime());
            QFAIL("written");
        } catch (const BackupError &e) {
            AutoBackup::rememberFailure(settings, e.message());
        }
        const QString told = AutoBackup::takeFailure(settings);
        QVERIFY2(told.contains(QStringLiteral("备份文件夹")), qPrintable(told));
        QCOMPARE(AutoBackup::takeFailure(settings), QString());
    }

    // At a start every scratch file killed runs left goes at once, however new; not a file of
    // another name, not a link (nor what it names), not one a running backup still holds.
    void leftScratchRemoved()
    {
        QTemporaryDir dir;
        const struct
        {
            const char *name;
            bool held;
            bool removed;
        } files[] = {
            {".fmy.dll.0123456789ab.tmp", false, true},
            {".fmy.dll.0123456789ab.tmp-journal", false, true},
            {".fmy-2026-12-16-090000.bak.abcdef012345.tmp", false, true},
            {".fmy.dll.checked.a1b2c3d4e5f6.tmp", false, true},
            {".fmy-2026-12-16-100000.bak.0a0b0c0d0e0f.tmp", true, false}, // another book's backup, being written
            {".fmy.dll.not-an-id.tmp", false, false},
            {"fmy.dll", false, false},
            {"notes.tmp", false, false},
            {".list.xls.Ab12Cd", false, false},
        };
        std::vector<std::unique_ptr<QFile>> holders;
        for (const auto &f : files) {
            auto file = std::make_unique<QFile>(dir.filePath(QString::fromUtf8(f.name)));
            QVERIFY(file->open(QIODevice::WriteOnly));
            file->write("x");
            file->flush();
            if (f.held) {
                QCOMPARE(::flock(file->handle(), LOCK_EX | LOCK_NB), 0);
                holders.push_back(std::move(file));
            }
        }
        // A link under a scratch name: neither it nor what it names is touched.
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep");
        v.close();
        const QString link = dir.filePath(QStringLiteral(".fmy.dll.fedcba987654.tmp"));
        QVERIFY(QFile::link(victim, link));
        QCOMPARE(removeLeftScratch(dir.path()), 4);
        for (const auto &f : files)
            QVERIFY2(QFile::exists(dir.filePath(QString::fromUtf8(f.name))) != f.removed, f.name);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep"));
    }
};

QTEST_MAIN(TestAutoBackup)
#include "test_autobackup.moc"
