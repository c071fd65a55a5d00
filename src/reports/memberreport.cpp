/*
 * Reports income and expense per member and month, as a list on one tab and as a chart on the
 * other. Both work in two steps: fillScratch rebuilds the table s_renls for the tab's dates, then
 * Button45Click or Button56Click sums it up with a query of its own. The scratch rows cover all
 * members; the choice in the combo box is applied only when they are read. Since the tabs share
 * the table, each has to fill it again before reading. FormShow and a change of tab rerun the
 * report of the tab on show.
 */
#include "reports/memberreport.h"

#include "core/clock.h"
#include "core/keptsums.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/money.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/transaction.h"
#include "ui/guard.h"
#include "ui_memberreport.h"

#include <QComboBox>
#include <QHeaderView>

namespace dovra {

namespace {
const QString AllMembers = QStringLiteral("全部用户");

// Month totals per member over exactly the entries s_z_all lists (category with a parent of the
// kind, member and account present); the month is the first seven characters of the 'YYYY-MM-DD'
// date. Every key matched is unique, so the view's joins are semi-joins that the covering category
// index answers; entries are added up per day and member first (whole numbers, quick to group), then
// per month, and members are named afterwards (twins in name add up in the list).
QString monthRows(const char *column, const char *kind, const char *from, const char *to)
{
    // Each insert fills one of the two amount columns, so income and expense of the same month are
    // separate rows, brought together by the GROUP BY of the reading queries. For a member with 10
    // and 5 on 2024-03-01 and 7 on 2024-03-09, the inner query gives 15 and 7, and the outer one a
    // single row of 22 for 2024-03.
    return QStringLiteral("INSERT INTO s_renls ( sdate, sname, %1 ) "
                          "SELECT s_month, (select sys_name from s_user where s_user.id = m.s_userid), s_Xjine FROM "
                          "(SELECT substr(s_date,1,7) AS s_month, s_userid, sum(s_Djine) AS s_Xjine FROM "
                          "(SELECT s_date, s_userid, sum(s_jine) AS s_Djine FROM s_shouru "
                          "WHERE s_date between :%3 and :%4 and f_fenleiid in (select id from v_fenlei where f_class='%2') "
                          "and s_userid in (select id from s_user) and s_zhanghuid in (select id from z_zhanghu) "
                          "GROUP BY s_date, s_userid) GROUP BY substr(s_date,1,7), s_userid) m")
        .arg(QLatin1String(column), QLatin1String(kind), QLatin1String(from), QLatin1String(to));
}
const QString IncomeRows = monthRows("s_s", "S", "t1", "t2");
const QString ExpenseRows = monthRows("s_z", "Z", "t3", "t4");

// The same for whole months, from the month totals the book keeps (core/keptsums.h).
QString keptMonthRows(const char *column, const char *kind)
{
    return QStringLiteral("INSERT INTO s_renls ( sdate, sname, %1 ) "
                          "SELECT s_month, (select sys_name from s_user where s_user.id = m.s_userid), sum(total) FROM s_sum_month m "
                          "WHERE s_month between :m1 and :m2 and f_fenleiid in (select id from v_fenlei where f_class='%2') "
                          "and s_userid in (select id from s_user) GROUP BY s_month, s_userid")
        .arg(QLatin1String(column), QLatin1String(kind));
}

// The difference counts a missing side as 0; the engine adds the integer ten-thousandths exactly.
const QString ReportColumns = QStringLiteral(
    "SELECT sname as 用户,sdate as 月份,sum(s_s) as 收入,sum(s_z) as 支出,"
    "ifnull(sum(s_s),0)-ifnull(sum(s_z),0) as 收支差额 from s_renls ");
// ReportColumns has to be defined above this line, because these constants are initialised in the
// order they are written. Its ifnull keeps one-sided months usable: with no income and an expense
// of 300 the difference is 0 - 300 = -300, where a bare subtraction would give NULL.
const QString ReportAll = ReportColumns + QStringLiteral("group by sname,sdate");
const QString ReportOne = ReportColumns + QStringLiteral("where sname=:sname group by sname,sdate");

const QString ChartAll = QStringLiteral("SELECT sdate,sum(s_s) as s_s,sum(s_z) as s_z from s_renls group by sdate");
const QString ChartOne =
    QStringLiteral("SELECT sdate,sum(s_s) as s_s,sum(s_z) as s_z from s_renls where sname=:sname group by sdate");

// Positions of the columns in ReportColumns, used as grid indexes; the two must change together.
enum Column { Member, Month, Income, Expense, Difference };

double amount(const QVariant &v)
{
    return Money::fromVariant(v).value_or(Money()).toDouble();
}
} // namespace

// x_Data must exist before the page is built, and its connection must outlive the page, because db
// is only a reference to it.
Tf_renyuanbaobiao::Tf_renyuanbaobiao(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::MemberReport>())
    , db(x_Data->ADOConnection1)
{
    ui->setupUi(this);
    ui->PageControl4->setStyleSheet(QStringLiteral("QTabBar::tab { height: 25px; }"));
    makeWhiteBand(ui->Panel7);
    makeWhiteBand(ui->Panel8);
    ui->Label41->setBuddy(ui->DateTimePicker10);
    ui->Label40->setBuddy(ui->DateTimePicker9);
    ui->Label57->setBuddy(ui->DateTimePicker12);
    ui->Label56->setBuddy(ui->DateTimePicker11);

    FooterGrid *grid = ui->DBGridEh15;
    grid->setModel(&ADOQuery22);
    grid->setRowHeight(22);

    connect(ui->Button45, &QPushButton::clicked, this, guarded(this, &Tf_renyuanbaobiao::Button45Click));
    connect(ui->Button56, &QPushButton::clicked, this, guarded(this, &Tf_renyuanbaobiao::Button56Click));
    connect(ui->PageControl4, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 0)
            runGuarded([this] { TabSheet7Show(); });
        else
            runGuarded([this] { TabSheet8Show(); });
    });
}

Tf_renyuanbaobiao::~Tf_renyuanbaobiao() = default;

// Each tab has date boxes of its own, 10 and 9 for the list, 12 and 11 for the chart, all set to
// the year so far. No report is run here; that is left to FormShow. FormShow does not read the
// members again, so one added later is missing from the boxes until this method runs once more.
void Tf_renyuanbaobiao::FormCreate()
{
    const QDate today = Clock::today();
    const QDate newYear(today.year(), 1, 1);
    ui->DateTimePicker10->setDateQuietly(newYear);
    ui->DateTimePicker12->setDateQuietly(newYear);
    ui->DateTimePicker9->setDateQuietly(today);
    ui->DateTimePicker11->setDateQuietly(today);

    Query ADOQuery31(db);
    ADOQuery31.setSql(QStringLiteral("select sys_name from s_user"));
    ADOQuery31.open();
    for (QComboBox *combo : {ui->ComboBox2, ui->ComboBox1}) {
        combo->clear();
        combo->addItem(AllMembers);
        for (int r = 0; r < ADOQuery31.rowCount(); ++r)
            combo->addItem(ADOQuery31.value(r, QStringLiteral("sys_name")).toString());
        combo->setCurrentIndex(0);
    }
}

void Tf_renyuanbaobiao::FormShow()
{
    if (ui->PageControl4->currentIndex() == 0)
        TabSheet7Show();
    else
        TabSheet8Show();
}

void Tf_renyuanbaobiao::TabSheet7Show()
{
    Button45Click();
}

void Tf_renyuanbaobiao::TabSheet8Show()
{
    Button56Click();
}

// An empty result stands for all members; the callers then take the query without a name
// condition.
QString Tf_renyuanbaobiao::chosenMember(const QComboBox *combo)
{
    // The first entry is 全部用户, even should a member carry that name.
    return combo->currentIndex() <= 0 ? QString() : combo->currentText();
}

// Replaces the content of s_renls with the rows of the period. The delete and the inserts share
// one transaction, so when a statement throws, commit is not reached and a half-filled table is
// not committed. The inner braces end the queries' lifetime before the commit.
void Tf_renyuanbaobiao::fillScratch(QDate from, QDate to)
{
    // Whole months from the kept totals; the days at either edge from the entries.
    KeptSums::settle(db);
    const KeptSums::Split split = KeptSums::split(from, to);
    Transaction t(db);
    {
        Query ADOQuery4(db);
        ADOQuery4.setSql(QStringLiteral("delete from s_renls"));
        // Without this the rows of the previous run would be summed as well: running the same
        // period twice would turn 100 into 200.
        ADOQuery4.exec();
        // A period without a whole month is served by the edges alone.
        if (!split.firstMonth.isEmpty()) {
            for (const auto &[column, kind] : {std::pair{"s_s", "S"}, std::pair{"s_z", "Z"}}) {
                Query months(db);
                months.setSql(keptMonthRows(column, kind));
                months.bind(QStringLiteral("m1"), split.firstMonth);
                months.bind(QStringLiteral("m2"), split.lastMonth);
                months.exec();
            }
        }
        // Each edge is a statement of its own here, so a missing one is skipped instead of being
        // bound to an impossible range as in the category report.
        for (const auto &[edgeFrom, edgeTo] : {std::pair{split.headFrom, split.headTo}, std::pair{split.tailFrom, split.tailTo}}) {
            if (edgeFrom.isEmpty())
                continue;
            Query ADOQuery27(db);
            ADOQuery27.setSql(IncomeRows);
            ADOQuery27.bind(QStringLiteral("t1"), edgeFrom);
            ADOQuery27.bind(QStringLiteral("t2"), edgeTo);
            ADOQuery27.exec();
            Query ADOQuery28(db);
            ADOQuery28.setSql(ExpenseRows);
            ADOQuery28.bind(QStringLiteral("t3"), edgeFrom);
            ADOQuery28.bind(QStringLiteral("t4"), edgeTo);
            ADOQuery28.exec();
        }
    }
    t.commit();
}

void Tf_renyuanbaobiao::Button45Click()
{
    fillScratch(ui->DateTimePicker10->date(), ui->DateTimePicker9->date());
    Query q(db);
    const QString member = chosenMember(ui->ComboBox2);
    if (member.isEmpty()) {
        q.setSql(ReportAll);
    } else {
        q.setSql(ReportOne);
        q.bind(QStringLiteral("sname"), member);
    }
    q.open();
    ADOQuery22.setResult(q.result());
    for (int column : {Income, Expense, Difference})
        ADOQuery22.setColumnFormat(column, ColumnFormat::Money);

    FooterGrid *grid = ui->DBGridEh15;
    QHeaderView *header = grid->view()->horizontalHeader();
    // 用户 and 月份 keep their widths, the figures share the rest of the grid.
    header->setSectionResizeMode(QHeaderView::Fixed);
    grid->setColumnWidth(Member, 95);
    grid->setColumnWidth(Month, 190);
    // Has to follow the Fixed mode set for the whole header, which would otherwise override it.
    for (int column : {Income, Expense, Difference})
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    grid->setFooterVisible(true);
    grid->clearFooter();
    grid->setFooterText(Member, QStringLiteral("总计："));
    grid->setFooterSum(Income);
    grid->setFooterSum(Expense);
    grid->setFooterSum(Difference);
}

void Tf_renyuanbaobiao::Button56Click()
{
    fillScratch(ui->DateTimePicker12->date(), ui->DateTimePicker11->date());
    Query ADOQuery32(db);
    const QString member = chosenMember(ui->ComboBox1);
    if (member.isEmpty()) {
        ADOQuery32.setSql(ChartAll);
    } else {
        ADOQuery32.setSql(ChartOne);
        ADOQuery32.bind(QStringLiteral("sname"), member);
    }
    ADOQuery32.open();
    QStringList months;
    QList<double> income, expense;
    // The three lists run in parallel, one position per month, so a side without an amount is
    // added as 0 and not left out.
    for (int r = 0; r < ADOQuery32.rowCount(); ++r) {
        months << ADOQuery32.value(r, QStringLiteral("sdate")).toString();
        income << amount(ADOQuery32.value(r, QStringLiteral("s_s")));
        expense << amount(ADOQuery32.value(r, QStringLiteral("s_z")));
    }
    ui->DBChart5->setMonths(months, income, expense);
}

} // namespace dovra
