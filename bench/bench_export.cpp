// bench-export DIR xls|xlsx [RUNS]: on DIR/fmy.dll times 打印\导出's 导出Excel over the whole
// history of expense entries (the query again, then the worksheet written beside a scratch name and
// renamed into place), median, min and max of RUNS and the first run on its own, and the peak
// memory of the process. Run it once per format: peak memory is the process's.

#include "core/datamodule.h"
#include "core/programsettings.h"
#include "reports/printpage.h"
#include "ui/application.h"
#include "ui/datepicker.h"
#include "ui/filedialogs.h"
#include "ui/footergrid.h"
#include "ui/messageboxes.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace dovra;

namespace {
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    if (argc < 3 || (qstrcmp(argv[2], "xls") != 0 && qstrcmp(argv[2], "xlsx") != 0)) {
        std::fprintf(stderr, "usage: bench-export DIR xls|xlsx [RUNS]\n");
        return 2;
    }
    const bool xlsx = qstrcmp(argv[2], "xlsx") == 0;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    setProgramSettings(ProgramSettings::load(QDir(QString::fromLocal8Bit(argv[1])).absolutePath()));
    Tx_Data data;
    x_Data = &data;
    data.DataModuleCreate();

    RecordingMessageBoxes boxes;
    ScriptedFileDialogs dialogs;
    QTemporaryDir out;
    const QString name = out.filePath(QStringLiteral("list"));
    {
        Tf_dayin page;
        page.resize(773, 486);
        page.FormCreate();
        page.show();
        page.findChild<DatePicker *>(QStringLiteral("DateTimePicker14"))->setDateQuietly(QDate(1900, 1, 1));
        page.findChild<QComboBox *>(QStringLiteral("ComboBox4"))->setCurrentIndex(1); // 支出
        QCoreApplication::processEvents();

        QElapsedTimer q;
        q.start();
        page.Button58Click();
        const double queryMs = q.nsecsElapsed() / 1e6;
        const long beforeKb = peakKb();

        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            dialogs.answer(name, xlsx ? QStringLiteral("Excel工作簿 (.xlsx)") : QStringLiteral("Excel表格 (.xls)"));
            boxes.setNextAnswer(true); // replace the previous run's file
            QElapsedTimer t;
            t.start();
            page.Button61Click();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        const int rows = page.findChild<FooterGrid *>(QStringLiteral("DBGridEh18"))->model()->rowCount();
        const QFileInfo file(name + (xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xls")));
        const double first = times.front();
        std::sort(times.begin(), times.end());
        std::printf("export %-4s %d rows, file %.1f MB\n", argv[2], rows, file.size() / 1048576.0);
        std::printf("  query alone      %8.1f ms\n", queryMs);
        std::printf("  export (query + file) median %8.1f ms, min %.1f, max %.1f, first %.1f (%d runs)\n",
                    times[times.size() / 2], times.front(), times.back(), first, runs);
        std::printf("  peak memory      %8.1f MB after the query, %.1f MB after the exports\n",
                    beforeKb / 1024.0, peakKb() / 1024.0);
        const QStringList texts = boxes.texts();
        if (texts.isEmpty() || !texts.last().startsWith(QStringLiteral("已导出到")))
            std::fprintf(stderr, "the export did not report success: %s\n", qPrintable(texts.join(u'\n')));
    }
    x_Data = nullptr;
    return 0;
}
