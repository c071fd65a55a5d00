// bench-startup DIR [RUNS]: times the program's start-up on DIR/fmy.dll, from opening the data
// file to the main window shown with its start page, as the program does it (best of RUNS).

#include "app/datamodule.h"
#include "app/mainwindow.h"
#include "app/programsettings.h"
#include "ui/application.h"
#include "ui/page.h"

#include <QElapsedTimer>
#include <QTest>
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
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        Tx_Data data;
        x_Data = &data;
        data.DataModuleCreate();
        {
            TForm1 form;
            form.FormCreate();
            form.show();
            if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitFor([&] { return form.currentPage() != nullptr; })) {
                std::fprintf(stderr, "bench-startup: the window did not show\n");
                return 1;
            }
            best = std::min(best, t.nsecsElapsed() / 1e6);
        }
        x_Data = nullptr;
    }
    std::printf("start-up to main window shown: %.1f ms (best of %d)\n", best, runs);
    return 0;
}
