#include "accounts/transferpage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/database.h"
#include "db/money.h"
#include "db/sqldate.h"
#include "db/transaction.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_transferpage.h"

#include <QHeaderView>

namespace dovra {

namespace {
// Model columns, in the order of the query.
enum Column { Id, From, To, Date, Amount, Remark };
} // namespace

Tf_zhuanzhang::Tf_zhuanzhang(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::TransferPage>())
    , db(x_Data->ADOConnection1)
    , ADOQuery13(db)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->Label1->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
    ui->Label2->setBuddy(ui->DateTimePicker3);
    ui->Label3->setBuddy(ui->DateTimePicker4);

    FooterGrid *grid = ui->DBGridEh7;
    grid->setModel(&ADOQuery13);
    grid->setEditable(true);
    grid->setCurrentRowHighlight(true);
    grid->setRowHeight(22);
    grid->view()->horizontalHeader()->setStretchLastSection(true);

    connect(ui->Button38, &QPushButton::clicked, this, guarded(this, &Tf_zhuanzhang::Button38Click));
    connect(ui->Button39, &QPushButton::clicked, this, guarded(this, &Tf_zhuanzhang::Button39Click));
    connect(ui->Button40, &QPushButton::clicked, this, guarded(this, &Tf_zhuanzhang::Button40Click));
    connect(ui->Button41, &QPushButton::clicked, this, guarded(this, &Tf_zhuanzhang::Button41Click));
    connect(&ADOQuery13, &BatchModel::refused, this,
            [](int, int, const QString &message) { MessageBoxes::error(message); }, Qt::QueuedConnection);
}

Tf_zhuanzhang::~Tf_zhuanzhang() = default;

void Tf_zhuanzhang::FormCreate()
{
    keepEditsOf(ADOQuery13, [this] { return saveTransfers(); });
    const QDate today = Clock::today();
    ui->DateTimePicker3->setDateQuietly(QDate(today.year(), today.month(), 1));
    ui->DateTimePicker4->setDateQuietly(today);
    openList();
}

void Tf_zhuanzhang::Button41Click()
{
    if (!settlePendingEdits())
        return;
    openList();
}

void Tf_zhuanzhang::openList()
{
    Query ADOQuery12(db);
    ADOQuery12.setSql(QStringLiteral("select id,z_name as 账户 from z_zhanghu"));
    ADOQuery12.open();
    ADOQuery13.open(QStringLiteral("select id,zh1,zh2,zdate as 转账时间,zXmoney as 转账金额,other as 备注 from s_zhanghistory "
                                   "where zdate between :t1 and :t2 order by zdate, id"),
                    QStringLiteral("s_zhanghistory"),
                    {{QStringLiteral("t1"), SqlDate::toText(ui->DateTimePicker3->date())},
                     {QStringLiteral("t2"), SqlDate::toText(ui->DateTimePicker4->date())}});
    ADOQuery13.setLookup(From, ADOQuery12.result(), QStringLiteral("id"), QStringLiteral("账户"));
    ADOQuery13.setLookup(To, ADOQuery12.result(), QStringLiteral("id"), QStringLiteral("账户"));
    ADOQuery13.setColumnTitle(From, QStringLiteral("转出账户"));
    ADOQuery13.setColumnTitle(To, QStringLiteral("转入账户"));

    FooterGrid *grid = ui->DBGridEh7;
    // The two account numbers show as names, after the date: 转账时间, 转出账户, 转入账户, 转账金额, 备注.
    QHeaderView *header = grid->view()->horizontalHeader();
    if (header->visualIndex(Date) > header->visualIndex(From))
        header->moveSection(header->visualIndex(Date), header->visualIndex(From));
    grid->setColumnHidden(Id, true);
    for (int c : {Date, From, To, Amount})
        grid->setColumnWidth(c, 90);
    grid->setColumnWidth(Remark, std::max(90, grid->width() - 410));
    for (int c : {Date, From, To})
        grid->setEditButtonColumn(c);
}

void Tf_zhuanzhang::Button38Click()
{
    // The date picker in the new row shows today: so the row holds today, not an empty date the
    // save would refuse while the user sees one.
    const int row = ADOQuery13.appendRow();
    ADOQuery13.setValue(row, QStringLiteral("zdate"), Clock::today());
    ui->DBGridEh7->setCurrentRow(row);
    // The keyboard starts in the row's first field, its date (Tab goes on to the accounts).
    const QModelIndex first = ADOQuery13.index(row, Date);
    ui->DBGridEh7->view()->setCurrentIndex(first);
    if (QWidget *picker = ui->DBGridEh7->view()->indexWidget(first))
        picker->setFocus(Qt::OtherFocusReason);
    else
        ui->DBGridEh7->view()->setFocus();
}

void Tf_zhuanzhang::Button39Click()
{
    const int row = ui->DBGridEh7->currentRow();
    if (row < 0)
        return;
    const QVariant key = ADOQuery13.keyValue(row);
    if (!key.isValid() || key.isNull()) {
        ADOQuery13.removeRowAt(row); // a transfer not saved yet: nothing to ask
        return;
    }
    const QString id = QString::number(key.toLongLong());
    if (!MessageBoxes::question(QStringLiteral("是否确定删除？") + ui->DBGridEh7->shownRow(row)))
        return;
    if (!settlePendingEdits()) // the list is read again after the delete
        return;
    Ledger(db).deleteTransfer(id.toLongLong());
    openList();
}

void Tf_zhuanzhang::Button40Click()
{
    // What is wrong with a row is said before the question, not after it was answered.
    if (const QString why = refusal(); !why.isEmpty()) {
        MessageBoxes::error(why);
        return;
    }
    if (!MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return; // not now: the edits stay
    saveTransfers();
}

bool Tf_zhuanzhang::saveTransfers()
{
    if (const QString why = refusal(); !why.isEmpty()) {
        MessageBoxes::error(why); // the rows stay for the user to mend
        return false;
    }
    try {
        // The ledger's rules over what the list wrote, then the transfer totals as it now has them.
        if (const Ledger::Result r = Ledger(db).saveTransfers(ADOQuery13); !r) {
            MessageBoxes::error(r.refusal == Ledger::Refusal::TransferSameAccount ? QStringLiteral("对不起，转出账户和转入账户不能是同一个账户")
                                : r.refusal == Ledger::Refusal::TransferAmount    ? QStringLiteral("对不起，转账金额必须大于零")
                                : r.refusal == Ledger::Refusal::DateOutOfRange    ? QStringLiteral("对不起，转账日期只能在 1900-01-01 到 2199-12-31 之间")
                                                                                  : QStringLiteral("对不起，转账的账户已不存在"));
            return false; // rolled back; the edits stay
        }
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message());
        return false;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("转账没有保存：%1").arg(e.message()));
        return false;
    }
    tellSaved();
    return true;
}

QString Tf_zhuanzhang::refusal() const
{
    for (int r = 0; r < ADOQuery13.rowCount(); ++r) {
        if (ADOQuery13.rowState(r) == BatchModel::RowState::Unchanged)
            continue;
        if (ADOQuery13.value(r, QStringLiteral("zdate")).isNull())
            return QStringLiteral("对不起，请选择时间");
        const std::pair<int, const char *> required[] = {{From, "zh1"}, {To, "zh2"}, {Amount, "zXmoney"}};
        for (const auto &[column, field] : required)
            if (ADOQuery13.value(r, QString::fromLatin1(field)).isNull())
                return QStringLiteral("对不起，第 %1 行的“%2”不能为空")
                    .arg(r + 1)
                    .arg(ADOQuery13.headerData(column, Qt::Horizontal).toString());
        if (ADOQuery13.value(r, QStringLiteral("zh1")) == ADOQuery13.value(r, QStringLiteral("zh2")))
            return QStringLiteral("对不起，第 %1 行的转出账户和转入账户是同一个账户").arg(r + 1);
        if (Money::fromVariant(ADOQuery13.value(r, QStringLiteral("zXmoney"))).value_or(Money()) == Money())
            return QStringLiteral("对不起，第 %1 行的转账金额不能为 0").arg(r + 1);
    }
    return QString();
}

} // namespace dovra
