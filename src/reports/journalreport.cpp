/*
 * Lists the income and expense of each day in a period and, for the selected day, the single
 * entries. Button43Click settles the kept sums, reads the day totals from s_sum_day into
 * ADOQuery17 and selects the first row. A later change of row runs ADOQuery17AfterScroll, which
 * reloads ADOQuery18 and ADOQuery19 from s_z_all. Unlike the category report it needs no split
 * into months and edges, because the totals are kept per day.
 */
#include "reports/journalreport.h"

#include "core/clock.h"
#include "core/keptsums.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/sqldate.h"
#include "reports/reportlist.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui_journalreport.h"

#include <QHeaderView>

namespace dovra {

namespace {
// Stops at the comparison: ADOQuery17AfterScroll appends the quoted kind and the order. 金额 must
// stay the third column, since the footers total column 2, counted from 0.
const QString Details = QStringLiteral(
    "select f_name as 项目,sys_name as 收付款人,s_jine as 金额,z_name as 账户,s_other as 备注 from s_z_all "
    "where s_date=:s_date and f_class=");

} // namespace

Tf_liushuibaobiao::Tf_liushuibaobiao(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::JournalReport>())
    , db(x_Data->ADOConnection1)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->Label33->setBuddy(ui->DateTimePicker5);
    ui->Label34->setBuddy(ui->DateTimePicker6);
    ui->DBGridEh10->setModel(&ADOQuery17);
    ui->DBGridEh11->setModel(&ADOQuery18);
    ui->DBGridEh12->setModel(&ADOQuery19);
    for (FooterGrid *grid : {ui->DBGridEh10, ui->DBGridEh11, ui->DBGridEh12})
        setUpReportList(grid);

    Timer1.setInterval(50);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &Tf_liushuibaobiao::Timer1Timer));
    connect(ui->Button43, &QPushButton::clicked, this, guarded(this, &Tf_liushuibaobiao::Button43Click));
    connect(ui->DBGridEh10, &FooterGrid::currentRowChanged, this,
            guarded(this, &Tf_liushuibaobiao::ADOQuery17AfterScroll));
}

Tf_liushuibaobiao::~Tf_liushuibaobiao() = default;

// Sets the period to the month so far and leaves the first query to Timer1, so it runs from the
// event loop after this method has returned.
void Tf_liushuibaobiao::FormCreate()
{
    const QDate today = Clock::today();
    ui->DateTimePicker5->setDateQuietly(QDate(today.year(), today.month(), 1));
    ui->DateTimePicker6->setDateQuietly(today);
    Timer1.start();
}

void Tf_liushuibaobiao::Timer1Timer()
{
    // Keeps a direct call made before the timeout from being followed by a second refresh.
    Timer1.stop();
    Button43Click();
}

void Tf_liushuibaobiao::Button43Click()
{
    const QString from = SqlDate::toText(ui->DateTimePicker5->date());
    const QString to = SqlDate::toText(ui->DateTimePicker6->date());
    // The day totals of each kind over exactly the entries s_z_all lists (category with a parent of
    // the kind, member and account present), as the book keeps them (core/keptsums.h).
    KeptSums::settle(db);
    Query q(db);
    // The CASE has no ELSE, so a day without income gets NULL in a, not 0: expense totals of 30
    // and 12 alone give NULL and 42. Descending order puts the newest day in row 0, the row
    // selected below. The name x_d is looked up again in ADOQuery17AfterScroll, whatever title the
    // column shows.
    q.setSql(QStringLiteral("select s_date as x_d, sum(case when f_class = 'S' then total end) as a,"
                            " sum(case when f_class = 'Z' then total end) as b from s_sum_day"
                            " where s_date between :s1 and :s2 and f_class in ('S', 'Z') group by s_date order by s_date desc"));
    q.bind(QStringLiteral("s1"), from);
    q.bind(QStringLiteral("s2"), to);
    q.open();
    ADOQuery17.setResult(q.result());
    ADOQuery17.setColumnTitle(0, QStringLiteral("日期"));
    ADOQuery17.setColumnTitle(1, QStringLiteral("收入"));
    ADOQuery17.setColumnTitle(2, QStringLiteral("支出"));
    ADOQuery17.setColumnFormat(1, ColumnFormat::Money);
    ADOQuery17.setColumnFormat(2, ColumnFormat::Money);
    FooterGrid *days = ui->DBGridEh10;
    days->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    days->setColumnWidth(0, 80);
    days->setColumnWidth(1, 90);
    // The last column, 支出, takes the width that is left, so it is given none of its own.
    days->view()->horizontalHeader()->setStretchLastSection(true);
    days->clearFooter();
    days->setFooterText(0, QStringLiteral("总计："));
    days->setFooterSum(1);
    days->setFooterSum(2);
    // The newest day is current and shows its entries; an empty report empties the details too.
    if (ADOQuery17.rowCount() > 0) {
        days->setCurrentRow(0);
        ADOQuery17AfterScroll();
    } else {
        ADOQuery18.setResult(ResultSet());
        ADOQuery19.setResult(ResultSet());
    }
}

void Tf_liushuibaobiao::ADOQuery17AfterScroll()
{
    // Failures are ignored: the details stay as they were.
    try {
        const int row = ui->DBGridEh10->currentRow();
        if (row < 0 || row >= ADOQuery17.rowCount())
            return;
        const QString day = variantText(ADOQuery17.value(row, QStringLiteral("x_d")));
        // The kinds are fixed literals that carry their SQL quotes, so they can be joined to the
        // text; the day is bound.
        const std::pair<QueryModel *, const char *> lists[] = {{&ADOQuery18, "'Z'"}, {&ADOQuery19, "'S'"}};
        for (const auto &[model, kind] : lists) {
            Query q(db);
            q.setSql(Details + QLatin1String(kind) + QStringLiteral(" order by id")); // in the order booked
            q.bind(QStringLiteral("s_date"), day);
            q.open();
            model->setResult(q.result());
        }
        setTotalsFooter(ui->DBGridEh11, ADOQuery18, 2);
        setTotalsFooter(ui->DBGridEh12, ADOQuery19, 2);
    } catch (...) {
    }
}

} // namespace dovra
