// Reads one bill or statement file as 导入账单 does and prints what came of it (the first rows
// refused, the rows, the time, what the bill's warning says) with the peak memory of the process: for files from outside, the hostile ones (a huge one-line page, a huge
// base64 mail) among them.
//   bench-readbill FILE
#include "import/billreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace dovra;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-readbill FILE\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    QString said;
    int rows = 0;
    try {
        Bill bill = readBill(QString::fromLocal8Bit(argv[1]));
        if (!bill.records.isEmpty()) {
            // A file of no known exporter: mapped by its 日期 and 金额 columns, as a user would
            // in the dialog, so its rows are made beside the records as there.
            ColumnMapping mapping;
            for (int i = 0; i < bill.header.size(); ++i) {
                if (mapping.date < 0 && (bill.header.at(i).contains(u"日期") || bill.header.at(i).contains(u"时间")))
                    mapping.date = i;
                else if (mapping.amount < 0 && bill.header.at(i).contains(u"金额"))
                    mapping.amount = i;
            }
            if (mapping.complete())
                applyMapping(bill, mapping);
        }
        rows = int(qMax(bill.rows.size(), bill.records.size()));
        said = bill.warning;
        int shown = 0;
        for (const BillRow &row : bill.rows)
            if (!row.refusal.isEmpty() && shown++ < 3)
                std::printf("%s\n", qPrintable(row.refusal));
    } catch (const BillError &e) {
        said = e.message();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows %d, %lld ms, peak %.0f MB: %s\n", rows, qint64(clock.elapsed()), usage.ru_maxrss / 1024.0, qPrintable(said));
    return 0;
}
