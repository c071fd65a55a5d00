// bench-rollup DIR [RUNS]: times the balance roll-up on DIR/fmy.dll against a bare per-account
// sum of all entries on the same file, and prints both (median, min, max, first of RUNS) and the
// ratio of their medians.

#include "runs.h"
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

    auto time = [&](auto &&work) {
        Runs r;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            work();
            r.add(t.nsecsElapsed() / 1e6);
        }
        return r;
    };
    const Runs bare = time([&] {
        q.setSql(QStringLiteral("SELECT s_zhanghuid, sum(s_jine) FROM s_shouru GROUP BY s_zhanghuid"));
        q.open();
    });
    const Runs rollup = time([&] { RollupBalances(q); });
    std::printf("entries %s\nbare group-by %s\nroll-up       %s\nratio of the medians %.2f\n", qPrintable(entries),
                qPrintable(bare.text()), qPrintable(rollup.text()), rollup.median() / bare.median());
    return 0;
}
