#include "system/systempage.h"
#include "core/autobackup.h"
#include "core/backup.h"
#include "core/bookkey.h"
#include "system/passphrasedialog.h"
#include "core/clock.h"
#include "core/datafile.h"
#include "core/datamodule.h"
#include "core/passwords.h"
#include "core/programsettings.h"
#include "core/rollup.h"
#include "fixtures/fixture.h"
#include "ui/filedialogs.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QHostAddress>
#include <QTimer>
#include <QScopeGuard>
#include <QTest>

using namespace dovra;

namespace {

struct SystemForm : ShownPage<Tf_system>
{
    FooterGrid *grid() const { return get<FooterGrid>("DBGridEh16"); }
    void click(const char *button) const { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // The member list as "name|password cell as shown" lines.
    QStringList members() const
    {
        QStringList out;
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            out << grid()->shownText(r, 1) + u'|' + grid()->shownText(r, 2);
        return out;
    }
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < grid()->model()->rowCount(); ++r)
            if (grid()->model()->index(r, 1).data().toString() == name)
                return r;
        return -1;
    }
    // Opens the cell's editor, types `text` (when given) and commits with Enter. Gives how the
    // editor hid its text and what it held when it opened; false when no editor opened.
    struct Typed
    {
        bool opened = false;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QString initial;
    };
    Typed typeInto(int row, int column, const QString &text) const
    {
        QTableView *view = grid()->view();
        const QModelIndex index = view->model()->index(row, column);
        view->setCurrentIndex(index);
        const QList<QLineEdit *> before = view->viewport()->findChildren<QLineEdit *>();
        view->edit(index);
        Typed typed;
        QLineEdit *edit = nullptr;
        for (QLineEdit *e : view->viewport()->findChildren<QLineEdit *>())
            if (!before.contains(e))
                edit = e;
        if (!edit)
            return typed;
        typed = {true, edit->echoMode(), edit->text()};
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        return typed;
    }
};

// Members 妈妈 (with a password) and 孩子, entries of each, a loan and a transfer.
void household(FixtureFile &f)
{
    f.exec(QStringLiteral(
        "insert into s_user (id, sys_name, sys_pwd) values (2, '妈妈', '%1'), (3, '孩子', '');"
        "insert into s_fenlei (id, f_id, f_class, f_name, f_pinyin) values (100, 1, 'Z', '早餐', 'zc');"
        "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) values"
        " (100, 10000, 1, 1, '2024-01-05', 'Z'), (100, 20000, 2, 1, '2024-01-06', 'Z'),"
        " (100, 30000, 2, 2, '2024-01-07', 'Z'), (100, 40000, 3, 1, '2024-01-08', 'Z');"
        "insert into s_jie (j_class, j_date, z_id, j_chuMoney, j_ruMoney, j_yuMoney, j_jiekuanren) values"
        " ('借出', '2024-01-02', 1, 500000, 0, 500000, '邻居');"
        "insert into s_zhanghistory (zh1, zh2, zdate, zXmoney, other) values (1, 2, '2024-01-03', 100000, '');")
               .arg(PasswordHash::make(QStringLiteral("mama1"), PasswordHash::MinIterations)));
}


// A local web server for the version check: answers every request with `status` and `body`, or
// never answers when `silent`. Keeps the headers of the last request.
class VersionServer : public QTcpServer
{
public:
    VersionServer(int status, const QByteArray &body, bool silent = false)
        : m_status(status), m_body(body), m_silent(silent)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                m_sockets << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/var2012.asp").arg(serverPort()); }
    QByteArray request;

private:
    void answer(QTcpSocket *socket)
    {
        request += socket->readAll();
        if (m_silent || !request.contains("\r\n\r\n"))
            return;
        const QByteArray reason = m_status == 200 ? "OK" : "Not Found";
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason + "\r\nContent-Type: text/html\r\n"
                      "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        socket->disconnectFromHost();
    }
    int m_status;
    QByteArray m_body;
    bool m_silent;
    QList<QTcpSocket *> m_sockets;
};

} // namespace

namespace {
bool opensWith(const QString &path, const BookKey &key)
{
    try {
        Database db;
        db.open(path, key);
        return true;
    } catch (const DbError &) {
        return false;
    }
}
} // namespace

class TestSystemPage : public QObject
{
    Q_OBJECT

private slots:
    // Names as stored; a mask for a member with a password, nothing for one without.
    void membersAndMasks()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        SystemForm p;
        QCOMPARE(p.members(), (QStringList{"管理员|", "妈妈|" + FooterGrid::Mask, "孩子|"}));
        QVERIFY(p.grid()->isColumnHidden(0));
    }

    // Member 1 is refused; another goes with the entries booked to it, after the question, while
    // the other members' entries, the loans and the transfers stay.
    void deletingMembers()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        SystemForm p;
        RecordingMessageBoxes boxes;
        p.grid()->setCurrentRow(p.rowOf(QStringLiteral("管理员")));
        p.click("Button47");
        QCOMPARE(boxes.texts(), QStringList{"系统默认用户不能删除！"});
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 3);

        p.grid()->setCurrentRow(p.rowOf(QStringLiteral("妈妈")));
        boxes.setNextAnswer(false);
        p.click("Button47");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru where s_userid=2")).toInt(), 2);

        boxes.setNextAnswer(true);
        p.click("Button47");
        // How many entries go, and 取消 the default button (Return keeps them).
        QCOMPARE(boxes.texts().last(), QStringLiteral("删除该用户，会删除该用户下所有记账信息！\n将同时删除 2 笔收支记录，也可以先把它们移到另一个用户。"));
        QCOMPARE(boxes.shown.back().buttons, MessageBoxes::Buttons::CancelFirst);
        QCOMPARE(p.members(), (QStringList{"管理员|", "孩子|"}));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user where id=2")).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_userid) from (select s_userid from s_shouru order by s_userid)")).toString(),
                 QStringLiteral("1,3"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_zhanghistory")).toInt(), 1);

        // 孩子's entry may go to 管理员 instead; the other members are what the question offers.
        p.grid()->setCurrentRow(p.rowOf(QStringLiteral("孩子")));
        boxes.setNextMove({MessageBoxes::MoveChoice::Move, 1});
        p.click("Button47");
        QCOMPARE(boxes.offered.back().size(), size_t(1));
        QCOMPARE(boxes.offered.back().front().name, QStringLiteral("管理员"));
        QCOMPARE(p.members(), (QStringList{"管理员|"}));
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_userid) from (select s_userid from s_shouru order by s_userid)")).toString(),
                 QStringLiteral("1,1"));

        // A row added and not saved is simply dropped.
        p.click("Button46");
        QCOMPARE(p.grid()->model()->rowCount(), 2);
        p.click("Button47");
        QCOMPARE(p.grid()->model()->rowCount(), 1);
    }

    // What is typed into a 密码 cell is hidden while typed and stored as a hash of it; a cell
    // opened and left untouched keeps the stored password.
    void passwords()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        const QString mamaBefore = f.scalar(QStringLiteral("select sys_pwd from s_user where id=2")).toString();
        SystemForm p;
        RecordingMessageBoxes boxes;

        const SystemForm::Typed kid = p.typeInto(p.rowOf(QStringLiteral("孩子")), 2, QStringLiteral("kid-2024"));
        QVERIFY(kid.opened);
        QCOMPARE(kid.echo, QLineEdit::Password);
        const SystemForm::Typed mama = p.typeInto(p.rowOf(QStringLiteral("妈妈")), 2, QString());
        QVERIFY(mama.opened);
        QVERIFY2(mama.initial.isEmpty(), qPrintable(mama.initial)); // the stored value is never put into the editor
        QCOMPARE(p.members(), (QStringList{"管理员|", "妈妈|" + FooterGrid::Mask, "孩子|" + FooterGrid::Mask}));
        QVERIFY(PasswordHash::isHash(p.grid()->model()->index(p.rowOf(QStringLiteral("孩子")), 2).data(Qt::EditRole).toString()));
        // A screen reader hears what the screen shows, never the stored hash.
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(p.grid()->view());
        QVERIFY(table && table->tableInterface());
        QStringList heard;
        for (int r = 0; r < 3; ++r) {
            QAccessibleInterface *cell = table->tableInterface()->cellAt(r, 2);
            QVERIFY(cell);
            heard << cell->text(QAccessible::Name);
        }
        QCOMPARE(heard, (QStringList{QString(), FooterGrid::Mask, FooterGrid::Mask}));

        boxes.setNextAnswer(true);
        p.click("Button48");
        const QString stored = f.scalar(QStringLiteral("select sys_pwd from s_user where id=3")).toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(QStringLiteral("kid-2024"), stored));
        QVERIFY(!PasswordHash::verify(QStringLiteral("kid-202"), stored));
        QCOMPARE(f.scalar(QStringLiteral("select sys_pwd from s_user where id=2")).toString(), mamaBefore);
        QCOMPARE(f.scalar(QStringLiteral("select sys_pwd from s_user where id=1")).toString(), QString());
    }

    // 保存 refuses a name that is empty or taken (in any letter case), naming it; nothing is
    // written and the edits stay. Cancel keeps them pending.
    void savingNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "第 4 行的用户名为空，请填写用户名。";
        QTest::newRow("blank") << "  " << "第 4 行的用户名为空，请填写用户名。";
        QTest::newRow("taken") << "孩子" << "用户名“孩子”重复，请换一个用户名。";
        QTest::newRow("taken in another case") << "ADMIN" << "用户名“ADMIN”重复，请换一个用户名。";
    }
    void savingNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.exec(QStringLiteral("update s_user set sys_name='admin' where id=1"));
        f.startDataModule();
        SystemForm p;
        RecordingMessageBoxes boxes;
        p.click("Button46");
        QVERIFY(p.grid()->model()->setData(p.grid()->model()->index(3, 1), name));
        boxes.setNextAnswer(true);
        p.click("Button48");
        QCOMPARE(boxes.texts().last(), message);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 3);
        QCOMPARE(p.grid()->model()->rowCount(), 4);

        // A good name saves; the list shows it from the file.
        QVERIFY(p.grid()->model()->setData(p.grid()->model()->index(3, 1), QStringLiteral("爷爷")));
        boxes.setNextAnswer(true);
        p.click("Button48");
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user where sys_name='爷爷'")).toInt(), 1);

        p.click("Button46");
        QVERIFY(p.grid()->model()->setData(p.grid()->model()->index(4, 1), QStringLiteral("奶奶")));
        boxes.setNextAnswer(false);
        p.click("Button48");
        QCOMPARE(p.grid()->model()->rowCount(), 5);
        QCOMPARE(p.members().last(), QStringLiteral("奶奶|"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 4);
    }

    // The start page: shown from the value read at start, saved as its number.
    void startPage()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update sys_sys set skinx='4'"));
        Tx_Data &data = f.startDataModule();
        SystemForm p;
        RecordingMessageBoxes boxes;
        p.page.FormShow();
        QVERIFY(p.get<QRadioButton>("r_4")->isChecked());
        data.StartPage = QStringLiteral("9");
        p.page.FormShow();
        QVERIFY(p.get<QRadioButton>("r_1")->isChecked());
        data.StartPage = QStringLiteral("x");
        QVERIFY_THROWS_EXCEPTION(std::exception, p.page.FormShow());
        QVERIFY(p.get<QRadioButton>("r_1")->isChecked());

        p.get<QRadioButton>("r_3")->setChecked(true);
        p.click("Button1");
        QCOMPARE(boxes.texts(), QStringList{"设置成功，重新打开软件！"});
        QCOMPARE(f.scalar(QStringLiteral("select skinx from sys_sys")).toString(), QStringLiteral("3"));
    }

    // The backup goes to the chosen name with ".bak" added, after asking when that file exists.
    void backupNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("a") << "a" << "a.bak";
        QTest::newRow("a.bak") << "a.bak" << "a.bak.bak";
    }
    void backupNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        QTemporaryDir out;
        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        dialogs.answer(out.filePath(typed), QStringLiteral("bak (.bak)"));
        p.click("Button53");
        QCOMPARE(dialogs.asked.at(0).caption, QStringLiteral("数据库备份"));
        QCOMPARE(dialogs.asked.at(0).filters, QStringList{"bak (.bak)"});
        QCOMPARE(boxes.texts(), QStringList{"数据库备份成功!"});
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});

        // The file exists now: Cancel keeps it as it is, OK replaces it.
        QFile::resize(out.filePath(written), 5);
        dialogs.answer(out.filePath(typed), QStringLiteral("bak (.bak)"));
        boxes.setNextAnswer(false);
        p.click("Button53");
        QCOMPARE(boxes.texts().last(), QStringLiteral("文件已存在，是否替换？"));
        QCOMPARE(QFileInfo(out.filePath(written)).size(), 5);
        dialogs.answer(out.filePath(typed), QStringLiteral("bak (.bak)"));
        boxes.setNextAnswer(true);
        p.click("Button53");
        QCOMPARE(boxes.texts().last(), QStringLiteral("数据库备份成功!"));
        checkBackup(out.filePath(written), f.password());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    }

    // A backup taken while another connection holds an uncommitted edit is the committed state,
    // and opens with the password; a folder that cannot take it gets an error, not "成功".
    void backupIsConsistent()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        QTemporaryDir out;
        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        f.exec(QStringLiteral("begin; insert into s_user (sys_name, sys_pwd) values ('未提交', '');"
                              "delete from s_shouru where s_userid=3;"));
        dialogs.answer(out.filePath(QStringLiteral("b")), QStringLiteral("bak (.bak)"));
        p.click("Button53");
        f.exec(QStringLiteral("rollback"));
        QCOMPARE(boxes.texts(), QStringList{"数据库备份成功!"});

        Database copy;
        copy.open(out.filePath(QStringLiteral("b.bak")), f.password());
        Query q(copy);
        q.setSql(QStringLiteral("select (select count(*) from s_user) as u, (select count(*) from s_shouru) as n"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("u")).toInt(), 3);
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);
        QCOMPARE(QFileInfo(out.filePath(QStringLiteral("b.bak"))).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());

        dialogs.answer(out.filePath(QStringLiteral("missing/b")), QStringLiteral("bak (.bak)"));
        p.click("Button53");
        QVERIFY2(boxes.texts().last().contains(QDir::toNativeSeparators(out.filePath(QStringLiteral("missing")))),
                 qPrintable(boxes.texts().last()));
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
    }

    // The next file dialog opens where a backup was really written, not where writing failed.
    void backupFolderRememberedOnlyWhenWritten()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        QTemporaryDir before, out;
        FileDialogs::remember(before.filePath(QStringLiteral("earlier.bak")));
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("taken.bak")));
        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        dialogs.answer(out.filePath(QStringLiteral("taken")), QStringLiteral("bak (.bak)"));
        boxes.setNextAnswer(true); // replace "taken.bak"? yes
        p.click("Button53");
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(before.path()).absoluteFilePath());

        dialogs.answer(out.filePath(QStringLiteral("b")), QStringLiteral("bak (.bak)"));
        p.click("Button53");
        QCOMPARE(boxes.texts().last(), QStringLiteral("数据库备份成功!"));
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(out.path()).absoluteFilePath());
    }

    // Restoring a real backup brings its data back and ends the program.
    void restoreBringsTheBackupBack()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("old.bak"));
        writeBackup(data.ADOConnection1, f.password(), backup);
        f.exec(QStringLiteral("delete from s_shouru; insert into s_user (sys_name, sys_pwd) values ('新人', '')"));

        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        ProgramEndRecorder ending;
        dialogs.answer(backup, QStringLiteral("*.bak (*.bak)"));
        boxes.setNextAnswer(true);
        p.click("Button55");
        QCOMPARE(boxes.texts(), (QStringList{"还原数据后将覆盖现有数据，是否确定还原数据库？", "数据库还原成功，请重新登打开软件!"}));
        QCOMPARE(ending.ended, 1);
        QCOMPARE(dialogs.asked.at(0).filters, QStringList{"*.bak (*.bak)"});

        Database restored;
        restored.open(f.path(), f.password());
        Query q(restored);
        q.setSql(QStringLiteral("select (select count(*) from s_user) as u, (select count(*) from s_shouru) as n"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("u")).toInt(), 3);
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);
        QCOMPARE(QDir(f.dir()).entryList(QStringList{".*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // 账本密码…: refusals name the field; a passphrase set, then changed, then taken away, each
    // time the book opening with the new key only and the program going on with it; the code
    // shown once gives the passphrase back.
    void passphraseThroughTheDialog()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Tx_Data &data = f.startDataModule();
        f.db().close();
        const auto restoreKey = qScopeGuard([&f] { setCurrentBookKey(BookKey(f.password())); });
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        const auto fill = [](Tf_passphrase &d, const QString &current, const QString &phrase, const QString &again) {
            if (auto *e = d.findChild<QLineEdit *>(QStringLiteral("Edit1")))
                e->setText(current);
            d.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(phrase);
            d.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(again);
            QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        };
        const QString first = QStringLiteral("我们家的第一个密码"), second = QStringLiteral("换一个更长的账本密码");
        const QByteArray untouched = fileHash(f.path());
        QString code;
        {
            RecordingMessageBoxes boxes;
            Tf_passphrase d;
            QVERIFY(!d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->isVisible());
            fill(d, {}, QStringLiteral("短密码"), QStringLiteral("短密码"));
            fill(d, {}, first, first + u'x');
            boxes.setNextAnswer(false); // 取消 at the question
            fill(d, {}, first, first);
            QCOMPARE(boxes.texts().mid(0, 2), (QStringList{"新账本密码至少要 8 个字符。", "两次输入的新账本密码不一样，请在“再输入一次”中重新输入。"}));
            QCOMPARE(boxes.shown.at(2).buttons, MessageBoxes::Buttons::CancelFirst);
            QCOMPARE(fileHash(f.path()), untouched);
            fill(d, {}, first, first);
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(boxes.texts().size(), 6);
            const QStringList lines = boxes.texts().at(4).split(u'\n');
            code = lines.last();
            QVERIFY(boxes.texts().at(5).contains(QStringLiteral("以前做的备份仍用原来的密码")));
        }
        QVERIFY(!opensWith(f.path(), f.password()));
        QVERIFY(opensWith(f.path(), BookKey::passphrase(first)));
        QCOMPARE(recoverPassphrase(f.path(), code), first);
        // The program goes on with the book under its new key.
        Query q(data.ADOConnection1);
        q.setSql(QStringLiteral("select count(*) as n from s_shouru"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);

        {
            RecordingMessageBoxes boxes;
            Tf_passphrase d;
            fill(d, QStringLiteral("不是当前的"), second, second);
            QCOMPARE(boxes.texts(), QStringList{"当前账本密码不正确。"});
            fill(d, first, second, second);
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QCOMPARE(boxes.texts().size(), 3); // no new code asked for: the old one goes on
        }
        QVERIFY(opensWith(f.path(), BookKey::passphrase(second)));
        QCOMPARE(recoverPassphrase(f.path(), code), second);

        {
            RecordingMessageBoxes boxes;
            Tf_passphrase d;
            fill(d, second, {}, {});
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        QVERIFY(opensWith(f.path(), f.password()));
        QVERIFY(!QFileInfo::exists(passphraseNotePath(f.path())));
        QVERIFY(!currentBookKey().isPassphrase());
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);
    }

    // A backup made before the passphrase was set opens with the program's key; one made under
    // another passphrase is asked for (again after a wrong one). Either is written under the
    // book's passphrase of now.
    void restoreBackupUnderAnotherKey_data()
    {
        QTest::addColumn<QString>("made");
        QTest::newRow("before the passphrase") << "";
        QTest::newRow("under an older passphrase") << "旧的账本密码";
    }
    void restoreBackupUnderAnotherKey()
    {
        QFETCH(QString, made);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("old.bak"));
        writeBackup(data.ADOConnection1, f.password(), backup);
        if (!made.isEmpty()) {
            const QString older = out.filePath(QStringLiteral("older.bak"));
            copyUnderKey(backup, f.password(), older, BookKey::passphrase(made));
            QVERIFY(QFile::remove(backup) && QFile::rename(older, backup));
        }
        f.exec(QStringLiteral("delete from s_shouru"));
        f.db().close();
        const BookKey now = BookKey::passphrase(QStringLiteral("现在的账本密码"));
        changeBookKey(data.ADOConnection1, f.path(), now, Recovery::None);
        QCOMPARE(data.openWithPassphrase(now.secret), Tx_Data::Passphrase::Opened);

        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        ProgramEndRecorder ending;
        dialogs.answer(backup, QStringLiteral("*.bak (*.bak)"));
        boxes.setNextAnswer(true);
        boxes.secrets = {QStringLiteral("不对的密码"), made};
        p.click("Button55");
        QCOMPARE(ending.ended, 1);
        QCOMPARE(boxes.texts().last(), QStringLiteral("数据库还原成功，请重新登打开软件!"));
        QCOMPARE(boxes.texts().size(), made.isEmpty() ? 2 : 4);
        if (!made.isEmpty())
            QVERIFY(boxes.texts().at(2).contains(QStringLiteral("这个账本密码打不开备份")));

        Database restored;
        QVERIFY_THROWS_EXCEPTION(DbError, restored.open(f.path(), f.password()));
        restored.open(f.path(), now);
        Query q(restored);
        q.setSql(QStringLiteral("select count(*) as n from s_shouru"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);
        QCOMPARE(QDir(f.dir()).entryList(QStringList{".*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
        setCurrentBookKey(BookKey(f.password()));
    }

    // The dialog opens in the backups folder; restoring the oldest of a full folder brings it back
    // although the safety backup before it rotates the folder, and that backup file stays.
    void restoreOldestAutomaticBackup()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Tx_Data &data = f.startDataModule();
        const ProgramSettings settings = programSettings();
        QVERIFY(QDir().mkpath(AutoBackup::folder(settings)));
        const QDateTime now(QDate(2026, 12, 16), QTime(9, 0));
        Clock::setFixed(now);
        QString oldest;
        for (int i = 10; i >= 0; --i) { // eleven backups of today, the oldest written first
            const QString path = QDir(AutoBackup::folder(settings)).filePath(AutoBackup::fileName(now.addSecs(-60 * (i + 1))));
            writeBackup(data.ADOConnection1, f.password(), path);
            if (oldest.isEmpty())
                oldest = path;
        }
        f.exec(QStringLiteral("delete from s_shouru"));

        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        ProgramEndRecorder ending;
        dialogs.answer(oldest, QStringLiteral("*.bak (*.bak)"));
        boxes.setNextAnswer(true);
        p.click("Button55");
        Clock::setFixed({});
        QCOMPARE(dialogs.asked.at(0).folder, AutoBackup::folder(settings));
        QCOMPARE(boxes.texts(), (QStringList{"还原数据后将覆盖现有数据，是否确定还原数据库？", "数据库还原成功，请重新登打开软件!"}));
        QCOMPARE(ending.ended, 1);
        QVERIFY(QFile::exists(oldest));
        Database restored; // the file in place now, not the one the fixture's connection holds
        restored.open(f.path(), f.password());
        Query q(restored);
        q.setSql(QStringLiteral("select count(*) as n from s_shouru"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 4);
    }

    // A file that is not a backup of this program is refused before anything is replaced; the
    // program goes on with its data.
    void restoreRefusesOtherFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change"); // made to a backup of the household
        QTest::addColumn<QString>("message");
        const QString notOurs = QStringLiteral("不是本软件的数据库备份");
        const QString foreign = QStringLiteral("不是本软件做的数据库备份：其中有本软件不会建立的");
        QTest::newRow("random bytes") << "random" << QString() << notOurs;
        QTest::newRow("empty file") << "empty" << QString() << notOurs;
        QTest::newRow("plain SQLite file") << "sqlite" << QString() << notOurs;
        QTest::newRow("data file with another password") << "password" << QString() << notOurs;
        QTest::newRow("answer Cancel") << "cancel" << QString() << QString();
        QTest::newRow("trigger deleting every entry")
            << "crafted" << "create trigger gone after insert on s_shouru begin delete from s_shouru; end"
            << foreign + QStringLiteral("触发器“gone”");
        QTest::newRow("entry view showing nothing")
            << "crafted" << "drop view s_z_all; create view s_z_all as select * from s_shouru where 0"
            << foreign + QStringLiteral("视图“s_z_all”");
        QTest::newRow("another view") << "crafted" << "create view extra as select 1" << foreign + QStringLiteral("视图“extra”");
        QTest::newRow("another table") << "crafted" << "create table extra (a)" << foreign + QStringLiteral("数据表“extra”");
        QTest::newRow("a column more") << "crafted" << "alter table s_shouru add column extra" << foreign + QStringLiteral("数据表“s_shouru”");
        QTest::newRow("another index") << "crafted" << "create index extra on s_user (sys_pwd)" << foreign + QStringLiteral("索引“extra”");
        QTest::newRow("a table of the layout missing") << "crafted" << "drop table bill_mapping" << QStringLiteral("缺少数据表“bill_mapping”");
        QTest::newRow("no members") << "crafted" << "delete from s_user" << QStringLiteral("中没有任何成员，用它还原后谁也无法登录");
    }
    void restoreRefusesOtherFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        household(f);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir out;
        const QString chosen = out.filePath(QStringLiteral("x.bak"));
        if (kind == u"random" || kind == u"empty") {
            QFile file(chosen);
            file.open(QIODevice::WriteOnly);
            if (kind == u"random")
                for (int i = 0; i < 4096; ++i)
                    file.putChar(char(QRandomGenerator::global()->generate()));
        } else if (kind == u"sqlite") {
            QProcess::execute(QStringLiteral("sqlite3"), {chosen, QStringLiteral("create table s_user(id); insert into s_user values(1);")});
        } else if (kind == u"password") {
            createDataFile(chosen, QStringLiteral("another-password"));
        } else {
            writeBackup(data.ADOConnection1, f.password(), chosen);
            if (!change.isEmpty()) {
                Database crafted;
                crafted.open(chosen, f.password());
                crafted.execScript(change);
            }
        }
        QVERIFY(QFile::exists(chosen));
        const QByteArray before = fileHash(f.path());

        SystemForm p;
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        ProgramEndRecorder ending;
        dialogs.answer(chosen, QStringLiteral("*.bak (*.bak)"));
        boxes.setNextAnswer(kind != u"cancel");
        p.click("Button55");
        QCOMPARE(ending.ended, 0);
        QCOMPARE(fileHash(f.path()), before);
        // A file the book's key does not open may be a backup made under another passphrase:
        // asked for (and 取消 here).
        const bool asked = kind == u"random" || kind == u"empty" || kind == u"sqlite" || kind == u"password";
        if (kind == u"cancel") {
            QCOMPARE(boxes.texts().size(), 1);
        } else {
            QCOMPARE(boxes.texts().size(), asked ? 3 : 2);
            if (asked)
                QVERIFY(boxes.texts().at(1).contains(QStringLiteral("请输入做备份时的账本密码")));
            QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
            QVERIFY2(boxes.texts().last().contains(message), qPrintable(boxes.texts().last()));
        }
        // The program's own connection still works.
        Query q(data.ADOConnection1);
        q.setSql(QStringLiteral("select count(*) as n from s_user"));
        q.open();
        QCOMPARE(q.field(QStringLiteral("n")).toInt(), 3);
    }

    // 清空所有数据 asks, shows the box; 取消 and Escape hide it; 确认清空 deletes every booked record, zeroes
    // the accounts and ends the program. Members, categories and account names stay.
    void clearingEverything()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.exec(QStringLiteral("update z_zhanghu set z_qcje=100000;"
                              "insert into bill_imported (bill_key, s_id, imported) select 'Z|' || id, id, '2024-05-01' from s_shouru"));
        f.startDataModule();
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        QGroupBox *box = p.get<QGroupBox>("GroupBox2");
        QVERIFY(!box->isVisible());
        boxes.setNextAnswer(false);
        p.click("Button2");
        QVERIFY(!box->isVisible());
        // The question names what goes besides the entries, 取消 its default button.
        QVERIFY(boxes.texts().last().contains(QStringLiteral("周期记账及其记账记录")));
        QVERIFY(boxes.texts().last().contains(QStringLiteral("导入账单的记录")));
        QCOMPARE(boxes.shown.back().buttons, MessageBoxes::Buttons::CancelFirst);
        boxes.setNextAnswer(true);
        p.click("Button2");
        QVERIFY(box->isVisible());
        p.click("Button4");
        QVERIFY(!box->isVisible());
        boxes.setNextAnswer(true);
        p.click("Button2");
        QTest::keyClick(p.get<QPushButton>("Button3"), Qt::Key_Escape); // as 取消
        QVERIFY(!box->isVisible());
        QCOMPARE(ending.ended, 0);
        boxes.setNextAnswer(true);
        p.click("Button2");
        p.click("Button3");
        QCOMPARE(boxes.texts().last(), QStringLiteral("操作成功，请重新打开软件！"));
        QCOMPARE(ending.ended, 1);
        for (const char *table : {"s_shouru", "s_jie", "s_zhanghistory", "bill_imported"}) // the bills' rows can come in again
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_user")).toInt(), 3);
        QVERIFY(f.scalar(QStringLiteral("select count(*) from s_fenlei")).toInt() > 0);
        const int accounts = f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toInt();
        QVERIFY(accounts > 0);

        // A copy of the books was taken first.
        QCOMPARE(QDir(f.dir() + QStringLiteral("/backups")).entryList(QStringList{"fmy-*.bak"}, QDir::Files).size(), 1);

        // The next start rolls the totals up: every balance is 0.
        Query q(f.db());
        RollupBalances(q);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_yue=0 and z_zhuanru=0 and z_qcje=0")).toInt(),
                 accounts);
    }

    // Without its backup, clearing is refused.
    void clearingNeedsItsBackup()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        ProgramSettings settings = programSettings();
        settings.backupFolder = QStringLiteral("fmy.dll/backups");
        setProgramSettings(settings);
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        boxes.setNextAnswer(true);
        p.click("Button2");
        p.click("Button3");
        QCOMPARE(ending.ended, 0);
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QVERIFY2(boxes.texts().last().startsWith(QStringLiteral("清空之前的自动备份没有做成")), qPrintable(boxes.texts().last()));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 4);
    }

    // A failure halfway through clearing leaves everything as it was.
    void clearingFailsWhole()
    {
        FixtureFile f(FixtureFile::Starter);
        household(f);
        f.startDataModule();
        // Something the program cannot foresee stops one of the deletes (a file with a trigger
        // is refused on opening, so it comes after).
        f.exec(QStringLiteral("create trigger keep before delete on s_zhanghistory begin select raise(abort, 'kept'); end;"));
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        boxes.setNextAnswer(true);
        p.click("Button2");
        p.click("Button3");
        QCOMPARE(ending.ended, 0);
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 4);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_jie")).toInt(), 1);
    }

    // 在线升级: the answer is compared with "12" character by character; a newer one hands over
    // to the updater and ends the program, only when the updater started.
    void versionCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("message");
        const QString newest = QStringLiteral("当前版本已经是最新版，无需更新");
        QTest::newRow("13") << 200 << QByteArray("13") << true << QString();
        QTest::newRow("12") << 200 << QByteArray("12") << false << newest;
        QTest::newRow("empty") << 200 << QByteArray() << false << newest;
        QTest::newRow("9 sorts after 12") << 200 << QByteArray("9") << true << QString();
        QTest::newRow("12 and a line break") << 200 << QByteArray("12\n") << true << QString();
        QTest::newRow("11") << 200 << QByteArray("11") << false << newest;
        QTest::newRow("404") << 404 << QByteArray("13") << false << QStringLiteral("无法连接到服务器");
    }
    void versionCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, starts);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        VersionServer server(status, body);
        ProgramSettings settings = programSettings();
        settings.versionUrl = server.url();
        setProgramSettings(settings);
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        QStringList started;
        QStringList arguments;
        setStartProgramHandler([&](const QString &path, const QStringList &args) {
            started << path;
            arguments = args;
            return true;
        });
        p.click("Button51");
        QTRY_VERIFY(!boxes.shown.empty() || ending.ended > 0);
        setStartProgramHandler({});
        QVERIFY(server.request.contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
        QVERIFY(server.request.contains("Accept: text/html, */*\r\n"));
        QVERIFY(server.request.startsWith("GET /var2012.asp HTTP/1.1\r\n"));
        if (starts) {
            QCOMPARE(started, QStringList{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("update"))});
            // The updater reads the settings file of this run, beside the data file.
            QCOMPARE(arguments, (QStringList{QStringLiteral("--settings"), QDir(f.dir()).filePath(QStringLiteral("DovraBook2012.ini"))}));
            QCOMPARE(ending.ended, 1);
            QVERIFY(boxes.shown.empty());
        } else {
            QVERIFY(started.isEmpty());
            QCOMPARE(ending.ended, 0);
            QCOMPARE(boxes.texts(), QStringList{message});
        }
        QVERIFY(p.get<QPushButton>("Button51")->isEnabled());
    }

    // A program folder this user cannot write (a copy the system installed) is not for the
    // updater: 在线升级 says so without asking the host, and the program goes on. A writable one
    // hands over to the updater lying in it.
    void systemInstalledCopy_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("starts");
        QTest::newRow("read-only folder") << "read-only" << false;
        QTest::newRow("missing folder") << "missing" << false;
        QTest::newRow("a file, not a folder") << "file" << false;
        QTest::newRow("writable folder") << "writable" << true;
    }
    void systemInstalledCopy()
    {
        QFETCH(QString, folder);
        QFETCH(bool, starts);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(folder);
        if (folder == u"read-only" || folder == u"writable") {
            QVERIFY(QDir().mkpath(path));
        } else if (folder == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (folder == u"read-only") {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            if (QFileInfo(path).isWritable())
                QSKIP("this user (root) writes into read-only folders");
        }
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        VersionServer server(200, "13");
        ProgramSettings settings = programSettings();
        settings.versionUrl = server.url();
        setProgramSettings(settings);
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        QStringList started;
        setStartProgramHandler([&](const QString &program, const QStringList &) { started << program; return true; });
        setProgramFolder(path);
        p.click("Button51");
        QTRY_VERIFY(!boxes.shown.empty() || ending.ended > 0);
        QTest::qWait(100);
        setProgramFolder({});
        setStartProgramHandler({});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (starts) {
            QCOMPARE(started, QStringList{QDir(path).filePath(QStringLiteral("update"))});
            QCOMPARE(ending.ended, 1);
            QVERIFY(boxes.shown.empty());
        } else {
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("此副本由系统安装，请用系统的软件包工具升级。")});
            QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::None); // a notice
            QVERIFY(server.request.isEmpty()); // the host was not asked
            QVERIFY(started.isEmpty());
            QCOMPARE(ending.ended, 0);
        }
        QVERIFY(p.get<QPushButton>("Button51")->isEnabled());
    }

    // An updater that does not start is said, and the program goes on; a server that never
    // answers gives up after the time-out while the window keeps working.
    void versionCheckFailures()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        VersionServer newer(200, "13");
        VersionServer silent(200, "13", true);
        ProgramSettings settings = programSettings();
        settings.versionUrl = newer.url();
        settings.webTimeoutSeconds = 1;
        setProgramSettings(settings);
        SystemForm p;
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;
        setStartProgramHandler([](const QString &, const QStringList &) { return false; });
        p.click("Button51");
        QTRY_COMPARE(boxes.shown.size(), size_t(1));
        setStartProgramHandler({});
        QCOMPARE(boxes.shown.back().icon, MessageBoxes::Icon::Error);
        QVERIFY2(boxes.texts().last().contains(QStringLiteral("无法启动升级程序")), qPrintable(boxes.texts().last()));
        QCOMPARE(ending.ended, 0);

        settings.versionUrl = silent.url();
        setProgramSettings(settings);
        p.click("Button51");
        QVERIFY(!p.get<QPushButton>("Button51")->isEnabled());
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown.size(), size_t(2), 5000);
        QCOMPARE(boxes.texts().last(), QStringLiteral("无法连接到服务器"));
        QVERIFY(ticks >= 10); // events went on being handled while waiting
        QVERIFY(p.get<QPushButton>("Button51")->isEnabled());
        QCOMPARE(ending.ended, 0);
    }
};

QTEST_MAIN(TestSystemPage)
#include "test_systempage.moc"
