#include "core/datafile.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace dovra;

class TestTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
        {
            Database db;
            QVERIFY_THROWS_EXCEPTION(DbError, db.open(file, QStringLiteral("kq7w2rtx9pbe")));
            db.open(file, QStringLiteral("another secret"));
            Query q(db);
            q.setSql(QStringLiteral("select count(*) as n from s_user"));
            q.open();
            QCOMPARE(q.fieldText(QStringLiteral("n")), QStringLiteral("1"));
        }

        // A second run refuses to overwrite and leaves the file alone.
        const QDateTime before = QFileInfo(file).lastModified();
        p.start(tool, {dir.path()});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("not overwritten"));
        QCOMPARE(QFileInfo(file).lastModified(), before);
    }
};

QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
