#include "accounts/budgetpage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/database.h"
#include "db/sqldate.h"
#include "db/transaction.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_budgetpage.h"

#include <QHeaderView>
#include <QPushButton>

namespace dovra {

namespace {
const QString SaveError = QStringLiteral("预算金额必须是数字，不能为空！");
// Budget list columns: select * from s_yushuan.
enum Column { Id, Category, Amount, Remark };
} // namespace

Tf_yushuan::Tf_yushuan(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::BudgetPage>())
    , db(x_Data->ADOConnection1)
    , Button1(new QPushButton(QStringLiteral("保存"), this))
    , ADOQuery14(db)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 26px; width: 80px; }"));
    Button1->setObjectName(QStringLiteral("Button1"));
    // At the right end of the tab strip, inside the page (a corner widget of the tab strip was
    // placed partly beyond the page's edge).
    Button1->setGeometry(ui->PageControl1->geometry().right() - 68 - 4, 2, 68, 24);
    Button1->raise();
    Button1->hide();
    // Any year a household's books may reach back or forward to.
    ui->SpinEdit2->setRange(1900, 2100);
    ui->SpinEdit1->setRange(1, 12);
    // 年 and 月 stand after their boxes; the line before them only says what to do.
    ui->Label32->setBuddy(ui->SpinEdit2);
    ui->Label33->setBuddy(ui->SpinEdit1);
    ui->SpinEdit2->setAccessibleName(QStringLiteral("年"));
    ui->SpinEdit1->setAccessibleName(QStringLiteral("月"));

    ui->DBGridEh8->setModel(&ADOQuery16);
    ui->DBGridEh8->setRowHeight(22);
    ui->DBGridEh8->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FooterGrid *list = ui->DBGridEh9;
    list->setModel(&ADOQuery14);
    list->setEditable(true);
    list->setCurrentRowHighlight(true);
    list->setRowHeight(22);
    list->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    connect(ui->Button42, &QPushButton::clicked, this, guarded(this, &Tf_yushuan::Button42Click));
    connect(Button1, &QPushButton::clicked, this, guarded(this, &Tf_yushuan::Button1Click));
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        runGuarded([this, index] { index == 0 ? TabSheet1Show() : TabSheet2Show(); });
    });
    connect(&ADOQuery14, &BatchModel::refused, this,
            [](int, int, const QString &message) { MessageBoxes::error(message); }, Qt::QueuedConnection);
}

Tf_yushuan::~Tf_yushuan() = default;

void Tf_yushuan::FormCreate()
{
    keepEditsOf(ADOQuery14, [this] { return saveBudgets(); });
    const QDate today = Clock::today();
    ui->SpinEdit1->setValue(today.month());
    ui->SpinEdit2->setValue(today.year());
    Button42Click();
    if (ui->PageControl1->currentIndex() == 1)
        TabSheet2Show(); // the page opens on 预算定制
}

void Tf_yushuan::Button42Click()
{
    // The month as a date range, so the date index serves.
    const QDate first(ui->SpinEdit2->value(), ui->SpinEdit1->value(), 1);
    Query q(db);
    q.setSql(QStringLiteral(
        "SELECT s_ys_2.f_name as 项目名称, s_ys_2.xxmoney as 本月消费总额, s_yushuan.y_money as 预算消费金额, s_yushuan.y_x as 备注\n"
        "FROM s_yushuan INNER JOIN (SELECT s_ys.xid, s_ys.f_name, Sum(s_ys.s_jine) AS xxmoney\n"
        "FROM s_ys where s_date >= :xfrom and s_date < :xto\n"
        "GROUP BY s_ys.xid, s_ys.f_name\n"
        ") s_ys_2 ON s_yushuan.f_id = s_ys_2.xid;"));
    q.bind(QStringLiteral("xfrom"), first);
    q.bind(QStringLiteral("xto"), first.addMonths(1));
    q.open();
    ADOQuery16.setResult(q.result());
    ADOQuery16.setColumnFormat(1, ColumnFormat::Money);
    ADOQuery16.setColumnFormat(2, ColumnFormat::Money);
}

void Tf_yushuan::TabSheet1Show()
{
    Button1->hide();
}

void Tf_yushuan::TabSheet2Show()
{
    // Opened once; later visits keep its unsaved edits.
    if (!ADOQuery14.isOpen()) {
        Query ADOQuery15(db);
        ADOQuery15.setSql(QStringLiteral("select id,f_name as 项目名称 from s_fenlei where f_id=0 and f_class='Z'"));
        ADOQuery15.open();
        ADOQuery14.open(QStringLiteral("select * from s_yushuan"), QStringLiteral("s_yushuan"));
        ADOQuery14.setLookup(Category, ADOQuery15.result(), QStringLiteral("id"), QStringLiteral("项目名称"));
        ADOQuery14.setColumnReadOnly(Category, true);
        ADOQuery14.setColumnTitle(Category, QStringLiteral("项目名称"));
        ADOQuery14.setColumnTitle(Amount, QStringLiteral("预算金额"));
        ADOQuery14.setColumnTitle(Remark, QStringLiteral("备注信息"));
        ADOQuery14.setAmountColumn(Amount, false, SaveError);
        ui->DBGridEh9->setColumnHidden(Id, true);
    }
    Button1->show();
}

void Tf_yushuan::Button1Click()
{
    saveBudgets();
}

bool Tf_yushuan::saveBudgets()
{
    // A cleared amount is saved as 0, and the list shows it so.
    if (ADOQuery14.isOpen())
        for (int r = 0; r < ADOQuery14.rowCount(); ++r)
            if (ADOQuery14.value(r, QStringLiteral("y_money")).isNull())
                ADOQuery14.setValue(r, QStringLiteral("y_money"), QVariant::fromValue<qlonglong>(0));
    try {
        Ledger(db).saveBudgets(ADOQuery14); // rolled back before any message below
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message());
        return false;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("预算没有保存：%1").arg(e.message()));
        return false;
    }
    Button42Click(); // the comparison shows the budgets just saved
    tellSaved();
    return true;
}

} // namespace dovra
