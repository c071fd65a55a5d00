/*
 * Runs the make-datafile program as a child process, and calls createDataFile directly, to check
 * how a new database file comes into being. The file must be readable by its owner alone, open
 * with the password it was made with, and never replace one already there. Each test has its own
 * temporary folder and compares the whole listing, so a leftover working file fails it just as a
 * missing result does. The program is expected in the same folder as the test.
 */
#include "core/datafile.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace dovra;

namespace {
// Keeps the nine permission bits only. A failed stat gives -1, so a missing file cannot pass for
// 0600.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every name in a folder, hidden ones too, sorted.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        ::umask(022); // a usual desktop umask: the tools must make their files private themselves
    }

    // The ini beside the new file supplies the password, and the file must open with that one
    // only.
    void makeDatafile()
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/make-datafile");
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("DovraBook2012.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nPassword=another secret\n");
        ini.close();

        QProcess p;
        p.start(tool, {dir.path()});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 0);
        const QString file = dir.filePath(QStringLiteral("fmy.dll"));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("DovraBook2012.ini"), QStringLiteral("fmy.dll")}));
        {
            Database db;
            // This password opens a file made in a folder without an ini, as in
            // concurrentRunsMakeOneFile; the ini must have displaced it.
            QVERIFY_THROWS_EXCEPTION(DbError, db.open(file, QStringLiteral("kq7w2rtx9pbe")));
            db.open(file, QStringLiteral("another secret"));
            Query q(db);
            q.setSql(QStringLiteral("select count(*) as n from s_user"));
            q.open();
            QCOMPARE(q.fieldText(QStringLiteral("n")), QStringLiteral("1"));
        }

        // A second run refuses to overwrite and leaves the file alone.
        const QDateTime before = QFileInfo(file).lastModified();
        // The same QProcess can be started again because the first run has finished.
        p.start(tool, {dir.path()});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("not overwritten"));
        QCOMPARE(QFileInfo(file).lastModified(), before);
    }

    // Two runs at once on one folder: exactly one makes the file, the other reports it exists and
    // leaves it alone; nothing else stays behind.
    void concurrentRunsMakeOneFile()
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/make-datafile");
        // Whether two runs really overlap depends on timing, so one pair would prove little;
        // twenty give the race more chances.
        for (int pair = 0; pair < 20; ++pair) {
            QTemporaryDir dir;
            QProcess a, b;
            a.start(tool, {dir.path()});
            b.start(tool, {dir.path()});
            QVERIFY(a.waitForFinished());
            QVERIFY(b.waitForFinished());
            const QByteArray errA = a.readAllStandardError(), errB = b.readAllStandardError();
            const QString what = QStringLiteral("pair %1: %2 / %3").arg(pair).arg(QString::fromUtf8(errA), QString::fromUtf8(errB));
            QVERIFY2(a.exitStatus() == QProcess::NormalExit && b.exitStatus() == QProcess::NormalExit, qPrintable(what));
            // The sum is 1 only for one success and one refusal: two successes give 0, two
            // refusals 2. Crashes were ruled out just before.
            QVERIFY2(a.exitCode() + b.exitCode() == 1, qPrintable(what)); // one 0, one 1
            // Picks the error output of the run that lost, whichever it was.
            QVERIFY2((a.exitCode() ? errA : errB).contains("exists already; not overwritten"), qPrintable(what));
            const QString file = dir.filePath(QStringLiteral("fmy.dll"));
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("fmy.dll")});
            QCOMPARE(modeOf(file), 0600);
            Database db;
            // Opening the file and finding its one user shows that the winner's file is complete,
            // not merely present.
            db.open(file, QStringLiteral("kq7w2rtx9pbe"));
            Query q(db);
            q.setSql(QStringLiteral("select count(*) as n from s_user"));
            q.open();
            QCOMPARE(q.fieldText(QStringLiteral("n")), QStringLiteral("1"));
        }
    }

    // A Password key with nothing after it is an error, unlike a missing ini, with which the tool
    // does make a file.
    void emptyPasswordIsRefused()
    {
        const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/make-datafile");
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("DovraBook2012.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nPassword=\n");
        ini.close();
        QProcess p;
        p.start(tool, {dir.path()});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("empty database password (Password=)"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("DovraBook2012.ini")});
        // The function refuses by itself as well, so the rule does not rest on the tool's reading
        // of the ini, and it leaves no file behind.
        QVERIFY_THROWS_EXCEPTION(DbError, createDataFile(dir.filePath(QStringLiteral("fmy.dll")), QString()));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("DovraBook2012.ini")});
    }

    void createDataFileNeverReplaces()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("fmy.dll"));
        createDataFile(file, QStringLiteral("pw"), false);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // The second call brings another password, so a rewritten file would not go unnoticed: the
        // bytes are compared before and after.
        QVERIFY_THROWS_EXCEPTION(FileExistsError, createDataFile(file, QStringLiteral("other")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("fmy.dll")});
    }
};

QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
