// bench-import DIR [ROWS]: on a copy of DIR/fmy.dll, a WeChat Pay bill of ROWS rows (default
// 10000, made here) read and shown in the import dialog's preview, then booked. Prints each step
// and the peak memory. The copy is thrown away; DIR's file is not changed.

#include "core/datamodule.h"
#include "core/programsettings.h"
#include "import/billimportdialog.h"
#include "ui/application.h"
#include "ui/messageboxes.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace dovra;

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    installFonts();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-import DIR [ROWS]\n");
        return 2;
    }
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    QTemporaryDir work;
    QFile::copy(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("fmy.dll")), work.filePath(QStringLiteral("fmy.dll")));
    ProgramSettings settings = ProgramSettings::load(work.path());
    setProgramSettings(settings);
    Tx_Data data;
    x_Data = &data;
    if (!data.DataModuleCreate()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(data.OpenError));
        return 1;
    }

    // A month of payments to a few dozen counterparties, most of them booked before (so their
    // category is known), each with its own order number.
    QByteArray bill = "\xEF\xBB\xBF----------------------微信支付账单明细列表--------------------\n"
                      "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n";
    for (int i = 0; i < rows; ++i) {
        bill += QStringLiteral("2026-11-%1 %2:%3:00,商户消费,商户%4,商品%5,支出,¥%6.%7,零钱,支付成功,42%8\t,T%8\t,/\n")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(8 + i % 12, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 40).arg(i).arg(1 + i % 300).arg(i % 100, 2, 10, QLatin1Char('0'))
                    .arg(i, 10, 10, QLatin1Char('0'))
                    .toUtf8();
    }
    const QString path = work.filePath(QStringLiteral("bill.csv"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bill);
    out.close();
    data.ADOConnection1.execScript(QStringLiteral(
        "insert or replace into bill_category (counterparty, f_fenleiid) select '商户' || (id % 40), id from s_fenlei"
        " where f_id <> 0 and f_class = 'Z'"));

    RecordingMessageBoxes boxes;
    BillImportDialog dialog(data.ADOConnection1);
    dialog.show();
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    const bool opened = dialog.openFile(path);
    QCoreApplication::processEvents(); // the preview painted
    const double preview = t.nsecsElapsed() / 1e6;
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("Grid1"));
    // Rows whose counterparty had no category yet get the first one.
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (table->model()->index(r, 8).data(Qt::EditRole).toLongLong() == 0)
            table->model()->setData(table->model()->index(r, 8), table->model()->index(0, 8).data(Qt::EditRole), Qt::EditRole);
    t.restart();
    dialog.Button2Click();
    const double book = t.nsecsElapsed() / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bill of %d rows (%.1f KB): read and previewed %s in %.0f ms; booked in %.0f ms; peak memory %.0f MB\n",
                rows, bill.size() / 1024.0, opened ? "" : "(failed)", preview, book, usage.ru_maxrss / 1024.0);
    std::printf("%s\n", qPrintable(boxes.texts().join(u' ')));
    x_Data = nullptr;
    return 0;
}
