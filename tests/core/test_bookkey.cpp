#include "core/backup.h"
#include "core/bookkey.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "fixtures/fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <sqlcipher/sqlite3.h>
#include <unistd.h>

using namespace dovra;

namespace {

const QString ProgramKey = QStringLiteral("kq7w2rtx9pbe");

// Whether `key` opens the file and reads its pages.
bool opens(const QString &path, const BookKey &key)
{
    try {
        Database db;
        db.open(path, key);
        db.checkIntegrity({});
        return true;
    } catch (const DbError &) {
        return false;
    }
}

// What the book holds, to compare before and after.
QString contents(const QString &path, const BookKey &key)
{
    Database db;
    db.open(path, key);
    Query q(db);
    q.setSql(QStringLiteral("select group_concat(s_jine || '/' || s_date, ',') as e, (select group_concat(sys_name) from s_user) as u,"
                            " (select count(*) from s_fenlei) as c from (select * from s_shouru order by id)"));
    q.open();
    return q.fieldText(QStringLiteral("e")) + u'|' + q.fieldText(QStringLiteral("u")) + u'|' + q.fieldText(QStringLiteral("c"));
}

// A book with some entries, written under the program's key.
void fill(FixtureFile &f)
{
    f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
                          " (2, 12500, 1, 1, '2024-01-05', 'Z'), (13, 500000, 1, 2, '2024-01-06', 'S'), (2, 990000, 1, 1, '2024-02-01', 'Z')"));
}

// Child: changes the book's key from `from` to `to` and dies at `step`, as a kill would.
int changeAndDie(const QString &path, const QString &from, const QString &to, const QByteArray &at)
{
    const auto key = [](const QString &k) { return k == ProgramKey ? BookKey(k) : BookKey::passphrase(k); };
    ProgramSettings settings = ProgramSettings::load(QFileInfo(path).absolutePath());
    settings.databasePassword = ProgramKey;
    setProgramSettings(settings);
    setBookKeyStepHook([at](const char *step) {
        if (at == step)
            ::_exit(9);
    });
    Database db;
    db.open(path, key(from));
    changeBookKey(db, path, key(to), Recovery::New);
    return 0;
}

} // namespace

class TestBookKey : public QObject
{
    Q_OBJECT

private slots:
    void init() { setCurrentBookKey(BookKey(ProgramKey)); }

    // Set, change, and back to the program's key: each time exactly the new key opens the book,
    // every row kept; a recovery code gives back the passphrase of the moment.
    void setAndChange()
    {
        FixtureFile f(FixtureFile::Starter);
        fill(f);
        const QString path = f.path();
        const QString before = contents(path, ProgramKey);
        f.db().close();
        const BookKey first = BookKey::passphrase(QStringLiteral("春天的第一场雨2024"));
        const BookKey second = BookKey::passphrase(QStringLiteral("另一个 secret!"));

        std::optional<RecoveryCode> code;
        {
            Database db;
            db.open(path, ProgramKey);
            code = changeBookKey(db, path, first, Recovery::New);
        }
        QVERIFY(code);
        QCOMPARE(code->text.size(), 52 + 12); // 13 groups of four
        QVERIFY(!opens(path, ProgramKey));
        QVERIFY(opens(path, first));
        QVERIFY(!opens(path, BookKey(first.secret))); // the rounds are part of the key
        QCOMPARE(contents(path, first), before);
        QVERIFY(QFileInfo::exists(passphraseNotePath(path)));
        QCOMPARE(recoverPassphrase(path, code->text), first.secret);
        // The note beside the book holds nothing that opens it without the code.
        QFile note(passphraseNotePath(path));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QVERIFY(!note.readAll().contains(first.secret.toUtf8()));

        {
            Database db;
            db.open(path, first);
            QVERIFY(!changeBookKey(db, path, second, Recovery::Keep)); // the same code goes on
        }
        QVERIFY(!opens(path, first));
        QVERIFY(opens(path, second));
        QCOMPARE(contents(path, second), before);
        QCOMPARE(recoverPassphrase(path, code->text.toLower().remove(u'-')), second.secret);
        QCOMPARE(unsealPassphrases(*readPassphraseNote(path), code->text)->value(1), first.secret); // older backups

        {
            Database db;
            db.open(path, second);
            changeBookKey(db, path, BookKey(ProgramKey), Recovery::None);
        }
        QVERIFY(opens(path, ProgramKey));
        QVERIFY(!opens(path, second));
        QVERIFY(!QFileInfo::exists(passphraseNotePath(path)));
        QCOMPARE(contents(path, ProgramKey), before);
        // Nothing left beside the book.
        QCOMPARE(QDir(f.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("fmy.dll")});
    }

    // A code with a letter changed, or another book's code, gives nothing.
    void wrongRecoveryCode()
    {
        FixtureFile f(FixtureFile::Starter);
        const QString path = f.path();
        f.db().close();
        Database db;
        db.open(path, ProgramKey);
        const auto code = changeBookKey(db, path, BookKey::passphrase(QStringLiteral("一个够长的密码")), Recovery::New);
        QString typo = code->text;
        typo[5] = typo[5] == u'A' ? u'B' : u'A';
        QVERIFY(!recoverPassphrase(path, typo));
        QVERIFY(!recoverPassphrase(path, newRecoveryCode().text));
        QVERIFY(!recoverPassphrase(path, QStringLiteral("不是恢复码")));
        QVERIFY(recoverPassphrase(path, code->text));
    }

    // Opening at start: a passphrase book is not taken for a damaged one; a wrong passphrase is
    // refused and writes nothing; the right one opens it for work.
    void openingAtStart()
    {
        FixtureFile f(FixtureFile::Starter);
        fill(f);
        const QString path = f.path();
        f.db().close();
        const BookKey phrase = BookKey::passphrase(QStringLiteral("家里的账本密码"));
        {
            Database db;
            db.open(path, ProgramKey);
            changeBookKey(db, path, phrase, Recovery::None);
        }
        const QByteArray hash = fileHash(path);
        Tx_Data &data = f.startDataModule();
        QVERIFY(data.needsPassphrase());
        QVERIFY(data.OpenError.isEmpty());
        QVERIFY(!data.ADOConnection1.isOpen());
        QCOMPARE(data.openWithPassphrase(QStringLiteral("家里的账本密")), Tx_Data::Passphrase::Wrong);
        QVERIFY(data.OpenError.isEmpty());
        QVERIFY(!data.ADOConnection1.isOpen());
        QCOMPARE(fileHash(path), hash);
        QVERIFY(!currentBookKey().isPassphrase());
        QCOMPARE(data.openWithPassphrase(phrase.secret), Tx_Data::Passphrase::Opened);
        QVERIFY(data.ADOConnection1.isOpen());
        QCOMPARE(currentBookKey(), phrase);
        Tx_Data::finishOpening(data.ADOConnection1);
        Query q(data.ADOConnection1);
        q.setSql(QStringLiteral("select count(*) as n from s_shouru"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 3);

        // A book without a note that does not open stays a damaged book, as before.
        data.ADOConnection1.close();
        QVERIFY(QFile::remove(passphraseNotePath(path)));
        setCurrentBookKey(BookKey(ProgramKey));
        Tx_Data &again = f.startDataModule();
        QVERIFY(!again.needsPassphrase());
        QVERIFY(!again.OpenError.isEmpty());
    }

    // Books written before the program fixed its cipher settings (the engine's defaults of the
    // time) open as they did; and the settings are the ones the program says.
    void booksOfTodayStillOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fmy.dll"));
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        const QByteArray key = ProgramKey.toUtf8();
        sqlite3_key(raw, key.constData(), int(key.size()));
        QCOMPARE(sqlite3_exec(raw, "PRAGMA cipher_page_size = 4096; create table t (x); insert into t values (42);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        Database db;
        db.open(path, ProgramKey);
        Query q(db);
        q.setSql(QStringLiteral("select x from t"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("x")).toInt(), 42);
    }

    void strength_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("word");
        QTest::newRow("7 characters") << "abcdefg" << "太短";
        QTest::newRow("8 letters") << "abcdefgh" << "弱";
        QTest::newRow("10 letters") << "abcdefghij" << "中等";
        QTest::newRow("three kinds") << "abcDEF12" << "中等";
        QTest::newRow("16 characters") << "我们家的账本密码二零二四年十二月" << "强";
        QTest::newRow("12, mixed") << "Spring-rain-24" << "强";
    }
    void strength()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, word);
        QCOMPARE(passphraseStrength(phrase), word);
    }

    // A kill at every step of a change leaves a book that opens with exactly one of the two
    // keys, every row in it; the scratch left is removed at the next start.
    void killedWhileChanging_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("changed");
        const QString a = QStringLiteral("第一个账本密码"), b = QStringLiteral("第二个账本密码");
        for (const char *step : {"exported", "checked", "noted", "renamed", "done"}) {
            const bool changed = qstrcmp(step, "renamed") == 0 || qstrcmp(step, "done") == 0;
            QTest::addRow("set, killed after %s", step) << ProgramKey << a << step << changed;
            QTest::addRow("changed, killed after %s", step) << a << b << step << changed;
            QTest::addRow("removed, killed after %s", step) << a << ProgramKey << step << changed;
        }
    }
    void killedWhileChanging()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, step);
        QFETCH(bool, changed);
        const auto key = [](const QString &k) { return k == ProgramKey ? BookKey(k) : BookKey::passphrase(k); };
        FixtureFile f(FixtureFile::Starter);
        fill(f);
        const QString path = f.path();
        f.db().close();
        if (from != ProgramKey) {
            Database db;
            db.open(path, ProgramKey);
            changeBookKey(db, path, key(from), Recovery::New);
        }
        const QString before = contents(path, key(from));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--change-and-die"), path, from, to, step});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 9); // it reached the step

        const bool oldOpens = opens(path, key(from)), newOpens = opens(path, key(to));
        QCOMPARE(oldOpens, !changed);
        QCOMPARE(newOpens, changed);
        QCOMPARE(contents(path, key(changed ? to : from)), before);
        // The start: a scratch left goes; the book opens as it stands (asking for the passphrase
        // when it has one).
        removeLeftScratch(f.dir());
        QStringList left = QDir(f.dir()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("fmy.dll.passphrase"));
        QCOMPARE(left, QStringList{QStringLiteral("fmy.dll")});
        const BookKey standing = key(changed ? to : from);
        Tx_Data &data = f.startDataModule();
        if (standing.isPassphrase()) {
            QVERIFY(data.needsPassphrase());
            QCOMPARE(data.openWithPassphrase(standing.secret), Tx_Data::Passphrase::Opened);
        } else {
            QVERIFY2(data.OpenError.isEmpty(), qPrintable(data.OpenError));
            QVERIFY(data.ADOConnection1.isOpen());
            QVERIFY(!QFileInfo::exists(passphraseNotePath(path))); // a note left says nothing now
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--change-and-die") == 0)
        return changeAndDie(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), QByteArray(argv[5]));
    TestBookKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bookkey.moc"
