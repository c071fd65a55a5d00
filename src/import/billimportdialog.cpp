/*
 * Lets the user pick a bill file, look over its rows, and book the ticked ones to a chosen user
 * and account. A file goes through the reader, then for an unknown layout through mapColumns, then
 * through BillImport::prepare, whose lines the table model holds until Button2Click passes them to
 * BillImport::book. Ticks, categories and the transfer account change those same lines in place,
 * and each change must emit dataChanged, or a reset modelReset, because updateState hangs on these
 * signals and decides whether 导入 may be pressed. A WorkProgress carries 取消 into reading, preparing
 * and booking.
 */
#include "import/billimportdialog.h"

#include "format/pdfreader.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"
#include "core/ledger.h"
#include "import/statementformats.h"
#include "ui/busycursor.h"
#include "ui/filedialogs.h"
#include "ui/messageboxes.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QCompleter>
#include <QDir>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <new>
#include <optional>

namespace dovra {

namespace {
// The order here is shared by position with Titles and with the limits in fitColumns, so a column
// that is added or moved must change in all three. ColumnCount has to stay last, since it sizes
// those arrays.
enum Column { Tick, Date, Counterparty, Item, Direction, Amount, Method, Status, CategoryColumn, Reason, ColumnCount };
const char16_t *const Titles[ColumnCount] = {u"导入", u"日期", u"交易对方", u"商品", u"收/支", u"金额", u"支付方式", u"交易状态", u"记入类别", u"说明"};

// One sub-category a row may be given. The pinyin code is shown beside the name in the category
// list, so that typed letters can find the entry.
struct CategoryChoice
{
    qint64 id;
    QString name;
    QString pinyin;
};

// The fallback for Label3 when the bill brings no title of its own. Statement and Generic have no
// fixed name and leave the switch for the common one at the end. With no default label, compilers
// can warn when a new BillFormat is not handled here.
QString formatName(BillFormat f)
{
    switch (f) {
    case BillFormat::Alipay: return QStringLiteral("支付宝账单");
    case BillFormat::AlipayWeb: return QStringLiteral("支付宝网页版账单");
    case BillFormat::WeChat: return QStringLiteral("微信支付账单");
    case BillFormat::IcbcCredit: return QStringLiteral("工商银行信用卡明细");
    case BillFormat::IcbcDebit: return QStringLiteral("工商银行借记卡明细");
    case BillFormat::Ccb: return QStringLiteral("建设银行账户明细");
    case BillFormat::Citic: return QStringLiteral("中信银行信用卡账单");
    case BillFormat::Spdb: return QStringLiteral("浦发银行账户明细");
    case BillFormat::Jd: return QStringLiteral("京东账单");
    case BillFormat::Meituan: return QStringLiteral("美团账单");
    case BillFormat::Bocom: return QStringLiteral("交通银行信用卡电子账单");
    case BillFormat::Statement:
    case BillFormat::Generic: break;
    }
    return QStringLiteral("CSV 文件");
}

// The progress of a long read or booking: after a while a box with a bar and 取消, modal over the
// dialog; while it shows, events are handled now and then so that 取消 is heard.
class WorkProgress
{
public:
    // The wait before the box appears is counted from construction, so create this right before
    // the work starts.
    WorkProgress(QWidget *parent, int delayMs, const QString &text)
        : m_parent(parent)
        , m_delay(delayMs)
        , m_text(text)
    {
        m_clock.start();
    }

    // The step ImportProgress calls; false once 取消 was pressed.
    bool step(qint64 done, qint64 total)
    {
        // Until the delay is over, step neither shows a box nor handles events, so quick work
        // passes without flicker and the dialog cannot be operated in the middle of it. Once
        // events are handled, the window-modal box keeps input away from the dialog.
        const qint64 now = m_clock.elapsed();
        if (!m_box) {
            if (now < m_delay)
                return true;
            m_box = std::make_unique<QProgressDialog>(m_text, QStringLiteral("取消"), 0, 1000, m_parent);
            m_box->setWindowTitle(QStringLiteral("导入账单"));
            m_box->setWindowModality(Qt::WindowModal);
            m_box->setMinimumDuration(0);
            // By default a QProgressDialog resets and hides itself on reaching its maximum. One
            // box may serve two stages, reading and then preparing, so reaching 1000 at the end of
            // the first must not close it.
            m_box->setAutoClose(false);
            m_box->setAutoReset(false);
            m_box->show();
            // Makes the first repaint due at once, since now + 50 is at least 50. It also drops a
            // time left from before pause, which restarted the clock: with 8000 still in place and
            // now at 600, the bar would stand still until 8050.
            m_shownAt = -Interval;
        }
        // Work may call step for each row, so the bar and the event loop get a turn at most every
        // 50 ms. The share is scaled to thousandths: 2500 of 10000 gives 250. An unknown total of
        // 0 leaves the bar at 0 and avoids a division by zero, and qBound holds back a done that
        // runs past total.
        if (now - m_shownAt >= Interval) {
            m_shownAt = now;
            m_box->setValue(total > 0 ? int(qBound(qint64(0), done * 1000 / total, qint64(1000))) : 0);
            QCoreApplication::processEvents();
        }
        // Asked on each call once the box exists, not just after a repaint, so a 取消 heard earlier
        // keeps being reported until the work stops.
        return !m_box->wasCanceled();
    }
    // The callback holds a bare pointer to this object, so it must not be kept or called after the
    // WorkProgress has gone out of scope.
    ImportProgress callback()
    {
        return [this](qint64 done, qint64 total) { return step(done, total); };
    }
    // Works with or without a box: the text is kept for one made later, and a box already on
    // screen changes its label at once.
    void setText(const QString &text)
    {
        m_text = text;
        if (m_box)
            m_box->setLabelText(text);
    }
    // Hides the box and starts the wait again (while another question is asked).
    void pause()
    {
        // Destroying the box takes it off the screen, so that it does not cover the question. The
        // next step call after the full delay builds a new one with the current text.
        m_box.reset();
        m_clock.restart();
    }

private:
    static constexpr qint64 Interval = 50; // ms between repaints of the bar

    QWidget *m_parent;
    int m_delay;
    QString m_text;
    QElapsedTimer m_clock;
    // Milliseconds on m_clock at the last repaint. It has a meaning only while m_box exists and is
    // set anew whenever a box is made.
    qint64 m_shownAt = 0;
    std::unique_ptr<QProgressDialog> m_box;
};

// The lists that drop down from a box (and its completer's, for what is typed) show the longest
// entry whole, however narrow the box.
void widenPopups(QComboBox *box)
{
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, box->view()->fontMetrics().horizontalAdvance(box->itemText(i)));
    // Text alone would be cut by the frame and the scroll bar, so both are added with 24 pixels to
    // spare. A widest entry of 180, a frame of 1 and a scroll bar of 17 give 180 + 2 + 17 + 24 =
    // 223.
    const int room = widest + 2 * box->view()->frameWidth() + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    box->view()->setMinimumWidth(room);
    // A box has a completer when it is editable, as the category editor is. The dialog's own boxes
    // are not, and skip this.
    if (box->completer())
        box->completer()->popup()->setMinimumWidth(room);
}
} // namespace

// The rows of the bill as the preview shows them; the tick and the category can be changed.
class BillLinesModel : public QAbstractTableModel
{
public:
    // Public because the dialog reads the lines for counting and booking and lets BillImport
    // change them in place. Code that changes them without going through setData, setCategory or
    // reset has to emit dataChanged itself, as transferAccountChosen does.
    QVector<ImportLine> lines;
    // The keys are the capital letters Z for expense and S for income. The dialog's constructor
    // fills this once, and choicesFor hands out references into it, so it should not change while
    // such a reference is in use.
    QHash<QString, QVector<CategoryChoice>> choices; // by kind letter
    std::function<void(int row)> categoryChosen;     // the user gave a row another category

    // The other rows of the same counterparty and kind that could take row `row`'s category.
    QVector<int> sameCounterparty(int row) const
    {
        const ImportLine &l = lines.at(row);
        QVector<int> out;
        // Spaces at the ends and letter case do not count, so " Shop A" and "shop a" are the same
        // counterparty. Rows without a name are not grouped at all: a blank says nothing about who
        // was paid.
        const QString who = l.row.counterparty.trimmed().toCaseFolded();
        if (who.isEmpty())
            return out;
        for (int i = 0; i < lines.size(); ++i) {
            const ImportLine &o = lines.at(i);
            // Rows that already have a different category are included, so agreeing to the
            // question replaces their category too. The kind must match because an income category
            // has no place on an expense. Unticked rows count as well, as long as they are
            // bookable.
            if (i != row && o.kind == l.kind && bookable(o) && o.categoryId != l.categoryId
                && o.row.counterparty.trimmed().toCaseFolded() == who)
                out << i;
        }
        return out;
    }
    // Does not call categoryChosen, so giving the category to the other rows does not raise the
    // same question again. The caller passes rows that sameCounterparty has already filtered by
    // kind; nothing is checked here.
    void setCategory(const QVector<int> &rows, qint64 id, const QString &name)
    {
        for (const int i : rows) {
            lines[i].categoryId = id;
            lines[i].categoryName = name;
            Q_EMIT dataChanged(index(i, 0), index(i, ColumnCount - 1));
        }
    }

    // A table has no children, so a valid parent must yield 0, as Qt's item models require;
    // columnCount follows the same rule.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(lines.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return QString::fromUtf16(Titles[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }
    bool bookable(const ImportLine &l) const { return l.bookable; }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const ImportLine &l = lines.at(index.row());
        // Without the checkable flag the view still draws the box, because data answers
        // CheckStateRole for each row, but a click does not change it. setData tests bookable
        // again for callers other than the view.
        if (index.column() == Tick && bookable(l))
            f |= Qt::ItemIsUserCheckable;
        // A transfer takes no category: its cell shows the direction of the transfer, so no editor
        // may open on it.
        if (index.column() == CategoryColumn && bookable(l) && l.kind != ImportLine::Kind::Transfer)
            f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const ImportLine &l = lines.at(index.row());
        if (role == Qt::CheckStateRole && index.column() == Tick)
            return l.ticked ? Qt::Checked : Qt::Unchecked;
        // Comes before the red test on purpose of order: an unticked row is gray in every column,
        // even with no category. Red is thus left for ticked rows whose missing category holds
        // back 导入.
        if (role == Qt::ForegroundRole && !l.ticked)
            return QColor(Qt::gray);
        if (role == Qt::ForegroundRole && index.column() == CategoryColumn && l.categoryId == 0 && l.kind != ImportLine::Kind::Transfer)
            return QColor(Qt::red);
        if (role == Qt::TextAlignmentRole && index.column() == Amount)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // The editor looks up its entry by this id, not by the text in the cell. For 0 it finds
        // none and starts blank.
        if (role == Qt::EditRole && index.column() == CategoryColumn)
            return l.categoryId;
        // The tick column is left out since it has no text to show.
        if (role == Qt::ToolTipRole && index.column() != Tick)
            return data(index, Qt::DisplayRole); // the whole text of a cut cell
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case Date: return l.row.time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        case Counterparty: return l.row.counterparty;
        case Item: return l.row.item;
        case Direction: return l.row.direction;
        case Amount: return l.row.amount.displayText();
        case Method: return l.row.method;
        case Status: return l.row.status;
        case CategoryColumn:
            if (l.kind == ImportLine::Kind::Neither)
                return QString();
            if (l.kind == ImportLine::Kind::Transfer)
                return l.transferIn ? QStringLiteral("转账（转入）") : QStringLiteral("转账（转出）");
            return l.categoryId ? l.categoryName : QStringLiteral("（请选择）");
        // The reason a row is left out comes first; a note, such as a refund taken off, shows when
        // there is no reason.
        case Reason: return l.reason.isEmpty() ? l.note : l.reason;
        default: return {};
        }
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        ImportLine &l = lines[index.row()];
        if (role == Qt::CheckStateRole && index.column() == Tick && bookable(l)) {
            // Only the tick changes; the line's reason stays as it was. The signal covers the
            // whole row because its text colour depends on the tick in each column, and it makes
            // updateState count again.
            l.ticked = value.toInt() == Qt::Checked;
            Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
            return true;
        }
        if (role == Qt::EditRole && index.column() == CategoryColumn && bookable(l) && l.kind != ImportLine::Kind::Transfer) {
            const qint64 id = value.toLongLong();
            // The id is accepted only if it is among the sub-categories of the row's own kind, and
            // the name is taken from that list, so id and name stay a pair. An id from elsewhere,
            // 0 included, leaves the line alone and returns false.
            for (const CategoryChoice &c : choices.value(l.kind == ImportLine::Kind::Income ? QStringLiteral("S") : QStringLiteral("Z"))) {
                if (c.id == id) {
                    const bool changed = l.categoryId != id;
                    l.categoryId = id;
                    l.categoryName = c.name;
                    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
                    // Choosing the category the row already had returns true but stays silent, so
                    // closing the editor without a change does not bring up the question about the
                    // other rows.
                    if (changed && categoryChosen)
                        categoryChosen(index.row());
                    return true;
                }
            }
        }
        return false;
    }
    void reset(QVector<ImportLine> newLines)
    {
        // The lines must be swapped between begin and end, so that the view drops its old indexes.
        // endResetModel emits modelReset, which runs updateState for the new lines.
        beginResetModel();
        lines = std::move(newLines);
        endResetModel();
    }
    const QVector<CategoryChoice> &choicesFor(int row) const
    {
        // A kind without categories still needs something to refer to, since the function returns
        // a reference; the static empty list outlives the call.
        static const QVector<CategoryChoice> none;
        const auto it = choices.constFind(lines.at(row).kind == ImportLine::Kind::Income ? QStringLiteral("S") : QStringLiteral("Z"));
        return it == choices.constEnd() ? none : *it;
    }
};

namespace {
// The category cell edits with a list of the kind's sub-categories; typing finds a name or its
// pinyin code anywhere in it, as the expense page's picker does.
class CategoryDelegate : public QStyledItemDelegate
{
public:
    CategoryDelegate(BillLinesModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Each entry carries its id as data, and its text holds both name and code, so a single
        // search over the text covers both.
        for (const CategoryChoice &c : m_model->choicesFor(index.row()))
            combo->addItem(QStringLiteral("%1  %2").arg(c.name, c.pinyin), c.id);
        // The completer of an editable box matches from the start of the text by default, which
        // would miss a code that stands after the name. NoInsert above keeps typed text from
        // becoming an entry without an id.
        combo->completer()->setFilterMode(Qt::MatchContains);
        combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
        widenPopups(combo); // the cell is narrow
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        // A row with no category has id 0, which is not in the list, so findData gives -1 and the
        // box is blanked. Without this a new box would stand on its first entry, and closing it
        // would choose that one.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole)));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        // What was typed chooses the first entry whose name or code holds it; text that matches
        // none changes nothing.
        const QString typed = combo->currentText().trimmed();
        // A whole, exact entry wins over a partial one, so picking from the list gives just that
        // entry. Otherwise the first holder is taken: with "早餐  zc" and "晚餐  wc", typing "wc"
        // gives 晚餐 and typing "餐" gives 早餐. Empty text skips the search, since each entry contains
        // an empty string.
        int chosen = combo->findText(typed);
        for (int i = 0; chosen < 0 && !typed.isEmpty() && i < combo->count(); ++i)
            if (combo->itemText(i).contains(typed, Qt::CaseInsensitive))
                chosen = i;
        if (chosen >= 0)
            model->setData(index, combo->itemData(chosen), Qt::EditRole);
    }

private:
    BillLinesModel *m_model;
};
} // namespace

// Builds the widgets, fills them from the database, and only then connects the signals, so that
// adding the users and accounts does not set off transferAccountChosen on a half-built dialog.
// updateState is then called once by hand. The reader is held as a callable taking path, progress
// and password, which openFile calls.
BillImportDialog::BillImportDialog(Database &database, QWidget *parent)
    : QDialog(parent)
    , db(database)
    , m_import(database)
    , m_reader([](const QString &path, const ImportProgress &progress, const QByteArray &password) { return readBill(path, progress, {}, password); })
    , m_model(std::make_unique<BillLinesModel>())
{
    setObjectName(QStringLiteral("BillImportDialog"));
    setWindowTitle(QStringLiteral("导入账单"));
    resize(900, 560);

    auto *fileLabel = new QLabel(QStringLiteral("账单文件(&F)："), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    fileLabel->setBuddy(Edit1);
    Button1 = new QPushButton(QStringLiteral("选择文件…"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));

    auto *memberLabel = new QLabel(QStringLiteral("记到用户(&U)："), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    memberLabel->setBuddy(ComboBox1);
    auto *accountLabel = new QLabel(QStringLiteral("记到账户(&A)："), this);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    accountLabel->setBuddy(ComboBox2);
    Button4 = new QPushButton(QStringLiteral("新账户(&N)…"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setAutoDefault(false);
    auto *otherLabel = new QLabel(QStringLiteral("转账另一方(&T)："), this);
    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setToolTip(QStringLiteral("还款、取现和自己账户之间的转账记为这个账户与“记到账户”之间的转账"));
    otherLabel->setBuddy(ComboBox3);
    // Added before the accounts so that it stays at index 0, the start value and the one openFile
    // falls back to. Its data 0 is what BillImport takes as no transfer account.
    ComboBox3->addItem(QStringLiteral("（不记转账）"), 0);
    // A long name widens the list that drops down, never the box nor the dialog.
    for (QComboBox *box : {ComboBox1, ComboBox2, ComboBox3}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(10);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    Label3->setWordWrap(true);

    Grid1 = new QTableView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setModel(m_model.get());
    Grid1->setItemDelegateForColumn(CategoryColumn, new CategoryDelegate(m_model.get(), Grid1));
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    Grid1->verticalHeader()->setDefaultSectionSize(22);
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(true);
    Grid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Grid1->setTextElideMode(Qt::ElideRight);
    Grid1->setWordWrap(false);
    fitColumns();

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Button2 = new QPushButton(QStringLiteral("导入"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("关闭"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    // Enter (after choosing a category, say) means 导入 or nothing, never another button.
    Button1->setAutoDefault(false);
    Button3->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(fileLabel);
    top->addWidget(Edit1, 1);
    top->addWidget(Button1);
    auto *who = new QHBoxLayout;
    who->addWidget(memberLabel);
    who->addWidget(ComboBox1);
    who->addSpacing(16);
    who->addWidget(accountLabel);
    who->addWidget(ComboBox2);
    who->addSpacing(16);
    who->addWidget(Label3, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label4, 1);
    bottom->addWidget(Button2);
    bottom->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(who);
    // A statement's own account may be new; its transfers need the other one.
    auto *statement = new QHBoxLayout;
    statement->addWidget(Button4);
    statement->addSpacing(16);
    statement->addWidget(otherLabel);
    statement->addWidget(ComboBox3);
    statement->addStretch(1);
    layout->addLayout(statement);
    layout->addWidget(Grid1, 1);
    layout->addLayout(bottom);

    Query q(db);
    q.setSql(QStringLiteral("select id, sys_name from s_user order by id"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        ComboBox1->addItem(q.value(r, QStringLiteral("sys_name")).toString(), q.value(r, QStringLiteral("id")));
    q.clear();
    q.setSql(QStringLiteral("select id, z_name from z_zhanghu order by id"));
    q.open();
    for (int r = 0; r < q.rowCount(); ++r)
        addAccountItem(q.value(r, QStringLiteral("id")).toLongLong(), q.value(r, QStringLiteral("z_name")).toString());
    widenPopups(ComboBox1);
    widenPopups(ComboBox2);
    widenPopups(ComboBox3);
    q.clear();
    // Rows with f_id 0 are not offered, so they cannot be chosen for a row. The order keeps
    // entries with the same f_id together in the drop-down list.
    q.setSql(QStringLiteral("select id, f_name, f_pinyin, f_class from s_fenlei where f_id <> 0 order by f_id, id"));
    q.open();
    // The class letter is raised to a capital because the model looks its choices up under "Z" and
    // "S"; a stored "z" would otherwise end up in a list that is not asked for.
    for (int r = 0; r < q.rowCount(); ++r)
        m_model->choices[q.value(r, QStringLiteral("f_class")).toString().toUpper()].push_back(
            {q.value(r, QStringLiteral("id")).toLongLong(), q.value(r, QStringLiteral("f_name")).toString(),
             q.value(r, QStringLiteral("f_pinyin")).toString()});

    connect(Button1, &QPushButton::clicked, this, &BillImportDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &BillImportDialog::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &BillImportDialog::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &BillImportDialog::Button4Click);
    // Both account boxes lead to the same slot, because whether the other account counts depends
    // on it being different from the one in ComboBox2.
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &BillImportDialog::transferAccountChosen);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &BillImportDialog::transferAccountChosen);
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, &BillImportDialog::updateState);
    // A category given to one row is offered to the other rows of its counterparty, once the
    // editor has closed.
    m_model->categoryChosen = [this](int row) {
        // setData calls this while the delegate is still storing the editor's value. Asking right
        // there would run a nested event loop inside the view's editing, so the question is queued
        // for the next turn of the loop. With this dialog as the context object, the call is
        // dropped if the dialog is gone by then.
        QMetaObject::invokeMethod(this, [this, row] { offerCategoryToSameCounterparty(row); }, Qt::QueuedConnection);
    };
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, &BillImportDialog::updateState);
    updateState();
    fitScreen();
}

void BillImportDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The constructor's call came before the window was visible, when its frame and its place on
    // the screen could not yet be considered.
    fitScreen();
}

void BillImportDialog::fitScreen()
{
    // Never larger than the screen's free area (less the window frame once there is one), so 导入
    // and 关闭 stay in reach; the list scrolls instead.
    const QRect area = screen()->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize();
    // The floor of 320 by 240 keeps the dialog usable when the screen reports very little room.
    // For a visible window, a free area of 1366 × 728 and a frame of 16 × 39 allow 1350 × 689.
    const QSize most = (area.size() - frame).expandedTo(QSize(320, 240));
    setMaximumSize(most);
    resize(size().boundedTo(most));
    // QRect::right and bottom are the last pixel inside, hence the + 1. The inner qMax keeps the
    // upper bound from falling below the lower one when the window is wider or taller than the
    // area, which qBound does not allow; the top left corner then wins.
    if (isVisible() && !area.contains(frameGeometry()))
        move(qBound(area.left(), x(), qMax(area.left(), area.right() + 1 - frameGeometry().width())),
             qBound(area.top(), y(), qMax(area.top(), area.bottom() + 1 - frameGeometry().height())));
}

void BillImportDialog::fitColumns()
{
    // Each column as wide as its title and contents, up to a limit; longer texts end in "…" and
    // show whole as a tool tip.
    const int limits[ColumnCount] = {48, 140, 200, 220, 64, 110, 110, 120, 140, 260};
    // Run again after each file, since the widths follow the contents. A counterparty text needing
    // 300 pixels gets 200, while a short one keeps its own smaller width.
    for (int c = 0; c < ColumnCount; ++c) {
        Grid1->resizeColumnToContents(c);
        Grid1->setColumnWidth(c, qMin(Grid1->columnWidth(c), limits[c]));
    }
    // The category column leaves room for the choice that is still to be made.
    Grid1->setColumnWidth(CategoryColumn, qMax(Grid1->columnWidth(CategoryColumn), 96));
}

// Defined here and not in the header because m_model is a unique_ptr to BillLinesModel, which is a
// complete type only in this source file; deleting it needs the full definition.
BillImportDialog::~BillImportDialog() = default;

void BillImportDialog::Button1Click()
{
    const FileDialogs::Choice choice = FileDialogs::getOpenFile(
        QStringLiteral("选择账单文件"),
        {QStringLiteral("账单文件 (*.csv *.xlsx *.xls *.pdf *.html *.htm *.eml *.txt)"), QStringLiteral("所有文件 (*)")});
    if (!choice.fileName.isEmpty())
        openFile(choice.fileName);
}

// Returns true once the file's rows are in the list. A false means the user stopped at the
// password, the columns or the progress box, which needs no message, or that an error was shown.
bool BillImportDialog::openFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // Whatever goes wrong while reading a file from outside is said here and leaves the preview as
    // it was; it never reaches Qt's event loop.
    try {
        WorkProgress progress(this, m_progressDelay, QStringLiteral("正在读取“%1”……").arg(name));
        // Held in an optional so that the busy cursor can be taken away while a question is open
        // and put back afterwards; leaving the function by any path ends it.
        std::optional<BusyCursor> busy(std::in_place);
        Bill bill;
        QByteArray password; // a PDF's, asked for when it has one; never kept beyond this file
        // Each PdfPasswordNeeded asks once more with the message it carries and reads the file
        // again from the start. The loop ends with a read that succeeds, an empty answer, or
        // another exception, which the outer handlers take.
        for (;;) {
            try {
                bill = m_reader(path, progress.callback(), password);
                break;
            } catch (const PdfPasswordNeeded &e) {
                busy.reset();
                progress.pause();
                const QString given = m_askPassword ? m_askPassword(e.message())
                                                    : QInputDialog::getText(this, QStringLiteral("PDF 密码"), e.message(), QLineEdit::Password);
                if (given.isEmpty())
                    return false;
                password = given.toUtf8();
                busy.emplace();
            }
        }
        const BillFormat format = bill.format;
        // The reader could not tell the columns of such a file, so the user may be asked. The
        // cursor and the progress box are put aside for that, as for the password.
        if (format == BillFormat::Generic) {
            busy.reset();
            progress.pause();
            if (!mapColumns(bill))
                return false;
            busy.emplace();
        }
        // A statement goes to the account chosen for its card before, else to 银行卡; so do its
        // transfers' other account.
        m_card = bill.cardTail.isEmpty() ? QString() : QStringLiteral("%1 %2").arg(bill.source, bill.cardTail);
        if (StatementLayout::isStatement(format)) {
            Query remembered(db);
            remembered.setSql(QStringLiteral("select z_id, other_id from bill_account where card = :card"));
            remembered.bind(QStringLiteral("card"), m_card);
            remembered.open();
            // A remembered account is found by id, so renaming it does no harm. If the account is
            // no longer in the box, findData gives -1 and ComboBox2 stays as it is.
            const int account = remembered.isEmpty() ? ComboBox2->findText(QStringLiteral("银行卡"))
                                                     : ComboBox2->findData(remembered.field(QStringLiteral("z_id")));
            if (account >= 0)
                ComboBox2->setCurrentIndex(account);
            // A remembered other account that is 0 or no longer exists ends at index 0, which is
            // no transfers. For a card not remembered the user's present choice stands.
            if (!remembered.isEmpty())
                ComboBox3->setCurrentIndex(qMax(0, ComboBox3->findData(remembered.field(QStringLiteral("other_id")))));
        }
        // The same account on both sides would be a transfer to itself, so it is passed as 0, none
        // chosen. This is set before prepare, which works with the import object's current
        // transfer account.
        m_import.setTransferAccount(ComboBox3->currentData().toLongLong() == ComboBox2->currentData().toLongLong()
                                        ? 0 : ComboBox3->currentData().toLongLong());
        progress.setText(QStringLiteral("正在整理“%1”的各笔交易……").arg(name));
        // The texts are copied first because the next call moves the bill away.
        const QString warning = bill.warning;
        const QString notice = bill.notice;
        const QString title = bill.title.isEmpty() ? formatName(format) : bill.title;
        QVector<ImportLine> lines = m_import.prepare(std::move(bill), progress.callback());
        const qsizetype rows = lines.size();
        // Comes after prepare has returned, so that a 取消 or a failure during it does not replace
        // the rows in the list. The count is taken above because the lines are moved in here.
        m_model->reset(std::move(lines));
        fitColumns();
        FileDialogs::remember(path);
        Edit1->setText(QDir::toNativeSeparators(path));
        Label3->setText(QStringLiteral("%1，共 %2 笔").arg(title).arg(rows));
        // The two texts go into one arg call, which fills both places in a single pass, so a "%1"
        // inside a title or notice is not taken for a placeholder.
        if (!notice.isEmpty())
            Label3->setText(QStringLiteral("%1（%2，请核对）").arg(Label3->text(), notice));
        if (!warning.isEmpty()) {
            // Nothing is ticked: the user looks at the rows before booking any.
            const QString told = QStringLiteral("%1。各笔都没有勾选，请核对后再勾选要导入的各笔。").arg(warning);
            Label3->setText(QStringLiteral("%1。%2").arg(Label3->text(), told));
            MessageBoxes::notice(QStringLiteral("“%1”：%2").arg(name, told));
        }
        return true;
    } catch (const ImportCancelled &) {
        return false;
    } catch (const BillError &e) {
        MessageBoxes::error(e.message());
    } catch (const DbError &e) {
        MessageBoxes::error(e.message());
    } catch (const std::bad_alloc &) {
        MessageBoxes::error(QStringLiteral("无法导入“%1”：内存不足，文件没有读完。请关闭其他程序后再试，或者分几次导出时间短一些的账单。").arg(name));
    } catch (...) {
        MessageBoxes::error(QStringLiteral("无法导入“%1”：读取文件时出错，文件没有读完。").arg(name));
    }
    return false;
}

// Returns false if the user cancels, and throws BillError if the mapping lacks a date or amount
// column; openFile handles both. On success the bill's rows have been read by the mapping and can
// go to prepare.
bool BillImportDialog::mapColumns(Bill &bill)
{
    Query q(db);
    // The exact header line is the key, so the question comes again as soon as an export changes
    // its header, even by one column.
    q.setSql(QStringLiteral("select mapping from bill_mapping where header = :header"));
    q.bind(QStringLiteral("header"), bill.headerLine);
    q.open();
    ColumnMapping mapping;
    if (!q.isEmpty()) {
        mapping = ColumnMapping::fromText(q.field(QStringLiteral("mapping")).toString());
    } else {
        // Asked once for this header line: which row is the header, which column holds what,
        // and which way a signed amount goes.
        QDialog ask(this);
        ask.setWindowTitle(QStringLiteral("设置账单的列"));
        auto *form = new QFormLayout(&ask);
        auto *intro = new QLabel(QStringLiteral("这个文件不是能直接读出的账单（能直接读出的有%1的账单和明细），请指出各列的内容：")
                                     .arg(knownSources().join(u'、')), &ask);
        intro->setWordWrap(true);
        intro->setMaximumWidth(520);
        form->addRow(intro);
        auto *headerBox = new QComboBox(&ask);
        headerBox->setObjectName(QStringLiteral("HeaderRow"));
        // Each entry's data says which row it is: preamble rows count from 0, the header the
        // reader found is -1, and records follow after it.
        for (int r = 0; r < bill.preamble.size(); ++r)
            headerBox->addItem(QStringLiteral("第 %1 行：%2").arg(bill.preambleLines.value(r)).arg(bill.preamble.at(r).join(u' ').left(60)), r);
        headerBox->addItem(QStringLiteral("第 %1 行：%2").arg(bill.recordLines.value(0, 2) - 1).arg(bill.headerLine.left(60)), -1);
        const int found = headerBox->count() - 1;
        // The first ten records are offered too, in case the true header was read as data.
        // Numbering goes on past the preamble and the found header: with 3 preamble rows, record 0
        // is 4. mapping.headerRow hands this number to chooseHeader.
        for (int r = 0; r < qMin<qsizetype>(bill.records.size(), 10); ++r)
            headerBox->addItem(QStringLiteral("第 %1 行：%2").arg(bill.recordLines.value(r)).arg(bill.records.at(r).join(u' ').left(60)),
                               int(bill.preamble.size()) + 1 + r);
        headerBox->setCurrentIndex(found);
        headerBox->setMaximumWidth(420);
        auto *headerLabel = new QLabel(QStringLiteral("标题行(&H)"), &ask);
        headerLabel->setBuddy(headerBox);
        form->addRow(headerLabel, headerBox);
        const QString fields[] = {QStringLiteral("日期(&D)"), QStringLiteral("金额(&M)"), QStringLiteral("收/支(&K)"),
                                  QStringLiteral("类别(&C)"), QStringLiteral("备注(&R)")};
        // Words that mark a likely column, in the order of fields above; the two arrays and boxes
        // share one index, which also decides what is read from each box after the dialog closes.
        const QStringList hints[] = {{QStringLiteral("日期"), QStringLiteral("时间")}, {QStringLiteral("金额")}, {QStringLiteral("收/支"), QStringLiteral("收支"), QStringLiteral("类型")},
                                     {QStringLiteral("类别"), QStringLiteral("分类")}, {QStringLiteral("备注"), QStringLiteral("说明"), QStringLiteral("摘要")}};
        QComboBox *boxes[5];
        // Adding the first entry to an emptied box selects it, so currentIndex 0 means that
        // nothing has been guessed yet and the first matching column wins. With 交易时间, 记账日期 and
        // 交易金额, the date box takes 交易时间, as it comes first and contains 时间. Boxes keep the column
        // number as data, -1 for none.
        const auto fill = [&](const QStringList &header) {
            for (int i = 0; i < 5; ++i) {
                boxes[i]->clear();
                boxes[i]->addItem(i < 2 ? QStringLiteral("（请选择）") : QStringLiteral("（没有这一列）"), -1);
                for (int c = 0; c < header.size(); ++c) {
                    boxes[i]->addItem(header.at(c).left(40), c);
                    for (const QString &hint : hints[i])
                        if (boxes[i]->currentIndex() == 0 && header.at(c).contains(hint))
                            boxes[i]->setCurrentIndex(boxes[i]->count() - 1);
                }
            }
        };
        for (int i = 0; i < 5; ++i) {
            boxes[i] = new QComboBox(&ask);
            boxes[i]->setObjectName(QStringLiteral("Column%1").arg(i));
            boxes[i]->setMaximumWidth(420);
            auto *label = new QLabel(fields[i], &ask);
            label->setBuddy(boxes[i]);
            form->addRow(label, boxes[i]);
        }
        fill(bill.header);
        connect(headerBox, &QComboBox::currentIndexChanged, &ask, [&] {
            const int row = headerBox->currentData().toInt();
            const int above = int(bill.preamble.size());
            // Undoes the numbering of headerBox: with 3 preamble rows, 1 is the second of them and
            // 5 is record 5 - 3 - 1 = 1. The columns are guessed afresh, since earlier choices
            // belonged to another header.
            fill(row < 0 ? bill.header : row < above ? bill.preamble.value(row) : bill.records.value(row - above - 1));
        });
        auto *signBox = new QComboBox(&ask);
        signBox->setObjectName(QStringLiteral("SignRule"));
        signBox->addItem(QStringLiteral("负数是支出，正数是收入（储蓄卡、钱包）"), 0);
        signBox->addItem(QStringLiteral("正数是支出，负数是还款或退款（信用卡）"), 1);
        auto *signLabel = new QLabel(QStringLiteral("金额的正负(&S)"), &ask);
        signLabel->setBuddy(signBox);
        form->addRow(signLabel, signBox);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        // Only date and amount are required; the other three may stay at -1. The dialog stays open
        // after the message, so the other choices are not lost.
        connect(buttons, &QDialogButtonBox::accepted, &ask, [&] {
            if (boxes[0]->currentData().toInt() < 0 || boxes[1]->currentData().toInt() < 0)
                MessageBoxes::error(QStringLiteral("请选择日期和金额所在的列。"));
            else
                ask.accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
        form->addRow(buttons);
        if (ask.exec() != QDialog::Accepted)
            return false;
        mapping.date = boxes[0]->currentData().toInt();
        mapping.amount = boxes[1]->currentData().toInt();
        mapping.direction = boxes[2]->currentData().toInt();
        mapping.category = boxes[3]->currentData().toInt();
        mapping.remark = boxes[4]->currentData().toInt();
        mapping.headerRow = headerBox->currentData().toInt();
        mapping.plusIsSpending = signBox->currentData().toInt() == 1;
    }
    // The dialog has already made sure of this, but a mapping read from the table has not passed
    // through it.
    if (!mapping.complete())
        throw BillError(QStringLiteral("没有指出日期和金额所在的列。"));
    const QString headerLine = bill.headerLine; // what the mapping is remembered by: the header as found
    chooseHeader(bill, mapping.headerRow);
    applyMapping(bill, mapping);
    // Remembered only once the file has been read with it.
    Query save(db);
    // Also runs for a mapping that was just read from the table, not only for a newly chosen one.
    save.setSql(QStringLiteral("insert or replace into bill_mapping (header, mapping) values (:header, :mapping)"));
    save.bind(QStringLiteral("header"), headerLine);
    save.bind(QStringLiteral("mapping"), mapping.toText());
    save.exec();
    return true;
}

void BillImportDialog::offerCategoryToSameCounterparty(int row)
{
    // The call was queued, so the list may have been replaced by a shorter one in the meantime;
    // the row number has to be checked again.
    if (row < 0 || row >= m_model->lines.size())
        return;
    const QVector<int> others = m_model->sameCounterparty(row);
    if (others.isEmpty())
        return;
    const ImportLine &l = m_model->lines.at(row);
    // The question waits for an answer before anything is written, and a no leaves the other rows
    // with the categories they had.
    if (MessageBoxes::question(QStringLiteral("“%1”还有 %2 笔，也都记入“%3”吗？").arg(l.row.counterparty.left(40)).arg(others.size()).arg(l.categoryName)))
        m_model->setCategory(others, l.categoryId, l.categoryName);
}

void BillImportDialog::updateState()
{
    // Counts only rows that are ticked and bookable. Of five such rows, one a transfer and one an
    // expense without a category, four count as booking and one as needChoice: a transfer is
    // complete without a category.
    int booking = 0, needChoice = 0;
    for (const ImportLine &l : m_model->lines) {
        if (!l.ticked || !l.bookable)
            continue;
        if (l.categoryId == 0 && l.kind != ImportLine::Kind::Transfer)
            ++needChoice;
        else
            ++booking;
    }
    if (m_model->lines.isEmpty())
        Label4->setText(QStringLiteral("请先选择支付宝、微信支付、银行卡、京东或美团导出的账单文件。"));
    else if (needChoice > 0)
        Label4->setText(QStringLiteral("将记账 %1 笔；还有 %2 笔要先在“记入类别”里选择类别（或者取消勾选）。").arg(booking).arg(needChoice));
    else
        Label4->setText(QStringLiteral("将记账 %1 笔。").arg(booking));
    // One ticked row without a category is enough to hold back the whole import, so that no ticked
    // row is passed over in silence. Both boxes must have an entry, since their data becomes the
    // member and account ids.
    Button2->setEnabled(booking > 0 && needChoice == 0 && ComboBox1->count() > 0 && ComboBox2->count() > 0);
}

void BillImportDialog::Button2Click()
{
    // The slot can also be called without a click on the button, so the conditions set by
    // updateState are tested here as well.
    if (!Button2->isEnabled())
        return;
    BillImport::Summary summary;
    // Booking is one transaction, which is why each handler can say that nothing was booked. They
    // return with the dialog open and ticks and categories kept, so the user can try again.
    try {
        const BusyCursor busy;
        WorkProgress progress(this, m_progressDelay, QStringLiteral("正在记账……"));
        summary = m_import.book(m_model->lines, ComboBox1->currentData().toLongLong(), ComboBox2->currentData().toLongLong(),
                                progress.callback());
    } catch (const ImportCancelled &) {
        MessageBoxes::notice(QStringLiteral("导入已取消，一笔也没有记。"));
        return;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("导入没有完成，一笔也没有记：%1").arg(e.message()));
        return;
    } catch (const std::bad_alloc &) {
        MessageBoxes::error(QStringLiteral("导入没有完成，一笔也没有记：内存不足。"));
        return;
    } catch (...) {
        MessageBoxes::error(QStringLiteral("导入没有完成，一笔也没有记。"));
        return;
    }
    // m_card is empty for a bill without a card number, and then there is nothing to remember the
    // accounts by. It is done after booking, so that only accounts really used are kept.
    if (!m_card.isEmpty()) {
        // The next statement of this card goes to the same accounts.
        try {
            // The other account is stored as the box shows it, 0 for none. Should it equal the
            // first one, openFile turns it into 0 again at the next statement.
            Ledger(db).rememberCardAccounts(m_card, ComboBox2->currentData().toLongLong(), ComboBox3->currentData().toLongLong());
        } catch (const DbError &) {
            // Only a convenience: the bookings are in.
        }
    }
    MessageBoxes::notice(summary.text());
    accept();
}

// An account goes into both boxes, so that either side of a transfer can be any account. In
// ComboBox3 it comes after the entry for no transfers.
void BillImportDialog::addAccountItem(qint64 id, const QString &name)
{
    ComboBox2->addItem(name, id);
    ComboBox3->addItem(name, id);
}

void BillImportDialog::transferAccountChosen()
{
    const qint64 other = ComboBox3->currentData().toLongLong();
    // Done even with an empty list, so that the import object already knows the account when the
    // next file is prepared.
    m_import.setTransferAccount(other == ComboBox2->currentData().toLongLong() ? 0 : other);
    if (m_model->lines.isEmpty())
        return;
    // BillImport changes the ticks and reasons directly in the model's vector, which the model
    // does not notice. The signal below covers the whole table, so that the view repaints and
    // updateState counts again; it needs at least one row for its last index, hence the return
    // above.
    m_import.applyTransferAccount(m_model->lines);
    Q_EMIT m_model->dataChanged(m_model->index(0, 0), m_model->index(int(m_model->lines.size()) - 1, ColumnCount - 1));
}

// Returns true when an account was added and chosen. An empty or blank name counts as a cancel and
// shows no message.
bool BillImportDialog::Button4Click()
{
    const QString name = m_askName ? m_askName()
                                   : QInputDialog::getText(this, QStringLiteral("新账户"), QStringLiteral("新账户的名称（如 招行信用卡）："));
    if (name.trimmed().isEmpty())
        return false;
    qint64 id = 0;
    try {
        id = Ledger(db).addAccount(name);
    } catch (const DbError &e) {
        MessageBoxes::error(e.message());
        return false;
    }
    // Ledger refuses a name by returning no valid id instead of throwing. The message is picked
    // here by length: 51 characters gets the one about the limit, any shorter name the one about
    // an existing account.
    if (id <= 0) {
        MessageBoxes::error(name.trimmed().size() > 50 ? QStringLiteral("账户名称最多 50 个字。")
                                                       : QStringLiteral("已经有名为“%1”的账户，请在“记到账户”中选择它。").arg(name.trimmed()));
        return false;
    }
    addAccountItem(id, name.trimmed());
    // Selecting the new account changes ComboBox2, which runs transferAccountChosen, so rows
    // already in the list follow the new pair of accounts.
    ComboBox2->setCurrentIndex(ComboBox2->findData(id));
    return true;
}

void BillImportDialog::Button3Click()
{
    reject();
}

} // namespace dovra
