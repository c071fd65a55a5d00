// bench-startup DIR [RUNS]: times the program's start-up on DIR/fmy.dll as the program does it:
// from opening the data file (in a thread, while the main window is built) to the login window
// shown, 确定 (the login is answered at once, with the first member and the password already in
// the box, so it includes waiting for the check and roll-up that run beside the login window), and
// from the login to the start page shown: median, min and max of RUNS, and the first run on its own.
// With --as-left every run starts on a file as a normal end leaves it (noted whole, so the start
// does not read every page again); without it the start checks the file whole.

#include "core/checkedfile.h"
#include "core/datamodule.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "core/programsettings.h"
#include "ui/application.h"
#include "ui/page.h"

#include "runs.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <thread>

using namespace dovra;

int main(int argc, char *argv[])
{
    prepareFontConfiguration();
    Application app(argc, argv);
    installFonts();
    QStringList args = app.arguments();
    const bool asLeft = args.removeAll(QStringLiteral("--as-left")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-startup [--as-left] DIR [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    setProgramSettings(ProgramSettings::load(args[1]));
    Runs before, login, after;
    for (int i = 0; i < runs; ++i) {
        if (asLeft)
            rememberCheckedFile(programSettings().dataFile());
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
        std::jthread opening([&data] { data.DataModuleCreate(Tx_Data::Checks::Later); });
        {
            TForm1 form;
            opening.join();
            form.FormCreate();
            form.show();
            if (!QTest::qWaitFor([&] { return form.currentPage() != nullptr; }, 20000) || loginDone < 0) {
                std::fprintf(stderr, "bench-startup: no start page (is the first member's password empty?)\n");
                return 1;
            }
            const qint64 end = t.nsecsElapsed();
            before.add(loginShown / 1e6);
            login.add((loginDone - loginShown) / 1e6);
            after.add((end - loginDone) / 1e6);
        }
        x_Data = nullptr;
    }
    std::printf("%s\n", asLeft ? "file as a normal end left it" : "file checked whole at the start");
    std::printf("%d runs, in the process (Qt and fonts set up before the clock starts, painting not waited for;\n"
                "bench/latency.sh times what a user sees)\n", runs);
    std::printf("  open the file .. login window shown: %s\n", qPrintable(before.text()));
    std::printf("  确定 (waits for the check, roll-up):  %s\n", qPrintable(login.text()));
    std::printf("  login .. start page made:           %s\n", qPrintable(after.text()));
    return 0;
}
