#include "core/datamodule.h"
#include "app/mainwindow.h"
#include "core/programsettings.h"
#include "ui/application.h"
#include "ui/programexit.h"

#include <QCommandLineParser>
#include <QDir>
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
            rc = QApplication::exec();
        }
    }
    x_Data = nullptr;
    return rc;
}
