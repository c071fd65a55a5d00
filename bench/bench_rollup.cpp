// bench-rollup DIR [RUNS]: times the balance roll-up on DIR/fmy.dll against a bare per-account
// sum of all entries on the same file, and prints both (best of RUNS) and their ratio.

#include "core/programsettings.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace dovra;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-rollup DIR [RUNS]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    const ProgramSettings settings = ProgramSettings::load(args[1]);
    Database db;
    db.open(settings.dataFile(), settings.databasePassword);
    Query q(db);
    q.setSql(QStringLiteral("select count(*) as n from s_shouru"));
    q.open();
    const QString entries = q.fieldText(QStringLiteral("n"));

    auto best = [&](auto &&work) {
        qint64 bestNs = std::numeric_limits<qint64>::max();
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work();
            bestNs = std::min(bestNs, t.nsecsElapsed());
        }
        return bestNs / 1e6;
    };
    const double bare = best([&] {
        q.setSql(QStringLiteral("SELECT s_zhanghuid, sum(s_jine) FROM s_shouru GROUP BY s_zhanghuid"));
        q.open();
    });
    const double rollup = best([&] { RollupBalances(q); });
    std::printf("entries %s  bare group-by %.1f ms  roll-up %.1f ms  ratio %.2f\n", qPrintable(entries), bare, rollup,
                rollup / bare);
    return 0;
}
