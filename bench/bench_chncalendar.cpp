// bench-chncalendar [RUNS]: the 万年历 control at the page's size, offscreen: a month rebuild
// (every day converted, cells filled, background redrawn) and a full repaint (background and all
// 63 cells rendered), over RUNS consecutive months from January 2024. Prints median, min and max
// of each and of the two together, and the first run on its own.

#include "ui/application.h"
#include "ui/chncalendar.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dovra;

namespace {
void report(const char *what, std::vector<double> v)
{
    const double first = v.front();
    std::sort(v.begin(), v.end());
    std::printf("%-22s median %6.2f ms, min %6.2f, max %6.2f, first %6.2f\n", what, v[v.size() / 2], v.front(), v.back(), first);
}
} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    TChnCalendar calendar;
    calendar.resize(773, 486);
    QImage target(calendar.size(), QImage::Format_RGB32);
    std::vector<double> rebuild, repaint, both;
    QDate month(2024, 1, 15);
    for (int i = 0; i < runs; ++i, month = month.addMonths(1)) {
        QElapsedTimer t;
        t.start();
        calendar.setDateTime(QDateTime(month, QTime(12, 0)));
        const double r = t.nsecsElapsed() / 1e6;
        t.restart();
        {
            QPainter p(&target);
            calendar.render(&p);
        }
        const double p = t.nsecsElapsed() / 1e6;
        rebuild.push_back(r);
        repaint.push_back(p);
        both.push_back(r + p);
    }
    report("month rebuild", rebuild);
    report("full repaint", repaint);
    report("rebuild + repaint", both);
    return 0;
}
