// bench-startup DIR [RUNS]: times the program's start-up on DIR/fmy.dll as the program does it:
// from opening the data file to the login window shown, the password check (the login is answered
// automatically with the first member and the password already in the box), and from the login
// to the start page shown. Best of RUNS each.

#include "core/datamodule.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "core/programsettings.h"
#include "ui/application.h"
#include "ui/page.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace dovra;

int main(int argc, char *argv[])
{
    prepareFontConfiguration();
    Application app(argc, argv);
    installFonts();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-startup DIR [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    setProgramSettings(ProgramSettings::load(args[1]));
    double bestBefore = 1e18, bestLogin = 1e18, bestAfter = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        qint64 loginShown = -1, loginDone = -1;
        QTimer answer;
        answer.setInterval(0);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *login = qobject_cast<Tf_login *>(QApplication::activeModalWidget());
            if (!login || loginShown >= 0)
                return;
            loginShown = t.nsecsElapsed();
            login->DoLogin();
            loginDone = t.nsecsElapsed();
        });
        answer.start();
        Tx_Data data;
        x_Data = &data;
        data.DataModuleCreate();
        {
            TForm1 form;
            form.FormCreate();
            form.show();
            if (!QTest::qWaitFor([&] { return form.currentPage() != nullptr; }, 20000) || loginDone < 0) {
                std::fprintf(stderr, "bench-startup: no start page (is the first member's password empty?)\n");
                return 1;
            }
            const qint64 end = t.nsecsElapsed();
            bestBefore = std::min(bestBefore, loginShown / 1e6);
            bestLogin = std::min(bestLogin, (loginDone - loginShown) / 1e6);
            bestAfter = std::min(bestAfter, (end - loginDone) / 1e6);
        }
        x_Data = nullptr;
    }
    std::printf("to login window: %.1f ms  password check: %.1f ms  login to start page: %.1f ms  (best of %d)\n",
                bestBefore, bestLogin, bestAfter, runs);
    return 0;
}
