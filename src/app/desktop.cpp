/*
 * Fills the desktop page from the database: account totals, this and last month's income and
 * expenses, two category bar charts, a line on the coming week's recurring entries, and a note
 * that can be edited. FormCreate loads the note and then runs readFigures, which can be run again
 * by itself because it leaves the note alone. The methods share two queries, so each result has to
 * be read out before the same query gets its next statement. The net figures are worked out from
 * the text of labels set just before, so the order of steps in readFigures matters.
 */
#include "app/desktop.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/recurring.h"
#include "db/sqldate.h"
#include "ui/application.h"
#include "ui/charts.h"
#include "ui/guard.h"
#include "ui_desktop.h"

#include <QHash>
#include <stdexcept>

namespace dovra {

namespace {
// A figure label's text as a number; an empty or malformed text is a conversion error.
Money number(const QString &text)
{
    if (const auto m = Money::parse(text))
        return *m;
    // Thrown midway through readFigures: the labels already set keep their new text, while the
    // later ones and the charts are not refreshed.
    throw std::invalid_argument(QStringLiteral("'%1' 不是有效的浮点数").arg(text).toStdString());
}
} // namespace

Database *Tf_main::connection()
{
    // Runs while the page is still being constructed, as the two query members are initialised
    // from it, so x_Data must exist before the page does.
    return &x_Data->ADOConnection1;
}

Tf_main::Tf_main(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::Tf_main>())
{
    ui->setupUi(this);
    ui->Label3->setBuddy(ui->Edit6);
    const QFont figure = formFont(12, true);
    for (QLabel *la : {ui->La1, ui->La2, ui->La3, ui->La4, ui->La5, ui->La6, ui->La7, ui->La8, ui->La9}) {
        la->setFont(figure);
        la->setStyleSheet(QStringLiteral("color: rgb(0, 128, 0);"));
    }
    QFont link = formFont();
    link.setUnderline(true);
    ui->Label1->setFont(link);
    ui->Label1->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    ui->Chart1->setBarColor(QColor(166, 202, 240));
    ui->Chart2->setBarColor(QColor(192, 220, 192));
    ui->Panel1->hide();
    // Recurring entries: two small lines in the free space at the top of the assets box.
    l_zhouqi = new QLabel(this);
    l_zhouqi->setObjectName(QStringLiteral("l_zhouqi"));
    // This line covers y 60 to 73 and l_coming starts at 75, so a taller font or height here would
    // run into it.
    l_zhouqi->setGeometry(26, 60, 412, 14);
    l_zhouqi->setStyleSheet(QStringLiteral("color: #1a7f37;"));
    l_zhouqi->hide();
    l_coming = new QLabel(this);
    l_coming->setObjectName(QStringLiteral("l_coming"));
    l_coming->setGeometry(26, 75, 412, 14);
    l_coming->setStyleSheet(QStringLiteral("color: rgb(0, 0, 128);"));
    l_coming->hide();

    connect(ui->Label1, &LinkLabel::clicked, this, guarded(this, &Tf_main::Label1Click));
    connect(ui->Button52, &QPushButton::clicked, this, guarded(this, &Tf_main::Button52Click));
    connect(ui->Button57, &QPushButton::clicked, this, guarded(this, &Tf_main::Button57Click));
}

Tf_main::~Tf_main() = default;

QString Tf_main::monthSum(QDate first, const char *kind, const QString &alias)
{
    // The range includes `first` and excludes the first day of the next month, so month lengths
    // don't matter: 2024-02-01 gives 2024-03-01 as d2 and still counts the 29th. `first` must be
    // the first day of a month. `kind` and `alias` become part of the SQL text, so pass fixed
    // strings only.
    ADOQuery1.setSql(QStringLiteral("select sum(s_jine) as %1 from s_z_all where s_date >= :d1 and s_date < :d2 and "
                                    "f_class='%2'")
                         .arg(alias, QLatin1String(kind)));
    ADOQuery1.bind(QStringLiteral("d1"), first);
    ADOQuery1.bind(QStringLiteral("d2"), first.addMonths(1));
    ADOQuery1.open();
    return Money::plainText(ADOQuery1.fieldMoney(alias));
}

void Tf_main::fillChart(HorizontalBarChart *chart, const char *kind)
{
    // From the figures the ledger keeps per sub-category: the same sums as over every entry of
    // s_z_all, without reading them.
    ADOQuery4.setSql(QStringLiteral("select v.f_name as xxname,sum(t.total) as jine from s_fenlei_total t"
                                    " join v_fenlei v on v.id = t.f_fenleiid where v.f_class='%1' and t.n > 0"
                                    " group by v.f_name order by sum(t.total) desc, v.f_name")
                         .arg(QLatin1String(kind)));
    ADOQuery4.open();
    const ResultSet &rows = ADOQuery4.result();
    // The rows come largest total first, with equal totals in name order, so the first `count`
    // rows are the largest categories.
    const int count = topWithTiesCount(rows, 5, QStringLiteral("jine"));
    QStringList names;
    QList<double> amounts;
    for (int i = 0; i < count; ++i) {
        const auto amount = Money::fromVariant(rows.value(i, QStringLiteral("jine")));
        names << variantText(rows.value(i, QStringLiteral("xxname")));
        // An amount that does not convert counts as 0, which keeps both lists equally long and
        // each bar with its own name.
        amounts << (amount ? amount->toDouble() : 0.0);
    }
    chart->setBars(names, amounts);
}

void Tf_main::FormCreate()
{
    ADOQuery4.setSql(QStringLiteral("select daytxt from sys_sys"));
    ADOQuery4.open();
    ui->Label2->setText(ADOQuery4.fieldText(QStringLiteral("daytxt")));
    ui->Edit6->setText(ui->Label2->text());
    // Comes after the note has been read out, because fillChart reuses ADOQuery4.
    readFigures();
}

void Tf_main::readFigures()
{
    ADOQuery1.setSql(QStringLiteral("select sum(z_jieru) as 借入,sum(z_jiechu) as 借出,sum(z_yue) as 余额 from z_zhanghu"));
    ADOQuery1.open();
    ui->La1->setText(Money::plainText(ADOQuery1.fieldMoney(QStringLiteral("余额"))));
    ui->La2->setText(Money::plainText(ADOQuery1.fieldMoney(QStringLiteral("借出"))));
    ui->La4->setText(Money::plainText(ADOQuery1.fieldMoney(QStringLiteral("借入"))));

    // With a balance of 1000, 200 lent out and 300 borrowed, La3 shows 1200 and La5 shows 900.
    const Money assets = number(ui->La1->text()) + number(ui->La2->text());
    ui->La3->setText(assets.generalText());
    ui->La5->setText((assets - number(ui->La4->text())).generalText());

    const QDate today = Clock::today();
    const QDate thisMonth(today.year(), today.month(), 1);
    const QDate lastMonth = thisMonth.addMonths(-1); // January gives December of the year before
    ui->La6->setText(monthSum(thisMonth, "S", QStringLiteral("收入")));
    ui->La7->setText(monthSum(thisMonth, "Z", QStringLiteral("支出")));
    ui->La8->setText(monthSum(lastMonth, "S", QStringLiteral("收入")));
    ui->La9->setText(monthSum(lastMonth, "Z", QStringLiteral("支出")));

    fillChart(ui->Chart1, "Z");
    fillChart(ui->Chart2, "S");
    showComing();
}

void Tf_main::setRecurringNote(const QString &text)
{
    l_zhouqi->setText(text);
    l_zhouqi->setVisible(!text.isEmpty());
}

void Tf_main::showComing()
{
    const QDate today = Clock::today();
    // On 10 March the bounds are 11 and 17 March, so today's entries are left out.
    const QVector<Occurrence> coming = comingOccurrences(loadSchedules(*connection()), today.addDays(1), today.addDays(7));
    if (coming.isEmpty()) {
        l_coming->clear();
        l_coming->hide();
        return;
    }
    // Two schedules of the same day, category and amount read the same: their remarks tell them apart.
    QHash<QString, int> alike;
    const auto sameKey = [](const Occurrence &o) -> QString {
        return SqlDate::toText(o.date) + QLatin1Char('\n') + o.title + QLatin1Char('\n') + o.amount.plainText();
    };
    // All keys are counted before any text is built; otherwise the first of two alike entries
    // would not get its remark.
    for (const Occurrence &o : coming)
        ++alike[sameKey(o)];
    QStringList items, lines;
    for (const Occurrence &o : coming) {
        const QString title = alike.value(sameKey(o)) > 1 && !o.remark.isEmpty()
                                  ? QStringLiteral("%1（%2）").arg(o.title, o.remark)
                                  : o.title;
        items << QStringLiteral("%1 %2 %3").arg(o.date.toString(QStringLiteral("MM-dd")), title, o.amount.displayText());
        lines << QStringLiteral("%1  %2  %3").arg(SqlDate::toText(o.date), title, o.amount.displayText());
    }
    const QString text = QStringLiteral("未来七天：") + items.join(QStringLiteral("；"));
    // The label has a fixed width, so a long list is cut with an ellipsis; the tooltip holds every
    // entry with its full date.
    l_coming->setText(l_coming->fontMetrics().elidedText(text, Qt::ElideRight, l_coming->width()));
    l_coming->setToolTip(QStringLiteral("未来七天的周期记账：\n") + lines.join(QLatin1Char('\n')));
    l_coming->show();
}

void Tf_main::Label1Click()
{
    ui->Panel1->show();
    ui->Panel1->raise();
    ui->Edit6->setFocus();
}

void Tf_main::Button52Click()
{
    ui->Panel1->hide();
}

void Tf_main::Button57Click()
{
    ui->Panel1->hide();
    // Names no row, like the select in FormCreate: both rely on sys_sys holding a single one.
    ADOQuery1.setSql(QStringLiteral("update sys_sys set daytxt=:t"));
    ADOQuery1.bind(QStringLiteral("t"), ui->Edit6->text());
    ADOQuery1.exec();
    ui->Label2->setText(ui->Edit6->text());
}

} // namespace dovra
