/*
 * Drives the login window and the password storage beneath it through Qt Test, from hashing and
 * encrypting single values up to whole logins against a fixture book. A test prepares rows in a
 * fixture file, starts the data module on it, and only then builds the window, since the window
 * reads members and remembered values while it is created. Results are read from the window, from
 * the recorded message boxes and from the database. The tests share process-wide state: the cancel
 * and program-ending flags, the current book key and the config folder in the environment, which
 * decides where the key file lies.
 */
#include "core/bookkey.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "app/login.h"
#include "core/passwords.h"
#include "fixtures/fixture.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QScopeGuard>
#include <QCryptographicHash>
#include <QDialog>
#include <QTest>
#include <latch>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace dovra;

namespace {
// One start of the login window on the fixture's data module.
struct LoginWindow
{
    Tf_login w;
    // Members are initialised in declaration order, so FormCreate() has run before the widgets
    // below are looked up, and the data module must have been started before a LoginWindow is
    // built. Tests put it in a block of its own to play one program start after another.
    bool created = w.FormCreate();
    QComboBox *combo = w.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
    QLineEdit *password = w.findChild<QLineEdit *>(QStringLiteral("Edit2"));
    QCheckBox *remember = w.findChild<QCheckBox *>(QStringLiteral("CheckBox1"));

    // Goes through the widgets as a user would. MatchFixedString ignores letter case and
    // findText() gives the first match, so the second of two members with the same name cannot be
    // reached this way; an unknown name gives -1 and leaves nothing selected.
    void login(const QString &member, const QString &typed, bool rememberIt = false)
    {
        combo->setCurrentIndex(combo->findText(member, Qt::MatchFixedString));
        password->setText(typed);
        remember->setChecked(rememberIt);
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Image2")), Qt::LeftButton);
    }
};

// The fewest iterations allowed keep the tests quick; the stored count is what verification uses.
QString quickHash(const QString &pw)
{
    return PasswordHash::make(pw, PasswordHash::MinIterations);
}

// PBKDF2-HMAC-SHA256, one 32-byte block, written out from its definition: makes stored values
// with counts the program itself refuses to make.
QString referenceHash(const QString &pw, const QByteArray &salt, qint64 iterations)
{
    // The password is the HMAC key and stays set through reset(), so each round only feeds the
    // previous result back in.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, pw.toUtf8());
    // The salt is followed by the block number 1 as four big-endian bytes. The explicit length 4
    // is needed because the literal begins with a zero byte and would otherwise be taken as empty.
    mac.addData(salt + QByteArray("\0\0\0\1", 4));
    QByteArray u = mac.result();
    QByteArray t = u;
    // Starts at 1 because the first round is already in u and t: with iterations = 1 the loop does
    // not run and the first HMAC is the result. Each further round is XORed into t.
    for (qint64 i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int b = 0; b < t.size(); ++b)
            t[b] = char(t[b] ^ u[b]);
    }
    // The fields are parted by $, a character Base64 does not use, so the text can be split again
    // without escaping.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(t.toBase64()));
}

// Runs protect() for each value on its own thread, all starting together; gives the stored
// values (empty where protect threw).
QStringList protectAtOnce(const QStringList &values)
{
    // Sized before the threads start, so each thread writes only its own element and the vector is
    // not reallocated under them; no lock is needed.
    std::vector<QString> out(size_t(values.size()));
    // The count must equal the number of threads started below: with fewer arrivals all of them
    // would wait for good.
    std::latch start(values.size());
    std::vector<std::thread> threads;
    for (int i = 0; i < values.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // An exception that leaves a thread's function ends the whole process, so it is caught
            // here and shows up as an empty entry instead.
            try {
                out[size_t(i)] = ProtectedPassword::protect(values[i]);
            } catch (const std::exception &) {
            }
        });
    // The threads hold references to out, start and values, so they must be finished before the
    // results are copied and the function returns.
    for (std::thread &t : threads)
        t.join();
    return QStringList(out.begin(), out.end());
}

// Puts a key file of chosen content and mode in place before the program has made one. The folder
// is created first because a fresh config directory does not hold it yet.
void writeKeyFile(const QByteArray &bytes, QFile::Permissions mode)
{
    QFile key(ProtectedPassword::keyFilePath());
    QDir().mkpath(QFileInfo(key).absolutePath());
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(key.write(bytes), bytes.size());
    key.close();
    QVERIFY(key.setPermissions(mode));
}
} // namespace

// The slots run in declaration order, and a slot ending in _data supplies the rows for the slot it
// is named after. m_config lives as long as the test object and is the config folder for tests
// that do not set their own.
class TestLogin : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps the key file of the person running the tests out of it: keys are made under the
        // temporary folder. Later tests switch this variable while running, so they rely on
        // keyFilePath() following its current value.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // An empty handler lets the program "end" without stopping the test process;
        // programEnding() still tells that the end was asked for.
        setEndProgramHandler([] {});
    }
    void init()
    {
        // Runs before each test function and each data row. Both flags are global, so a cancelled
        // login in one row would otherwise be seen by the next.
        LoginCancelled = false;
        resetProgramEnding();
    }

    // Covers two kinds of storage: PasswordHash is one-way and can only be compared with, while
    // ProtectedPassword gives the text back and depends on the key file. Both also accept older
    // plain text, which is recognised by its lacking the prefix.
    void passwordForms()
    {
        const QString h = PasswordHash::make(QStringLiteral("密码 pass"), PasswordHash::MinIterations);
        QVERIFY(h.startsWith(QStringLiteral("pbkdf2-sha256$100000$")));
        QVERIFY(PasswordHash::verify(QStringLiteral("密码 pass"), h));
        QVERIFY(!PasswordHash::verify(QStringLiteral("密码 Pass"), h));
        QVERIFY(quickHash(QStringLiteral("x")) != quickHash(QStringLiteral("x"))); // salted
        QVERIFY(PasswordHash::make(QStringLiteral("x")).startsWith(QStringLiteral("pbkdf2-sha256$600000$")));
        // Damaged hashes match nothing, not even their own text.
        const QStringList damaged = {QStringLiteral("pbkdf2-sha256$"), QStringLiteral("pbkdf2-sha256$0$AAAA$AAAA"),
                                     h.left(h.size() - 4), h + QStringLiteral("$x")};
        for (const QString &bad : damaged)
            QVERIFY2(!PasswordHash::verify(bad, bad), qPrintable(bad));
        // Plain text: exact, case-sensitive; empty matches empty.
        QVERIFY(PasswordHash::verify(QString(), QString()));
        QVERIFY(!PasswordHash::verify(QStringLiteral("Abc"), QStringLiteral("abc")));

        const QString p = ProtectedPassword::protect(QStringLiteral("记住的密码"));
        QVERIFY(p.startsWith(QStringLiteral("aesgcm-user$")));
        QVERIFY(!p.contains(QStringLiteral("记住")));
        QCOMPARE(ProtectedPassword::unprotect(p), QStringLiteral("记住的密码"));
        QCOMPARE(ProtectedPassword::unprotect(QStringLiteral("old plain")), QStringLiteral("old plain"));
        // Only the group and other bits are masked out and compared, so the owner's own bits may
        // differ. The same object later removes the key.
        QFile key(ProtectedPassword::keyFilePath());
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // A changed byte or another user's key: nothing comes back.
        QByteArray bytes = QByteArray::fromBase64(p.mid(12).toLatin1());
        // The 12 characters skipped above are the prefix "aesgcm-user$"; the rest is Base64.
        // AES-GCM authenticates what it decrypts, so flipping one bit in the middle must make the
        // whole value fail, not return slightly wrong text.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        const QString tampered = QStringLiteral("aesgcm-user$") + QString::fromLatin1(bytes.toBase64());
        QVERIFY(!ProtectedPassword::unprotect(tampered));
        // Without the key the value cannot be opened, and the next protect() makes a new key. The
        // old value must still fail after that, because the new key is a different one.
        QVERIFY(key.remove());
        QVERIFY(!ProtectedPassword::unprotect(p));
        QVERIFY(ProtectedPassword::protect(QStringLiteral("y")).startsWith(QStringLiteral("aesgcm-user$"))); // new key
        QVERIFY(!ProtectedPassword::unprotect(p));
    }

    // Too few iterations make a stolen file cheap to guess from, too many stall the login: a
    // stored count outside the range matches nothing, even with the right password.
    void iterationCounts_data()
    {
        // The count is kept as text so that a row can hold a number no int can. The rows sit on
        // both inclusive limits, 100000 and 2000000, and one step outside each.
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("1") << "1" << false;
        QTest::newRow("99999") << "99999" << false;
        QTest::newRow("100000") << "100000" << true;
        QTest::newRow("2000000") << "2000000" << true;
        QTest::newRow("2000001") << "2000001" << false;
        QTest::newRow("10000000 (a 12 s login)") << "10000000" << false;
        QTest::newRow("largest int") << "2147483647" << false;
        QTest::newRow("beyond int") << "99999999999999" << false;
        QTest::newRow("negative") << "-100000" << false;
    }
    void iterationCounts()
    {
        QFETCH(QString, count);
        QFETCH(bool, allowed);
        const qint64 n = count.toLongLong();
        QCOMPARE(PasswordHash::iterationsAllowed(n), allowed);
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QString pw = QStringLiteral("口令 pw");
        // Rows 1, 99999 and 100000 come here. For 99999 the stored hash is the correct one for the
        // password, so only the range check can make verify() refuse it.
        if (n > 0 && n <= PasswordHash::MinIterations) {
            // Small enough to compute here: the right password, stored with this count.
            const QString stored = referenceHash(pw, salt, n);
            QCOMPARE(PasswordHash::verify(pw, stored), allowed);
            QVERIFY(!PasswordHash::verify(QStringLiteral("other"), stored));
        } else {
            // Too costly to compute (that is the point); a count not allowed is refused unread.
            const QString stored = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                                       .arg(count, QString::fromLatin1(salt.toBase64()),
                                            QString::fromLatin1(QByteArray(32, 'h').toBase64()));
            // The row 2000000 is allowed and would run the full count, so for it only
            // iterationsAllowed() is checked.
            if (!allowed)
                QVERIFY(!PasswordHash::verify(pw, stored));
        }
        // make() takes an int, so only counts that survive the cast are tried: 99999999999999 and
        // -100000 are left out, while 2147483647 is still passed and must throw.
        if (!allowed && n > 0 && n <= std::numeric_limits<int>::max())
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, PasswordHash::make(pw, int(n)));
    }

    void makeMatchesReference()
    {
        const QString stored = quickHash(QStringLiteral("口令"));
        // Sections count from 0: scheme, iterations, salt, hash, so section 2 is the salt. Using
        // the same salt makes the two strings comparable as a whole, which fixes the field order
        // and encoding as well as the hash.
        const QByteArray salt = QByteArray::fromBase64(stored.section(u'$', 2, 2).toLatin1());
        QCOMPARE(referenceHash(QStringLiteral("口令"), salt, PasswordHash::MinIterations), stored);
    }

    // First uses at once, each on a fresh config folder: every value protected must open afterwards.
    void firstUsesAtOnceShareOneKey()
    {
        // If two threads each made a key and the later file won, values encrypted with the other
        // key could no longer be opened. Thirty rounds with six threads give such a race many
        // chances to show.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        for (int round = 0; round < 30; ++round) {
            QTemporaryDir config;
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
            QStringList values;
            for (int i = 0; i < 6; ++i)
                values << QStringLiteral("密码%1-%2").arg(round).arg(i);
            const QStringList stored = protectAtOnce(values);
            // Read back after the threads are done, thus with the key that ended up on disk. An
            // entry left empty by an exception fails here too, since none of the values is empty.
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(ProtectedPassword::unprotect(stored[i]), std::optional<QString>(values[i]));
            QCOMPARE(QFileInfo(ProtectedPassword::keyFilePath()).size(), 32);
            // Only the key (and a lock file beside it) stays: no temporary files.
            QStringList files = QDir(QFileInfo(ProtectedPassword::keyFilePath()).absolutePath())
                                    .entryList(QDir::Files | QDir::Hidden, QDir::Name);
            files.removeAll(QStringLiteral(".login.key.lock"));
            QCOMPARE(files, QStringList{QStringLiteral("login.key")});
        }
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void keyFileModes_data()
    {
        // Modes are octal. Each refused row gives group or others at least one right, read or
        // write alone being enough; 0400 shows that the owner need not be able to write. In every
        // row the owner can read, which the final comparison needs.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("0600") << 0600 << true;
        QTest::newRow("0400") << 0400 << true;
        QTest::newRow("0640 group reads") << 0640 << false;
        QTest::newRow("0620 group writes") << 0620 << false;
        QTest::newRow("0604 others read") << 0604 << false;
        QTest::newRow("0602 others write") << 0602 << false;
        QTest::newRow("0644") << 0644 << false;
    }
    void keyFileModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, used);
        QTemporaryDir config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // Runs on early returns from failed checks as well. It is declared after config and saved,
        // so it is destroyed first: the variable is back before the temporary folder goes, and
        // saved is still alive when it is used.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
        // The first protect() creates the key with its proper mode; only then is the mode changed,
        // so the content is known to be good and the mode is the one thing under test.
        const QString stored = ProtectedPassword::protect(QStringLiteral("记住"));
        const QString keyFile = ProtectedPassword::keyFilePath();
        QFile key(keyFile);
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray bytes = key.readAll();
        key.close();
        QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), mode_t(mode)) == 0);
        if (used) {
            QCOMPARE(ProtectedPassword::unprotect(stored), std::optional<QString>(QStringLiteral("记住")));
            QCOMPARE(ProtectedPassword::unprotect(ProtectedPassword::protect(QStringLiteral("再"))),
                     std::optional<QString>(QStringLiteral("再")));
        } else {
            QVERIFY(!ProtectedPassword::unprotect(stored));
            // A key others can reach must stop protect() with an exception, not be replaced
            // quietly: values stored earlier still depend on it. The message has to name the file
            // and mention other users (其他用户) so the reader knows what to correct.
            try {
                ProtectedPassword::protect(QStringLiteral("再"));
                QFAIL("protected with a key others can see");
            } catch (const std::runtime_error &e) {
                const QString msg = QString::fromUtf8(e.what());
                QVERIFY2(msg.contains(keyFile) && msg.contains(QStringLiteral("其他用户")), qPrintable(msg));
            }
        }
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), bytes); // never replaced
    }

    void brokenKeyFileIsReplaced_data()
    {
        // A usable key has 32 bytes; 31 and 33 are its nearest neighbours, so neither padding nor
        // cutting to length would pass.
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("short") << 16;
        QTest::newRow("one byte short") << 31;
        QTest::newRow("too long") << 33;
    }
    void brokenKeyFileIsReplaced()
    {
        QFETCH(int, size);
        QTemporaryDir config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
        // Owner-only rights, so that the size is the only thing wrong. Reading with such a key
        // gives nothing, and the next protect() writes a new one, unlike a key with too open a
        // mode, which is kept.
        writeKeyFile(QByteArray(size, 'k'), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!ProtectedPassword::unprotect(QStringLiteral("aesgcm-user$") + QString::fromLatin1(QByteArray(40, 'x').toBase64())));
        const QString stored = ProtectedPassword::protect(QStringLiteral("新钥匙"));
        QCOMPARE(ProtectedPassword::unprotect(stored), std::optional<QString>(QStringLiteral("新钥匙")));
        const QFileInfo key(ProtectedPassword::keyFilePath());
        QCOMPARE(key.size(), 32);
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void wrongThenRightPassword()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_user set sys_pwd = '%1' where id = 1").arg(quickHash(QStringLiteral("秘密1"))));
        f.startDataModule();
        // Catches the message boxes so that no modal box waits for an answer, and keeps their
        // texts, captions and icons for the checks.
        RecordingMessageBoxes boxes;
        LoginWindow l;
        l.w.show();
        // The focus check further down needs an active window; hasFocus() is false in an inactive
        // one.
        QVERIFY(QTest::qWaitForWindowActive(&l.w));
        l.login(QStringLiteral("管理员"), QStringLiteral("秘密2"));
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("对不起，密码不正确，请你重新输入！"));
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("系统提示"));
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QVERIFY(l.password->text().isEmpty());
        QVERIFY(l.password->hasFocus());
        QVERIFY(!l.w.loggedIn());
        QVERIFY(l.w.isVisible());

        // Enter in the password box logs in like 确定.
        l.password->setText(QStringLiteral("秘密1"));
        // Sent straight after the refusal and expected to work: for a book without a passphrase,
        // one failure does not hold up the next try.
        QTest::keyClick(l.password, Qt::Key_Return);
        QVERIFY(l.w.loggedIn());
        QCOMPARE(l.w.result(), int(QDialog::Accepted));
        QVERIFY(!LoginCancelled);
        QCOMPARE(boxes.shown.size(), size_t(1));
    }

    // A book with a passphrase: one more field, the name typed; a wrong passphrase, password or
    // name gets the same words and a wait that grows; the right three open the book and log in.
    // Remembering without a keyring says so and keeps nothing.
    void bookWithPassphrase()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_user set sys_pwd = '%1' where id = 1").arg(quickHash(QStringLiteral("秘密1"))));
        const QString path = f.path();
        // The fixture lets go of the file before its key is changed through a separate connection,
        // which in turn goes out of scope before the data module starts.
        f.db().close();
        const BookKey phrase = BookKey::passphrase(QStringLiteral("一家人的账本密码"));
        {
            Database db;
            db.open(path, f.password());
            changeBookKey(db, path, phrase, Recovery::None);
        }
        // The login makes the passphrase the current key for the whole process. The guard puts the
        // fixture's own key back even when a check fails, so later tests can open their files.
        const auto restoreKey = qScopeGuard([&f] { setCurrentBookKey(BookKey(f.password())); });
        Tx_Data &data = f.startDataModule();
        QVERIFY(data.needsPassphrase());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"); // no keyring here
        RecordingMessageBoxes boxes;
        LoginWindow l;
        QVERIFY(l.created);
        auto *field = l.w.findChild<QLineEdit *>(QStringLiteral("Edit3"));
        auto *caption = l.w.findChild<QLabel *>(QStringLiteral("Label3"));
        l.w.show();
        QVERIFY(QTest::qWaitForWindowActive(&l.w));
        QVERIFY(field->isVisible());
        QCOMPARE(caption->buddy(), field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(l.combo->isEditable());
        QCOMPARE(l.combo->count(), 0); // the members are inside the book
        // Counts how often the book is reported as opened. It must stay at 1 although two more
        // tries carry the right passphrase, since the book remains open after a wrong member
        // password.
        int opened = 0;
        l.w.setOnBookOpened([&opened] { ++opened; });

        // The list is empty until the book is open, so the name is typed with setEditText();
        // LoginWindow::login() looks names up in the list and would find none.
        const auto attempt = [&](const QString &name, const QString &password, const QString &passphrase) {
            l.combo->setEditText(name);
            l.password->setText(password);
            field->setText(passphrase);
            QTest::keyClick(field, Qt::Key_Return);
        };
        // One text for all three causes, so the answer does not tell which of the entries was
        // wrong.
        const QString refused = QStringLiteral("用户名、密码或账本密码不正确，请重新输入！");
        attempt(QStringLiteral("管理员"), QStringLiteral("秘密1"), QStringLiteral("一家人的账本"));
        QCOMPARE(boxes.texts(), QStringList{refused});
        QVERIFY(!data.ADOConnection1.isOpen());
        QVERIFY(field->text().isEmpty());
        // At once again: not tried while the wait lasts.
        attempt(QStringLiteral("管理员"), QStringLiteral("秘密1"), phrase.secret);
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(!data.ADOConnection1.isOpen());
        // The button being enabled again marks the end of the wait. One failure costs 1 second, so
        // 3000 ms leaves room; after the second failure it is 2 seconds against 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(l.w.findChild<LinkLabel *>(QStringLiteral("Image2"))->isEnabled(), 3000);
        // The right passphrase with a wrong password: the book opens, the same words.
        attempt(QStringLiteral("管理员"), QStringLiteral("秘密2"), phrase.secret);
        QCOMPARE(boxes.texts(), (QStringList{refused, refused}));
        QVERIFY(data.ADOConnection1.isOpen());
        QCOMPARE(opened, 1);
        QCOMPARE(Tf_login::delayAfterFailures(2), 2);
        QVERIFY(!l.w.findChild<LinkLabel *>(QStringLiteral("Image2"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(l.w.findChild<LinkLabel *>(QStringLiteral("Image2"))->isEnabled(), 5000);
        l.remember->setChecked(true);
        attempt(QStringLiteral("管理员"), QStringLiteral("秘密1"), phrase.secret);
        QVERIFY(l.w.loggedIn());
        QCOMPARE(opened, 1);
        // Polled because the notice may come after the login is complete; failing to remember the
        // passphrase does not undo the login.
        QTRY_COMPARE(boxes.texts().last(), QStringLiteral("本机没有密码钥匙串，无法记住账本密码"));
        QCOMPARE(currentBookKey(), phrase);
    }

    void delays_data()
    {
        // The wait doubles from 1 second: 1, 2 (checked in bookWithPassphrase) and 4 for the third
        // failure. Going on like that, the sixth would give 32, so it is the first row held at the
        // limit of 30. The row for 100 guards against a doubling that overflows.
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("first") << 1 << 1;
        QTest::newRow("third") << 3 << 4;
        QTest::newRow("sixth") << 6 << 30;
        QTest::newRow("hundredth") << 100 << 30;
    }
    void delays()
    {
        QFETCH(int, failures);
        QFETCH(int, seconds);
        QCOMPARE(Tf_login::delayAfterFailures(failures), seconds);
    }

    void plainTextPasswordIsUpgraded()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('妈妈', 'Old1');"));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        {
            LoginWindow l;
            l.login(QStringLiteral("妈妈"), QStringLiteral("old1")); // case counts
            QVERIFY(!l.w.loggedIn());
            l.login(QStringLiteral("妈妈"), QStringLiteral("Old1"));
            QVERIFY(l.w.loggedIn());
        }
        // A successful login replaces the plain text in the member's row with a hash of the same
        // password, so the check is made on the database and not on the window.
        const QString stored = f.scalar(QStringLiteral("select sys_pwd from s_user where sys_name = '妈妈'")).toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(QStringLiteral("Old1"), stored));
        // The starter member's empty password works too and stays empty: that member has no
        // password (the member list shows nothing for it).
        LoginWindow l;
        l.login(QStringLiteral("管理员"), QString());
        QVERIFY(l.w.loggedIn());
        QCOMPARE(f.scalar(QStringLiteral("select sys_pwd from s_user where id = 1")).toString(), QString());
    }

    void rememberAndForgetAcrossStarts()
    {
        // Three windows in turn stand for three program starts; what links them is the single row
        // in sys_sys, where isji is the switch and ispwd holds the protected password.
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('爸爸', '%1')").arg(quickHash(QStringLiteral("pw"))));
        f.startDataModule();
        {
            LoginWindow first;
            QCOMPARE(first.combo->currentText(), QStringLiteral("管理员")); // the first member
            QVERIFY(!first.remember->isChecked());
            first.login(QStringLiteral("爸爸"), QStringLiteral("pw"), true);
            QVERIFY(first.w.loggedIn());
        }
        const QString ispwd = f.scalar(QStringLiteral("select ispwd from sys_sys")).toString();
        QVERIFY(ProtectedPassword::isProtected(ispwd));
        QVERIFY(!ispwd.contains(QStringLiteral("pw$")));
        QCOMPARE(f.scalar(QStringLiteral("select isji from sys_sys")).toInt(), 1);
        {
            LoginWindow second;
            QVERIFY(second.remember->isChecked());
            QCOMPARE(second.combo->currentText(), QStringLiteral("爸爸"));
            QCOMPARE(second.password->text(), QStringLiteral("pw"));
            second.remember->setChecked(false);
            // Clicked directly because login() would fill in member and password again; here the
            // remembered values themselves must be good enough to log in.
            QTest::mouseClick(second.w.findChild<LinkLabel *>(QStringLiteral("Image2")), Qt::LeftButton);
            QVERIFY(second.w.loggedIn());
        }
        QCOMPARE(f.scalar(QStringLiteral("select isji from sys_sys")).toInt(), 0);
        LoginWindow third;
        QVERIFY(!third.remember->isChecked());
        QCOMPARE(third.combo->currentText(), QStringLiteral("管理员"));
        QVERIFY(third.password->text().isEmpty());
    }

    void rememberedValues_data()
    {
        QTest::addColumn<QString>("isuser");
        QTest::addColumn<QString>("ispwd");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("password");
        // A remembered name without a member selects nothing (-1) but its password is still filled
        // in. Index 1 is the member inserted below, after the starter member at 0, found despite
        // different capitals. A value with the prefix that cannot be opened leaves the box empty
        // instead of showing the stored text.
        QTest::newRow("member gone") << "ghost" << "plain" << -1 << "plain";
        QTest::newRow("other letter case") << "O'NEIL \"Q\"" << "" << 1 << "";
        QTest::newRow("damaged protected value") << "管理员" << "aesgcm-user$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << 0 << "";
        QTest::newRow("not base64") << "管理员" << "aesgcm-user$***" << 0 << "";
    }
    void rememberedValues()
    {
        QFETCH(QString, isuser);
        QFETCH(QString, ispwd);
        QFETCH(int, index);
        QFETCH(QString, password);
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('O''Neil \"q\"', '')"));
        Query q(f.db());
        // Bound as parameters because one of the names contains both kinds of quotes, which would
        // break a statement put together as text.
        q.setSql(QStringLiteral("update sys_sys set isji = 1, isuser = :u, ispwd = :p where id = 1"));
        q.bind(QStringLiteral("u"), isuser);
        q.bind(QStringLiteral("p"), ispwd);
        q.exec();
        f.startDataModule();
        LoginWindow l;
        QVERIFY(l.remember->isChecked());
        QCOMPARE(l.combo->currentIndex(), index);
        QCOMPARE(l.password->text(), password);
        if (index < 0) {
            l.w.DoLogin(); // nothing selected: nothing happens
            QVERIFY(!l.w.loggedIn());
            QVERIFY(!LoginCancelled);
        }
    }

    void oldPlainRememberedPasswordIsProtectedAtNextLogin()
    {
        FixtureFile f(FixtureFile::Starter);
        // The remembered password is stored without the prefix, so it is shown as it stands.
        // Logging in with the box still ticked writes it again, this time protected.
        f.exec(QStringLiteral("update s_user set sys_pwd = 'abc' where id = 1;"
                              "update sys_sys set isji = 1, isuser = '管理员', ispwd = 'abc' where id = 1"));
        f.startDataModule();
        LoginWindow l;
        QCOMPARE(l.password->text(), QStringLiteral("abc"));
        l.login(QStringLiteral("管理员"), l.password->text(), true);
        QVERIFY(l.w.loggedIn());
        const QString ispwd = f.scalar(QStringLiteral("select ispwd from sys_sys")).toString();
        QVERIFY(ProtectedPassword::isProtected(ispwd));
        QCOMPARE(ProtectedPassword::unprotect(ispwd), QStringLiteral("abc"));
    }

    void namesWithQuotesAndTwins()
    {
        FixtureFile f(FixtureFile::Starter);
        Query q(f.db());
        for (const auto &[name, pw] : {std::pair{QStringLiteral("O'Neil \"Q\""), QStringLiteral("q1")},
                                       std::pair{QStringLiteral("双胞胎"), QStringLiteral("first")},
                                       std::pair{QStringLiteral("双胞胎"), QStringLiteral("second")}}) {
            q.setSql(QStringLiteral("insert into s_user (sys_name, sys_pwd) values (:n, :p)"));
            q.bind(QStringLiteral("n"), name);
            q.bind(QStringLiteral("p"), quickHash(pw));
            q.exec();
        }
        f.startDataModule();
        RecordingMessageBoxes boxes;
        {
            LoginWindow l;
            l.login(QStringLiteral("O'Neil \"Q\""), QStringLiteral("q1"));
            QVERIFY(l.w.loggedIn());
        }
        {
            LoginWindow l;
            // The list holds the starter member at 0, O'Neil at 1 and the twins at 2 and 3. The
            // index is set by hand because a search by name would stop at 2.
            l.combo->setCurrentIndex(3); // the second twin in the list
            l.password->setText(QStringLiteral("second"));
            l.w.DoLogin();
            QVERIFY(!l.w.loggedIn()); // the first row of that name decides
            l.password->setText(QStringLiteral("first"));
            l.w.DoLogin();
            QVERIFY(l.w.loggedIn());
        }
    }

    void cancelAndCloseEndTheProgram_data()
    {
        QTest::addColumn<bool>("viaClose");
        QTest::newRow("取消") << false;
        QTest::newRow("window closed") << true;
    }
    void cancelAndCloseEndTheProgram()
    {
        QFETCH(bool, viaClose);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        LoginWindow l;
        l.w.show();
        // Closing the window must have the same effect as the cancel link: both set LoginCancelled
        // and ask for the program to end.
        if (viaClose)
            l.w.close();
        else
            QTest::mouseClick(l.w.findChild<LinkLabel *>(QStringLiteral("Image3")), Qt::LeftButton);
        QVERIFY(LoginCancelled);
        QVERIFY(programEnding());
        QVERIFY(!l.w.isVisible());
        QVERIFY(!l.w.loggedIn());
    }

    void missingDataFile()
    {
        FixtureFile f(FixtureFile::Starter);
        QVERIFY(QFile::remove(f.path()));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        Tf_login w;
        // Tf_login is used directly because creation itself is what fails. The program is asked to
        // end, yet LoginCancelled stays false: that flag is kept for a user who gives up.
        QVERIFY(!w.FormCreate());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据库文件\"fmy.dll\"丢失，请检查文件是否完整！")});
        QVERIFY(programEnding());
        QVERIFY(!LoginCancelled);
    }

    void unreadableLoginData_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no sys_sys") << "drop table sys_sys";
        QTest::newRow("no settings row") << "delete from sys_sys";
        QTest::newRow("no s_user") << "drop table s_user";
    }
    void unreadableLoginData()
    {
        QFETCH(QString, damage);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        // Done after the data module has opened the file, so opening succeeds and the failure
        // comes only when the window reads its tables. The user gets the same message as for a
        // missing file.
        f.exec(damage);
        RecordingMessageBoxes boxes;
        Tf_login w;
        QVERIFY(!w.FormCreate());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据库文件\"fmy.dll\"丢失，请检查文件是否完整！")});
        QVERIFY(programEnding());
        QVERIFY(!LoginCancelled);
    }

    void noMembers()
    {
        FixtureFile f(FixtureFile::Starter);
        // An empty member table differs from a missing one: the window has nothing to select, and
        // DoLogin() then returns without logging anyone in.
        f.exec(QStringLiteral("delete from s_user"));
        f.startDataModule();
        LoginWindow l;
        QCOMPARE(l.combo->count(), 0);
        l.w.DoLogin();
        QVERIFY(!l.w.loggedIn());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
