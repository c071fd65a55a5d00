// bench-entrypage DIR [RUNS]: on DIR/fmy.dll times the expense page: creating it until its first
// list is shown, one day list, a text search over a year, and one picker filter keystroke.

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
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    setProgramSettings(ProgramSettings::load(args[1]));
    Tx_Data data;
    x_Data = &data;
    data.DataModuleCreate();

    auto best = [&](const std::function<void()> &work) {
        double ms = 1e18;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work();
            ms = std::min(ms, t.nsecsElapsed() / 1e6);
        }
        return ms;
    };
    const double open = best([] {
        Tf_zhichu page;
        page.resize(773, 486);
        page.FormCreate();
        page.show();
        QCoreApplication::processEvents();
    });
    Tf_zhichu page;
    page.resize(773, 486);
    page.FormCreate();
    page.show();
    QCoreApplication::processEvents();
    const double day = best([&] {
        page.LoadDayList();
        QCoreApplication::processEvents();
    });
    auto *from = page.findChild<QDateEdit *>(QStringLiteral("DateTimePicker3"));
    from->setDate(QDate::currentDate().addYears(-1));
    page.findChild<QLineEdit *>(QStringLiteral("Edit4"))->setText(QStringLiteral("备注 1"));
    const double search = best([&] {
        page.Button9Click();
        QCoreApplication::processEvents();
    });
    const int found = page.findChild<FooterGrid *>(QStringLiteral("DBGridEh1"))->model()->rowCount();
    auto *category = page.findChild<QLineEdit *>(QStringLiteral("Edit3"));
    int flip = 0;
    const double picker = best([&] {
        category->setText((flip++ % 2) ? QStringLiteral("z") : QStringLiteral("c"));
        QCoreApplication::processEvents();
    });
    std::printf("open page %.1f ms  day list %.1f ms  search over a year %.1f ms (%d rows)  picker keystroke %.1f ms\n",
                open, day, search, found, picker);
    x_Data = nullptr;
    return 0;
}
