#include "reports/categoryreport.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/sqldate.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui_categoryreport.h"

#include <QHeaderView>

namespace dovra {

namespace {
void setUpList(FooterGrid *grid)
{
    grid->setRowHeight(22);
    grid->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->setFooterVisible(true);
}

void totalsFooter(FooterGrid *grid, QueryModel &model)
{
    model.setColumnFormat(1, ColumnFormat::Money);
    grid->clearFooter();
    grid->setFooterText(0, QStringLiteral("总计："));
    grid->setFooterSum(1);
}
} // namespace

Tf_fenleibaobiao::Tf_fenleibaobiao(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::CategoryReport>())
    , db(x_Data->ADOConnection1)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 26px; }"));
    ui->Label36->setBuddy(ui->DateTimePicker8);
    ui->Label35->setBuddy(ui->DateTimePicker7);
    ui->DBGridEh13->setModel(&ADOQuery20);
    ui->DBGridEh14->setModel(&ADOQuery21);
    setUpList(ui->DBGridEh13);
    setUpList(ui->DBGridEh14);

    Timer1.setInterval(50);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &Tf_fenleibaobiao::Timer1Timer));
    connect(ui->Button44, &QPushButton::clicked, this, guarded(this, &Tf_fenleibaobiao::Button44Click));
    connect(ui->DBGridEh13, &FooterGrid::currentRowChanged, this,
            guarded(this, &Tf_fenleibaobiao::ADOQuery20AfterScroll));
}

Tf_fenleibaobiao::~Tf_fenleibaobiao() = default;

void Tf_fenleibaobiao::FormCreate()
{
    const QDate today = Clock::today();
    ui->DateTimePicker8->setDateQuietly(QDate(today.year(), today.month(), 1));
    ui->DateTimePicker7->setDateQuietly(today);
    Timer1.start();
}

void Tf_fenleibaobiao::Timer1Timer()
{
    Timer1.stop();
    Button44Click();
}

void Tf_fenleibaobiao::Button44Click()
{
    m_from = SqlDate::toText(ui->DateTimePicker8->date());
    m_to = SqlDate::toText(ui->DateTimePicker7->date());
    Query q(db);
    q.setSql(QStringLiteral("SELECT dfenlei AS 项目,Sum(s_jine) AS 金额\n"
                            "FROM v_flbb\n"
                            "WHERE (s_date Between :t1 And :t2) and( f_class=:sorz)\n"
                            "GROUP BY dfenlei"));
    q.bind(QStringLiteral("t1"), m_from);
    q.bind(QStringLiteral("t2"), m_to);
    q.bind(QStringLiteral("sorz"), ui->RadioButton3->isChecked() ? QStringLiteral("S") : QStringLiteral("Z"));
    q.open();
    ADOQuery20.setResult(q.result());
    totalsFooter(ui->DBGridEh13, ADOQuery20);
    if (ADOQuery20.rowCount() > 0) {
        ui->DBGridEh13->setCurrentRow(0);
        ADOQuery20AfterScroll();
    } else {
        ADOQuery21.setResult(ResultSet());
    }
}

void Tf_fenleibaobiao::ADOQuery20AfterScroll()
{
    // Failures are ignored: the breakdown stays as it was.
    try {
        const int row = ui->DBGridEh13->currentRow();
        if (row < 0 || row >= ADOQuery20.rowCount())
            return;
        Query q(db);
        q.setSql(QStringLiteral("SELECT xfenlei AS 项目,Sum(s_jine) AS 金额 FROM v_flbb\n"
                                "WHERE (s_date Between :t1 And :t2) and( dfenlei=:dfl)\n"
                                "GROUP BY xfenlei;"));
        q.bind(QStringLiteral("t1"), m_from);
        q.bind(QStringLiteral("t2"), m_to);
        q.bind(QStringLiteral("dfl"), variantText(ADOQuery20.value(row, QStringLiteral("项目"))));
        q.open();
        ADOQuery21.setResult(q.result());
        totalsFooter(ui->DBGridEh14, ADOQuery21);
    } catch (...) {
    }
}

} // namespace dovra
