// bench-entrypage DIR [RUNS]: on DIR/fmy.dll times the expense page: creating it until its first
// list is shown, one day list, a text search over a year, and one picker filter keystroke.

#include "runs.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "records/entrypage.h"
#include "ui/application.h"
#include "ui/footergrid.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <functional>

using namespace dovra;

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-entrypage DIR [RUNS]\n");
        return 2;
    }
    // A RUNS that is zero, negative or not a number becomes 1, since toInt() gives 0 for text it
    // can't read.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    setProgramSettings(ProgramSettings::load(args[1]));
    Tx_Data data;
    // Set before any page is built, because code elsewhere reaches the database through this
    // global.
    x_Data = &data;
    data.DataModuleCreate();

    // Clocks each call of work separately, so whatever work destroys on returning is counted too.
    auto time = [&](const std::function<void()> &work) {
        Runs r;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work();
            r.add(t.nsecsElapsed() / 1e6);
        }
        return r;
    };
    // The page is local to the lambda, so each run pays for its destruction as well as its
    // opening.
    const Runs open = time([] {
        Tf_zhichu page;
        page.resize(773, 486);
        page.FormCreate();
        page.show();
        QCoreApplication::processEvents();
    });
    // A second page, opened off the clock, serves all the remaining measurements.
    Tf_zhichu page;
    page.resize(773, 486);
    page.FormCreate();
    page.show();
    QCoreApplication::processEvents();
    const Runs day = time([&] {
        // Handles the events the reload queued, repaints among them, while the clock still runs.
        page.LoadDayList();
        QCoreApplication::processEvents();
    });
    auto *from = page.findChild<QDateEdit *>(QStringLiteral("DateTimePicker3"));
    // Both search conditions are set before timing starts, so the runs measure only the button's
    // handler and the events after it.
    from->setDate(QDate::currentDate().addYears(-1));
    page.findChild<QLineEdit *>(QStringLiteral("Edit4"))->setText(QStringLiteral("备注 1"));
    const Runs search = time([&] {
        page.Button9Click();
        QCoreApplication::processEvents();
    });
    const int found = page.findChild<FooterGrid *>(QStringLiteral("DBGridEh1"))->model()->rowCount();
    auto *category = page.findChild<QLineEdit *>(QStringLiteral("Edit3"));
    int flip = 0;
    const Runs picker = time([&] {
        // Run 0 types "c", run 1 "z", run 2 "c" again: QLineEdit emits textChanged only when the
        // text differs, so repeating one letter would time nothing after the first run.
        category->setText((flip++ % 2) ? QStringLiteral("z") : QStringLiteral("c"));
        QCoreApplication::processEvents();
    });
    std::printf("open page          %s\nday list           %s\nsearch over a year %s (%d rows)\npicker keystroke   %s\n",
                qPrintable(open.text()), qPrintable(day.text()), qPrintable(search.text()), found, qPrintable(picker.text()));
    // data is a local, so the global is cleared before it goes; page is destroyed after this line,
    // with x_Data already null.
    x_Data = nullptr;
    return 0;
}
