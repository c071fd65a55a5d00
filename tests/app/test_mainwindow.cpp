#include "core/clock.h"
#include "core/datamodule.h"
#include "core/passwords.h"
#include "core/startupwork.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "core/ledger.h"
#include "fixtures/fixture.h"
#include "skin/skinbag.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/page.h"
#include "ui/programexit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QDateEdit>
#include <QTimer>
#include <QPointer>
#include <QColor>
#include <QPalette>
#include <QTest>

using namespace dovra;

Q_DECLARE_METATYPE(std::optional<dovra::PageId>)

namespace {
LinkLabel *link(TForm1 &w, const char *name)
{
    auto *l = w.findChild<LinkLabel *>(QString::fromLatin1(name));
    if (!l)
        qFatal("no label %s", name);
    return l;
}

void click(TForm1 &w, const char *name)
{
    QTest::mouseClick(link(w, name), Qt::LeftButton);
}

bool isRed(QLabel *l)
{
    return l->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

QStringList pageNames(TForm1 &w)
{
    QStringList names;
    for (Page *p : w.PnlShow()->findChildren<Page *>())
        names << p->objectName();
    return names;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startPageMapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("page");
        QTest::newRow("1") << "1" << "Tf_main";
        QTest::newRow("2") << "2" << "Tf_shouru";
        QTest::newRow("3") << "3" << "Tf_zhichu";
        QTest::newRow("4") << "4" << "Tf_wannianli";
        QTest::newRow("5") << "5" << "Tf_rijiben";
        QTest::newRow("0") << "0" << "Tf_main";
        QTest::newRow("6") << "6" << "Tf_main";
        QTest::newRow("-3") << "-3" << "Tf_main";
        QTest::newRow("abc") << "abc" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("decimal") << "2.5" << "";
    }
    void startPageMapping()
    {
        QFETCH(QString, text);
        QFETCH(QString, page);
        const auto id = startPageFor(text);
        QCOMPARE(id ? pageClassName(*id) : QString(), page);
    }

    void startPageOpensOrReportsConversionError_data()
    {
        QTest::addColumn<QString>("skinx");
        QTest::addColumn<QString>("page");
        QTest::newRow("income") << "2" << "Tf_shouru";
        QTest::newRow("not a number") << "abc" << "";
    }
    void startPageOpensOrReportsConversionError()
    {
        QFETCH(QString, skinx);
        QFETCH(QString, page);
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update sys_sys set skinx = '%1'").arg(skinx));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(page.isEmpty() ? !boxes.shown.empty() : w.currentPage() != nullptr);
        QCOMPARE(pageNames(w), page.isEmpty() ? QStringList() : QStringList{page});
        if (page.isEmpty()) {
            QCOMPARE(boxes.shown.size(), size_t(1));
            QVERIFY(boxes.shown[0].text.contains(QStringLiteral("abc")));
            QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        } else {
            QVERIFY(boxes.shown.empty());
        }
    }

    void creationRunsRollupAndSkin()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) "
                              "values (15, 123450000, 1, 2, '2024-01-01')"));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        TForm1 w;
        w.FormCreate();
        QVERIFY(w.waitForStartup()); // the roll-up runs beside the login window
        QVERIFY(boxes.shown.empty());
        QVERIFY(w.skinData().active());
        QVERIFY(w.styleSheet().contains(QStringLiteral("QPushButton")));
        QCOMPARE(f.scalar(QStringLiteral("select z_zhichu from z_zhanghu where id = 2")).toLongLong(), 123450000LL);
        QCOMPARE(w.size(), QSize(966, 632));
        QCOMPARE(w.PnlShow()->size(), QSize(773, 486));
        QCOMPARE(w.windowTitle(), QStringLiteral("DovraBook2012"));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    }

    void skinLibrary()
    {
        QByteArray stream;
        QVERIFY(GetSkin("x4", &stream));
        QVERIFY(stream.startsWith("qres"));
        QByteArray none;
        QVERIFY(!GetSkin("x5", &none));
        QVERIFY(!GetSkin("../x4", &none));
        QVERIFY(!GetSkin("", &none));
        SkinData skin;
        QVERIFY(!skin.loadFromStream("not a skin"));
        QVERIFY(skin.loadFromStream(stream));
        QVERIFY(!skin.styleSheet().isEmpty());
    }

    void dataFileMissingReportsRollupAndEnds()
    {
        FixtureFile f(FixtureFile::Starter);
        QFile::remove(f.path());
        f.startDataModule();
        RecordingMessageBoxes boxes;
        ProgramEndRecorder end;
        TForm1 w;
        w.FormCreate();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QVERIFY(w.skinData().active()); // the step before the failure stays done
        QVERIFY(programEnding());       // nobody has logged in: no window to go on with
        QCOMPARE(end.ended, 1);
    }

    void damagedDataFileEndsBeforeLogin()
    {
        FixtureFile f(FixtureFile::Starter);
        QFile file(f.path());
        QVERIFY(file.resize(0));
        f.startDataModule();
        RecordingMessageBoxes boxes;
        ProgramEndRecorder end;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        QVERIFY(programEnding());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据文件已损坏，无法打开：") + f.path()});
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        w.show(); // as far as the window would get if shown anyway
        QTest::qWait(50);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(login.answered, 0);
        QVERIFY(!w.currentPage());
        QCOMPARE(QFileInfo(f.path()).size(), 0); // nothing written
    }

    // With the reading of every page left to the start-up work, the login window is up first;
    // the totals are fresh before the first page shows them, and a page found damaged ends the
    // program at the login with the file untouched.
    void checkLeftForLaterRunsBesideTheLogin()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date) "
                              "values (15, 123450000, 1, 2, '2024-01-01')"));
        QVERIFY(f.startDataModule(Tx_Data::Checks::Later).finishPending());
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage() != nullptr);
        QVERIFY(boxes.shown.empty());
        QCOMPARE(f.scalar(QStringLiteral("select z_zhichu from z_zhanghu where id = 2")).toLongLong(), 123450000LL);
        QVERIFY(w.waitForStartup());
    }
    void damagedPageFoundLaterEndsAtTheLogin()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                              "insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, s_other) "
                              "select 15, i * 100, 1, 2, '2024-01-01', printf('%0100d', i) from n"));
        f.db().close();
        QVERIFY(damageLastPage(f.path()));
        const QByteArray before = fileHash(f.path());

        QVERIFY(f.startDataModule(Tx_Data::Checks::Later).finishPending());
        RecordingMessageBoxes boxes;
        ProgramEndRecorder end;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据文件已损坏，无法打开：") + f.path()});
        QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        QVERIFY(programEnding());
        QVERIFY(!w.currentPage());
        QVERIFY(!w.waitForStartup());
        x_Data->ADOConnection1.close();
        QCOMPARE(fileHash(f.path()), before);
    }

    // The file loses a table after the data module opened it: the login window cannot be built.
    void unreadableLoginDataEndsWithoutPage_data()
    {
        QTest::addColumn<QString>("damage");
        // The roll-up fails too without s_user, but beside the login window: the login's message
        // is the one shown.
        QTest::newRow("no sys_sys") << "drop table sys_sys";
        QTest::newRow("no sys_sys, no s_user") << "drop table sys_sys; drop table s_user";
        QTest::newRow("no settings row") << "delete from sys_sys";
    }
    void unreadableLoginDataEndsWithoutPage()
    {
        QFETCH(QString, damage);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        f.exec(damage);
        RecordingMessageBoxes boxes;
        ProgramEndRecorder end;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(programEnding());
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(boxes.shown[0].text, QStringLiteral("数据库文件\"fmy.dll\"丢失，请检查文件是否完整！"));
        QCOMPARE(login.answered, 0); // the login window never came up
        QVERIFY(!w.currentPage());
        QVERIFY(!LoginCancelled);
    }

    void eachLinkOpensOnePage()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(w.currentPage());
        const std::pair<const char *, const char *> links[] = {
            {"Label9", "Tf_zhichu"},          {"Label10", "Tf_shouru"},          {"Label11", "Tf_zhanghu"},
            {"Label16", "Tf_zhuanzhang"},     {"Label12", "TF_shouruleibie"},    {"Label13", "TF_zhichuleibie"},
            {"Label15", "Tf_jieru"},          {"Label26", "Tf_jiechu"},          {"Label18", "Tf_liushuibaobiao"},
            {"Label19", "Tf_fenleibaobiao"},  {"Label20", "Tf_renyuanbaobiao"},  {"Label22", "Tf_yushuan"},
            {"Label24", "Tf_system"},         {"Label29", "Tf_zhouqi"},          {"Label3", "Tf_main"},
            {"Label4", "Tf_rijiben"},
            {"Label5", "Tf_wannianli"},       {"Label6", "Tf_dayin"},
        };
        for (const auto &[label, page] : links) {
            click(w, label);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(pageNames(w), QStringList{QString::fromLatin1(page)});
            Page *p = w.currentPage();
            QCOMPARE(p->geometry(), w.PnlShow()->rect());
            QVERIFY(p->isVisible());
        }
        QVERIFY(boxes.shown.empty());
    }

    // The expense page is built ahead, hidden; opening it must show what the book holds then,
    // exactly as a page built at the click, and the hidden ones must never count as the page.
    void sparePagesShowTheBookAsOpened()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        RecordingMessageBoxes boxes;
        AutoLogin login;
        TForm1 w;
        w.FormCreate();
        w.setSparePages(true);
        w.showAfterLogin(); // as the program starts
        QTRY_VERIFY(w.currentPage());
        const auto hidden = [&w](const QString &name) -> Page * {
            for (Page *p : w.PnlShow()->findChildren<Page *>(QString(), Qt::FindDirectChildrenOnly))
                if (p->objectName() == name && !p->isVisible())
                    return p;
            return nullptr;
        };
        QTRY_VERIFY(hidden(QStringLiteral("Tf_zhichu")));
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_main"));
        QPointer<Page> spare = hidden(QStringLiteral("Tf_zhichu"));

        // Changed after the spare was built: the page shows it all the same.
        f.exec(QStringLiteral("insert into s_user (sys_name, sys_pwd) values ('后来的成员', '');"
                              "insert into z_zhanghu (z_name, z_qcje, z_yue) values ('后来的账户', 0, 0);"));
        click(w, "Label9");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.currentPage(), spare.data());
        QVERIFY(spare->isVisible());
        QCOMPARE(spare->geometry(), w.PnlShow()->rect());
        QVERIFY(spare->findChild<QComboBox *>(QStringLiteral("DBLookupComboboxEh1"))->findText(QStringLiteral("后来的成员")) >= 0);
        QVERIFY(spare->findChild<QComboBox *>(QStringLiteral("DBLookupComboboxEh2"))->findText(QStringLiteral("后来的账户")) >= 0);
        QCOMPARE(spare->findChild<QDateEdit *>(QStringLiteral("DateTimePicker2"))->date(), Clock::today());
        QStringList shown;
        for (Page *p : w.PnlShow()->findChildren<Page *>(QString(), Qt::FindDirectChildrenOnly))
            if (p->isVisible())
                shown << p->objectName();
        QCOMPARE(shown, QStringList{QStringLiteral("Tf_zhichu")}); // the desktop is gone
        QTest::qWait(700); // no second one is kept while the page is shown
        QVERIFY(!hidden(QStringLiteral("Tf_zhichu")));

        // Leaving the page frees it like any other, and another spare takes its place.
        click(w, "Label10");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(spare.isNull());
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_shouru"));
        QTRY_VERIFY(hidden(QStringLiteral("Tf_zhichu")));

        w.setSparePages(false);
        QCOMPARE(pageNames(w), QStringList{QStringLiteral("Tf_shouru")});
        QVERIFY(boxes.shown.empty());
    }

    void navigationMarks()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TForm1 w;
        w.FormCreate();
        QVERIFY(w.waitForStartup()); // as the login would
        click(w, "Label9");
        QVERIFY(isRed(link(w, "Label9")));
        click(w, "Label18");
        QVERIFY(!isRed(link(w, "Label9")));
        QVERIFY(link(w, "Label9")->font().bold()); // the main links stay bold
        QVERIFY(link(w, "Label18")->font().bold());
        click(w, "Label24");
        QVERIFY(!link(w, "Label18")->font().bold());
        QVERIFY(link(w, "Label24")->font().bold());
        click(w, "Label29");
        QVERIFY(!link(w, "Label24")->font().bold());
        QVERIFY(link(w, "Label29")->font().bold());
        QCOMPARE(link(w, "Label29")->font().pixelSize(), link(w, "Label22")->font().pixelSize());
        click(w, "Label3"); // banner links clear the column and mark nothing
        for (const char *name : {"Label12", "Label13", "Label15", "Label16", "Label18", "Label19", "Label20",
                                 "Label22", "Label23", "Label24", "Label26", "Label29"})
            QVERIFY2(!link(w, name)->font().bold(), name);
        for (const char *name : {"Label9", "Label10", "Label11"})
            QVERIFY2(!isRed(link(w, name)), name);
        QVERIFY(!link(w, "Label3")->font().bold());
    }

    // 账户 and 桌面 show the totals every change keeps; opening them counts nothing again (an
    // entry put in behind the ledger's back, as no part of the program does, stays out until a
    // start reads the whole file), and what the ledger books shows at once.
    void accountsAndDesktopDoNotRecount()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        TForm1 w;
        w.FormCreate();
        QVERIFY(w.waitForStartup()); // as the login would
        click(w, "Label11");
        QPointer<Page> first = w.currentPage();
        f.exec(QStringLiteral("insert into s_shouru (f_fenleiid, s_jine, s_userid, s_zhanghuid, s_date, f_class) "
                              "select id, 50000, 1, 1, '2024-01-01', 'S' from s_fenlei where f_name = '工资收入'"));
        click(w, "Label11");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(w.currentPage());
        click(w, "Label3");
        QCOMPARE(f.scalar(QStringLiteral("select z_shouru from z_zhanghu where id = 1")).toLongLong(), 0LL);

        Ledger::Entry e;
        e.kind = QStringLiteral("S");
        e.category = f.scalar(QStringLiteral("select id from s_fenlei where f_name = '工资收入'")).toLongLong();
        e.member = 1;
        e.account = 1;
        e.amount = Money::fromUnits(70000);
        e.date = QDate(2024, 1, 2);
        QVERIFY(Ledger(data.ADOConnection1).saveEntry(e));
        click(w, "Label11");
        QCOMPARE(f.scalar(QStringLiteral("select z_shouru from z_zhanghu where id = 1")).toLongLong(), 70000LL);
    }

    // 撤销 and 重做 in the window: greyed with nothing to take back, the change named in the tip
    // and asked about; Ctrl+Z outside a text box takes it back and the page shows the book again;
    // 取消 leaves it; Ctrl+Y makes it again.
    void undoAndRedoLinks()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        TForm1 w;
        w.FormCreate();
        AutoLogin login;
        w.show(); // shown for its keys, after the login
        QTRY_VERIFY(w.currentPage());
        click(w, "Label11"); // 账户
        LinkLabel *undo = link(w, "Label30"), *redo = link(w, "Label31");
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        QVERIFY(Ledger(data.ADOConnection1).addAccount(QStringLiteral("信用卡")) > 0);
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->toolTip(), QStringLiteral("撤销：新账户 信用卡（Ctrl+Z）"));
        QPointer<Page> before = w.currentPage();

        RecordingMessageBoxes boxes;
        boxes.setNextAnswer(false); // 取消
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.setFocus();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("撤销：新账户 信用卡？")});
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toInt(), 3);

        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier); // 确定
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu")).toInt(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(before.isNull()); // the accounts page was made again from the book
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_zhanghu"));
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QCOMPARE(redo->toolTip(), QStringLiteral("重做：新账户 信用卡（Ctrl+Y）"));

        w.setFocus(); // out of the new page's text boxes, whose own redo would come first
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from z_zhanghu where z_name = '信用卡'")).toInt(), 1);
        QVERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
    }

    // The pages by keyboard: each link's key (named in its tip) opens its page; Tab reaches the
    // links, the arrows move along them and Return opens the one with the focus.
    void pagesByKeyboard()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TForm1 w;
        w.FormCreate();
        AutoLogin login;
        w.show();
        QTRY_VERIFY(w.currentPage());
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(link(w, "Label11")->toolTip(), QStringLiteral("账户（F5）"));
        QCOMPARE(link(w, "Label16")->toolTip(), QStringLiteral("帐户转账（F6）"));
        w.setFocus();
        QTest::keyClick(&w, Qt::Key_F5);
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_zhanghu"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_F2);
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_zhichu"));
        // The page reached by its key has the keyboard: its first button, 增加, then Tab onwards.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button1"));
        QVERIFY(w.currentPage()->isAncestorOf(QApplication::focusWidget()));

        LinkLabel *expense = link(w, "Label9");
        expense->setFocus();
        QVERIFY(expense->hasFocus());
        QTest::keyClick(expense, Qt::Key_Down);
        QVERIFY(link(w, "Label10")->hasFocus());
        QTest::keyClick(link(w, "Label10"), Qt::Key_Down);
        QVERIFY(link(w, "Label11")->hasFocus());
        QTest::keyClick(link(w, "Label11"), Qt::Key_Return);
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_zhanghu"));

        // F1 (帮助) lists every page's key as its tip says, and the other keys; Escape closes it.
        QString listed;
        QTimer::singleShot(200, [&listed] {
            if (auto *help = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                listed = help->findChild<QLabel *>(QStringLiteral("Label1"))->text();
                QTest::keyClick(help, Qt::Key_Escape);
            }
        });
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_F1);
        QVERIFY(!QApplication::activeModalWidget());
        for (const char *name : {"Label9", "Label11", "Label24", "Label5", "Label28"}) {
            const QString tip = link(w, name)->toolTip(); // 账户（F5）
            const QString page = tip.section(u'（', 0, 0), key = tip.section(u'（', 1).chopped(1);
            QVERIFY2(listed.contains(QStringLiteral("<b>%1</b></td><td>%2<").arg(key.toHtmlEscaped(), page)), qPrintable(tip + u' ' + listed));
        }
        QVERIFY(listed.contains(QStringLiteral("Ctrl+S")));
    }

    void cancelledLoginEndsWithoutPage()
    {
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        int ended = 0;
        setEndProgramHandler([&] { ++ended; });
        AutoLogin login(AutoLogin::Cancel);
        TForm1 w;
        w.FormCreate();
        w.show();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(login.answered, 1);
        QVERIFY(LoginCancelled);
        QVERIFY(ended >= 1);
        QVERIFY(!w.currentPage());
        setEndProgramHandler({});
        resetProgramEnding();
        LoginCancelled = false;
    }

    // How the program starts: the login window on its own; the window only after a login, and
    // then with its start page.
    void loginWindowComesFirst_data()
    {
        QTest::addColumn<bool>("logIn");
        QTest::newRow("logged in") << true;
        QTest::newRow("cancelled") << false;
    }
    void loginWindowComesFirst()
    {
        QFETCH(bool, logIn);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        ProgramEndRecorder ending;
        TForm1 w;
        w.FormCreate();
        int answered = 0;
        bool windowVisibleAtLogin = true;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *login = qobject_cast<Tf_login *>(QApplication::activeModalWidget());
            if (!login || !login->isVisible())
                return;
            ++answered;
            windowVisibleAtLogin = w.isVisible();
            logIn ? login->DoLogin() : login->Image3Click();
        });
        answer.start();
        w.showAfterLogin();
        QTRY_COMPARE(answered, 1);
        QVERIFY(!windowVisibleAtLogin);
        if (logIn) {
            QTRY_VERIFY(w.currentPage());
            QVERIFY(w.isVisible());
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_main"));
            QVERIFY(w.currentPage()->isVisible());
            QCOMPARE(ending.ended, 0);
        } else {
            QTRY_VERIFY(ending.ended >= 1);
            QVERIFY(!w.isVisible());
            QVERIFY(!w.currentPage());
            LoginCancelled = false;
        }
    }

    // How the program starts: the login window is put up before the file can be read and before
    // the main window exists; it is filled once both are there, and only then answers 确定.
    void loginShownBeforeTheWindow_data()
    {
        QTest::addColumn<QString>("remembered"); // stored with 记住用户名和密码
        QTest::addColumn<QString>("typedEarly"); // typed before the window was filled
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("workPassword"); // the handed-over work opens the file with it
        QTest::newRow("remembered password") << "秘密1" << "" << "" << "";
        QTest::newRow("typed before filled wins") << "旧的" << "秘密1" << "" << "";
        QTest::newRow("unreadable members") << "" << "" << "drop table s_user" << "";
        // The work started before the window is the one 确定 waits for: when it fails, nobody logs in.
        QTest::newRow("work started first fails") << "秘密1" << "" << "" << "不是这个口令";
    }
    void loginShownBeforeTheWindow()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, typedEarly);
        QFETCH(QString, damage);
        QFETCH(QString, workPassword);
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("update s_user set sys_pwd = '%1' where id = 1")
                   .arg(PasswordHash::make(QStringLiteral("秘密1"), PasswordHash::MinIterations)));
        if (!remembered.isEmpty())
            f.exec(QStringLiteral("update sys_sys set isji = 1, isuser = '管理员', ispwd = '%1' where id = 1")
                       .arg(ProtectedPassword::protect(remembered)));
        f.startDataModule();
        if (!damage.isEmpty())
            f.exec(damage); // the file opened, the login window cannot read it
        RecordingMessageBoxes boxes;
        ProgramEndRecorder ending;

        SkinData skin;
        loadProgramSkin(skin);
        QVERIFY(skin.active());
        Tf_login login;
        skin.skinForm(&login);
        login.showBeforeFilled();
        auto *members = login.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        auto *password = login.findChild<QLineEdit *>(QStringLiteral("Edit2"));
        QVERIFY(login.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), &login);
        QCOMPARE(members->count(), 0);
        password->setText(typedEarly);

        auto work = std::make_unique<StartupWork>(f.path(), workPassword.isEmpty() ? f.password() : workPassword,
                                                  x_Data->finishPending());
        work->start();

        TForm1 w;
        w.useLoadedSkin(skin);
        w.useStartupWork(std::move(work));
        w.FormCreate();
        QVERIFY(!skin.active());
        QVERIFY(w.skinData().active()); // taken over, not loaded twice
        QVERIFY(w.styleSheet().contains(QStringLiteral("QPushButton")));
        QVERIFY(QFile::exists(QStringLiteral(":/skin/style.qss")));

        int answered = 0;
        QTimer answer;
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (!login.isVisible() || members->count() == 0 || answered > 0)
                return;
            ++answered;
            login.DoLogin();
        });
        answer.start();
        w.showAfterLogin(&login);
        if (!workPassword.isEmpty()) {
            QTRY_VERIFY(ending.ended >= 1);
            QVERIFY(!w.waitForStartup());
            QVERIFY(!w.isVisible());
            QVERIFY(!w.currentPage());
            QCOMPARE(boxes.shown.size(), size_t(1));
            QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Error);
        } else if (damage.isEmpty()) {
            QTRY_VERIFY(w.currentPage());
            QCOMPARE(answered, 1);
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Tf_main"));
            QVERIFY(!login.isVisible());
            QVERIFY(w.statusText().contains(QStringLiteral("管理员")));
            QVERIFY(boxes.shown.empty());
            QCOMPARE(ending.ended, 0);
        } else {
            QTRY_VERIFY(ending.ended >= 1);
            QCOMPARE(answered, 0);
            QVERIFY(!login.isVisible());
            QVERIFY(!w.isVisible());
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数据库文件\"fmy.dll\"丢失，请检查文件是否完整！")});
        }
    }

    void clockText_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("sunday") << QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)) << "2026年12月13日  09:05:07  星期天 ";
        QTest::newRow("monday") << QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59)) << "2026年12月14日  23:59:59  星期一 ";
        QTest::newRow("saturday") << QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0)) << "2027年01月02日  00:00:00  星期六 ";
    }
    void clockText()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        FixtureFile f(FixtureFile::Starter);
        f.startDataModule();
        TForm1 w;
        Clock::setFixed(when);
        auto *l_time = w.findChild<QLabel *>(QStringLiteral("l_time"));
        QVERIFY(l_time->text().isEmpty()); // empty until the first tick
        w.Timer1Timer();
        Clock::setFixed(QDateTime());
        QCOMPARE(l_time->text(), text);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
