#include "accounts/accountspage.h"

#include "db/query.h"
#include "core/recurring.h"

#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/database.h"
#include "db/transaction.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_accountspage.h"

#include <QHeaderView>
#include <QTimer>

namespace dovra {

namespace {
const QString ListSql = QStringLiteral(
    "select id as 编号,z_name as 账户名称,z_qcje as 起始金额,z_shouru as 收入　,z_zhichu as 支出,z_jieru as 借入,"
    "z_jiechu as 借出,z_zhuanru as 转入,z_zhuanchu as 转出,z_yue as 余额,z_other as 备注 from z_zhanghu");
} // namespace

Tf_zhanghu::Tf_zhanghu(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::AccountsPage>())
    , db(x_Data->ADOConnection1)
    , ADOQuery8(db)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->Label23->hide();
    ui->PageControl3->setStyleSheet(QStringLiteral("QTabBar::tab { height: 28px; width: 73px; }"));
    ui->DBChart3->setTitle(QStringLiteral("账户收入资金分布图"));
    ui->DBChart4->setTitle(QStringLiteral("账户支出资金分布图"));

    FooterGrid *grid = ui->DBGridEh3;
    grid->setModel(&ADOQuery8);
    grid->setEditable(true);
    grid->setCurrentRowHighlight(true);
    grid->setRowHeight(25);
    grid->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The remark takes what is left; figures wider than the page make the list scroll sideways.
    grid->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->view()->horizontalHeader()->setStretchLastSection(true);

    connect(ui->Button27, &QPushButton::clicked, this, guarded(this, &Tf_zhanghu::Button27Click));
    connect(ui->Button28, &QPushButton::clicked, this, guarded(this, &Tf_zhanghu::Button28Click));
    connect(ui->Button9, &QPushButton::clicked, this, guarded(this, &Tf_zhanghu::Button9Click));
    connect(grid, &FooterGrid::cellClicked, this, [this](int row, int) { runGuarded([this, row] { DBGridEh3CellClick(row); }); });
    connect(ui->PageControl3, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            runGuarded([this] { TabSheet6Show(); });
    });
    // A typed amount the cell refused: said once the editor has closed.
    connect(&ADOQuery8, &BatchModel::refused, this,
            [](int, int, const QString &message) { MessageBoxes::error(message); }, Qt::QueuedConnection);
}

Tf_zhanghu::~Tf_zhanghu() = default;

void Tf_zhanghu::FormCreate()
{
    keepEditsOf(ADOQuery8, [this] { return saveAccounts(); });
    RefreshAccounts();
}

void Tf_zhanghu::RefreshAccounts()
{
    ADOQuery8.open(ListSql, QStringLiteral("z_zhanghu"));
    for (int c = 3; c <= 9; ++c)
        ADOQuery8.setColumnReadOnly(c, true);
    // An account may start in debt: the opening amount alone takes a negative figure.
    ADOQuery8.setAmountColumn(2, true); // refusals name 起始金额 and what is wrong
    FooterGrid *grid = ui->DBGridEh3;
    grid->setColumnHidden(0, true);
    grid->setColumnWidth(1, 95);
    grid->setColumnWidth(2, 90);
    // The totals get room for a household's figures (60 cut them off); the remark takes the rest.
    for (int c = 3; c <= 9; ++c)
        grid->setColumnWidth(c, 70);
    grid->setFooterVisible(true);
    grid->clearFooter();
    grid->setFooterText(1, QStringLiteral("合计:"));
    for (int c = 2; c <= 9; ++c)
        grid->setFooterSum(c);
}

void Tf_zhanghu::Button27Click()
{
    const int row = ADOQuery8.appendRow();
    ui->DBGridEh3->setCurrentRow(row);
    ui->DBGridEh3->view()->setFocus();
}

void Tf_zhanghu::Button28Click()
{
    // Saved accounts only: a new row not yet saved is no account to fall back on.
    const QString selected = ui->Label23->text();
    const qint64 id = selected.isEmpty() ? 0 : selected.toLongLong();
    const Ledger::Result r = Ledger(db).deleteAccount(id, [this, id] {
        Query name(db);
        name.setSql(QStringLiteral("select z_name from z_zhanghu where id = :id"));
        name.bind(QStringLiteral("id"), id);
        name.open();
        return MessageBoxes::question(QStringLiteral("是否确定删除？") + name.fieldText(QStringLiteral("z_name")))
            && settlePendingEdits(); // the list is read again after the delete
    });
    switch (r.refusal) {
    case Ledger::Refusal::None:
        break;
    case Ledger::Refusal::Cancelled:
        return;
    case Ledger::Refusal::LastAccount:
        MessageBoxes::error(QStringLiteral("错误提示：至少保留一个账户！"));
        return;
    case Ledger::Refusal::NothingChosen:
        MessageBoxes::error(QStringLiteral("对不起，请先选择要删除的记录"));
        return;
    case Ledger::Refusal::UsedBySchedule:
        MessageBoxes::error(scheduleUseRefusal(ScheduleUse::Account, r.subject));
        return;
    case Ledger::Refusal::AccountHasEntries:
        MessageBoxes::error(QStringLiteral("对不起，该账户下有收支明细，不能直接删除。"));
        return;
    case Ledger::Refusal::AccountHasLoans:
        MessageBoxes::error(QStringLiteral("对不起，该账户下有借入借出记录，不能直接删除。"));
        return;
    default:
        MessageBoxes::error(QStringLiteral("对不起，该账户下有转账记录，不能直接删除。"));
        return;
    }
    ui->Label23->setText(QStringLiteral("0"));
    RefreshAccounts();
}

void Tf_zhanghu::Button9Click()
{
    if (!MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return; // not now: the edits stay
    saveAccounts();
}

bool Tf_zhanghu::saveAccounts()
{
    // An account nobody can pick by name is refused before anything is written; the edits stay.
    if (const auto bad = ADOQuery8.firstBadName(QStringLiteral("z_name"), true); bad.row >= 0) {
        MessageBoxes::error(bad.blank ? QStringLiteral("第 %1 行的账户名称为空，请填写账户名称。").arg(bad.row + 1)
                                      : QStringLiteral("第 %1 行的账户名称“%2”重复，请换一个账户名称。")
                                            .arg(bad.row + 1)
                                            .arg(ADOQuery8.value(bad.row, QStringLiteral("z_name")).toString()));
        return false;
    }
    try {
        Ledger(db).saveAccounts(ADOQuery8); // rolled back before any message below
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message()); // a name or remark too long: says which
        return false;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("账户没有保存：%1").arg(e.message()));
        return false;
    }
    RefreshAccounts();
    tellSaved();
    return true;
}

void Tf_zhanghu::DBGridEh3CellClick(int row)
{
    // A row not saved yet has no number: the label goes empty, as "nothing selected".
    ui->Label23->setText(variantText(ADOQuery8.keyValue(row)));
}

void Tf_zhanghu::TabSheet6Show()
{
    Query ADOQuery30(db);
    ADOQuery30.setSql(QStringLiteral("select z_name as 账户名称,z_yue as 余额,z_shouru as 收入 ,z_zhichu as 支出 from z_zhanghu"));
    ADOQuery30.open();
    QList<QPair<QString, Money>> balance, income, expense;
    for (int r = 0; r < ADOQuery30.rowCount(); ++r) {
        const QString name = variantText(ADOQuery30.value(r, QStringLiteral("账户名称")));
        auto money = [&](const char *column) {
            return Money::fromVariant(ADOQuery30.value(r, QString::fromUtf8(column))).value_or(Money());
        };
        balance.append({name, money("余额")});
        income.append({name, money("收入")});
        expense.append({name, money("支出")});
    }
    ui->DBChart2->setSlices(balance);
    ui->DBChart3->setSlices(income);
    ui->DBChart4->setSlices(expense);
}

} // namespace dovra
