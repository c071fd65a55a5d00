#include "core/datamodule.h"
#include "core/autobackup.h"
#include "core/backup.h"
#include "ui/messageboxes.h"
#include "app/mainwindow.h"
#include "core/programsettings.h"
#include "ui/application.h"
#include "ui/programexit.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <sys/stat.h>

using namespace dovra;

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

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("DovraBook2012 家庭理财"));
    parser.addHelpOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("存放数据文件 fmy.dll 的文件夹（默认为程序所在文件夹）。"),
                                     QStringLiteral("folder"));
    parser.addOption(dataDir);
    parser.process(app);
    const QString dir = parser.isSet(dataDir) ? parser.value(dataDir) : QCoreApplication::applicationDirPath();
    setProgramSettings(ProgramSettings::load(QDir(dir).absolutePath()));

    Tx_Data data;
    x_Data = &data;
    data.DataModuleCreate();

    int rc = 1;
    {
        TForm1 form;
        form.FormCreate();
        if (!programEnding()) { // otherwise reported already, and nobody has logged in
            form.show();
            const QString failed = AutoBackup::takeFailure(programSettings());
            if (!failed.isEmpty())
                QTimer::singleShot(0, &form, [failed] {
                    MessageBoxes::notice(QStringLiteral("上次退出时没有做成自动备份：%1").arg(failed));
                });
            rc = QApplication::exec();
            // A normal end leaves a copy of the books behind; a failure never keeps the program
            // from ending, it is told at the next start.
            if (data.ADOConnection1.isOpen()) {
                try {
                    AutoBackup::write(data.ADOConnection1, programSettings(), QDateTime::currentDateTime());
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
