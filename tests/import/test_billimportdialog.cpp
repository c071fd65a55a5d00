#include "import/billimportdialog.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "import/billimport.h"
#include "fixtures/fixture.h"
#include "fixtures/statementpdf.h"
#include "ui/filedialogs.h"
#include "ui/messageboxes.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QProcess>
#include <QTimer>
#include <QFontMetrics>
#include <QTest>
#include <new>
#include <stdexcept>

using namespace dovra;

namespace {
const QByteArray WeChat = QStringLiteral(
    "----------------------微信支付账单明细列表--------------------\n"
    "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
    "2024-05-10 08:30:00,商户消费,滴滴出行,快车,支出,¥18.20,零钱,支付成功,4200001,T1,/\n"
    "2024-05-11 19:00:00,微信红包,妈妈,/,收入,¥200.00,/,已存入零钱,1000002,/,/\n"
    "2024-05-12 20:00:00,零钱提现,招商银行,/,/,¥100.00,招商银行,提现已到账,1000003,/,/\n").toUtf8();

// A CCB-like bank statement (as CSV: the reader finds the format by its columns, whatever the
// container): a purchase, a salary, a credit card repaid, the card's number in the preamble.
const QByteArray BankStatement = QStringLiteral(
    "中国建设银行个人活期账户交易明细\n"
    "账号：6217000012349876\n"
    "记账日,交易日期,交易时间,支出,收入,账户余额,币种,摘要,对方账号,对方户名,交易地点\n"
    "20251203,20251203,14:06:51,58.00,,942.00,人民币,消费,,盒马鲜生,上海\n"
    "20251205,20251205,09:00:00,,6500.00,7442.00,人民币,代发工资,,某某公司,\n"
    "20251208,20251208,10:00:00,1500.00,,5942.00,人民币,信用卡还款,,张三,\n"
    "以上数据仅供参考\n").toUtf8();

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

struct Dialog
{
    explicit Dialog(Tx_Data &data) : d(data.ADOConnection1) { d.show(); }
    QTableView *grid() const { return d.findChild<QTableView *>(QStringLiteral("Grid1")); }
    QPushButton *import() const { return d.findChild<QPushButton *>(QStringLiteral("Button2")); }
    QModelIndex cell(int row, int column) const { return grid()->model()->index(row, column); }
    BillImportDialog d;
};

// Presses 取消 on the progress box as soon as it shows (events are handled while it does), and
// notes what it said.
struct CancelWhenShown
{
    explicit CancelWhenShown(QWidget *dialog)
    {
        QTimer::singleShot(0, dialog, [this, dialog] {
            auto *box = dialog->findChild<QProgressDialog *>();
            if (!box || !box->isVisible())
                return;
            label = box->labelText();
            auto *cancel = box->findChild<QPushButton *>();
            button = cancel->text();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
    }
    QString label;
    QString button;
};
} // namespace

class TestBillImportDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(9, 0))); }
    void cleanup() { Clock::setFixed({}); }

    // The preview, a category chosen by its pinyin code, 导入 only when every ticked row has a
    // category, the rows booked to the member and account chosen, the summary said.
    void previewChooseAndBook()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_user (id, sys_name, sys_pwd) values (2, '妈妈', '')"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), WeChat)));
        QCOMPARE(p.grid()->model()->rowCount(), 3);
        QCOMPARE(p.d.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("微信支付账单，共 3 笔"));
        // Every row comes with a category: 滴滴 and 红包 are guessed from their words.
        QCOMPARE(p.cell(0, 8).data().toString(), QStringLiteral("打车租车"));
        QCOMPARE(p.cell(1, 8).data().toString(), QStringLiteral("礼金收入"));
        QCOMPARE(p.cell(2, 9).data().toString(), QStringLiteral("不计收支（充值、提现或自己账户间转账）"));
        QCOMPARE(p.cell(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(p.import()->isEnabled());

        // The category editor: typing a pinyin code picks the category.
        p.grid()->setCurrentIndex(p.cell(0, 8));
        p.grid()->edit(p.cell(0, 8));
        auto *combo = p.grid()->viewport()->findChild<QComboBox *>();
        QVERIFY(combo);
        combo->lineEdit()->setText(QStringLiteral("ggjt"));
        QTest::keyClick(combo, Qt::Key_Return);
        QTRY_COMPARE(p.cell(0, 8).data().toString(), QStringLiteral("公共交通"));
        QVERIFY(p.import()->isEnabled());
        const qint64 gift = f.scalar(QStringLiteral("select id from s_fenlei where f_name='意外来钱'")).toLongLong();
        QVERIFY(p.grid()->model()->setData(p.cell(1, 8), gift, Qt::EditRole));
        QCOMPARE(p.cell(1, 8).data().toString(), QStringLiteral("意外来钱"));
        p.grid()->model()->setData(p.cell(1, 0), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(p.d.findChild<QLabel *>(QStringLiteral("Label4"))->text(), QStringLiteral("将记账 1 笔。"));
        p.grid()->model()->setData(p.cell(1, 0), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(p.d.findChild<QLabel *>(QStringLiteral("Label4"))->text(), QStringLiteral("将记账 2 笔。"));

        p.d.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentIndex(1); // 妈妈
        p.d.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->setCurrentIndex(1); // 银行卡
        QTest::mouseClick(p.import(), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"已记账 2 笔，已导入过而跳过 0 笔，没有导入 1 笔（不计收支（充值、提现或自己账户间转账） 1 笔）。"});
        QCOMPARE(p.d.result(), int(QDialog::Accepted));
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_userid || ' ' || s_zhanghuid || ' ' || s_jine || ' ' || s_other || ' '"
                                         " || (select f_name from s_fenlei c where c.id = e.f_fenleiid), '|')"
                                         " from (select * from s_shouru order by id) e")).toString(),
                 QStringLiteral("2 2 182000 滴滴出行｜快车 公共交通|2 2 2000000 妈妈 意外来钱"));
    }

    // A category given to one row is offered to the other rows of its counterparty; the answer
    // decides, and what was booked is remembered for the next statement.
    void categoryOfferedToTheSameCounterparty()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QByteArray bytes = QStringLiteral(
            "中国建设银行个人活期账户交易明细\n账号：6217000012349876\n"
            "记账日,交易日期,交易时间,支出,收入,账户余额,币种,摘要,对方账号,对方户名,交易地点\n"
            "20251203,20251203,14:06:51,58.00,,942.00,人民币,消费,,老街坊小馆,\n"
            "20251204,20251204,12:00:00,42.00,,900.00,人民币,消费,,老街坊小馆,\n"
            "20251205,20251205,12:00:00,30.00,,870.00,人民币,消费,,老街坊小馆,\n").toUtf8();
        const qint64 meals = f.scalar(QStringLiteral("select id from s_fenlei where f_name='早午晚餐'")).toLongLong();
        const qint64 gifts = f.scalar(QStringLiteral("select id from s_fenlei where f_name='送礼请客'")).toLongLong();
        {
            Dialog p(data);
            RecordingMessageBoxes boxes;
            QVERIFY(p.d.openFile(write(dir, QStringLiteral("s.csv"), bytes)));
            QCOMPARE(p.cell(0, 8).data().toString(), QStringLiteral("其他支出"));
            boxes.setNextAnswer(false);
            QVERIFY(p.grid()->model()->setData(p.cell(0, 8), gifts, Qt::EditRole));
            QTRY_COMPARE(boxes.texts().size(), 1);
            QCOMPARE(boxes.texts().first(), QStringLiteral("“老街坊小馆”还有 2 笔，也都记入“送礼请客”吗？"));
            QCOMPARE(p.cell(1, 8).data().toString(), QStringLiteral("其他支出"));
            boxes.setNextAnswer(true);
            QVERIFY(p.grid()->model()->setData(p.cell(0, 8), meals, Qt::EditRole));
            QTRY_COMPARE(boxes.texts().size(), 2);
            QCOMPARE(p.cell(1, 8).data().toString(), QStringLiteral("早午晚餐"));
            QCOMPARE(p.cell(2, 8).data().toString(), QStringLiteral("早午晚餐"));
            p.grid()->model()->setData(p.cell(2, 0), Qt::Unchecked, Qt::CheckStateRole);
            QTest::mouseClick(p.import(), Qt::LeftButton);
        }
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(f_fenleiid) from s_shouru")).toString(),
                 QStringLiteral("%1,%1").arg(meals));
        // The next statement's row of that counterparty goes there at once.
        Dialog again(data);
        RecordingMessageBoxes boxes;
        QVERIFY(again.d.openFile(write(dir, QStringLiteral("s.csv"), bytes)));
        QCOMPARE(again.cell(2, 8).data().toString(), QStringLiteral("早午晚餐"));
    }

    // A statement PDF with a password: the dialog asks for it, says so again after a wrong one,
    // and reads the file with the right one; cancelling leaves the preview as it was.
    void pdfPasswordAsked()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        StatementPdf pdf;
        pdf.rows = {{"2025-12-02", "-38.50", "9,961.50", "快捷支付", {"瑞幸咖啡"}}, {"2025-12-05", "10,000.00", "19,961.50", "代发工资", {"某某公司"}}};
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        writeStatementPdf(plain, pdf);
        const QString locked = dir.filePath(QStringLiteral("流水.pdf"));
        QVERIFY(lockPdf(plain, locked, QStringLiteral("123456")));
        Dialog p(data);
        RecordingMessageBoxes boxes;
        QStringList asked;
        QStringList answers{"", "000000", "123456"};
        p.d.setPasswordAsker([&](const QString &why) {
            asked << why;
            return answers.takeFirst();
        });
        QVERIFY(!p.d.openFile(locked)); // cancelled
        QCOMPARE(p.grid()->model()->rowCount(), 0);
        QVERIFY(p.d.openFile(locked));
        QCOMPARE(asked, (QStringList{"无法导入“流水.pdf”：这个 PDF 设置了密码，请输入打开它的密码。",
                                     "无法导入“流水.pdf”：这个 PDF 设置了密码，请输入打开它的密码。",
                                     "无法导入“流水.pdf”：PDF 的密码不对，请再输入一次。"}));
        QCOMPARE(p.d.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("招商银行账户明细，共 2 笔"));
        QVERIFY(p.import()->isEnabled());
        QCOMPARE(boxes.texts(), QStringList());
    }

    // The column dialog lets the user say which row is the header (here an account line was
    // taken for it) and which way a signed amount goes; both are remembered with the columns.
    void headerRowAndSignChosen()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString file = write(dir, QStringLiteral("card.csv"),
                                   QByteArray("户名,张三,卡号尾号 5678\n日子,用途,数目\n2024-05-01,咖啡,12.50\n2024-05-02,还钱,-100\n"));
        int asked = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *ask = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!ask || ask->objectName() == QStringLiteral("BillImportDialog"))
                return;
            ++asked;
            auto *header = ask->findChild<QComboBox *>(QStringLiteral("HeaderRow"));
            QCOMPARE(header->currentText(), QStringLiteral("第 1 行：户名,张三,卡号尾号 5678"));
            header->setCurrentIndex(header->findText(QStringLiteral("第 2 行：日子 用途 数目")));
            auto *date = ask->findChild<QComboBox *>(QStringLiteral("Column0"));
            auto *amount = ask->findChild<QComboBox *>(QStringLiteral("Column1"));
            QCOMPARE(date->itemText(1), QStringLiteral("日子")); // the chosen header's titles
            date->setCurrentIndex(1);
            amount->setCurrentIndex(amount->findText(QStringLiteral("数目")));
            ask->findChild<QComboBox *>(QStringLiteral("SignRule"))->setCurrentIndex(1); // + is spending
            ask->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        answer.start(50);
        for (int round = 0; round < 2; ++round) {
            Dialog p(data);
            QVERIFY(p.d.openFile(file));
            QCOMPARE(asked, 1); // the second time from what was remembered
            QCOMPARE(p.grid()->model()->rowCount(), 2);
            QCOMPARE(p.cell(0, 4).data().toString(), QStringLiteral("支出"));
            QCOMPARE(p.cell(0, 5).data().toString(), QStringLiteral("￥12.50"));
            QCOMPARE(p.cell(1, 4).data().toString(), QStringLiteral("收入"));
        }
    }

    // A CSV of no known exporter asks once which column is which; the next file with the same
    // header line is read without asking.
    void genericColumnsAskedOnce()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString file = write(dir, QStringLiteral("bank.csv"), QByteArray("记账日期,摘要,数目\n2024-05-01,咖啡,-12.50\n2024-05-02,工资,3000\n"));
        int asked = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto *ask = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!ask || ask->objectName() == QStringLiteral("BillImportDialog"))
                return;
            ++asked;
            // Date and remark are guessed from the titles; the amount is chosen.
            QCOMPARE(ask->findChild<QComboBox *>(QStringLiteral("Column0"))->currentText(), QStringLiteral("记账日期"));
            QCOMPARE(ask->findChild<QComboBox *>(QStringLiteral("Column4"))->currentText(), QStringLiteral("摘要"));
            auto *amount = ask->findChild<QComboBox *>(QStringLiteral("Column1"));
            amount->setCurrentIndex(amount->findText(QStringLiteral("数目")));
            ask->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        answer.start(50);
        {
            Dialog p(data);
            QVERIFY(p.d.openFile(file));
            QCOMPARE(asked, 1);
            QCOMPARE(p.grid()->model()->rowCount(), 2);
            QCOMPARE(p.cell(0, 4).data().toString(), QStringLiteral("支出"));
            QCOMPARE(p.cell(1, 4).data().toString(), QStringLiteral("收入"));
        }
        Dialog again(data);
        QVERIFY(again.d.openFile(file));
        QCOMPARE(asked, 1);
        QCOMPARE(again.grid()->model()->rowCount(), 2);
    }

    // However long the names in the bill and the household, the dialog fits the screen's free
    // area with 选择文件…, 导入 and 关闭 inside it; columns are as wide as their contents up to a
    // limit, cut texts end in "…" and the list scrolls sideways; the member and account boxes keep
    // a modest width while their lists show whole names.
    void fitsTheScreen()
    {
        FixtureFile f(FixtureFile::Starter);
        const QString account(50, u'账');
        const QString member(50, u'员');
        f.exec(QStringLiteral("insert into z_zhanghu (z_name, z_qcje) values ('%1', 0); insert into s_user (sys_name, sys_pwd) values ('%2', '')")
                   .arg(account, member));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString shop = QStringLiteral("某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某某有限公司");
        const QString goods = QString(120, u'货');
        const QByteArray bill = QStringLiteral(
            "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
            "2024-05-10 08:30:00,商户消费,%1,%2,支出,¥18.20,招商银行信用卡(1234)招商银行信用卡(1234),支付成功,4200001,T1,/\n"
            "2024-05-11 19:00:00,微信红包,妈妈,/,收入,¥200.00,/,已存入零钱,1000002,/,/\n").arg(shop, goods).toUtf8();
        Dialog p(data);
        QVERIFY(p.d.openFile(write(dir, QString(60, u'长') + QStringLiteral(".csv"), bill)));
        QApplication::processEvents();

        const QRect area = p.d.screen()->availableGeometry();
        QVERIFY2(p.d.frameGeometry().width() <= area.width() && p.d.frameGeometry().height() <= area.height(),
                 qPrintable(QStringLiteral("%1×%2 on %3×%4").arg(p.d.frameGeometry().width()).arg(p.d.frameGeometry().height())
                                .arg(area.width()).arg(area.height())));
        QVERIFY(area.contains(p.d.frameGeometry()));
        for (const char *name : {"Button1", "Button2", "Button3"}) {
            auto *button = p.d.findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(button->isVisible());
            QVERIFY2(p.d.rect().contains(QRect(button->mapTo(&p.d, QPoint(0, 0)), button->size())), name);
        }
        auto *accounts = p.d.findChild<QComboBox *>(QStringLiteral("ComboBox2"));
        QVERIFY2(accounts->width() < p.d.width() / 4, qPrintable(QString::number(accounts->width())));
        QVERIFY(accounts->view()->minimumWidth() >= accounts->view()->fontMetrics().horizontalAdvance(account));
        auto *members = p.d.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        QVERIFY(members->width() < p.d.width() / 4);

        QTableView *grid = p.grid();
        const QFontMetrics metrics = grid->fontMetrics();
        QVERIFY(grid->columnWidth(1) >= metrics.horizontalAdvance(QStringLiteral("2024-05-10 08:30"))); // a date whole
        QVERIFY(grid->columnWidth(2) < metrics.horizontalAdvance(shop));                                 // cut, not the whole
        QVERIFY(grid->columnWidth(3) < metrics.horizontalAdvance(goods));
        QVERIFY(grid->columnWidth(4) < grid->columnWidth(2));                                            // 收/支 stays narrow
        QCOMPARE(p.cell(0, 2).data(Qt::ToolTipRole).toString(), shop);
        QCOMPARE(grid->textElideMode(), Qt::ElideRight);
        QVERIFY(grid->horizontalScrollBar()->maximum() > 0);
    }

    // The category list that drops down from the narrow cell is wide enough for its longest name
    // and code, typed or chosen.
    void categoryListIsWideEnough()
    {
        FixtureFile f(FixtureFile::Starter);
        f.exec(QStringLiteral("insert into s_fenlei (f_id, f_class, f_name, f_pinyin) values (1, 'Z', '孩子课外兴趣班学费和教材', 'hzkwxqbxfhjc')"));
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), WeChat)));
        p.grid()->setCurrentIndex(p.cell(0, 8));
        p.grid()->edit(p.cell(0, 8));
        auto *combo = p.grid()->viewport()->findChild<QComboBox *>();
        QVERIFY(combo);
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = qMax(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
        QVERIFY(widest > p.grid()->columnWidth(8));
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QVERIFY2(combo->view()->width() >= widest, qPrintable(QStringLiteral("%1 < %2").arg(combo->view()->width()).arg(widest)));
        combo->hidePopup();
        combo->lineEdit()->setText(QStringLiteral("hzkw"));
        combo->completer()->setCompletionPrefix(QStringLiteral("hzkw"));
        combo->completer()->complete();
        QAbstractItemView *typed = combo->completer()->popup();
        QTRY_VERIFY(typed->isVisible());
        QVERIFY2(typed->width() >= widest, qPrintable(QStringLiteral("%1 < %2").arg(typed->width()).arg(widest)));
    }

    // 说明 says what happens to a refunded payment and its refund rows; neither a payment refunded
    // in full nor a row of 0 can be ticked.
    void refundsSaidInThePreview()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QByteArray bill = QStringLiteral(
            "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
            "2024-05-03 12:00:00,商户消费,美团,外卖,支出,¥30.00,零钱,已退款(￥24.00),4200000001,/,/\n"
            "2024-05-04 12:00:00,商户消费,美团,外卖,支出,¥30.00,零钱,已全额退款,4200000002,/,/\n"
            "2024-05-05 09:00:00,商户消费-退款,美团,/,收入,¥24.00,零钱,已退款,5000000001,/,/\n"
            "2024-05-06 09:00:00,商户消费,食堂,免单,支出,¥0.00,零钱,支付成功,4200000003,/,/\n").toUtf8();
        Dialog p(data);
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), bill)));
        QStringList shown;
        for (int r = 0; r < 4; ++r)
            shown << QStringLiteral("%1|%2|%3").arg(p.cell(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                         .arg(bool(p.cell(r, 0).flags() & Qt::ItemIsUserCheckable))
                         .arg(p.cell(r, 9).data().toString());
        QCOMPARE(shown, (QStringList{"1|1|已退款 ￥24.00，按 ￥6.00 记账", "0|0|已全额退款", "0|1|退款", "0|0|金额为 0"}));
    }

    // The next file dialog opens where a bill was really read, not where a file could not be.
    void folderRememberedOnlyAfterReading()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir before, bad, good;
        FileDialogs::remember(before.filePath(QStringLiteral("earlier.csv")));
        Dialog p(data);
        RecordingMessageBoxes boxes;
        ScriptedFileDialogs dialogs;
        dialogs.answer(write(bad, QStringLiteral("empty.csv"), QByteArray()), QString());
        QTest::mouseClick(p.d.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(before.path()).absoluteFilePath());

        dialogs.answer(write(good, QStringLiteral("bill.csv"), WeChat), QString());
        QTest::mouseClick(p.d.findChild<QPushButton *>(QStringLiteral("Button1")), Qt::LeftButton);
        QCOMPARE(p.grid()->model()->rowCount(), 3);
        QCOMPARE(FileDialogs::lastFolder(), QFileInfo(good.path()).absoluteFilePath());
    }

    // Whatever fails while a bill is read (memory running out, any other exception) is said in
    // Chinese naming the file, never in the exception's own words; the preview stays as it was
    // and the dialog goes on.
    void readFailuresSaidInChinese_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad_alloc") << "bad_alloc" << "无法导入“坏账单.xlsx”：内存不足，文件没有读完。请关闭其他程序后再试，或者分几次导出时间短一些的账单。";
        QTest::newRow("length_error") << "length_error" << "无法导入“坏账单.xlsx”：读取文件时出错，文件没有读完。";
        QTest::newRow("runtime_error") << "runtime_error" << "无法导入“坏账单.xlsx”：读取文件时出错，文件没有读完。";
        QTest::newRow("not an exception class") << "int" << "无法导入“坏账单.xlsx”：读取文件时出错，文件没有读完。";
    }
    void readFailuresSaidInChinese()
    {
        QFETCH(QString, thrown);
        QFETCH(QString, message);
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        const QString first = write(dir, QStringLiteral("bill.csv"), WeChat);
        QVERIFY(p.d.openFile(first));
        p.d.setReader([&](const QString &, const ImportProgress &, const QByteArray &) -> Bill {
            if (thrown == u"bad_alloc")
                throw std::bad_alloc();
            if (thrown == u"length_error")
                throw std::length_error("basic_string::_M_create");
            if (thrown == u"runtime_error")
                throw std::runtime_error("Premature end of document.");
            throw 42;
        });
        QVERIFY(!p.d.openFile(dir.filePath(QStringLiteral("坏账单.xlsx"))));
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(p.grid()->model()->rowCount(), 3);
        QCOMPARE(p.d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->text(), QDir::toNativeSeparators(first));
        QVERIFY(p.d.isVisible());
    }

    // A read that takes a while shows its progress with 取消; cancelled, it leaves the preview of
    // the bill before it and says nothing more.
    void cancelledReadingKeepsThePreview()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        const QString first = write(dir, QStringLiteral("bill.csv"), WeChat);
        QVERIFY(p.d.openFile(first));
        p.d.setProgressDelay(0);
        CancelWhenShown cancel(&p.d);
        QVERIFY(!p.d.openFile(write(dir, QStringLiteral("another.csv"), WeChat + WeChat.mid(WeChat.indexOf("2024-05-10")))));
        QCOMPARE(cancel.label, QStringLiteral("正在读取“another.csv”……"));
        QCOMPARE(cancel.button, QStringLiteral("取消"));
        QCOMPARE(boxes.shown.size(), size_t(0));
        QCOMPARE(p.grid()->model()->rowCount(), 3);
        QCOMPARE(p.d.findChild<QLineEdit *>(QStringLiteral("Edit1"))->text(), QDir::toNativeSeparators(first));
        QVERIFY(!p.d.findChild<QProgressDialog *>()); // gone with the reading
    }

    // A booking cancelled from its progress box books nothing (the one transaction is rolled
    // back) and keeps the preview, from which 导入 then books.
    void statementAccounts()
    {
        // A statement goes to 银行卡 unless its card was imported before; its transfer waits for
        // the other account; 新账户 adds one through the ledger; the choice is remembered for the
        // card, and a second import of the file books nothing.
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        const QString path = write(dir, QStringLiteral("statement.csv"), BankStatement);
        RecordingMessageBoxes boxes;
        {
            Dialog p(data);
            auto *account = p.d.findChild<QComboBox *>(QStringLiteral("ComboBox2"));
            auto *other = p.d.findChild<QComboBox *>(QStringLiteral("ComboBox3"));
            QVERIFY(p.d.openFile(path));
            QCOMPARE(account->currentText(), QStringLiteral("银行卡"));
            QCOMPARE(other->currentData().toLongLong(), 0);
            const QModelIndex repaid = p.cell(2, 0);
            QCOMPARE(p.grid()->model()->data(repaid, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            QCOMPARE(p.grid()->model()->data(p.cell(2, 9)).toString(), BillImport::TransferReason);
            QCOMPARE(p.grid()->model()->data(p.cell(2, 8)).toString(), QStringLiteral("转账（转出）"));

            // A new account for the statement, named once; a name the book has is refused.
            p.d.setNameAsker([] { return QStringLiteral("建行储蓄卡"); });
            QVERIFY(p.d.Button4Click());
            QCOMPARE(account->currentText(), QStringLiteral("建行储蓄卡"));
            QVERIFY(!p.d.Button4Click());
            QCOMPARE(boxes.texts().last(), QStringLiteral("已经有名为“建行储蓄卡”的账户，请在“记到账户”中选择它。"));
            other->setCurrentIndex(other->findText(QStringLiteral("银行卡")));
            QCOMPARE(p.grid()->model()->data(repaid, Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(p.grid()->model()->data(p.cell(2, 9)).toString(), QString());
            const qint64 food = f.scalar(QStringLiteral("select id from s_fenlei where f_name='买菜'")).toLongLong();
            const qint64 pay = f.scalar(QStringLiteral("select id from s_fenlei where f_name='工资收入'")).toLongLong();
            QVERIFY(p.grid()->model()->setData(p.cell(0, 8), food, Qt::EditRole));
            QVERIFY(p.grid()->model()->setData(p.cell(1, 8), pay, Qt::EditRole));
            QVERIFY(!p.grid()->model()->setData(p.cell(2, 8), food, Qt::EditRole)); // a transfer has no category
            QVERIFY(p.import()->isEnabled());
            QTest::mouseClick(p.import(), Qt::LeftButton);
            QCOMPARE(boxes.texts().last(), QStringLiteral("已记账 3 笔，已导入过而跳过 0 笔。"));
        }
        const qint64 card = f.scalar(QStringLiteral("select id from z_zhanghu where z_name='建行储蓄卡'")).toLongLong();
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_zhanghuid || ' ' || s_jine, ',') from s_shouru")).toString(),
                 QStringLiteral("%1 580000,%1 65000000").arg(card));
        QCOMPARE(f.scalar(QStringLiteral("select zh1 || ' ' || zh2 || ' ' || zXmoney from s_zhanghistory")).toString(),
                 QStringLiteral("%1 2 15000000").arg(card));
        QCOMPARE(f.scalar(QStringLiteral("select card || ' ' || z_id || ' ' || other_id from bill_account")).toString(),
                 QStringLiteral("建设银行 9876 %1 2").arg(card));
        // 撤销 now takes back the import (the card's accounts are remembered beside it, not as a
        // change of their own); the new account stays, a change before it.
        QVERIFY(f.scalar(QStringLiteral("select label from change_set where undone = 0 order by id desc limit 1")).toString().startsWith(QStringLiteral("导入 建设银行")));
        {
            Dialog p(data);
            QVERIFY(p.d.openFile(path));
            QCOMPARE(p.d.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->currentText(), QStringLiteral("建行储蓄卡"));
            QCOMPARE(p.d.findChild<QComboBox *>(QStringLiteral("ComboBox3"))->currentText(), QStringLiteral("银行卡"));
            for (int r = 0; r < 3; ++r)
                QCOMPARE(p.grid()->model()->data(p.cell(r, 9)).toString(), BillImport::ImportedReason);
            QVERIFY(!p.import()->isEnabled());
        }
    }

    void cancelledBookingBooksNothing()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), WeChat)));
        const qint64 taxi = f.scalar(QStringLiteral("select id from s_fenlei where f_name='打车租车'")).toLongLong();
        const qint64 gift = f.scalar(QStringLiteral("select id from s_fenlei where f_name='礼金收入'")).toLongLong();
        QVERIFY(p.grid()->model()->setData(p.cell(0, 8), taxi, Qt::EditRole));
        QVERIFY(p.grid()->model()->setData(p.cell(1, 8), gift, Qt::EditRole));
        QVERIFY(p.import()->isEnabled());
        p.d.setProgressDelay(0);
        {
            CancelWhenShown cancel(&p.d);
            QTest::mouseClick(p.import(), Qt::LeftButton);
            QCOMPARE(cancel.label, QStringLiteral("正在记账……"));
        }
        QCOMPARE(boxes.texts(), QStringList{"导入已取消，一笔也没有记。"});
        for (const char *table : {"s_shouru", "bill_imported", "bill_category"})
            QCOMPARE(f.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0);
        QVERIFY(p.d.result() != QDialog::Accepted);
        QCOMPARE(p.grid()->model()->rowCount(), 3);

        QTest::mouseClick(p.import(), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), QStringLiteral("已记账 2 笔，已导入过而跳过 0 笔，没有导入 1 笔（不计收支（充值、提现或自己账户间转账） 1 笔）。"));
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from s_shouru")).toInt(), 2);
    }

    // Rows the data file cannot take are refused in the preview, with their line, before 导入:
    // a date past 2199; two identical rows are two rows once the user ticks the copy. The rest
    // books.
    void refusedRowsShownBeforeImport()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        const QByteArray bill = QStringLiteral(
            "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
            "2024-05-10 08:30:00,商户消费,滴滴出行,快车,支出,¥18.20,零钱,支付成功,4200001,T1,/\n"
            "2200-01-01 08:30:00,商户消费,滴滴出行,快车,支出,¥18.20,零钱,支付成功,4200002,T2,/\n"
            "2024-05-11 08:30:00,商户消费,滴滴出行,快车,支出,¥9.00,零钱,支付成功,4200003,T3,/\n"
            "2024-05-11 08:30:00,商户消费,滴滴出行,快车,支出,¥9.00,零钱,支付成功,4200003,T3,/\n"
            "2024-05-12 08:30:00,商户消费,滴滴出行,快车,支出,¥7.00,零钱,支付成功,4200003,T4,/\n").toUtf8();
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), bill)));
        QCOMPARE(p.cell(1, 9).data().toString(), QStringLiteral("第 3 行的日期 2200-01-01 不在 1900-01-01 到 2199-12-31 之间，不能记账"));
        QCOMPARE(p.cell(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!(p.cell(1, 0).flags() & Qt::ItemIsUserCheckable));
        const qint64 taxi = f.scalar(QStringLiteral("select id from s_fenlei where f_name='打车租车'")).toLongLong();
        for (int r : {0, 2, 3, 4})
            QVERIFY(p.grid()->model()->setData(p.cell(r, 8), taxi, Qt::EditRole));
        // The copy of line 4 waits for a tick; two identical rides do happen.
        QCOMPARE(p.cell(3, 9).data().toString(), QStringLiteral("与第 4 行完全相同"));
        QCOMPARE(p.cell(3, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(p.grid()->model()->setData(p.cell(3, 0), Qt::Checked, Qt::CheckStateRole));
        QTest::mouseClick(p.import(), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"已记账 4 笔，已导入过而跳过 0 笔，没有导入 1 笔（日期不在 1900-01-01 到 2199-12-31 之间 1 笔）。"});
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_date || ' ' || s_jine, '|') from (select * from s_shouru order by id)")).toString(),
                 QStringLiteral("2024-05-10 182000|2024-05-11 90000|2024-05-11 90000|2024-05-12 70000"));
    }

    // A bill that reads fewer rows than its own preamble counts says so, and nothing is ticked;
    // 导入 stays possible for the rows the user ticks.
    void incompleteBillSaysSo()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        const QByteArray cut = QByteArray("微信支付账单明细\n共30笔记录,,,,,,,,\n") + WeChat.left(WeChat.indexOf("2024-05-11"));
        QVERIFY(p.d.openFile(write(dir, QStringLiteral("bill.csv"), cut)));
        const QString told = QStringLiteral("账单上写着共 30 笔，只读到 1 笔，文件可能不完整。各笔都没有勾选，请核对后再勾选要导入的各笔。");
        QCOMPARE(p.d.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("微信支付账单，共 1 笔。") + told);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("“bill.csv”：") + told});
        QCOMPARE(p.cell(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!p.import()->isEnabled());
        QVERIFY(p.grid()->model()->setData(p.cell(0, 0), Qt::Checked, Qt::CheckStateRole));
        const qint64 taxi = f.scalar(QStringLiteral("select id from s_fenlei where f_name='打车租车'")).toLongLong();
        QVERIFY(p.grid()->model()->setData(p.cell(0, 8), taxi, Qt::EditRole));
        QVERIFY(p.import()->isEnabled());
        QTest::mouseClick(p.import(), Qt::LeftButton);
        QCOMPARE(f.scalar(QStringLiteral("select group_concat(s_jine) from s_shouru")).toString(), QStringLiteral("182000"));
    }

    // A file that cannot be read says why and shows nothing.
    void unreadableFile()
    {
        FixtureFile f(FixtureFile::Starter);
        Tx_Data &data = f.startDataModule();
        QTemporaryDir dir;
        Dialog p(data);
        RecordingMessageBoxes boxes;
        QVERIFY(!p.d.openFile(write(dir, QStringLiteral("empty.csv"), QByteArray())));
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY(boxes.texts().at(0).contains(QStringLiteral("文件是空的")));
        QCOMPARE(p.grid()->model()->rowCount(), 0);
        QVERIFY(!p.import()->isEnabled());
    }
};

QTEST_MAIN(TestBillImportDialog)
#include "test_billimportdialog.moc"
