#include "core/datamodule.h"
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
#include <QtTest>

using namespace dovra;

namespace {
// One start of the login window on the fixture's data module.
struct LoginWindow
{
    Tf_login w;
    bool created = w.FormCreate();
    QComboBox *combo = w.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
    QLineEdit *password = w.findChild<QLineEdit *>(QStringLiteral("Edit2"));
    QCheckBox *remember = w.findChild<QCheckBox *>(QStringLiteral("CheckBox1"));

    void login(const QString &member, const QString &typed, bool rememberIt = false)
    {
        combo->setCurrentIndex(combo->findText(member, Qt::MatchFixedString));
        password->setText(typed);
        remember->setChecked(rememberIt);
        QTest::mouseClick(w.findChild<LinkLabel *>(QStringLiteral("Image2")), Qt::LeftButton);
    }
};

// Fast hashes keep the tests quick; the stored count is what verification uses.
QString quickHash(const QString &pw)
{
    return PasswordHash::make(pw, 1000);
}
} // namespace

class TestLogin : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        setEndProgramHandler([] {});
    }
    void init()
    {
        LoginCancelled = false;
        resetProgramEnding();
    }

    void passwordForms()
    {
        const QString h = PasswordHash::make(QStringLiteral("密码 pass"), 1000);
        QVERIFY(h.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
        QVERIFY(PasswordHash::verify(QStringLiteral("密码 pass"), h));
        QVERIFY(!PasswordHash::verify(QStringLiteral("密码 Pass"), h));
        QVERIFY(PasswordHash::make(QStringLiteral("x"), 1000) != PasswordHash::make(QStringLiteral("x"), 1000)); // salted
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
        QFile key(ProtectedPassword::keyFilePath());
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // A changed byte or another user's key: nothing comes back.
        QByteArray bytes = QByteArray::fromBase64(p.mid(12).toLatin1());
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        const QString tampered = QStringLiteral("aesgcm-user$") + QString::fromLatin1(bytes.toBase64());
        QVERIFY(!ProtectedPassword::unprotect(tampered));
        QVERIFY(key.remove());
        QVERIFY(!ProtectedPassword::unprotect(p));
        QVERIFY(ProtectedPassword::protect(QStringLiteral("y")).startsWith(QStringLiteral("aesgcm-user$"))); // new key
        QVERIFY(!ProtectedPassword::unprotect(p));
    }

    void wrongThenRightPassword()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_user set sys_pwd = '%1' where id = 1").arg(quickHash(QStringLiteral("秘密1"))));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        LoginWindow l;
        l.w.show();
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
        QTest::keyClick(l.password, Qt::Key_Return);
        QVERIFY(l.w.loggedIn());
        QCOMPARE(l.w.result(), int(QDialog::Accepted));
        QVERIFY(!LoginCancelled);
        QCOMPARE(boxes.shown.size(), size_t(1));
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
        const QString stored = f.scalar(QStringLiteral("select sys_pwd from s_user where sys_name = '妈妈'")).toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(QStringLiteral("Old1"), stored));
        // The starter member's empty password works too, and is hashed as well.
        LoginWindow l;
        l.login(QStringLiteral("管理员"), QString());
        QVERIFY(l.w.loggedIn());
        QVERIFY(PasswordHash::isHash(f.scalar(QStringLiteral("select sys_pwd from s_user where id = 1")).toString()));
    }

    void rememberAndForgetAcrossStarts()
    {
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
        f.exec(QStringLiteral("delete from s_user"));
        f.startDataModule();
        LoginWindow l;
        QCOMPARE(l.combo->count(), 0);
        l.w.DoLogin();
        QVERIFY(!l.w.loggedIn());
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
