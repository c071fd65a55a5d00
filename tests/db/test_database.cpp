/*
 * Tests the database layer on real encrypted files: opening and creating them, running queries and
 * transactions, and turning engine failures into messages for the user. Database owns the
 * connection and Query runs one statement on it, with failures arriving as DbError. Many tests
 * check two things after a refusal: the error itself, and that the file, its folder or the
 * transaction state is as it was. Others damage or obstruct the file on purpose, then confirm that
 * the same connection works again once the obstacle is gone.
 */
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "fixtures/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>

using namespace dovra;

// Tests that touch a book make their own FixtureFile, so a truncated or blocked file can't affect
// the next one.
class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An unencrypted SQLite file begins with this fixed header and holds table names and text in
    // readable form. All three must be absent from the raw bytes.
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
        // SQLite can create a file that is missing when it opens it. Here a mistyped path must not
        // leave a new empty book behind.
        QVERIFY(!QFile::exists(f.dir() + QStringLiteral("/none.dll")));
        // The same object opens the book after two failures, so a failed open may leave no
        // half-open handle in it.
        db.open(f.path(), f.password());
        QVERIFY(db.isOpen());
        // A closed connection refuses work with an error instead of crashing.
        db.close();
        Query q(db);
        q.setSql(QStringLiteral("select 1"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    }

    // Something planted under the journal's name is never written through: a link (dangling or
    // to an empty file), a pipe, a folder. The check before every transaction and the one before
    // the first save refuse, naming what is there; nothing reaches where it leads.
    void journalNameNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("shape");
        QTest::newRow("dangling link") << "dangling" << "一个链接";
        QTest::newRow("link to an empty file") << "empty" << "一个链接";
        QTest::newRow("pipe") << "pipe" << "一个管道";
        QTest::newRow("folder") << "folder" << "一个目录";
    }
    void journalNameNotWrittenThrough()
    {
        QFETCH(QString, what);
        QFETCH(QString, shape);
        FixtureFile f(FixtureFile::Starter);
        Database db;
        // Opened while the journal's name is still free, so the refusals below come from the
        // checks before writing, not from open.
        db.open(f.path(), f.password());
        const QString journal = f.path() + QStringLiteral("-journal");
        const QString target = f.dir() + QStringLiteral("/elsewhere");
        // SQLite would follow the link and create or fill the file it leads to. In the dangling
        // case that file must still not exist at the end; in the other it must still have size 0.
        if (what == u"dangling") {
            QVERIFY(QFile::link(target, journal));
        } else if (what == u"empty") {
            QFile t(target);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.close();
            QVERIFY(QFile::link(target, journal));
        } else if (what == u"pipe") {
            // Opening a pipe for writing can wait for a reader without end, so the check has to
            // recognise it without opening it.
            QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(journal));
        }
        const QString says = QStringLiteral("数据无法保存：账本的日志文件“%1”是%2，不是本软件的文件，程序不会通过它写入。请检查后删除它。").arg(journal, shape);
        // Written as try and catch, since the message is compared too and not just the type. QFAIL
        // ends the test if nothing is thrown.
        try {
            db.checkWritable();
            QFAIL("checkWritable passed");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), says);
        }
        try {
            db.beginTransaction();
            QFAIL("a transaction began");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), says);
        }
        // The refusal comes before the engine starts a transaction, so there is nothing for the
        // caller to roll back.
        QVERIFY(!db.inTransaction());
        if (what == u"dangling")
            QVERIFY(!QFile::exists(target));
        if (what == u"empty")
            QCOMPARE(QFileInfo(target).size(), 0);
        // Gone again, the book saves as before.
        if (what == u"folder")
            QVERIFY(QDir().rmdir(journal));
        else
            QVERIFY(QFile::remove(journal));
        // The connection was never closed: once the name is free the next transaction starts
        // normally. A real update is made so that the engine has something to journal.
        db.beginTransaction();
        Query q(db);
        q.setSql(QStringLiteral("update s_user set sys_pwd = '' where id = 1"));
        q.exec();
        db.commit();
    }

    void openRefusesFilesShorterThanAPage_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("100 bytes") << 100;
        QTest::newRow("one byte short of a page") << 4095;
    }
    void openRefusesFilesShorterThanAPage()
    {
        QFETCH(int, size);
        FixtureFile f(FixtureFile::Starter);
        QFile file(f.path());
        // Cuts the valid book short. 4095 is the edge case, one byte less than a page of 4096.
        QVERIFY(file.resize(size));
        Database db;
        // Any key would open an empty file as a new database, and the first write would fill it.
        for (const QString &key : {f.password(), QStringLiteral("anything")}) {
            try {
                db.open(f.path(), key);
                QFAIL("opened");
            } catch (const DbError &e) {
                QCOMPARE(e.message(), QStringLiteral("数据文件已损坏，无法打开：") + f.path());
            }
            // Checked for both keys: the right password doesn't rescue a damaged file, and another
            // one doesn't turn it into a new database.
            QVERIFY(!db.isOpen());
        }
        // Neither attempt may have written to the file, not even to fill it up to a whole page.
        QCOMPARE(QFileInfo(f.path()).size(), qint64(size));
    }

    // What the engine reports reaches users in Chinese, naming the file where it is about the file.
    void engineErrorsInChinese_data()
    {
        // These are SQLite result codes. The low byte is the primary code and the higher bits
        // refine it: 8 | (4 << 8) is 1032, and it must give the same text as plain 8.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("full") << 13 << "磁盘空间已满";
        QTest::newRow("readonly") << 8 << "数据文件是只读的";
        QTest::newRow("readonly, database moved") << (8 | (4 << 8)) << "数据文件是只读的";
        QTest::newRow("io error") << 10 << "磁盘错误";
        QTest::newRow("io error on write") << (10 | (3 << 8)) << "磁盘错误";
        QTest::newRow("io error on fsync") << (10 | (4 << 8)) << "磁盘错误";
        QTest::newRow("cannot open") << 14 << "无法打开数据文件";
        QTest::newRow("corrupt") << 11 << "数据文件已损坏";
        QTest::newRow("not a database") << 26 << "数据文件已损坏";
        QTest::newRow("busy") << 5 << "正被其他程序使用";
        QTest::newRow("constraint") << 19 << "数据不符合";
        QTest::newRow("sql error") << 1 << "数据库语句执行出错";
        QTest::newRow("unknown") << 99 << "数据库内部错误";
    }
    void engineErrorsInChinese()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const QString path = QStringLiteral("/家/fmy.dll");
        const QString msg = engineErrorText(code, path);
        QVERIFY2(msg.contains(text), qPrintable(msg));
        // The path has Latin letters of its own, so it is taken out before checking that no
        // English from the engine is left in the message.
        QString withoutPath = msg;
        withoutPath.remove(path);
        QVERIFY2(!withoutPath.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(msg));
        // Constraint, statement and unknown errors don't concern the file as such, so their text
        // must not end in its path; the others must.
        const bool aboutFile = code != 19 && code != 1 && code != 99;
        QCOMPARE(msg.endsWith(QStringLiteral("：") + path), aboutFile);
    }

    void fullAndReadOnlyDuringWork()
    {
        FixtureFile f(FixtureFile::Starter);
        Database &db = f.db();
        Query q(db);
        // Limiting the file to the pages it already has makes any growth fail with the engine's
        // "full" error, without filling a real disk.
        const int pages = f.scalar(QStringLiteral("pragma page_count")).toInt();
        f.exec(QStringLiteral("pragma max_page_count = %1").arg(pages)); // the disk is full now
        q.setSql(QStringLiteral("insert into notebook (n_date, n_info) values ('2024-01-01', :t)"));
        // 20,000 characters of three bytes each in UTF-8 make about 60,000 bytes, far more than
        // could fit without new pages.
        q.bind(QStringLiteral("t"), QString(20000, u'记'));
        try {
            q.exec();
            QFAIL("saved on a full disk");
        } catch (const DbError &e) {
            // The code may be an extended one, so only its low byte is compared with the primary
            // code 13.
            QCOMPARE(e.code() & 0xff, 13);
            QCOMPARE(e.message(), QStringLiteral("磁盘空间已满，无法保存数据。请腾出磁盘空间后再试：") + f.path());
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
        // Lifts the page limit first, otherwise the next failure could still be the full disk.
        // query_only then makes this connection refuse every change with code 8, though the file
        // itself stays writable.
        f.exec(QStringLiteral("pragma max_page_count = 1000000; pragma query_only = 1"));
        try {
            db.execScript(QStringLiteral("delete from s_user"));
            QFAIL("saved to a read-only file");
        } catch (const DbError &e) {
            QCOMPARE(e.code() & 0xff, 8);
            QVERIFY2(e.message().startsWith(QStringLiteral("数据文件是只读的")), qPrintable(e.message()));
        }
        // A statement that names a missing table: no engine text either.
        q.setSql(QStringLiteral("select * from no_such_table"));
        try {
            q.open();
            QFAIL("ran");
        } catch (const DbError &e) {
            QVERIFY2(!e.message().contains(QStringLiteral("no such")), qPrintable(e.message()));
            QCOMPARE(e.code(), 1);
        }
    }

    // The household's books are for the owner's account only: the file and the journal the engine
    // makes beside it while a change is being written.
    void newFileAndJournalArePrivate()
    {
        const mode_t old = ::umask(022); // a usual desktop umask
        FixtureFile f(FixtureFile::Starter);
        Database &db = f.db();
        // The journal exists only while a change is pending, so the transaction stays open until
        // both files have been examined.
        db.beginTransaction();
        db.execScript(QStringLiteral("update s_user set sys_name = 'x'"));
        const QString journal = f.path() + QStringLiteral("-journal");
        struct stat fileStat {}, journalStat {};
        const bool statted = ::stat(QFile::encodeName(f.path()).constData(), &fileStat) == 0
                             && ::stat(QFile::encodeName(journal).constData(), &journalStat) == 0;
        // The result of stat is kept and checked only later: a failing QVERIFY returns at once,
        // which would skip the rollback and leave the changed umask to the following tests.
        db.rollback();
        ::umask(old);
        QVERIFY(statted);
        // With umask 022 a file created in the ordinary way would get 0644. Seeing 0600 shows that
        // the mode doesn't depend on the user's umask.
        QCOMPARE(fileStat.st_mode & 0777, mode_t(0600));
        QCOMPARE(journalStat.st_mode & 0777, mode_t(0600));
    }

    void createRefusesExistingFile()
    {
        FixtureFile f(FixtureFile::Starter);
        Database db;
        // Creating over an existing book must fail even with its own password. The user counted
        // next shows that its contents survived.
        QVERIFY_THROWS_EXCEPTION(DbError, db.create(f.path(), f.password()));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 1);
    }

    void namedParameters()
    {
        FixtureFile f;
        Query q(f.db());
        q.setSql(QStringLiteral("insert into s_user (sys_name, sys_pwd) values (:Name, :pwd)"));
        // Bound text is data, so quotes, semicolons and comment marks in it can't end the
        // statement. Names match without regard to case and with or without the colon: "name"
        // fills :Name and ":PWD" fills :pwd.
        q.bind(QStringLiteral("name"), QStringLiteral("O'Brien \"x\"; drop table s_user;--"));
        q.bind(QStringLiteral(":PWD"), QStringLiteral("p"));
        QCOMPARE(q.exec(), 1);
        q.setSql(QStringLiteral("select sys_name as 用户名 from s_user where sys_name = :n"));
        q.bind(QStringLiteral("n"), QStringLiteral("o'brien \"X\"; DROP table s_user;--")); // text compares without case
        q.open();
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.result().columns, QStringList{QStringLiteral("用户名")});
        // The row was found by text in another case, yet comes back exactly as it was stored.
        QCOMPARE(q.fieldText(QStringLiteral("用户名")), QStringLiteral("O'Brien \"x\"; drop table s_user;--"));

        // Binding a name the statement does not have is an error, as is a second statement.
        q.setSql(QStringLiteral("select 1 where 1 = :a"));
        q.bind(QStringLiteral("b"), 1);
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
        // setSql itself takes the text; the error for a second statement comes when it is opened.
        q.setSql(QStringLiteral("select 1; select 2"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.open());
    }

    void valuesRoundTrip()
    {
        FixtureFile f;
        Query q(f.db());
        q.setSql(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_other, s_zhanghuid, s_date) "
                                "values (1, :m, 1, '', 1, :d)"));
        // Money is bound as its whole number of ten-thousandths, here -12345678, so no
        // floating-point rounding is involved. The date is stored as ISO text.
        q.bind(QStringLiteral("m"), *Money::parse(QStringLiteral("-1234.5678")));
        q.bind(QStringLiteral("d"), QDate(2024, 2, 29));
        q.exec();
        q.setSql(QStringLiteral("select s_jine, s_date, sum(s_jine) as total from s_shouru"));
        q.open();
        QCOMPARE(q.fieldMoney(QStringLiteral("s_jine"))->plainText(), QStringLiteral("-1234.5678"));
        QCOMPARE(q.fieldText(QStringLiteral("s_date")), QStringLiteral("2024-02-29"));
        // Declared types belong to table columns and are still reported when the query also has a
        // computed column beside them.
        QCOMPARE(q.result().declTypes.at(0), QStringLiteral("CURRENCY"));
        QCOMPARE(q.result().declTypes.at(1), QStringLiteral("DATE"));
        // A sum over no rows is null, not zero. It reads as no amount at all, and its text is
        // empty instead of "0".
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
        // The insert is undone on the same connection that made it; the second half repeats it
        // with commit, where the row must stay.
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
        // open has already fetched the rows, so deleting them from the table doesn't change the
        // result in hand. Code can walk through a result while altering the same table.
        f.exec(QStringLiteral("delete from z_zhanghu"));
        QCOMPARE(q.rowCount(), 2);
        // Field names are looked up without regard to case: Z_NAME finds z_name.
        QCOMPARE(q.value(1, QStringLiteral("Z_NAME")).toString(), QStringLiteral("银行卡"));
    }
};

// Needs no GUI; a QCoreApplication is enough for the file and database work.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
