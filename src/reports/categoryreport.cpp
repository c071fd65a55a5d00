/*
 * Shows what the book's categories add up to, as totals with a breakdown on one tab and as a month
 * chart on the other. Button44Click splits the period, settles the kept sums and fills the upper
 * list; a change of row then runs ADOQuery20AfterScroll, which reuses the split kept in m_split.
 * The chart tab works apart from this: its kind buttons fill ComboBox1, which decides the content
 * of ComboBox2, and Button1Click reads v_flbb without the kept sums.
 */
#include "reports/categoryreport.h"

#include "core/clock.h"
#include "core/keptsums.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/sqldate.h"
#include "reports/reportlist.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/monthbarchart.h"
#include "ui_categoryreport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QRadioButton>

namespace dovra {

namespace {
// Sums per `name` (a column of v_fenlei) over the categories `where` picks, as v_flbb would add
// them up between two dates: the whole months from the month totals the book keeps
// (core/keptsums.h), the days at either edge from the entries the lists show.
QString keptSums(const QString &where, const QString &name)
{
    // Each part added up per sub-category first: the names are joined to a few dozen rows.
    const QString edge = QStringLiteral(
        "SELECT f_fenleiid, sum(s_jine) AS s_jine FROM s_shouru WHERE s_date between :%1 and :%2 "
        "and f_fenleiid in (select id from v_fenlei v where %3) "
        "and s_userid in (select id from s_user) and s_zhanghuid in (select id from z_zhanghu) GROUP BY f_fenleiid");
    // The month part has no category test of its own, so the outer WHERE has to filter it. The
    // same condition text fits inside the edge parts too, because v_fenlei is called v in each
    // place. UNION ALL matters: with a plain UNION, a sub-category with the same sum at both edges
    // would be counted once. With 5 from the head, 20 from the whole months and 5 from the tail,
    // the line shows 30, not 25.
    return QStringLiteral("SELECT %2 AS 项目,Sum(x.s_jine) AS 金额 FROM ("
                          "SELECT f_fenleiid, sum(total) AS s_jine FROM s_sum_month WHERE s_month between :m1 and :m2 GROUP BY f_fenleiid "
                          "UNION ALL %3 UNION ALL %4"
                          ") x JOIN v_fenlei v ON v.id = x.f_fenleiid WHERE %1 GROUP BY %2")
        .arg(where, name, edge.arg(QStringLiteral("h1"), QStringLiteral("h2"), where), edge.arg(QStringLiteral("e1"), QStringLiteral("e2"), where));
}

// Gives all six date parameters of keptSums a value, whichever parts the split has. An empty start
// marks a part as absent; its lower bound then sorts, as text, after any date with a four-digit
// year, so BETWEEN finds no row and one statement serves every split.
void bindSplit(Query &q, const KeptSums::Split &s)
{
    // A part that is not there is a range nothing falls in.
    const auto bindRange = [&q](const char *a, const char *b, const QString &from, const QString &to, const char *none) {
        q.bind(QLatin1String(a), from.isEmpty() ? QString::fromLatin1(none) : from);
        q.bind(QLatin1String(b), from.isEmpty() ? QString() : to);
    };
    bindRange("m1", "m2", s.firstMonth, s.lastMonth, "9999-99");
    bindRange("h1", "h2", s.headFrom, s.headTo, "9999-99-99");
    bindRange("e1", "e2", s.tailFrom, s.tailTo, "9999-99-99");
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
    setUpReportList(ui->DBGridEh13);
    setUpReportList(ui->DBGridEh14);

    Timer1.setInterval(50);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &Tf_fenleibaobiao::Timer1Timer));
    connect(ui->Button44, &QPushButton::clicked, this, guarded(this, &Tf_fenleibaobiao::Button44Click));
    connect(ui->DBGridEh13, &FooterGrid::currentRowChanged, this,
            guarded(this, &Tf_fenleibaobiao::ADOQuery20AfterScroll));

    ui->DBChart1->setBars(QString(), {}, {}, MonthBarChart::ExpenseColor); // one series, no legend
    ui->Label2->setBuddy(ui->DateTimePicker2);
    ui->Label1->setBuddy(ui->DateTimePicker1);
    // Connected after setupUi, so tab changes made while the form is built do not reach it. Going
    // back to the first tab reloads nothing.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            runGuarded([this] { TabSheet2Show(); });
    });
    connect(ui->RadioButton1, &QRadioButton::clicked, this, guarded(this, &Tf_fenleibaobiao::RadioButton1Click));
    connect(ui->RadioButton2, &QRadioButton::clicked, this, guarded(this, &Tf_fenleibaobiao::RadioButton1Click));
    // activated is emitted for a user's choice only, not when RadioButton1Click refills the box,
    // which is why that method calls fillMinors itself.
    connect(ui->ComboBox1, &QComboBox::activated, this, guarded(this, &Tf_fenleibaobiao::ComboBox1Select));
    connect(ui->Button1, &QPushButton::clicked, this, guarded(this, &Tf_fenleibaobiao::Button1Click));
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
    // Stored instead of being worked out again per row: the user may change the date boxes without
    // querying, and the breakdown must still cover the days of the totals on show.
    m_split = KeptSums::split(ui->DateTimePicker8->date(), ui->DateTimePicker7->date());
    KeptSums::settle(db);
    Query q(db);
    q.setSql(keptSums(QStringLiteral("v.f_class = :sorz"), QStringLiteral("v.ff_name")));
    bindSplit(q, m_split);
    q.bind(QStringLiteral("sorz"), ui->RadioButton3->isChecked() ? QStringLiteral("S") : QStringLiteral("Z"));
    q.open();
    ADOQuery20.setResult(q.result());
    setTotalsFooter(ui->DBGridEh13, ADOQuery20, 1);
    if (ADOQuery20.rowCount() > 0) {
        ui->DBGridEh13->setCurrentRow(0);
        // Called directly, so the breakdown is filled even if row 0 was current already and no
        // change is signalled.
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
        q.setSql(keptSums(QStringLiteral("v.ff_name = :dfl"), QStringLiteral("v.f_name")));
        bindSplit(q, m_split);
        q.bind(QStringLiteral("dfl"), variantText(ADOQuery20.value(row, QStringLiteral("项目"))));
        q.open();
        ADOQuery21.setResult(q.result());
        setTotalsFooter(ui->DBGridEh14, ADOQuery21, 1);
    } catch (...) {
    }
}

void Tf_fenleibaobiao::TabSheet2Show()
{
    const QDate today = Clock::today();
    // Both ends count in the chart query, so on 30 June 2024 the range starts at 2 January and
    // covers 181 days.
    ui->DateTimePicker2->setDateQuietly(today.addDays(-180));
    ui->DateTimePicker1->setDateQuietly(today);
    // The list follows the kind the buttons show, on every showing.
    RadioButton1Click();
}

// Refills ComboBox1 with the categories whose f_id is 0, income when RadioButton1 is checked and
// expense otherwise. fillMinors runs after the catch, so ComboBox2 does not keep the
// sub-categories of the previous kind when the query fails.
void Tf_fenleibaobiao::RadioButton1Click()
{
    // Failures leave the lists as far as they were filled.
    try {
        ui->ComboBox1->clear();
        Query com_1(db);
        com_1.setSql(QStringLiteral("Select * from s_fenlei where f_id=0 and f_class=:k"));
        com_1.bind(QStringLiteral("k"), ui->RadioButton1->isChecked() ? QStringLiteral("S") : QStringLiteral("Z"));
        com_1.open();
        for (int r = 0; r < com_1.rowCount(); ++r)
            ui->ComboBox1->addItem(variantText(com_1.value(r, QStringLiteral("f_name"))));
        ui->ComboBox1->setCurrentIndex(ui->ComboBox1->count() > 0 ? 0 : -1);
    } catch (...) {
    }
    fillMinors();
}

void Tf_fenleibaobiao::ComboBox1Select()
{
    fillMinors();
}

// 全部 goes in before the query, so it is there even when the query fails or finds nothing, and the
// sub-categories start at index 1. Button1Click depends on that position to tell a sub-category
// from the whole top-level one.
void Tf_fenleibaobiao::fillMinors()
{
    try {
        ui->ComboBox2->clear();
        ui->ComboBox2->addItem(QStringLiteral("全部"));
        ui->ComboBox2->setCurrentIndex(0);
        Query com_2(db);
        com_2.setSql(QStringLiteral("select f_name from s_fenlei where f_id in (select id from s_fenlei where f_name=:n)"));
        com_2.bind(QStringLiteral("n"), ui->ComboBox1->currentText());
        com_2.open();
        for (int r = 0; r < com_2.rowCount(); ++r)
            ui->ComboBox2->addItem(variantText(com_2.value(r, QStringLiteral("f_name"))));
    } catch (...) {
    }
}

void Tf_fenleibaobiao::Button1Click()
{
    const bool minor = ui->ComboBox2->currentIndex() > 0;
    const QString name = minor ? ui->ComboBox2->currentText() : ui->ComboBox1->currentText();
    // One bar per month with entries, the months in order.
    Query ADOQuery1(db);
    // A column name cannot be bound, so one of two fixed names is put into the text while the
    // category itself stays a parameter. For dates from 2024-01-20 to 2024-03-10 the January bar
    // holds only the entries from the 20th on, and the March bar those up to the 10th.
    ADOQuery1.setSql(QStringLiteral("select substr(s_date,1,7) as aadate, sum(s_jine) as YYY from v_flbb "
                                    "where s_date between :t1 and :t2 and %1=:n group by aadate order by aadate")
                         .arg(minor ? QStringLiteral("xfenlei") : QStringLiteral("dfenlei")));
    ADOQuery1.bind(QStringLiteral("t1"), SqlDate::toText(ui->DateTimePicker2->date()));
    ADOQuery1.bind(QStringLiteral("t2"), SqlDate::toText(ui->DateTimePicker1->date()));
    ADOQuery1.bind(QStringLiteral("n"), name);
    ADOQuery1.open();
    QStringList months;
    QList<double> totals;
    for (int r = 0; r < ADOQuery1.rowCount(); ++r) {
        months << variantText(ADOQuery1.value(r, QStringLiteral("aadate")));
        totals << Money::fromVariant(ADOQuery1.value(r, QStringLiteral("YYY"))).value_or(Money()).toDouble();
    }
    ui->DBChart1->setBars(name + QStringLiteral("-月统计分析"), months, totals, MonthBarChart::ExpenseColor);
}

} // namespace dovra
