/*
 * Drives one page for booking money entries of a single kind, expense or income: a form, a list of
 * entries, a category picker, a pop-up calculator and a comparison panel. Picking a row in the
 * list loads it into the form, and saving goes through Ledger and then reads the same list again.
 * The form is compared with a stored baseline to tell whether edits are pending, so code that
 * fills or clears the form on purpose has to take a new baseline afterwards. The edit mode and the
 * hidden id label together decide whether a save updates an entry or adds one. List, picker and
 * totals are read straight from the database with Query.
 */
#include "records/entrypage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/dberror.h"
#include "db/money.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "db/amountmessages.h"
#include "ui/application.h"
#include "ui/charts.h"
#include "ui/floatingboxcloser.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_entrypage.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace dovra {

namespace {
// The aliases are also the keys DBGridEh1CellClick reads cells by, and FormatEntryList relies on
// the order: the amount is column 4 and the remark column 6. The trailing space lets openList
// append its where clause directly.
const QString ListColumns = QStringLiteral(
    "select id as 编号,s_date as 时间 ,f_name as 项目,sys_name as 收付款人,s_jine as 金额,z_name as 账户,s_other as 备注 "
    "from s_z_all ");

// Gives a quoted date literal to splice into SQL text. It takes a QDate, so free text cannot get
// into the statement this way.
QString sqlDate(QDate d)
{
    return QStringLiteral("'") + SqlDate::toText(d) + QStringLiteral("'");
}

QDate monthStart(QDate d)
{
    return QDate(d.year(), d.month(), 1);
}
} // namespace

// Builds the widgets' look and wiring and reads no data; the lists, lookups and chart are filled
// in FormCreate.
EntryPage::EntryPage(const QString &kind, QWidget *parent)
    : Page(parent)
    , EntryKind(kind)
    , ui(std::make_unique<Ui::EntryPage>())
    , db(x_Data->ADOConnection1)
{
    ui->setupUi(this);
    // The id of the loaded entry lives as text in this hidden label. "0" means that no entry is
    // loaded.
    m_editId = new QLabel(QStringLiteral("0"), this);
    m_editId->setObjectName(QStringLiteral("editid"));
    m_editId->hide();
    makeWhiteBand(ui->Panel1);
    ui->Button28->hide();
    ui->Image8->hide();
    // The floating boxes start hidden: 6 is the category picker, 7 the saved notice, 9 the search
    // box and 10 the calculator.
    ui->GroupBox6->hide();
    ui->GroupBox7->hide();
    ui->GroupBox9->hide();
    ui->GroupBox10->hide();
    ui->Edit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->Edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    ui->Edit1->setTextMargins(0, 0, 20, 0); // room for the calculator picture
    ui->Image7->raise();
    ui->Image8->raise();
    // Text boxes take the size of their column.
    ui->Edit2->setMaxLength(250);
    ui->Edit3->setMaxLength(50);
    ui->Label2->setBuddy(ui->DateTimePicker2);
    ui->Label8->setBuddy(ui->DBLookupComboboxEh1);
    ui->Label9->setBuddy(ui->Edit3);
    ui->Label10->setBuddy(ui->Edit1);
    ui->Label11->setBuddy(ui->DBLookupComboboxEh2);
    ui->Label12->setBuddy(ui->Edit2);
    ui->Label13->setBuddy(ui->DateTimePicker1);
    ui->Label55->setBuddy(ui->DBLookupComboboxEh3);
    ui->Label23->setBuddy(ui->Edit4);
    ui->Label24->setBuddy(ui->DateTimePicker3);
    ui->Label25->setBuddy(ui->DateTimePicker4); // 至: the search's last date

    ui->Label14->setFont(formFont(12, true));
    ui->Label14->setAlignment(Qt::AlignCenter);
    ui->Label14->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
    ui->Label19->setStyleSheet(QStringLiteral("color: red;"));
    ui->Label22->setStyleSheet(QStringLiteral("color: red;"));
    ui->Label1->setFont(formFont(14));
    ui->Label1->setAlignment(Qt::AlignCenter);
    ui->Button19->setStyleSheet(QStringLiteral("color: red;"));
    for (QGroupBox *box : {ui->GroupBox6, ui->GroupBox7, ui->GroupBox9, ui->GroupBox10})
        makeFloatingBox(box);
    ui->GroupBox7->setStyleSheet(QStringLiteral("QGroupBox { border: none; background: transparent; margin: 0px; padding: 0px; }"));

    ui->DBGridEh1->setModel(&m_listModel);
    ui->DBGridEh1->setRowNumberColumn(0);
    ui->DBGridEh1->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->DBGridEh1->view()->horizontalHeader()->setStretchLastSection(true); // the remark takes the rest
    // Tab leaves the lists as any other field; the arrow keys move inside them.
    ui->DBGridEh1->view()->setTabKeyNavigation(false);
    ui->DBGridEh2->view()->setTabKeyNavigation(false);
    ui->DBGridEh2->setModel(&m_pickerModel);
    ui->DBGridEh2->setRowHeight(20);
    ui->DBGridEh2->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // The timer repeats, so Timer1Timer has to stop it after hiding the saved notice.
    Timer1.setInterval(2000);
    Timer1.setSingleShot(false);

    connect(ui->Button1, &QPushButton::clicked, this, guarded(this, &EntryPage::Button1Click));
    connect(ui->Button2, &QPushButton::clicked, this, guarded(this, &EntryPage::Button2Click));
    connect(ui->Button3, &QPushButton::clicked, this, guarded(this, &EntryPage::Button3Click));
    connect(ui->Button4, &QPushButton::clicked, this, guarded(this, &EntryPage::Button4Click));
    connect(ui->Button5, &QPushButton::clicked, this, guarded(this, &EntryPage::Button5Click));
    connect(ui->Button6, &QPushButton::clicked, this, guarded(this, &EntryPage::Button6Click));
    connect(ui->Button7, &QPushButton::clicked, this, guarded(this, &EntryPage::Button7Click));
    connect(ui->Button8, &QPushButton::clicked, this, guarded(this, &EntryPage::Button8Click));
    connect(ui->Button9, &QPushButton::clicked, this, guarded(this, &EntryPage::Button9Click));
    connect(ui->Button28, &QPushButton::clicked, this, guarded(this, &EntryPage::Button28Click));
    connect(ui->DateTimePicker1, &DatePicker::userDateChanged, this, guarded(this, &EntryPage::DateTimePicker1Change));
    connect(ui->DateTimePicker2, &DatePicker::userDateChanged, this, guarded(this, &EntryPage::DateTimePicker2Change));
    // textChanged also fires when code sets or clears the text, not just on typing. Each such
    // change opens the picker through Edit3Change, which is why code that fills this box hides
    // GroupBox6 afterwards.
    connect(ui->Edit3, &QLineEdit::textChanged, this, guarded(this, &EntryPage::Edit3Change));
    connect(ui->DBLookupComboboxEh3, &LookupCombo::userChanged, this,
            guarded(this, &EntryPage::DBLookupComboboxEh3Change));
    connect(ui->DBGridEh2, &FooterGrid::cellClicked, this, guarded(this, &EntryPage::DBGridEh2CellClick));
    connect(ui->DBGridEh1, &FooterGrid::cellClicked, this,
            [this](int row, int) { runGuarded([this, row] { DBGridEh1CellClick(row); }); });
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &EntryPage::Timer1Timer));
    connect(ui->Image7, &LinkLabel::clicked, this, guarded(this, &EntryPage::Image7Click));
    // Both calculator pictures share one slot, since Image7Click toggles on whether the box is
    // visible and not on which picture was clicked.
    connect(ui->Image8, &LinkLabel::clicked, this, guarded(this, &EntryPage::Image7Click));
    connect(ui->Button10, &QPushButton::clicked, this, guarded(this, &EntryPage::Button10Click));
    connect(ui->Button11, &QPushButton::clicked, this, guarded(this, &EntryPage::Button11Click));
    connect(ui->Button25, &QPushButton::clicked, this, guarded(this, &EntryPage::Button25Click));
    connect(ui->Button27, &QPushButton::clicked, this, guarded(this, &EntryPage::Button27Click));
    const std::pair<QPushButton *, int> digits[] = {
        {ui->Button24, 0}, {ui->Button20, 1}, {ui->Button21, 2}, {ui->Button22, 3}, {ui->Button16, 4},
        {ui->Button17, 5}, {ui->Button18, 6}, {ui->Button12, 7}, {ui->Button13, 8}, {ui->Button14, 9},
    };
    // The digit is copied into the lambda under a new name, because a structured binding cannot be
    // captured by name before C++20.
    for (const auto &[button, digit] : digits)
        connect(button, &QPushButton::clicked, this, [this, d = digit] { runGuarded([this, d] { DigitClick(d); }); });
    const std::pair<QPushButton *, int> operators[] = {
        {ui->Button26, AmountCalculator::Add}, {ui->Button23, AmountCalculator::Subtract},
        {ui->Button19, AmountCalculator::Multiply}, {ui->Button15, AmountCalculator::Divide},
    };
    for (const auto &[button, tag] : operators) {
        button->setProperty("Tag", tag);
        connect(button, &QPushButton::clicked, this, [this, t = tag] { runGuarded([this, t] { Button15Click(t); }); });
    }

    // The pop-up boxes close on Escape and on a click elsewhere, like any pop-up.
    new FloatingBoxCloser(ui->GroupBox6, {ui->Edit3});
    new FloatingBoxCloser(ui->GroupBox9, {ui->Button7});
    // Closing from outside has to swap the pictures back as well, otherwise the open-state picture
    // would stay beside a closed calculator.
    new FloatingBoxCloser(ui->GroupBox10, {ui->Image7, ui->Image8, ui->Edit1}, [this] {
        ui->GroupBox10->hide();
        ui->Image8->hide();
        ui->Image7->show();
    });
    // A "0" the page or the calculator puts into the amount box is selected, so typing replaces it.
    connect(ui->Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        // setText clears the modified flag and typing sets it. A "0" typed by the user is
        // therefore left unselected, and going on to "0.5" does not overwrite it.
        if (!ui->Edit1->isModified() && text == QLatin1String("0") && ui->Edit1->hasFocus())
            ui->Edit1->selectAll();
    });

    // These widgets get their key, focus and mouse handling in eventFilter; the branches there
    // match the objects registered here.
    ui->Edit1->installEventFilter(this);
    ui->Edit3->installEventFilter(this);
    ui->GroupBox7->installEventFilter(this);
    ui->Image2->installEventFilter(this);
    ui->Label1->installEventFilter(this);
}

// Defined here because the unique_ptr needs the complete Ui::EntryPage type to destroy it, and
// that type comes from ui_entrypage.h.
EntryPage::~EntryPage() = default;

QString EntryPage::editid() const
{
    return m_editId->text();
}

void EntryPage::setEditId(const QString &id)
{
    m_editId->setText(id);
}

// Fills the page once in a fixed order: captions, dates, lookups, chart, first list, then an empty
// form. clearForm comes after the lookups have their first choice, so that the final baseline
// includes it.
void EntryPage::FormCreate()
{
    setEditId(QStringLiteral("0"));
    // The captions are replaced for income only; an expense page keeps those of the form design.
    if (!isExpense()) {
        ui->GroupBox4->setTitle(QStringLiteral("本月比上月增长"));
        ui->Label14->setText(QStringLiteral("收入增长"));
        ui->Label15->setText(QStringLiteral("本月收入"));
        ui->Label17->setText(QStringLiteral("上月收入"));
        ui->Label19->setText(QStringLiteral("金额"));
        ui->Label8->setText(QStringLiteral("收款人"));
    }
    const QDate today = Clock::today();
    // Picker 1 is the day of the list, picker 2 the date of the entry, and pickers 3 and 4 bound
    // the search period.
    for (DatePicker *p : {ui->DateTimePicker1, ui->DateTimePicker2, ui->DateTimePicker3, ui->DateTimePicker4})
        p->setDateQuietly(today);
    keepAsBaseline(); // an empty form, before 查询 asks about it

    Query ADOQuery5(db);
    ADOQuery5.setSql(QStringLiteral("select * from s_user"));
    ADOQuery5.open();
    ui->DBLookupComboboxEh1->setRows(ADOQuery5.result(), QStringLiteral("id"), QStringLiteral("Sys_name"));
    Query ADOQuery6(db);
    ADOQuery6.setSql(QStringLiteral("select * from z_zhanghu order by id desc"));
    ADOQuery6.open();
    ui->DBLookupComboboxEh2->setRows(ADOQuery6.result(), QStringLiteral("id"), QStringLiteral("z_name"));
    Query ADOQuery29(db);
    // A category with f_id=0 is a top-level one; for the others f_id is the id of their parent.
    ADOQuery29.setSql(QStringLiteral("select id,f_name from s_fenlei where f_id=0 and f_class=:sorz;"));
    ADOQuery29.bind(QStringLiteral("sorz"), EntryKind);
    ADOQuery29.open();
    ui->DBLookupComboboxEh3->setRows(ADOQuery29.result(), QStringLiteral("id"), QStringLiteral("f_name"));

    if (ui->DBLookupComboboxEh1->count() > 0)
        ui->DBLookupComboboxEh1->setCurrentIndex(0);
    if (ui->DBLookupComboboxEh2->count() > 0)
        ui->DBLookupComboboxEh2->setCurrentIndex(0);

    // The seven most recent days with entries of the kind; fixed for the page's life. The search
    // starts with the last month and widens until seven days are found or nothing is left out,
    // so a long history is not grouped whole.
    Query ADOQuery7(db);
    // The windows are 31, 124, 496, 1984, 7936 and 31744 days; the next value, 126976, exceeds
    // 40000 and drops the date condition, so the loop ends there at the latest. Because rows come
    // newest first, seven days found inside a window are also the seven newest of the whole
    // history.
    for (int days = 31;; days *= 4) {
        const bool everything = days > 40000;
        // total(): a real sum that cannot overflow; the chart draws doubles anyway.
        ADOQuery7.setSql(QStringLiteral("select total(s_jine) as aaa ,s_date from s_z_all where f_class =:fenlei %1"
                                        "group by s_date order by s_date desc limit 7")
                             .arg(everything ? QString() : QStringLiteral("and s_date >= :since ")));
        ADOQuery7.bind(QStringLiteral("fenlei"), EntryKind);
        if (!everything)
            ADOQuery7.bind(QStringLiteral("since"), today.addDays(-days));
        ADOQuery7.open();
        if (everything || ADOQuery7.rowCount() == 7)
            break;
    }
    QList<QPair<QDate, double>> days;
    for (int r = 0; r < ADOQuery7.rowCount(); ++r) {
        // Amounts are stored scaled by Money::Scale, so the sum is divided to give the chart
        // ordinary currency units.
        const double total = ADOQuery7.value(r, QStringLiteral("aaa")).toDouble() / Money::Scale;
        days.append({SqlDate::fromText(variantText(ADOQuery7.value(r, QStringLiteral("s_date")))), total});
    }
    ui->DBChart1->setDays(days);

    // With the search text empty and both search dates on today, this first list shows today's
    // entries.
    Button9Click();
    clearForm();
    // This may put "0" into the amount box after the baseline was taken with an empty one.
    // hasPendingEdits treats the two alike, so the form still counts as untouched.
    Button11Click(); // ResetCalculator
}

// An income page gets its comparison when shown. On an expense page the same labels are filled by
// fillBudgetBox once a category is picked.
void EntryPage::FormShow()
{
    ui->Edit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!isExpense())
        fillIncomeComparison();
}

// Compares the whole previous month with the current month up to the entry date. For 2024-03-17 it
// sums 2024-02-01 to 2024-02-29 into Label21 and 2024-03-01 to 2024-03-17 into Label20; Label22
// gets current minus last.
void EntryPage::fillIncomeComparison()
{
    const QDate d = ui->DateTimePicker2->date();
    const QDate thisMonth = monthStart(d);
    const QDate lastMonth = thisMonth.addMonths(-1);
    Query ADO_1(db);
    ADO_1.setSql(QStringLiteral("Select sum(s_jine) as a from s_z_all where f_class='%1' and  s_date between %2  and %3")
                     .arg(EntryKind, sqlDate(lastMonth), sqlDate(thisMonth.addDays(-1))));
    ADO_1.open();
    // sum() over no rows is NULL, which has to become zero here for the subtraction below to work.
    const Money last = ADO_1.fieldMoney(QStringLiteral("a")).value_or(Money());
    ADO_1.setSql(QStringLiteral("Select sum(s_jine) as a from s_z_all where f_class='%1' and s_date between %2  and %3")
                     .arg(EntryKind, sqlDate(thisMonth), sqlDate(d)));
    ADO_1.open();
    const Money current = ADO_1.fieldMoney(QStringLiteral("a")).value_or(Money());
    ui->Label21->setText(last.plainText());
    ui->Label20->setText(current.plainText());
    ui->Label22->setText((current - last).generalText());
}

// Every list shown in the main grid is loaded here. The where text and pattern are remembered so
// that a later reload repeats the same day or search. Those members may themselves be passed in,
// as saveForm does; assigning them to themselves changes nothing.
void EntryPage::openList(const QString &where, const QString &pattern)
{
    m_listWhere = where; // a save or delete reads the list again as it is
    m_listPattern = pattern;
    Query ADOQuery1(db);
    ADOQuery1.setSql(ListColumns + where);
    // Null, as opposed to empty, means that the where text has no :t placeholder. A clause that
    // uses :t must come with a pattern.
    if (!pattern.isNull())
        ADOQuery1.bind(QStringLiteral("t"), pattern);
    ADOQuery1.open();
    m_listModel.setResult(ADOQuery1.result());
    FormatEntryList();
}

// Uses the list's day, picker 1, and not the entry date. It also replaces a remembered search, so
// later reloads stay on this day.
void EntryPage::LoadDayList()
{
    openList(QStringLiteral("where f_class='%1' and s_date=%2").arg(EntryKind, sqlDate(ui->DateTimePicker1->date())));
}

// Sets the amount format, widths and footer after each load. The first six columns take 40 + 5 ×
// 80 = 440 pixels and the remark gets the rest: a viewport of 1000 leaves it 560, while one of 500
// would leave 60 and is raised to 80.
void EntryPage::FormatEntryList()
{
    FooterGrid *grid = ui->DBGridEh1;
    m_listModel.setColumnFormat(4, ColumnFormat::Money);
    int used = 40;
    grid->setColumnWidth(0, 40);
    for (int c = 1; c <= 5; ++c) {
        grid->setColumnWidth(c, 80);
        used += 80;
    }
    grid->setColumnWidth(6, std::max(80, grid->view()->viewport()->width() - used));
    grid->setFooterVisible(true);
    grid->clearFooter();
    grid->setFooterText(0, QStringLiteral("合计:"));
    grid->setFooterSum(4);
}

void EntryPage::Button28Click()
{
    LoadDayList();
}

void EntryPage::DateTimePicker1Change()
{
    LoadDayList();
}

// The list's day follows the entry date, but nothing is read here; the rows on screen stay until
// something loads the list.
void EntryPage::DateTimePicker2Change()
{
    ui->DateTimePicker1->setDateQuietly(ui->DateTimePicker2->date());
}

// Both dates move by one day from where each stands, so a difference between them is kept.
void EntryPage::Button4Click()
{
    ui->DateTimePicker2->setDateQuietly(ui->DateTimePicker2->date().addDays(-1));
    ui->DateTimePicker1->setDateQuietly(ui->DateTimePicker1->date().addDays(-1));
    // Just the date of the baseline is moved. Text typed into the other fields still differs from
    // it and goes on counting as a pending edit.
    m_baseline.date = ui->DateTimePicker2->date(); // moving through the days is no edit
    LoadDayList();
}

void EntryPage::Button5Click()
{
    ui->DateTimePicker2->setDateQuietly(Clock::today());
    ui->DateTimePicker1->setDateQuietly(Clock::today());
    m_baseline.date = ui->DateTimePicker2->date(); // moving through the days is no edit
    LoadDayList();
}

void EntryPage::Button6Click()
{
    ui->DateTimePicker2->setDateQuietly(ui->DateTimePicker2->date().addDays(1));
    ui->DateTimePicker1->setDateQuietly(ui->DateTimePicker1->date().addDays(1));
    m_baseline.date = ui->DateTimePicker2->date(); // moving through the days is no edit
    LoadDayList();
}

// Opens the search box with an empty text each time; the two search dates keep their last values.
void EntryPage::Button7Click()
{
    ui->GroupBox9->show();
    ui->GroupBox9->raise();
    ui->Edit4->clear();
    ui->Edit4->setFocus();
}

void EntryPage::Button8Click()
{
    ui->GroupBox9->hide();
}

// Runs the search over the period, both end dates included. If pending edits are not settled it
// stops before touching anything, and the search box and list stay as they are.
void EntryPage::Button9Click()
{
    if (!settlePendingEdits())
        return;
    ui->GroupBox9->hide();
    const QString period = QStringLiteral("s_date between %1 and %2")
                               .arg(sqlDate(ui->DateTimePicker3->date()), sqlDate(ui->DateTimePicker4->date()));
    const QString text = ui->Edit4->text();
    // A text of nothing but spaces counts as no text and lists the whole period. Any other text is
    // used untrimmed, so "ab" becomes the pattern "%ab%".
    if (text.trimmed().isEmpty()) {
        openList(QStringLiteral("where f_class='%1' and %2").arg(EntryKind, period));
    } else {
        // || keeps NULL: an entry without a remark never matches.
        openList(QStringLiteral("where (f_name || s_other) like :t and f_class='%1' and %2").arg(EntryKind, period),
                 QStringLiteral("%") + text + QStringLiteral("%"));
    }
}

// The statement has to give name, code and f_id in that order, because the third column is hidden
// by its position. The filter has its own flag so that an empty text can still be bound: it
// becomes "%%", which matches each row whose text is not NULL.
void EntryPage::showPicker(const QString &sql, const QString &filter, bool withFilter)
{
    ui->GroupBox6->show();
    ui->GroupBox6->raise();
    Query ADOQuery3(db);
    ADOQuery3.setSql(sql);
    if (withFilter)
        ADOQuery3.bind(QStringLiteral("t"), QStringLiteral("%") + filter + QStringLiteral("%"));
    ADOQuery3.open();
    m_pickerModel.setResult(ADOQuery3.result());
    // f_id is hidden from the user but stays in the model, where DBGridEh2CellClick reads it to
    // fill the budget box.
    ui->DBGridEh2->setColumnHidden(2, true);
}

// Offers the categories of the kind whatever text is already in the box. For income, f_id<>0
// leaves out the top-level ones.
void EntryPage::Edit3Click()
{
    showPicker(isExpense()
                   ? QStringLiteral("select  f_name as 项目 ,f_pinyin as 助记码 ,f_id from v_fenlei where f_class='%1'").arg(EntryKind)
                   : QStringLiteral("select  f_name as 项目 ,f_pinyin as 助记码 ,f_id from v_fenlei where f_id<>0 and f_class='%1'")
                         .arg(EntryKind));
}

void EntryPage::Edit3Change()
{
    // Name followed by code; a NULL code makes the whole text NULL, so such a row is never found.
    const QString source = isExpense() ? QStringLiteral("v_fenlei where f_class='%1'")
                                       : QStringLiteral("s_fenlei where f_id<>0 and f_class='%1'");
    // The kind is put into the source text first and the result then goes into the outer %1. The
    // typed text is bound as :t and does not become part of the statement.
    showPicker(QStringLiteral("select  f_name as 项目 ,f_pinyin as 助记码 ,f_id from %1 and (f_name || f_pinyin) like :t")
                   .arg(source.arg(EntryKind)),
               ui->Edit3->text(), true);
}

// Narrows the picker to the children of the chosen top-level category. With nothing chosen the key
// is invalid and the picker is left alone.
void EntryPage::DBLookupComboboxEh3Change()
{
    const QVariant id = ui->DBLookupComboboxEh3->keyValue();
    if (!id.isValid())
        return;
    showPicker(QStringLiteral("select  f_name as 项目 ,f_pinyin as 助记码 ,f_id from v_fenlei where  f_class='%1' and f_id=%2")
                   .arg(EntryKind)
                   .arg(id.toLongLong()));
}

// Shows budget, spending and remainder of one top-level category for the month of the entry date.
// With a budget of 500 and 620 spent, the remainder is minus 120.
void EntryPage::fillBudgetBox(qint64 topLevelId)
{
    Query ADO_1(db);
    ADO_1.setSql(QStringLiteral("Select f_name from s_fenlei where id=%1").arg(topLevelId));
    ADO_1.open();
    ui->Label14->setText(ADO_1.fieldText(QStringLiteral("f_name")));
    ADO_1.setSql(QStringLiteral("Select y_money from s_yushuan where f_id=%1").arg(topLevelId));
    ADO_1.open();
    ui->Label20->setText(Money::plainText(ADO_1.fieldMoney(QStringLiteral("y_money"))));
    // The month runs to its last day, not just to the entry date: from 2024-02-01, one month on
    // and one day back gives 2024-02-29.
    const QDate first = monthStart(ui->DateTimePicker2->date());
    ADO_1.setSql(QStringLiteral("Select sum(s_jine) as a from v_flbb where  f_id= %1 and  s_date between %2   and  %3")
                     .arg(topLevelId)
                     .arg(sqlDate(first), sqlDate(first.addMonths(1).addDays(-1))));
    ADO_1.open();
    ui->Label21->setText(Money::plainText(ADO_1.fieldMoney(QStringLiteral("a"))));
    // A category without a budget row, or without spending in the month, leaves its label empty.
    // It is set to "0" because both labels are parsed again for the subtraction.
    if (ui->Label20->text().isEmpty())
        ui->Label20->setText(QStringLiteral("0"));
    if (ui->Label21->text().isEmpty())
        ui->Label21->setText(QStringLiteral("0"));
    const auto budget = Money::parse(ui->Label20->text());
    const auto spent = Money::parse(ui->Label21->text());
    if (!budget || !spent)
        throw DbError(QStringLiteral("not a number"));
    ui->Label22->setText((*budget - *spent).generalText());
}

// Takes the marked row over into the form. The budget box is filled first, so if that fails the
// category box keeps its text and the picker stays open.
void EntryPage::DBGridEh2CellClick()
{
    // Failures here are ignored: the budget box stays as far as it got.
    try {
        const int row = ui->DBGridEh2->currentRow();
        if (m_pickerModel.rowCount() == 0 || row < 0)
            return;
        // Name and f_id are read before the setText below, which runs Edit3Change and replaces the
        // rows of this model.
        const QString name = variantText(m_pickerModel.value(row, QStringLiteral("项目")));
        if (isExpense())
            fillBudgetBox(m_pickerModel.value(row, QStringLiteral("f_id")).toLongLong());
        ui->Edit3->setText(name);
        // Must follow setText, because the text change has just opened the picker again.
        ui->GroupBox6->hide();
    } catch (...) {
    }
}

// Loads the clicked entry into the form for editing, after settling whatever was still unsaved
// there.
void EntryPage::DBGridEh1CellClick(int row)
{
    ui->GroupBox6->hide();
    if (m_listModel.rowCount() == 0 || row < 0)
        return;
    // The id is kept because a row number does not survive a reload: if saving puts a new entry
    // above it, row 3 becomes row 4.
    const QVariant clicked = m_listModel.value(row, QStringLiteral("编号"));
    if (hasPendingEdits()) {
        if (!settlePendingEdits())
            return;
        // A save read the list again: the entry clicked is looked for there.
        row = -1;
        for (int r = 0; r < m_listModel.rowCount(); ++r)
            if (m_listModel.value(r, QStringLiteral("编号")) == clicked)
                row = r;
        // The clicked entry can be gone from the list, for example when it was the one being
        // edited and its saved date now lies outside the period shown.
        if (row < 0)
            return;
    }
    // Mode and id belong together: saveForm uses the id in this mode and otherwise books a new
    // entry.
    m_editMode = QStringLiteral("edit");
    setEditId(variantText(m_listModel.value(row, QStringLiteral("编号"))));
    ui->DateTimePicker2->setDateQuietly(SqlDate::fromText(variantText(m_listModel.value(row, QStringLiteral("时间")))));
    ui->Edit3->setText(variantText(m_listModel.value(row, QStringLiteral("项目"))));
    // The list carries the names of member and account, not their keys, so the boxes are set by
    // text.
    ui->DBLookupComboboxEh1->selectText(variantText(m_listModel.value(row, QStringLiteral("收付款人"))));
    ui->DBLookupComboboxEh2->selectText(variantText(m_listModel.value(row, QStringLiteral("账户"))));
    ui->Edit1->setText(Money::plainText(Money::fromVariant(m_listModel.value(row, QStringLiteral("金额")))));
    ui->Edit2->setText(variantText(m_listModel.value(row, QStringLiteral("备注"))));
    // Setting the category text above may have opened the picker, so it is closed here once more.
    ui->GroupBox6->hide();
    keepAsBaseline();
}

void EntryPage::Button1Click()
{
    if (!settlePendingEdits())
        return;
    clearForm();
    ui->DateTimePicker2->setFocus(); // the new entry's first field
}

// Turns the form into a new entry. Date, member and account stay, ready for the next entry. The id
// label also stays: saveForm ignores it in this mode, while Button2Click still refers to the entry
// loaded last.
void EntryPage::clearForm()
{
    m_editMode = QStringLiteral("add");
    ui->Edit1->clear();
    ui->Edit2->clear();
    ui->Edit3->clear();
    // Comes after the clearing, since emptying the category box opens the picker when it held
    // text.
    ui->GroupBox6->hide();
    keepAsBaseline();
}

EntryPage::FormState EntryPage::formState() const
{
    return {ui->DateTimePicker2->date(), ui->Edit3->text(), ui->Edit1->text(), ui->Edit2->text(),
            ui->DBLookupComboboxEh1->keyValue(), ui->DBLookupComboboxEh2->keyValue()};
}

// Compares copies of the form and the baseline, so evening out "0" and an empty amount alters
// neither of them.
bool EntryPage::hasPendingEdits() const
{
    FormState now = formState();
    FormState then = m_baseline;
    for (FormState *s : {&now, &then})
        if (s->amount == QLatin1String("0")) // what the calculator's C leaves
            s->amount.clear();
    // A new entry: the member and account boxes only show their first choice until then.
    if (m_editMode != QLatin1String("edit") || editid() == QLatin1String("0")) {
        now.member = then.member;
        now.account = then.account;
    }
    return now != then;
}

// Returns false both when saveForm refuses the input and when the database fails, so the caller
// can keep the page open. Exceptions other than DbError pass through.
bool EntryPage::savePendingEdits()
{
    try {
        if (!saveForm())
            return false;
        tellSaved(); // the page is being left: 保存成功！ would go with it
        return true;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("记账没有保存：%1").arg(e.message()));
        return false;
    }
}

void EntryPage::dropPendingEdits()
{
    clearForm();
}

void EntryPage::Button3Click()
{
    saveForm();
}

// Checks the fields, books the entry and resets the form; the result is true only once Ledger has
// accepted it. A refusal shows its message, puts the focus on the field concerned and leaves the
// input as it was.
bool EntryPage::saveForm()
{
    // A date still being typed is finished first; a refused one has said so.
    if (!ui->DateTimePicker2->finishTyping())
        return false;
    auto refuse = [](const QString &message, QWidget *focus) {
        MessageBoxes::error(message);
        focus->setFocus();
        return false;
    };
    if (ui->DBLookupComboboxEh1->text().isEmpty())
        return refuse(QStringLiteral("对不起，请选择付款人"), ui->DBLookupComboboxEh1);
    if (ui->Edit3->text().isEmpty())
        return refuse(QStringLiteral("对不起，请重新输入项目"), ui->Edit3);
    // 0, 0.00, 0.001: nothing once rounded to the cent.
    Money::AmountError unread;
    const auto typed = Money::parseAmount(ui->Edit1->text(), &unread);
    // Just empty and zero amounts are refused at this point. Text that cannot be parsed gets past,
    // and is reported further down with its reason, after the account and category checks.
    if (ui->Edit1->text().isEmpty() || (typed && !Ledger::bookableAmount(*typed)))
        return refuse(QStringLiteral("对不起，金额不能为零"), ui->Edit1);
    if (ui->DBLookupComboboxEh2->text().isEmpty())
        return refuse(QStringLiteral("对不起，请选择账户"), ui->DBLookupComboboxEh2);
    // Only a sub-category of the page's kind: an entry booked on a top-level category, or on one
    // of the other kind, would show in no list of this page.
    Query ADOQuery4(db);
    ADOQuery4.setSql(QStringLiteral("select id from v_fenlei where f_name=:n and f_class=:k"));
    ADOQuery4.bind(QStringLiteral("n"), ui->Edit3->text());
    ADOQuery4.bind(QStringLiteral("k"), EntryKind);
    ADOQuery4.open();
    if (ADOQuery4.isEmpty())
        return refuse(QStringLiteral("对不起，请重新输入项目"), ui->Edit3);
    const qint64 category = ADOQuery4.field(QStringLiteral("id")).toLongLong();
    Money::AmountError why;
    const auto amount = Money::parseAmount(ui->Edit1->text(), &why);
    if (!amount)
        return refuse(amountRefusal(why), ui->Edit1);

    Ledger::Entry entry;
    // Id 0 stands for a new entry.
    entry.id = m_editMode == QLatin1String("edit") ? editid().toLongLong() : 0;
    entry.kind = EntryKind;
    entry.category = category;
    entry.member = ui->DBLookupComboboxEh1->keyValue().toLongLong();
    entry.account = ui->DBLookupComboboxEh2->keyValue().toLongLong();
    entry.amount = *amount;
    entry.remark = ui->Edit2->text();
    entry.date = ui->DateTimePicker2->date();
    // Nothing to update (a new entry, or the loaded one was deleted): the form becomes a new entry.
    switch (Ledger(db).saveEntry(entry).refusal) {
    case Ledger::Refusal::None:
        break;
    case Ledger::Refusal::EntryMember:
        return refuse(QStringLiteral("对不起，请选择付款人"), ui->DBLookupComboboxEh1);
    case Ledger::Refusal::EntryAccount:
        return refuse(QStringLiteral("对不起，请选择账户"), ui->DBLookupComboboxEh2);
    case Ledger::Refusal::EntryAmount:
        return refuse(QStringLiteral("对不起，金额不能为零"), ui->Edit1);
    case Ledger::Refusal::DateOutOfRange:
        return refuse(QStringLiteral("对不起，日期只能在 1900-01-01 到 2199-12-31 之间"), ui->DateTimePicker2);
    // The remaining refusals are reported as a problem with the category.
    default:
        return refuse(QStringLiteral("对不起，请重新输入项目"), ui->Edit3);
    }
    ui->GroupBox7->show();
    ui->GroupBox7->raise();
    // Starting a running timer restarts it, so a second save within two seconds still shows its
    // notice for the full time.
    Timer1.start();
    openList(m_listWhere, m_listPattern); // the day, or the period searched, as the user had it
    clearForm();
    return true;
}

// Deletes the entry named by the id label after a confirmation that describes it. Answering no
// leaves form and list unchanged.
void EntryPage::Button2Click()
{
    if (editid() == QLatin1String("0")) {
        MessageBoxes::error(QStringLiteral("对不起，请先选择要删除的记录"));
        return;
    }
    // Named by what it is: date, amount, category and remark (the form may be showing another).
    Query entry(db);
    // The left join still finds an entry whose category row no longer exists; its name is then
    // simply empty.
    entry.setSql(QStringLiteral("select s.s_date, s.s_jine, f.f_name, s.s_other from s_shouru s left join s_fenlei f on f.id = s.f_fenleiid"
                                " where s.id = :id"));
    entry.bind(QStringLiteral("id"), editid().toLongLong());
    entry.open();
    const QString what = entry.isEmpty()
                             ? QString()
                             : QStringList{entry.fieldText(QStringLiteral("s_date")),
                                           Money::fromVariant(entry.field(QStringLiteral("s_jine"))).value_or(Money()).plainText(),
                                           entry.fieldText(QStringLiteral("f_name")), entry.fieldText(QStringLiteral("s_other")).left(40)}
                                   .join(u' ')
                                   .simplified();
    if (!MessageBoxes::question(QStringLiteral("是否确定删除？") + what))
        return;
    Ledger(db).deleteEntry(editid().toLongLong());
    openList(m_listWhere, m_listPattern);
    // With the id back at "0", a second click on delete is refused, and saving what the form still
    // shows books it as a new entry.
    setEditId(QStringLiteral("0"));
    keepAsBaseline(); // what the form still shows was just deleted on purpose
}

void EntryPage::GroupBox7Click()
{
    ui->GroupBox7->hide();
}

// If the notice was already clicked away the timer is still running; hiding the box again does no
// harm and the timer stops here.
void EntryPage::Timer1Timer()
{
    ui->GroupBox7->hide();
    Timer1.stop();
}

void EntryPage::Image7Click()
{
    if (ui->GroupBox10->isVisible()) {
        ui->GroupBox10->hide();
        ui->Image8->hide();
        ui->Image7->show();
    } else {
        ui->GroupBox10->show();
        ui->GroupBox10->raise();
        ui->Image7->hide();
        ui->Image8->show();
    }
}

// Runs one calculator key on a copy of the amount text and writes the result back. On an exception
// the text is written back as well, and the exception then goes on to the caller.
void EntryPage::calc(const std::function<void(QString &)> &key)
{
    // The display shows what the key did, also when it stopped at a display that holds no number.
    QString display = ui->Edit1->text();
    try {
        key(display);
    } catch (...) {
        ui->Edit1->setText(display);
        throw;
    }
    ui->Edit1->setText(display);
}

void EntryPage::Button10Click() { calc([this](QString &d) { m_calculator.Backspace(d); }); }
void EntryPage::Button11Click() { calc([this](QString &d) { m_calculator.ResetCalculator(d); }); }
void EntryPage::Button25Click() { calc([this](QString &d) { m_calculator.DecimalPoint(d); }); }
void EntryPage::DigitClick(int digit) { calc([this, digit](QString &d) { m_calculator.EnterDigit(d, digit); }); }
void EntryPage::Button15Click(int tag) { calc([this, tag](QString &d) { m_calculator.Operator(d, tag); }); }

void EntryPage::Button27Click()
{
    // If this throws, the lines below are skipped and the calculator stays open with its display.
    calc([this](QString &d) { m_calculator.Equals(d); });
    ui->GroupBox10->hide();
    ui->Image8->hide();
    ui->Image7->show();
}

// Returns true when the key is to be swallowed. Pasted text does not pass through these rules;
// saveForm checks it when it parses the amount.
bool EntryPage::Edit1KeyPress(const QKeyEvent &key)
{
    QChar c;
    // Tested first because the text of Backspace is not printable and would otherwise leave
    // through the branch for movement keys.
    if (key.key() == Qt::Key_Backspace)
        c = u'\b';
    else if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false; // shortcuts: paste, select all, undo
    else if (key.text().isEmpty() || !key.text().at(0).isPrint())
        return false; // Tab, Return, Escape, movement keys
    else
        c = key.text().at(0);
    // The key replaces what is selected, so the rules look at the text without the selection.
    QString text = ui->Edit1->text();
    // With ".50" selected in "12.50", the rules judge the new key against "12".
    if (ui->Edit1->hasSelectedText())
        text.remove(ui->Edit1->selectionStart(), ui->Edit1->selectionLength());
    return !amountKeyAccepted(text, c);
}

// The picker from the keyboard: Down and Up open it or move in it while typing goes on, Return
// picks the marked row (the first one when none is) and goes on to 金额, Tab leaves it closed.
bool EntryPage::Edit3KeyPress(const QKeyEvent &key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const bool open = ui->GroupBox6->isVisible();
    const int rows = m_pickerModel.rowCount();
    switch (key.key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!open) {
            // The event filter calls this directly and not through a guarded connection, so the
            // guard is applied here.
            runGuarded([this] { Edit3Click(); });
        } else if (rows > 0) {
            const int current = ui->DBGridEh2->currentRow();
            const int step = key.key() == Qt::Key_Down ? 1 : -1;
            // With no row marked, either key marks the first. Otherwise the move stops at the
            // ends: with five rows, Down on row 4 stays on 4 and Up on row 0 stays on 0.
            ui->DBGridEh2->setCurrentRow(current < 0 ? 0 : std::clamp(current + step, 0, rows - 1));
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With nothing to pick, the key is passed on and has its usual effect.
        if (!open || rows == 0)
            return false;
        if (ui->DBGridEh2->currentRow() < 0)
            ui->DBGridEh2->setCurrentRow(0);
        // Reads the grid's current row, so a row has to be marked before this call.
        DBGridEh2CellClick();
        ui->Edit1->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        ui->GroupBox6->hide(); // the text stays as typed; 保存 checks it
        return false;
    default:
        return false;
    }
}

// Routes events of the watched widgets. Returning true swallows a key; the other events handled
// here also go on to the base class, so a click in the category box still places the caret.
bool EntryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        if (Edit1KeyPress(*static_cast<QKeyEvent *>(event)))
            return true;
    } else if (watched == ui->Edit1 && event->type() == QEvent::FocusIn) {
        // Clicked or tabbed into: the whole amount is selected, so typing replaces the "0". After
        // the click has placed the caret.
        QTimer::singleShot(0, ui->Edit1, [edit = ui->Edit1] {
            if (edit->hasFocus())
                edit->selectAll();
        });
    } else if (watched == ui->Edit3 && event->type() == QEvent::MouseButtonPress) {
        runGuarded([this] { Edit3Click(); });
    } else if (watched == ui->Edit3 && event->type() == QEvent::KeyPress) {
        if (Edit3KeyPress(*static_cast<QKeyEvent *>(event)))
            return true;
    } else if ((watched == ui->GroupBox7 || watched == ui->Image2 || watched == ui->Label1)
               && event->type() == QEvent::MouseButtonPress) {
        // The notice's picture and label are watched along with the box, because a click on them
        // is delivered to them first.
        GroupBox7Click();
    }
    return Page::eventFilter(watched, event);
}

} // namespace dovra
