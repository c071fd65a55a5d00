#include "core/datamodule.h"
#include "core/autobackup.h"
#include "core/checkedfile.h"
#include "core/booklock.h"
#include "app/sessionend.h"
#include "core/backup.h"
#include "core/bookkey.h"
#include "core/datafile.h"
#include "core/startupwork.h"
#include "ui/messageboxes.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "core/programsettings.h"
#include "ui/application.h"
#include "ui/programexit.h"
#include "ui/singleline.h"
#include "ui/skindata.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace dovra;

namespace {
// The data folder by the rule the updater follows too; a first start in the user's data folder
// makes a new household there.
QString dataFolder(const QString &given)
{
    const QString dir = ProgramSettings::dataFolder(given, QCoreApplication::applicationDirPath());
    const QString file = QDir(dir).filePath(ProgramSettings::DataFileName);
    // Without a folder given, a missing file can only be in the user's data folder.
    if (given.isEmpty() && !QFileInfo::exists(file) && QDir().mkpath(dir)) {
        try {
            createDataFile(file, ProgramSettings::load(dir).databasePassword);
        } catch (const std::exception &) {
            // Opening the missing file then says what is wrong.
        }
    }
    return dir;
}
} // namespace

int main(int argc, char *argv[])
{
    // Everything the program makes (data files, their journals, backups, exports) holds the
    // household's books: readable by this account only.
    ::umask(S_IRWXG | S_IRWXO);
    prepareFontConfiguration();
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DovraBook2012"));
    QApplication::setApplicationDisplayName(QStringLiteral("DovraBook2012"));
    QApplication::setApplicationVersion(QStringLiteral("2012"));
    installFonts();
    installChineseTranslation();
    installSingleLineFields();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("DovraBook2012 家庭理财"));
    parser.addHelpOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("存放数据文件 fmy.dll 的文件夹（默认：程序旁边有 fmy.dll 时用程序所在文件夹，否则用 ~/.local/share/DovraBook2012）。"),
                                     QStringLiteral("folder"));
    parser.addOption(dataDir);
    parser.process(app);
    setProgramSettings(ProgramSettings::load(dataFolder(parser.isSet(dataDir) ? parser.value(dataDir) : QString())));

    // One program on one book: a second start brings the first one's window to the front, or says
    // who has the book open, and ends without touching it.
    const QString book = programSettings().dataFile();
    BookLock bookLock;
    switch (bookLock.acquire(book)) {
    case BookLock::Result::Taken:
        break;
    case BookLock::Result::HeldHere:
        if (askToRaise(raiseChannelName(book)))
            return 0;
        MessageBoxes::error(bookLock.refusal(book));
        return 1;
    case BookLock::Result::HeldElsewhere:
        MessageBoxes::error(bookLock.refusal(book));
        return 1;
    case BookLock::Result::Failed:
        MessageBoxes::error(bookLock.error());
        return 1;
    }

    // What killed backups and restores left behind goes at once, now that this program holds the
    // book (a scratch file another program is writing is held, and stays).
    removeLeftScratch(QFileInfo(book).absolutePath());
    removeLeftScratch(AutoBackup::folder(programSettings()));

    Tx_Data data;
    x_Data = &data;
    // The key is derived from the password while the login window is built and painted; the main
    // window is built after it, while the password is typed.
    bool startupDone = false;
    std::jthread opening([&data, &startupDone, &book] {
        // Behind the window system and the login window's painting, which the user waits for.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        data.DataModuleCreate(Tx_Data::Checks::Later);
        startupDone = data.ADOConnection1.isOpen() && StartupWork::finishAsLeft(data.ADOConnection1, book, data.finishPending());
    });
    SkinData skin;
    loadProgramSkin(skin);
    Tf_login login;
    skin.skinForm(&login);
    login.showBeforeFilled();
    // What the file still needs before the pages may use it (for a file not as a normal end left
    // it) starts now, beside the main window's building: its connection derives the key again,
    // and a 确定 clicked at once waits for it.
    opening.join();
    std::unique_ptr<StartupWork> startup;
    if (data.ADOConnection1.isOpen()) {
        startup = std::make_unique<StartupWork>(book, currentBookKey(), data.finishPending());
        if (!startupDone)
            startup->start();
    } else if (!data.needsPassphrase()) {
        login.hide(); // the message that ends the program stands alone
    }

    int rc = 1;
    {
        TForm1 form;
        listenForRaise(raiseChannelName(book), &form, [&form] {
            // Before the login the login window is the one to raise.
            QWidget *modal = QApplication::activeModalWidget();
            QWidget *window = form.isVisible() || !modal ? &form : modal;
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
        // Logout or shutdown ends the program the normal way: edits saved, backup taken, lock gone.
        installEndSignals(&form, [&form] { form.endSession(); });
        form.useLoadedSkin(skin);
        form.useStartupWork(std::move(startup));
        form.FormCreate();
        form.setSparePages(true);
        if (!programEnding()) { // otherwise reported already, and nobody has logged in
            // The login window comes first: what the window's first paint costs waits for it.
            form.showAfterLogin(&login);
            const QString failed = AutoBackup::takeFailure(programSettings());
            if (!failed.isEmpty())
                QTimer::singleShot(0, &form, [failed] {
                    MessageBoxes::notice(QStringLiteral("上次退出时没有做成自动备份：%1").arg(failed));
                });
            rc = QApplication::exec();
            // A normal end leaves a copy of the books behind; a failure never keeps the program
            // from ending, it is told at the next start.
            // Only a file that passed its check at the start is copied over older backups.
            if (form.waitForStartup() && data.ADOConnection1.isOpen()) {
                try {
                    // The backup reads every page: the next start need not, nor roll the totals
                    // up, while the file stays exactly as it is left now.
                    endWithCheckedFile(data.ADOConnection1, programSettings(), book, QDateTime::currentDateTime());
                } catch (const BackupError &e) {
                    AutoBackup::rememberFailure(programSettings(), e.message());
                } catch (const std::exception &e) {
                    AutoBackup::rememberFailure(programSettings(), QString::fromUtf8(e.what()));
                }
            }
        }
    }
    x_Data = nullptr;
    return rc;
}
