// One program on one book, and a clean end when the desktop session ends.
#include "accounts/accountspage.h"
#include "app/mainwindow.h"
#include "app/sessionend.h"
#include "core/booklock.h"
#include "db/batchmodel.h"
#include "fixtures/fixture.h"
#include "ui/footergrid.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace dovra;

namespace {
void writeLock(const QString &dataFile, const QString &text)
{
    QFile f(BookLock::lockPath(dataFile));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString lockText(const QString &dataFile)
{
    QFile f(BookLock::lockPath(dataFile));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What stands under the lock file's name before a start.
enum class LockShape { LinkToBook, LinkToOther, DanglingLink, HardLinkToBook, Fifo, Directory, ForeignFile, OtherText, HugeHost };

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/DovraBook2012");
}
} // namespace

class TestOneBook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setUnattended(false); }

    // A book held by a running program is refused by name; released, it is free again.
    void heldBookRefused()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("fmy.dll"));
        BookLock first, second;
        QCOMPARE(first.acquire(book), BookLock::Result::Taken);
        QVERIFY(lockText(book).contains(QStringLiteral("pid=%1").arg(::getpid())));
        QCOMPARE(second.acquire(book), BookLock::Result::HeldHere);
        QCOMPARE(second.holder().pid, qint64(::getpid()));
        QCOMPARE(second.refusal(book), QStringLiteral("账本“%1”已经在%2上的另一个程序（进程 %3）里打开，不能同时打开两次。")
                                           .arg(book, BookLock::thisHost())
                                           .arg(::getpid()));
        first.release();
        QVERIFY(!QFile::exists(BookLock::lockPath(book)));
        QCOMPARE(second.acquire(book), BookLock::Result::Taken);
    }

    // The lock belongs to the book, not to the way to it: a data file reached through a link (a
    // "shortcut" folder beside the program, a linked folder) is the same book, and a second start
    // that way is refused, and asks the same program to the front.
    void bookReachedThroughALink()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("real"));
        QDir(dir.path()).mkpath(QStringLiteral("P"));
        const QString book = dir.filePath(QStringLiteral("real/fmy.dll"));
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString linked = dir.filePath(QStringLiteral("P/fmy.dll"));
        QVERIFY(QFile::link(book, linked));
        const QString linkedFolder = dir.filePath(QStringLiteral("Q"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), linkedFolder));
        BookLock first, second, third;
        QCOMPARE(first.acquire(book), BookLock::Result::Taken);
        QCOMPARE(second.acquire(linked), BookLock::Result::HeldHere);
        QCOMPARE(third.acquire(linkedFolder + QStringLiteral("/fmy.dll")), BookLock::Result::HeldHere);
        QCOMPARE(BookLock::lockPath(linked), book + QStringLiteral(".lock"));
        QCOMPARE(raiseChannelName(linked), raiseChannelName(book));
        QVERIFY(!QFile::exists(linked + QStringLiteral(".lock")));
    }

    // A lock file of ours whose permissions were taken away is named as the file it is, not as
    // a folder that cannot be written.
    void lockFileWithoutPermissions()
    {
        if (::geteuid() == 0)
            QSKIP("root reads and writes a file of mode 000");
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("fmy.dll"));
        writeLock(book, QString());
        QFile::setPermissions(BookLock::lockPath(book), QFileDevice::Permissions());
        BookLock lock;
        QCOMPARE(lock.acquire(book), BookLock::Result::Failed);
        QCOMPARE(lock.error(), QStringLiteral("账本的锁文件“%1.lock”不允许本程序读写（它的权限被改过），请检查后删除它再打开。").arg(book));
    }

    // A lock left by a program of this host that is gone is taken over; one written on another
    // host is never taken over, and shown with its age.
    void leftLocks_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("says");
        QTest::newRow("dead process here") << QStringLiteral("host=%1\npid=999999\nuser=x\nsince=2026-12-16T08:00:00\n").arg(BookLock::thisHost())
                                           << int(BookLock::Result::Taken) << "";
        QTest::newRow("empty file") << "" << int(BookLock::Result::Taken) << "";
        QTest::newRow("another host")
            << "host=kitchen-pc\npid=4242\nuser=mama\nsince=2026-12-16T08:00:00\n" << int(BookLock::Result::HeldElsewhere)
            << "账本“%1”已经在kitchen-pc上的另一个程序（进程 4242）里打开，不能同时打开两次。它是 1 小时前打开的；"
               "如果那台电脑上的程序已经不在运行，请删除锁文件“%1.lock”后再打开。";
    }
    void leftLocks()
    {
        QFETCH(QString, left);
        QFETCH(int, result);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("fmy.dll"));
        writeLock(book, left);
        BookLock lock;
        QCOMPARE(int(lock.acquire(book)), result);
        if (result == int(BookLock::Result::Taken)) {
            QVERIFY(lockText(book).contains(QStringLiteral("pid=%1").arg(::getpid())));
        } else {
            QCOMPARE(lock.refusal(book, QDateTime(QDate(2026, 12, 16), QTime(9, 30))), says.arg(book));
            QCOMPARE(lockText(book), left); // untouched
        }
    }

    // A lock file that cannot be made says why in Chinese, not the C library's English.
    void lockFileCannotBeMade()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("missing/fmy.dll"));
        BookLock lock;
        QCOMPARE(lock.acquire(book), BookLock::Result::Failed);
        QCOMPARE(lock.error(), QStringLiteral("无法建立账本的锁文件“%1.lock”：文件夹不存在").arg(book));
    }

    // Whatever else stands under the lock file's name is refused by what it is, and nothing is
    // written through it: a link to the book must not cut the book, a pipe must not hang the start,
    // another user's file is not ours to take, a lock of a foreign host shows a short host name.
    void lockFileShapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("says");
        const int failed = int(BookLock::Result::Failed);
        QTest::newRow("link to the book") << int(LockShape::LinkToBook) << failed << "“%1.lock”是一个链接，不是本软件的锁文件，请检查后删除。";
        QTest::newRow("link to another file") << int(LockShape::LinkToOther) << failed << "是一个链接，不是本软件的锁文件";
        QTest::newRow("dangling link") << int(LockShape::DanglingLink) << failed << "是一个链接，不是本软件的锁文件";
        QTest::newRow("hard link to the book") << int(LockShape::HardLinkToBook) << failed << "是另一个文件的硬链接，不是本软件的锁文件";
        QTest::newRow("fifo") << int(LockShape::Fifo) << failed << "“%1.lock”是一个管道，不是本软件的锁文件，请检查后删除。";
        QTest::newRow("directory") << int(LockShape::Directory) << failed << "“%1.lock”是一个目录，不是本软件的锁文件，请检查后删除。";
        QTest::newRow("another user's file, mode 000") << int(LockShape::ForeignFile) << failed << "属于用户“nobody”";
        QTest::newRow("text of something else") << int(LockShape::OtherText) << failed << "是一个内容不明的文件，不是本软件的锁文件";
        QTest::newRow("huge host line") << int(LockShape::HugeHost) << int(BookLock::Result::HeldElsewhere)
                                        << "已经在xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…上的另一个程序（进程 7）里打开";
    }
    void lockFileShapes()
    {
        QFETCH(int, shape);
        QFETCH(int, result);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("fmy.dll"));
        const QString other = dir.filePath(QStringLiteral("other.txt"));
        const QByteArray lock = QFile::encodeName(BookLock::lockPath(book));
        for (const QString &file : {book, other}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3000, 'b'));
        }
        QByteArray lockBytes; // what a plain lock file holds before the start
        switch (LockShape(shape)) {
        case LockShape::LinkToBook: QCOMPARE(::symlink("fmy.dll", lock.constData()), 0); break;
        case LockShape::LinkToOther: QCOMPARE(::symlink(QFile::encodeName(other).constData(), lock.constData()), 0); break;
        case LockShape::DanglingLink: QCOMPARE(::symlink("missing.txt", lock.constData()), 0); break;
        case LockShape::HardLinkToBook: QCOMPARE(::link(QFile::encodeName(book).constData(), lock.constData()), 0); break;
        case LockShape::Fifo: QCOMPARE(::mkfifo(lock.constData(), 0600), 0); break;
        case LockShape::Directory: QCOMPARE(::mkdir(lock.constData(), 0700), 0); break;
        case LockShape::ForeignFile:
            lockBytes = "host=" + BookLock::thisHost().toUtf8() + "\npid=999999\n";
            writeLock(book, QString::fromUtf8(lockBytes));
            if (::chown(lock.constData(), 65534, 65534) != 0)
                QSKIP("making a file of another user needs root");
            QCOMPARE(::chmod(lock.constData(), 0), 0);
            break;
        case LockShape::OtherText:
            lockBytes = "shopping: rice, tea\n";
            writeLock(book, QString::fromUtf8(lockBytes));
            break;
        case LockShape::HugeHost:
            lockBytes = "pid=7\nhost=" + QByteArray(70000, 'x') + "\nuser=" + QByteArray(5000, 'y') + "\n";
            writeLock(book, QString::fromUtf8(lockBytes));
            break;
        }
        BookLock bookLock;
        QCOMPARE(int(bookLock.acquire(book)), result);
        const QString text = result == int(BookLock::Result::Failed) ? bookLock.error() : bookLock.refusal(book);
        QVERIFY2(text.contains(says.contains(u"%1") ? says.arg(book) : says), qPrintable(text));
        QVERIFY2(text.size() < 300, qPrintable(text));
        for (const QString &file : {book, other}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(3000, 'b'));
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing.txt"))));
        QVERIFY(!bookLock.held());
        if (!lockBytes.isEmpty()) {
            ::chmod(lock.constData(), 0600);
            QFile f(QString::fromLocal8Bit(lock));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), lockBytes); // untouched
        }
    }

    // A second start asks the first to come to the front.
    void raiseChannel()
    {
        QTemporaryDir dir;
        const QString name = raiseChannelName(dir.filePath(QStringLiteral("fmy.dll")));
        QVERIFY(!askToRaise(name, 200)); // nobody listening
        int raised = 0;
        QObject owner;
        QVERIFY(listenForRaise(name, &owner, [&raised] { ++raised; }));
        bool answered = false;
        std::thread second([&] { answered = askToRaise(name); });
        QTRY_COMPARE(raised, 1);
        second.join();
        QVERIFY(answered);
    }

    // The session ends with an edit pending: saved without a question, the window closed, the
    // program ending.
    void sessionEndSavesPendingEdits()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Label11")), Qt::LeftButton);
        auto *list = static_cast<BatchModel *>(w.currentPage()->findChild<FooterGrid *>(QStringLiteral("DBGridEh3"))->model());
        const int row = list->appendRow();
        list->setData(list->index(row, list->fieldIndex(QStringLiteral("z_name"))), QStringLiteral("存折"));
        boxes.shown.clear();
        w.endSession();
        QVERIFY(boxes.shown.empty()); // nobody asked
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_name='存折'")).toInt(), 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(ending.ended, 1);
    }

    // SIGTERM, SIGHUP and SIGINT reach the event loop instead of ending the process.
    void endSignalsReachTheEventLoop()
    {
        QObject owner;
        int told = 0;
        installEndSignals(&owner, [&told] { ++told; });
        ::raise(SIGTERM);
        QTRY_COMPARE(told, 1);
        ::raise(SIGHUP);
        QTRY_COMPARE(told, 2);
    }

    // The real program: a second start on the same book brings the first forward and ends at
    // once; SIGTERM ends the first the normal way (exit code 0, backup written, lock gone).
    void twoStartsAndTheSessionEnd()
    {
        FixtureFile f(FixtureFile::Starter);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program(), {QStringLiteral("--data-dir"), f.dir()});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockText(f.path()).contains(QStringLiteral("pid=%1").arg(first.processId())), 20000);
        QTest::qWait(1500); // the login window is up

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program(), {QStringLiteral("--data-dir"), f.dir()});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0); // the first one came forward
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(BookLock::lockPath(f.path())));
        QCOMPARE(QDir(QDir(f.dir()).filePath(QStringLiteral("backups"))).entryList({QStringLiteral("fmy-*.bak")}).size(), 1);
    }
};

QTEST_MAIN(TestOneBook)
#include "test_onebook.moc"
