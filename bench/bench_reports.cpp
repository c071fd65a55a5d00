// bench-reports DIR [RUNS]: on DIR/fmy.dll times the report pages' refreshes (median, min, max
// and first of RUNS each)
// over the last year and over the whole history: the journal (刷新: scratch table rebuilt, day list
// and the newest day's entries), the category report (查询: top-level totals and the first line's
// sub-categories) and the member report (刷新: scratch table rebuilt, month lines per member).
// Each line ends with its median as a multiple of a bare GROUP BY over all entries timed in the
// same run (the machines are noisy; the ratio is what to compare). The kept sums of a file not as
// a normal end left it are counted whole at the first refresh: that is the "first" of the first line.

#include "runs.h"

#include "core/datamodule.h"
#include "core/programsettings.h"
#include "db/query.h"
#include "reports/categoryreport.h"
#include "reports/journalreport.h"
#include "reports/memberreport.h"
#include "ui/application.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace dovra;

namespace {
Runs time(int runs, const std::function<void()> &work)
{
    Runs r;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        QCoreApplication::processEvents();
        r.add(t.nsecsElapsed() / 1e6);
    }
    return r;
}

template <typename PageT>
void timeReport(const char *name, const char *from, const char *to, const char *grid, int runs, double bare,
                void (PageT::*refresh)())
{
    PageT page;
    page.resize(773, 486);
    page.FormCreate();
    page.show();
    QCoreApplication::processEvents();
    const QDate today = QDate::currentDate();
    const std::pair<const char *, QDate> periods[] = {{"one year", today.addYears(-1)}, {"whole history", QDate(1900, 1, 1)}};
    for (const auto &[label, start] : periods) {
        page.template findChild<DatePicker *>(QString::fromLatin1(from))->setDateQuietly(start);
        page.template findChild<DatePicker *>(QString::fromLatin1(to))->setDateQuietly(today);
        const Runs ms = time(runs, [&] { (page.*refresh)(); });
        const int rows = page.template findChild<FooterGrid *>(QString::fromLatin1(grid))->model()->rowCount();
        std::printf("%-22s %-14s %s (%d lines) = %.2f × bare\n", name, label, qPrintable(ms.text()), rows, ms.median() / bare);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-reports DIR [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    setProgramSettings(ProgramSettings::load(QDir(QString::fromLocal8Bit(argv[1])).absolutePath()));
    Tx_Data data;
    x_Data = &data;
    data.DataModuleCreate();
    Query q(data.ADOConnection1);
    const Runs bare = time(runs, [&] {
        q.setSql(QStringLiteral("SELECT s_zhanghuid, sum(s_jine) FROM s_shouru GROUP BY s_zhanghuid"));
        q.open();
    });
    std::printf("%-37s %s\n", "bare group-by over all entries", qPrintable(bare.text()));
    const double b = bare.median();
    timeReport<Tf_liushuibaobiao>("journal 刷新", "DateTimePicker5", "DateTimePicker6", "DBGridEh10", runs, b,
                                  &Tf_liushuibaobiao::Button43Click);
    timeReport<Tf_fenleibaobiao>("category 查询", "DateTimePicker8", "DateTimePicker7", "DBGridEh13", runs, b,
                                 &Tf_fenleibaobiao::Button44Click);
    timeReport<Tf_renyuanbaobiao>("member 刷新", "DateTimePicker10", "DateTimePicker9", "DBGridEh15", runs, b,
                                  &Tf_renyuanbaobiao::Button45Click);
    x_Data = nullptr;
    return 0;
}
