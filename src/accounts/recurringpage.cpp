/*
 * Edits recurring bookings: a list of schedules, a form for one of them and the history of its
 * handled occurrences. m_schedules holds the last load, and list row r stands for m_schedules[r],
 * so the two are refreshed together. m_id names the schedule in the form, with 0 for a new one,
 * m_dirty records unsaved input, and m_loading keeps widget signals from counting as input while
 * code fills the form. Saving runs refusal, then formSchedule, then Ledger, and openList shows the
 * stored result. Bookings made elsewhere arrive through LedgerEvents and reload the page from a
 * timer.
 */
#include "accounts/recurringpage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/amountmessages.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/sqldate.h"
#include "ui/datepicker.h"
#include "ui/footergrid.h"
#include "ui/guard.h"
#include "ui/lookupcombo.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

namespace dovra {

// A number box whose arrows stay within [low, high] but which keeps any whole number typed, so
// that saving can refuse it by name instead of the box changing it without a word.
class RecurringNumberBox : public QSpinBox
{
public:
    RecurringNumberBox(int low, int high, QWidget *parent)
        : QSpinBox(parent)
        , m_low(low)
        , m_high(high)
    {
        // Far wider than the allowed limits, so 150 typed into a box for 1 to 99 stays 150 and
        // inRange can report it. With the real limits set here, QSpinBox would not keep such a
        // number.
        setRange(-999999999, 999999999);
        setValue(low);
    }
    bool inRange() const { return value() >= m_low && value() <= m_high; }

protected:
    // The arrows follow m_low and m_high, not the wide range. In a box for 1 to 99, a typed 150
    // leaves only the down arrow active and a typed -5 only the up arrow.
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() < m_high)
            e |= StepUpEnabled;
        if (value() > m_low)
            e |= StepDownEnabled;
        return e;
    }
    // One step down from a typed 150 lands on 99, the nearest allowed value, and not on 149.
    void stepBy(int steps) override { setValue(std::clamp(value() + steps, m_low, m_high)); }

private:
    int m_low, m_high;
};

namespace {
// Sets only the order in the frequency box. The form finds and reads entries by their code, so
// reordering them does not change the meaning of a stored schedule.
const Frequency FrequencyOrder[] = {Frequency::Daily,   Frequency::Weekly,    Frequency::Fortnightly,
                                    Frequency::Monthly, Frequency::Quarterly, Frequency::Yearly};
// The values are the item positions in ComboBox4, so its items must be added in this same order.
enum End { Never, ByDate, ByTimes };
constexpr int RemarkLength = 250; // q_other
// Qt::UserRole itself holds the category id in ComboBox2, so the code and the bare name take the
// next two roles.
constexpr int CodeRole = Qt::UserRole + 1;
constexpr int NameRole = Qt::UserRole + 2;

// Builds the list's rows in the order of schedules. listRowChanged and selectRow use the row
// number as an index into m_schedules, so no schedule may be skipped or sorted here.
ResultSet listRows(const QVector<Schedule> &schedules)
{
    ResultSet r;
    r.columns = {QStringLiteral("id"), QStringLiteral("项目"), QStringLiteral("金额"), QStringLiteral("频率"),
                 QStringLiteral("下次日期"), QStringLiteral("方式")};
    // Both lists get one empty entry per column to stay parallel to columns. Each row below must
    // likewise push six values in column order.
    r.declTypes = QStringList(r.columns.size(), QString());
    r.originNames = r.declTypes;
    for (const Schedule &s : schedules) {
        // 每月×2: every second month.
        const QDate next = nextDate(s);
        const QString every = s.every > 1 ? QStringLiteral("×%1").arg(s.every) : QString();
        // A title 房租 with the remark 一楼 is listed as 房租（一楼）, and without a remark as the title
        // alone.
        const QString item = s.remark.isEmpty() ? s.title : QStringLiteral("%1（%2）").arg(s.title, s.remark);
        std::vector<QVariant> row;
        row.emplace_back(QVariant::fromValue<qlonglong>(s.id));
        row.emplace_back(item);
        row.emplace_back(s.amount.displayText());
        row.emplace_back(frequencyName(s.frequency) + every);
        // nextDate gives an invalid date when the schedule has no further occurrence.
        row.emplace_back(next.isValid() ? SqlDate::toText(next) : QStringLiteral("已结束"));
        row.emplace_back(s.automatic ? QStringLiteral("自动记账") : QStringLiteral("提醒确认"));
        r.rows.push_back(std::move(row));
    }
    return r;
}
} // namespace

Tf_zhouqi::Tf_zhouqi(QWidget *parent)
    : Page(parent)
    , db(x_Data->ADOConnection1)
{
    buildForm();
}

// Places the widgets by hand and connects them last. markDirty leads to showNextDate, which reads
// several of the form's widgets, so these must exist before a signal can reach it.
void Tf_zhouqi::buildForm()
{
    resize(773, 486);
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel1"));
    band->setGeometry(0, 0, 773, 44);
    makeWhiteBand(band);
    const auto button = [band](const char *name, const QString &text, int x) {
        auto *b = new QPushButton(text, band);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 9, 68, 26);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("增加"), 8);
    Button2 = button("Button2", QStringLiteral("删除"), 80);
    Button3 = button("Button3", QStringLiteral("保存"), 152);
    auto *hint = new QLabel(QStringLiteral("到期的周期记账在启动程序时记账（自动记账）或列出来请您确认（提醒确认）。"), band);
    hint->setObjectName(QStringLiteral("Label1"));
    hint->setGeometry(230, 13, 536, 18);
    hint->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));

    DBGridEh1 = new FooterGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setGeometry(4, 48, 388, 250);
    DBGridEh1->setModel(&m_listModel);
    DBGridEh1->setCurrentRowHighlight(true);
    DBGridEh1->setRowHeight(22);
    auto *historyTitle = new QLabel(QStringLiteral("记账历史"), this);
    historyTitle->setObjectName(QStringLiteral("Label16"));
    historyTitle->setGeometry(6, 302, 200, 16);
    DBGridEh2 = new FooterGrid(this);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->setGeometry(4, 320, 388, 162);
    DBGridEh2->setModel(&m_historyModel);
    DBGridEh2->setRowHeight(22);
    historyTitle->setBuddy(DBGridEh2->view());

    // Shared by the row calls below: the first field sits at 50, the next at 78, and so on in
    // steps of 28. The order of the calls is the order on screen.
    int y = 50;
    const auto row = [this, &y](const char *labelName, const QString &caption, QWidget *field, int width = 296) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(400, y + 3, 64, 18);
        label->setBuddy(field);
        // The fields are created without a parent, and this makes the page their owner.
        field->setParent(this);
        field->setGeometry(468, y, width, 24);
        y += 28;
        return label;
    };

    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItem(QStringLiteral("支出"), QStringLiteral("Z"));
    ComboBox1->addItem(QStringLiteral("收入"), QStringLiteral("S"));
    ComboBox1->addItem(QStringLiteral("转账"), QStringLiteral("T"));
    row("Label2", QStringLiteral("类型"), ComboBox1, 120);

    ComboBox2 = new QComboBox;
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->lineEdit()->setMaxLength(50);
    ComboBox2->lineEdit()->setPlaceholderText(QStringLiteral("输入名称或助记码"));
    row("Label3", QStringLiteral("项目"), ComboBox2);

    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(24);
    row("Label4", QStringLiteral("金额"), Edit1, 160);

    DBLookupComboboxEh1 = new LookupCombo;
    DBLookupComboboxEh1->setObjectName(QStringLiteral("DBLookupComboboxEh1"));
    row("Label5", QStringLiteral("成员"), DBLookupComboboxEh1, 160);

    DBLookupComboboxEh2 = new LookupCombo;
    DBLookupComboboxEh2->setObjectName(QStringLiteral("DBLookupComboboxEh2"));
    Label6 = row("Label6", QStringLiteral("账户"), DBLookupComboboxEh2, 160);

    DBLookupComboboxEh3 = new LookupCombo;
    DBLookupComboboxEh3->setObjectName(QStringLiteral("DBLookupComboboxEh3"));
    row("Label7", QStringLiteral("转入账户"), DBLookupComboboxEh3, 160);

    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(RemarkLength);
    row("Label8", QStringLiteral("备注"), Edit2);

    DateTimePicker1 = new DatePicker;
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    row("Label9", QStringLiteral("首次日期"), DateTimePicker1, 120);

    ComboBox3 = new QComboBox;
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    for (Frequency f : FrequencyOrder)
        ComboBox3->addItem(frequencyName(f), frequencyCode(f));
    // Kept before row moves y on, so the interval box and its label land on the same line as the
    // frequency.
    const int frequencyY = y;
    row("Label10", QStringLiteral("频率"), ComboBox3, 100);
    // The limits are repeated in the message text in refusal, as are those of SpinBox2, so a
    // change here has to be made there too.
    SpinBox1 = new RecurringNumberBox(1, 99, this);
    SpinBox1->setObjectName(QStringLiteral("SpinBox1"));
    SpinBox1->setToolTip(QStringLiteral("每隔几个周期记一次：每月、间隔 2 就是每两个月一次"));
    SpinBox1->setGeometry(632, frequencyY, 60, 24);
    auto *everyLabel = new QLabel(QStringLiteral("间隔"), this);
    everyLabel->setObjectName(QStringLiteral("Label11"));
    everyLabel->setGeometry(596, frequencyY + 3, 34, 18);
    everyLabel->setBuddy(SpinBox1);

    ComboBox4 = new QComboBox;
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    ComboBox4->addItems({QStringLiteral("不结束"), QStringLiteral("到结束日期为止"), QStringLiteral("记满次数为止")});
    row("Label12", QStringLiteral("结束"), ComboBox4, 160);

    DateTimePicker2 = new DatePicker;
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    const int untilY = y;
    row("Label13", QStringLiteral("结束日期"), DateTimePicker2, 120);
    SpinBox2 = new RecurringNumberBox(1, 9999, this);
    SpinBox2->setObjectName(QStringLiteral("SpinBox2"));
    SpinBox2->setGeometry(682, untilY, 82, 24);
    auto *timesLabel = new QLabel(QStringLiteral("次数"), this);
    timesLabel->setObjectName(QStringLiteral("Label17"));
    timesLabel->setGeometry(646, untilY + 3, 34, 18);
    timesLabel->setBuddy(SpinBox2);

    Edit3 = new QLineEdit;
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    row("Label14", QStringLiteral("下次日期"), Edit3, 120);

    RadioButton1 = new QRadioButton(QStringLiteral("自动记账"));
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    row("Label15", QStringLiteral("记账方式"), RadioButton1, 90);
    RadioButton2 = new QRadioButton(QStringLiteral("提醒确认"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // y already points to the next line, so 28 is taken off to sit beside RadioButton1. Both
    // buttons have the page as parent, which makes them exclusive: checking one unchecks the
    // other, and the form relies on that when it checks just one.
    RadioButton2->setGeometry(566, y - 28, 90, 24);
    RadioButton1->setToolTip(QStringLiteral("到期时不问就记账"));
    RadioButton2->setToolTip(QStringLiteral("到期时列出来，确认金额后再记账"));

    // Tab goes down the form in the order it reads.
    QWidget *order[] = {ComboBox1, ComboBox2, Edit1, DBLookupComboboxEh1, DBLookupComboboxEh2, DBLookupComboboxEh3,
                        Edit2, DateTimePicker1, ComboBox3, SpinBox1, ComboBox4, DateTimePicker2, SpinBox2,
                        RadioButton1, RadioButton2};
    // Runs after the row calls, when the fields belong to the page, since setTabOrder needs both
    // widgets in the same window.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Button1, &QPushButton::clicked, this, guarded(this, &Tf_zhouqi::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &Tf_zhouqi::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(this, &Tf_zhouqi::Button3Click));
    connect(DBGridEh1, &FooterGrid::currentRowChanged, this, [this](int r) { runGuarded([this, r] { listRowChanged(r); }); });
    // activated fires on a user's choice only. showSchedule and clearForm therefore set the
    // category list and the enabled states themselves after changing the index from code.
    connect(ComboBox1, &QComboBox::activated, this, [this] { runGuarded([this] { kindChanged(); }); });
    connect(ComboBox4, &QComboBox::activated, this, [this] { endChanged(); });
    const auto dirty = [this] { markDirty(); };
    // This signal, like valueChanged and toggled below, also fires when code changes the widget.
    // m_loading is what keeps those changes from marking the form as edited.
    connect(ComboBox2, &QComboBox::editTextChanged, this, dirty);
    connect(ComboBox3, &QComboBox::activated, this, dirty);
    for (LookupCombo *c : {DBLookupComboboxEh1, DBLookupComboboxEh2, DBLookupComboboxEh3})
        connect(c, &LookupCombo::userChanged, this, dirty);
    for (QLineEdit *e : {Edit1, Edit2})
        connect(e, &QLineEdit::textEdited, this, dirty);
    for (DatePicker *p : {DateTimePicker1, DateTimePicker2})
        connect(p, &DatePicker::userDateChanged, this, dirty);
    for (QSpinBox *s : {SpinBox1, SpinBox2})
        connect(s, &QSpinBox::valueChanged, this, dirty);
    for (QRadioButton *b : {RadioButton1, RadioButton2})
        connect(b, &QRadioButton::toggled, this, dirty);

    // Occurrences booked elsewhere (past midnight, the window of due entries): the list, the
    // history and the next date are read again once no other window waits for an answer.
    m_reloadTimer.setSingleShot(true);
    connect(&LedgerEvents::instance(), &LedgerEvents::occurrenceHandled, this, [this](qint64 schedule) {
        // The ids are collected and the timer restarted, so several occurrences booked in one go
        // lead to one reload.
        m_handledElsewhere.insert(schedule);
        m_reloadTimer.start(0);
    });
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { runGuarded([this] { readAgainAfterBookings(); }); });
}

// Brings list, history and next date up to date after bookings. What the user has typed stays,
// while a form without edits is filled again from the new load.
void Tf_zhouqi::readAgainAfterBookings()
{
    if (QApplication::activeModalWidget()) {
        // Tried again after a quarter of a second while a modal window is open. The collected ids
        // stay in the set until then.
        m_reloadTimer.start(250);
        return;
    }
    // Emptied before the work starts, so a booking reported while the notice below is open is kept
    // for the next round.
    const QSet<qint64> handled = std::exchange(m_handledElsewhere, {});
    m_schedules = loadSchedules(db);
    m_loading = true;
    // Replacing the rows can move the current row, and m_loading keeps listRowChanged from taking
    // that for a choice by the user.
    m_listModel.setResult(listRows(m_schedules));
    m_loading = false;
    if (m_dirty) {
        selectRow(m_id);
        if (m_id) {
            showHistory();
            // The date is worked out from the typed values on top of the newly loaded schedule,
            // because formSchedule starts from the copy in m_schedules.
            showNextDate();
        }
        // The form keeps what was typed; its schedule has moved on under it.
        if (m_id && handled.contains(m_id))
            MessageBoxes::notice(QStringLiteral("周期记账已记账，请核对后再保存"));
    } else if (m_id) {
        // If the schedule is no longer in the new load, this ends in an empty form.
        showSchedule(m_id);
    } else {
        selectRow(0);
    }
}

void Tf_zhouqi::FormCreate()
{
    // The lookups come first because clearForm preselects the first member and account.
    // openList(0) then replaces the empty form with the first schedule, if there is one.
    loadLookups();
    clearForm();
    openList(0);
}

// Runs once, from FormCreate. A member or account deleted later still stands in these boxes, which
// is why refusal looks up the chosen ids again.
void Tf_zhouqi::loadLookups()
{
    Query q(db);
    q.setSql(QStringLiteral("select id, Sys_name from s_user order by id"));
    q.open();
    DBLookupComboboxEh1->setRows(q.result(), QStringLiteral("id"), QStringLiteral("Sys_name"));
    q.setSql(QStringLiteral("select id, z_name from z_zhanghu order by id"));
    q.open();
    DBLookupComboboxEh2->setRows(q.result(), QStringLiteral("id"), QStringLiteral("z_name"));
    DBLookupComboboxEh3->setRows(q.result(), QStringLiteral("id"), QStringLiteral("z_name"));
}

void Tf_zhouqi::loadCategories(const QString &kind)
{
    // Clearing and filling an editable box changes its text, and without the blocker each change
    // would reach markDirty.
    const QSignalBlocker block(ComboBox2);
    ComboBox2->clear();
    // A transfer has no category, so the box stays empty.
    if (kind == QLatin1String("T"))
        return;
    Query q(db);
    q.setSql(QStringLiteral("select id, f_name, f_pinyin, ff_name from v_fenlei where f_class = :k order by f_id, id"));
    q.bind(QStringLiteral("k"), kind);
    q.open();
    // The completer lists name, top category and code, and finds a text anywhere in them.
    auto *choices = new QStandardItemModel(ComboBox2);
    for (int r = 0; r < q.rowCount(); ++r) {
        const QString name = q.value(r, QStringLiteral("f_name")).toString();
        const QString code = q.value(r, QStringLiteral("f_pinyin")).toString();
        const QString top = q.value(r, QStringLiteral("ff_name")).toString();
        const QVariant id = q.value(r, QStringLiteral("id"));
        ComboBox2->addItem(QStringLiteral("%1（%2）").arg(name, top), id);
        // The box was cleared above, so item r is query row r and the roles go to the item just
        // added.
        ComboBox2->setItemData(r, code, CodeRole);
        ComboBox2->setItemData(r, name, NameRole);
        // The code is part of the searched text only. With 早餐, 餐饮 and the code zc, typing ZC or 餐
        // finds the entry.
        auto *item = new QStandardItem(QStringLiteral("%1（%2） %3").arg(name, top, code));
        item->setData(id, Qt::UserRole);
        choices->appendRow(item);
    }
    auto *completer = new QCompleter(choices, ComboBox2);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this](const QModelIndex &index) {
        // The completer's row is matched to the box by category id, since the two texts differ by
        // the code.
        const int i = ComboBox2->findData(index.data(Qt::UserRole));
        // After the completer has written its own text.
        QTimer::singleShot(0, this, [this, i] { ComboBox2->setCurrentIndex(i); });
    });
    ComboBox2->setCompleter(completer);
    // Adding items to an empty box selects the first one. This undoes it, so that a category is
    // not chosen unasked.
    ComboBox2->setCurrentIndex(-1);
}

// Turns the typed text into a category id, first by the full text of an entry and then by bare
// name or code. Returns 0 when the text is empty, unknown or ambiguous.
qint64 Tf_zhouqi::categoryId() const
{
    const QString text = ComboBox2->currentText().trimmed();
    if (text.isEmpty())
        return 0;
    // MatchFixedString compares the whole text without regard to case, so this matches an entry
    // such as 早餐（餐饮） as it is listed.
    const int exact = ComboBox2->findText(text, Qt::MatchFixedString);
    if (exact >= 0)
        return ComboBox2->itemData(exact).toLongLong();
    // A bare name or code counts when only one sub-category has it.
    qint64 found = 0;
    for (int i = 0; i < ComboBox2->count(); ++i) {
        if (ComboBox2->itemData(i, NameRole).toString().compare(text, Qt::CaseInsensitive) == 0
            || ComboBox2->itemData(i, CodeRole).toString().compare(text, Qt::CaseInsensitive) == 0) {
            // Two entries both named 其他 give 0 here. Choosing one from the list, with its top
            // category in the text, settles which is meant.
            if (found)
                return 0;
            found = ComboBox2->itemData(i).toLongLong();
        }
    }
    return found;
}

QString Tf_zhouqi::kind() const
{
    // Gives the code stored with the item, Z, S or T, not its caption. The same code goes into
    // Schedule::kind and the category query.
    return ComboBox1->currentData().toString();
}

// Runs when the user picks another kind. The category list is reloaded, which drops the category
// chosen before, and the fields the kind does not use are disabled.
void Tf_zhouqi::kindChanged()
{
    m_loading = true;
    loadCategories(kind());
    m_loading = false;
    const bool transfer = kind() == QLatin1String("T");
    ComboBox2->setEnabled(!transfer);
    DBLookupComboboxEh1->setEnabled(!transfer);
    DBLookupComboboxEh3->setEnabled(transfer);
    Label6->setText(transfer ? QStringLiteral("转出账户") : QStringLiteral("账户"));
    // Comes after m_loading is off again, otherwise markDirty would return without recording the
    // change.
    markDirty();
}

// Enables only the box that belongs to the chosen ending. formSchedule ignores the other one, so a
// value left in it has no effect.
void Tf_zhouqi::endChanged()
{
    DateTimePicker2->setEnabled(ComboBox4->currentIndex() == ByDate);
    SpinBox2->setEnabled(ComboBox4->currentIndex() == ByTimes);
    markDirty();
}

// Common end of the form's change signals: records the edit and recalculates the next date, unless
// code is filling the form.
void Tf_zhouqi::markDirty()
{
    if (m_loading)
        return;
    m_dirty = true;
    showNextDate();
}

// Combines the loaded schedule with the timing, kind and mode from the form. Category, amount,
// member, accounts and remark are not taken from the widgets here; save fills them in once they
// are checked.
Schedule Tf_zhouqi::formSchedule() const
{
    Schedule s;
    // Starting from the loaded copy keeps the fields the form does not edit. A new schedule has
    // m_id 0, finds no match and starts from the defaults.
    for (const Schedule &old : m_schedules)
        if (old.id == m_id)
            s = old;
    s.id = m_id;
    s.kind = kind();
    s.first = DateTimePicker1->date();
    s.frequency = frequencyFromCode(ComboBox3->currentData().toString()).value_or(Frequency::Monthly);
    s.every = SpinBox1->value();
    // An invalid date and a count of 0 stand for no such limit. ComboBox4 has one choice, so at
    // most one of the two limits is set.
    s.until = ComboBox4->currentIndex() == ByDate ? DateTimePicker2->date() : QDate();
    s.times = ComboBox4->currentIndex() == ByTimes ? SpinBox2->value() : 0;
    s.automatic = RadioButton1->isChecked();
    return s;
}

void Tf_zhouqi::showNextDate()
{
    // A number outside its limits leaves the field empty, so that no date is worked out from it.
    // The count matters only while that ending is chosen.
    if (!SpinBox1->inRange() || (ComboBox4->currentIndex() == ByTimes && !SpinBox2->inRange())) {
        Edit3->clear(); // refused at 保存
        return;
    }
    const QDate next = nextDate(formSchedule());
    Edit3->setText(next.isValid() ? SqlDate::toText(next) : QStringLiteral("已结束"));
}

// Reloads the schedules and then decides what the form shows. A nonzero select shows that
// schedule, and 0 shows the first one if the form is new and untouched. Otherwise the form is left
// alone and only its row is marked.
void Tf_zhouqi::openList(qint64 select)
{
    m_schedules = loadSchedules(db);
    m_loading = true;
    m_listModel.setResult(listRows(m_schedules));
    DBGridEh1->setColumnHidden(0, true);
    // Together narrower than the list, so no scroll bar hides the last row.
    const int widths[] = {0, 94, 74, 56, 76, 64};
    // The five visible widths add up to 364 in a grid 388 wide. Index 0 belongs to the hidden id
    // and is skipped.
    for (int c = 1; c < int(std::size(widths)); ++c)
        DBGridEh1->setColumnWidth(c, widths[c]);
    m_loading = false;
    if (select)
        showSchedule(select);
    else if (!m_schedules.isEmpty() && m_id == 0 && !m_dirty)
        showSchedule(m_schedules.first().id);
    else
        selectRow(m_id);
}

// Marks the row of id in the list without loading it into the form. It leaves m_loading off on
// return, so a caller still filling widgets must not call it midway.
void Tf_zhouqi::selectRow(qint64 id)
{
    m_loading = true;
    int row = -1;
    for (int r = 0; r < m_schedules.size(); ++r)
        if (m_schedules[r].id == id)
            row = r;
    if (row >= 0) {
        DBGridEh1->setCurrentRow(row);
    } else { // a new schedule: no row stays marked
        DBGridEh1->view()->setCurrentIndex(QModelIndex());
        DBGridEh1->view()->clearSelection();
    }
    m_loading = false;
}

void Tf_zhouqi::listRowChanged(int row)
{
    // A cleared selection reports a negative row, which is no choice of a schedule.
    if (m_loading || row < 0 || row >= m_schedules.size())
        return;
    // The id is taken before pending edits are settled. Saving reloads m_schedules, and the same
    // row number could then stand for another schedule.
    const qint64 id = m_schedules[row].id;
    // The schedule already in the form is not loaded again, which would discard its edits.
    if (id == m_id)
        return;
    if (!settlePendingEdits()) {
        selectRow(m_id); // 取消: the form keeps its edits
        return;
    }
    showSchedule(id);
}

// Fills the form from m_schedules, without reading the schedule from the database again. An id
// that is not in the list leads to an empty form.
void Tf_zhouqi::showSchedule(qint64 id)
{
    // Points into m_schedules, so nothing in this method may reload that list while s is in use.
    const Schedule *s = nullptr;
    for (const Schedule &each : m_schedules)
        if (each.id == id)
            s = &each;
    if (!s) {
        clearForm();
        return;
    }
    m_loading = true;
    m_id = s->id;
    ComboBox1->setCurrentIndex(ComboBox1->findData(s->kind));
    // Must come before the category is looked up below, because the box still holds the categories
    // of the previous kind.
    loadCategories(s->kind);
    const bool transfer = s->kind == QLatin1String("T");
    ComboBox2->setEnabled(!transfer);
    DBLookupComboboxEh1->setEnabled(!transfer);
    DBLookupComboboxEh3->setEnabled(transfer);
    Label6->setText(transfer ? QStringLiteral("转出账户") : QStringLiteral("账户"));
    ComboBox2->setCurrentIndex(transfer ? -1 : ComboBox2->findData(s->category));
    Edit1->setText(s->amount.plainText());
    DBLookupComboboxEh1->setKeyValue(transfer ? QVariant() : QVariant(s->member));
    DBLookupComboboxEh2->setKeyValue(s->account);
    DBLookupComboboxEh3->setKeyValue(transfer ? QVariant(s->account2) : QVariant());
    Edit2->setText(s->remark);
    DateTimePicker1->setDateQuietly(s->first);
    ComboBox3->setCurrentIndex(ComboBox3->findData(frequencyCode(s->frequency)));
    SpinBox1->setValue(s->every);
    // A valid end date takes precedence over a count.
    ComboBox4->setCurrentIndex(s->until.isValid() ? ByDate : s->times > 0 ? ByTimes : Never);
    // The boxes of endings not in use still get a sensible start, the first date and 12 times, for
    // when the user switches to one of them.
    DateTimePicker2->setDateQuietly(s->until.isValid() ? s->until : s->first);
    SpinBox2->setValue(s->times > 0 ? s->times : 12);
    DateTimePicker2->setEnabled(s->until.isValid());
    SpinBox2->setEnabled(!s->until.isValid() && s->times > 0);
    (s->automatic ? RadioButton1 : RadioButton2)->setChecked(true);
    m_dirty = false;
    showNextDate();
    m_loading = false;
    // Called after the form is filled, because it switches m_loading off at its end.
    selectRow(m_id);
    showHistory();
}

// Lists the handled occurrences of m_id with the highest q_n first. A state other than booked is
// shown as 已跳过.
void Tf_zhouqi::showHistory()
{
    Query q(db);
    q.setSql(QStringLiteral("select q_date as 日期, case q_state when 'booked' then '已记账' else '已跳过' end as 处理,"
                            " q_jine as 金额 from s_zhouqi_log where q_id = :id order by q_n desc"));
    q.bind(QStringLiteral("id"), m_id);
    q.open();
    m_historyModel.setResult(q.result());
    m_historyModel.setColumnFormat(2, ColumnFormat::Money);
    DBGridEh2->setColumnWidth(0, 100);
    DBGridEh2->setColumnWidth(1, 80);
    DBGridEh2->view()->horizontalHeader()->setStretchLastSection(true);
}

// Sets up an empty expense schedule starting today, monthly, without an end and booked
// automatically. Pending edits are lost, so callers settle or give them up first.
void Tf_zhouqi::clearForm()
{
    m_loading = true;
    // With id 0 the next save is for a new schedule, not for the one shown before.
    m_id = 0;
    ComboBox1->setCurrentIndex(0);
    loadCategories(kind());
    ComboBox2->setEnabled(true);
    DBLookupComboboxEh1->setEnabled(true);
    DBLookupComboboxEh3->setEnabled(false);
    Label6->setText(QStringLiteral("账户"));
    Edit1->clear();
    // The first member and account are preselected. With none in the list the box stays empty, and
    // refusal asks for a choice.
    DBLookupComboboxEh1->setCurrentIndex(DBLookupComboboxEh1->count() > 0 ? 0 : -1);
    DBLookupComboboxEh2->setCurrentIndex(DBLookupComboboxEh2->count() > 0 ? 0 : -1);
    DBLookupComboboxEh3->setCurrentIndex(-1);
    Edit2->clear();
    const QDate today = Clock::today();
    DateTimePicker1->setDateQuietly(today);
    ComboBox3->setCurrentIndex(ComboBox3->findData(frequencyCode(Frequency::Monthly)));
    SpinBox1->setValue(1);
    ComboBox4->setCurrentIndex(Never);
    DateTimePicker2->setDateQuietly(today.addYears(1));
    SpinBox2->setValue(12);
    DateTimePicker2->setEnabled(false);
    SpinBox2->setEnabled(false);
    RadioButton1->setChecked(true);
    m_dirty = false;
    showNextDate();
    m_loading = false;
    selectRow(0);
    m_historyModel.setResult(ResultSet());
}

void Tf_zhouqi::Button1Click()
{
    if (!settlePendingEdits())
        return;
    clearForm();
    ComboBox1->setFocus();
}

// Deletes the schedule in the form after a question. Unsaved edits to it are given up without
// being settled, since they would go with it.
void Tf_zhouqi::Button2Click()
{
    if (m_id == 0) {
        clearForm(); // a new schedule not saved: nothing to ask
        return;
    }
    QString title;
    for (const Schedule &s : m_schedules)
        if (s.id == m_id)
            title = s.title;
    if (!MessageBoxes::question(QStringLiteral("是否确定删除周期记账“%1”？它记过的账保留，记账历史一并删除。").arg(title)))
        return;
    Ledger(db).deleteSchedule(m_id);
    m_dirty = false;
    m_id = 0;
    clearForm();
    // m_id is 0 and the form is clean, so this shows the first remaining schedule, or leaves the
    // form empty if there is none.
    openList(0);
}

void Tf_zhouqi::Button3Click()
{
    // What is wrong with the form is said before the question, not after it was answered.
    bool typingRefused = false;
    // A refused date sets typingRefused and returns no text, so the save stops here without a
    // further message.
    if (const QString why = refusal(&typingRefused); !why.isEmpty() || typingRefused) {
        if (!why.isEmpty())
            MessageBoxes::error(why);
        return;
    }
    if (!MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return; // not now: the edits stay
    save();
}

bool Tf_zhouqi::savePendingEdits()
{
    // Saves without the question that Button3Click asks first. The result tells the caller whether
    // the edits are really written.
    return save();
}

// Goes back to the schedule as last loaded into m_schedules, or to an empty form if it was never
// saved.
void Tf_zhouqi::dropPendingEdits()
{
    m_dirty = false;
    if (m_id)
        showSchedule(m_id);
    else
        clearForm();
}

// Checks the form in a fixed order and returns the message for the first problem. An empty result
// means it may be saved only if typingRefused is false as well.
QString Tf_zhouqi::refusal(bool *typingRefused)
{
    *typingRefused = false;
    // Unfinished typing is completed first, because the comparison of the two dates further down
    // reads their values. A disabled end date is not in use and cannot block saving.
    for (DatePicker *p : {DateTimePicker1, DateTimePicker2})
        if (p->isEnabled() && !p->finishTyping()) {
            *typingRefused = true;
            return QString();
        }
    const QString k = kind();
    const bool transfer = k == QLatin1String("T");
    // The boxes were filled earlier, so each chosen id is looked up again in case its row has been
    // deleted since.
    const auto exists = [this](const char *sql, const QVariant &id) {
        Query q(db);
        q.setSql(QString::fromLatin1(sql));
        q.bind(QStringLiteral("id"), id);
        q.open();
        return !q.isEmpty();
    };
    if (!transfer) {
        if (ComboBox2->currentText().trimmed().isEmpty())
            return QStringLiteral("对不起，请选择项目");
        const qint64 category = categoryId();
        // An id of 0, for unknown or ambiguous text, is refused without asking the database.
        if (!category || !exists("select 1 from s_fenlei where id = :id", category))
            return QStringLiteral("对不起，项目“%1”不存在，请从列表中选择").arg(ComboBox2->currentText().trimmed());
    }
    Money::AmountError error = Money::AmountError::None;
    const auto amount = Money::parseAmount(Edit1->text(), &error);
    if (!amount)
        return amountRefusal(error, QStringLiteral("金额"));
    if (!Ledger::bookableAmount(*amount))
        return QStringLiteral("对不起，金额必须大于零");
    if (!transfer) {
        const QVariant member = DBLookupComboboxEh1->keyValue();
        if (!member.isValid())
            return QStringLiteral("对不起，请选择成员");
        if (!exists("select 1 from s_user where id = :id", member))
            return QStringLiteral("对不起，成员“%1”已不存在，请重新选择").arg(DBLookupComboboxEh1->text());
    }
    const QString accountName = transfer ? QStringLiteral("转出账户") : QStringLiteral("账户");
    const QVariant account = DBLookupComboboxEh2->keyValue();
    if (!account.isValid())
        return QStringLiteral("对不起，请选择%1").arg(accountName);
    if (!exists("select 1 from z_zhanghu where id = :id", account))
        return QStringLiteral("对不起，%1“%2”已不存在，请重新选择").arg(accountName, DBLookupComboboxEh2->text());
    if (transfer) {
        const QVariant to = DBLookupComboboxEh3->keyValue();
        if (!to.isValid())
            return QStringLiteral("对不起，请选择转入账户");
        if (!exists("select 1 from z_zhanghu where id = :id", to))
            return QStringLiteral("对不起，转入账户“%1”已不存在，请重新选择").arg(DBLookupComboboxEh3->text());
        if (to == account)
            return QStringLiteral("对不起，转出账户和转入账户不能是同一个账户");
    }
    if (!SpinBox1->inRange())
        return QStringLiteral("对不起，间隔必须是 1 到 99 之间的整数");
    // An end on the first date itself is accepted; only an earlier one is refused.
    if (ComboBox4->currentIndex() == ByDate && DateTimePicker2->date() < DateTimePicker1->date())
        return QStringLiteral("对不起，结束日期不能早于首次日期");
    if (ComboBox4->currentIndex() == ByTimes && !SpinBox2->inRange())
        return QStringLiteral("对不起，次数必须是 1 到 9999 之间的整数");
    return QString();
}

// Checks, writes and shows the schedule, and returns true only when it was stored. The check is
// repeated after Button3Click because savePendingEdits comes here directly.
bool Tf_zhouqi::save()
{
    bool typingRefused = false;
    if (const QString why = refusal(&typingRefused); !why.isEmpty() || typingRefused) {
        if (!why.isEmpty())
            MessageBoxes::error(why); // the form keeps what was typed
        return false;
    }
    Schedule s = formSchedule();
    const bool transfer = s.kind == QLatin1String("T");
    // A field the kind does not use is stored as 0: category and member for a transfer, the second
    // account for income and expense.
    s.category = transfer ? 0 : categoryId();
    Money::AmountError error = Money::AmountError::None;
    // refusal has just accepted this same text, so the fallback only satisfies the optional type.
    s.amount = Money::parseAmount(Edit1->text(), &error).value_or(Money());
    s.member = transfer ? 0 : DBLookupComboboxEh1->keyValue().toLongLong();
    s.account = DBLookupComboboxEh2->keyValue().toLongLong();
    s.account2 = transfer ? DBLookupComboboxEh3->keyValue().toLongLong() : 0;
    s.remark = Edit2->text();
    Ledger::Result saved;
    try {
        saved = Ledger(db).saveSchedule(s);
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("周期记账没有保存：%1").arg(e.message()));
        return false;
    }
    switch (saved.refusal) {
    case Ledger::Refusal::ScheduleHasHistory:
        MessageBoxes::error(QStringLiteral("对不起，周期记账“%1”已经记过账，不能再改类型、首次日期、频率和间隔。"
                                           "请给它设定结束，再增加一个新的周期记账。")
                                .arg(saved.subject));
        readAgainAfterBookings(); // the list and the next date as they are now; the form stays
        return false;
    case Ledger::Refusal::ScheduleGone:
        MessageBoxes::error(QStringLiteral("对不起，周期记账“%1”已被删除，没有保存。").arg(saved.subject));
        // There is nothing left to save to, so the edits are dropped and the page moves to the
        // first remaining schedule.
        m_dirty = false;
        clearForm();
        openList(0);
        return false;
    default: // a schedule's save has no other refusal
        break;
    }
    m_dirty = false;
    // Shows the schedule by the id the ledger returned. For a new schedule this is where m_id
    // changes from 0 to its own id, so the next save updates it.
    openList(saved.id);
    tellSaved();
    return true;
}

} // namespace dovra
