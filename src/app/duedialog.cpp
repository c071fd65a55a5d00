/*
 * Lists the due occurrences of recurring entries and books or skips them one at a time. The
 * constructor builds a row for each occurrence; every button that books or skips ends in handle,
 * which does the database work and then has removeRow take the row away. m_due and m_rows run in
 * parallel, the same index meaning the same occurrence, so they must always change together. After
 * a removal enableRows frees the next occurrence of that schedule, and the dialog accepts itself
 * once the last row has gone. The order of the list passed in decides which occurrence of a
 * schedule goes first, so it must be oldest first.
 */
#include "app/duedialog.h"

#include "core/ledger.h"

#include "db/amountmessages.h"
#include "db/dberror.h"
#include "db/sqldate.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui/fonts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dovra {

namespace {
constexpr int DueRowHeight = 26;
// Used by the headings, the rows and fitToScreen alike, so a change here keeps the columns aligned
// and the window wide enough.
constexpr int DueDateWidth = 90, DueItemWidth = 220, DueAmountWidth = 110, DueButtonWidth = 56;

QLabel *dueHeading(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}
} // namespace

DueEntriesDialog::DueEntriesDialog(Database &db, const QVector<Occurrence> &due, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("DueEntriesDialog"));
    setWindowTitle(QStringLiteral("周期记账"));
    setFont(formFont());

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("Label1"));
    m_caption->setWordWrap(true);

    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(6, 0, 6, 0);
    heading->addWidget(dueHeading(QStringLiteral("日期"), DueDateWidth, this));
    heading->addWidget(dueHeading(QStringLiteral("项目"), DueItemWidth, this), 1);
    heading->addWidget(dueHeading(QStringLiteral("金额"), DueAmountWidth, this));
    // Stands in for the two button columns, which have no heading, so that the amount heading
    // stays above the amounts.
    heading->addSpacing(2 * DueButtonWidth + heading->spacing());

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("DBGridEh1"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(6, 2, 6, 2);
    m_listLayout->setSpacing(2);
    // Has to stay the last item: it pushes a few rows to the top, and addRow inserts just before
    // it.
    m_listLayout->addStretch();
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_list);
    m_scroll->setAccessibleName(QStringLiteral("到期的周期记账"));

    m_all = new QPushButton(QStringLiteral("全部记账"), this);
    m_all->setObjectName(QStringLiteral("Button1"));
    m_none = new QPushButton(QStringLiteral("全部跳过"), this);
    m_none->setObjectName(QStringLiteral("Button2"));
    m_later = new QPushButton(QStringLiteral("以后再说"), this);
    m_later->setObjectName(QStringLiteral("Button3"));
    // QDialog lets Enter press an auto-default button, so without this Enter in an amount box
    // could book or skip entries.
    for (QPushButton *b : {m_all, m_none, m_later})
        b->setAutoDefault(false);
    connect(m_all, &QPushButton::clicked, this, guarded(this, &DueEntriesDialog::Button1Click));
    connect(m_none, &QPushButton::clicked, this, guarded(this, &DueEntriesDialog::Button2Click));
    // Only closes the dialog: rows handled earlier stay booked or skipped.
    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_all);
    buttons->addWidget(m_none);
    buttons->addWidget(m_later);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addLayout(heading);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(buttons);

    for (const Occurrence &o : due)
        addRow(o);
    // These steps need the finished rows: enableRows, orderTabs and showCount go through m_rows,
    // and fitToScreen takes its height from m_due. With an empty `due` the dialog stays open
    // without rows, since only removeRow accepts it.
    enableRows();
    orderTabs();
    showCount();
    fitToScreen();
}

void DueEntriesDialog::showCount()
{
    m_caption->setText(QStringLiteral("以下 %1 笔周期记账已经到期，请确认金额后记账，或者跳过。关闭本窗口的，下次启动时再问。")
                           .arg(m_rows.size()));
}

void DueEntriesDialog::fitToScreen()
{
    // The columns take 90 + 220 + 110 + 2 * 56 = 532, the four gaps between a row's five widgets
    // 24 and the side margins 12, which makes 568.
    const int rowsWidth = DueDateWidth + DueItemWidth + DueAmountWidth + 2 * DueButtonWidth + 4 * 6 + 12;
    // Room for the vertical scroll bar, which many rows bring.
    int w = rowsWidth + 24 + m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Each row needs its 26 plus the layout spacing of 2, so three rows ask for 84 + 8 + 130 =
    // 222.
    int h = (DueRowHeight + 2) * int(m_due.size()) + 8 + 130;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        w = std::min(w, available.width());
        h = std::min(h, available.height() - 40); // room for the title bar
        // One row would give only 166, so 200 is the least height. A list too long for the screen
        // is cut to it and scrolls.
        resize(w, std::max(h, 200));
        setMaximumSize(available.size());
    } else {
        resize(w, h);
    }
}

void DueEntriesDialog::addRow(const Occurrence &o)
{
    m_due.append(o);
    Row r;
    r.box = new QWidget(m_list);
    r.box->setFixedHeight(DueRowHeight);
    auto *line = new QHBoxLayout(r.box);
    line->setContentsMargins(0, 0, 0, 0);
    const QString day = SqlDate::toText(o.date);
    auto *date = new QLabel(day, r.box);
    date->setFixedWidth(DueDateWidth);
    const QString item = o.remark.isEmpty() ? o.title : QStringLiteral("%1（%2）").arg(o.title, o.remark);
    auto *itemLabel = new QLabel(r.box);
    // An explicit minimum replaces the one QLabel derives from its text, so the item column can
    // shrink in a narrow window.
    itemLabel->setMinimumWidth(60);
    itemLabel->setToolTip(item);
    itemLabel->setAccessibleName(QStringLiteral("%1 %2").arg(item, day)); // two months of one schedule told apart
    // Cut to the constant because the label has no laid-out width yet; the tooltip and the
    // accessible name keep the full text.
    itemLabel->setText(itemLabel->fontMetrics().elidedText(item, Qt::ElideRight, DueItemWidth));
    r.amount = new QLineEdit(o.amount.plainText(), r.box);
    r.amount->setMaxLength(20);
    r.amount->setFixedWidth(DueAmountWidth);
    // What a screen reader says for the box: the amount it holds and what it is for.
    const auto nameAmount = [edit = r.amount, item, day](const QString &text) {
        Money::AmountError error = Money::AmountError::None;
        const auto amount = Money::parseAmount(text, &error);
        // Text that parses is announced in fixed form, anything else just as typed. The captures
        // are copies because the lambda outlives addRow.
        edit->setAccessibleName(QStringLiteral("金额 %1 %2 %3").arg(amount ? amount->fixedText() : text, item, day));
    };
    // The box got its text before the connection below exists, so the first name has to be set by
    // hand.
    nameAmount(r.amount->text());
    connect(r.amount, &QLineEdit::textChanged, this, nameAmount);
    r.book = new QPushButton(QStringLiteral("记账"), r.box);
    r.skip = new QPushButton(QStringLiteral("跳过"), r.box);
    r.book->setAccessibleName(QStringLiteral("记账 %1 %2").arg(item, day));
    r.skip->setAccessibleName(QStringLiteral("跳过 %1 %2").arg(item, day));
    for (QPushButton *b : {r.book, r.skip}) {
        b->setAutoDefault(false);
        b->setFixedWidth(DueButtonWidth);
    }
    line->addWidget(date);
    line->addWidget(itemLabel, 1);
    line->addWidget(r.amount);
    line->addWidget(r.book);
    line->addWidget(r.skip);
    m_listLayout->insertWidget(m_listLayout->count() - 1, r.box); // above the stretch
    // Rows move up as others go: the row is found when clicked.
    const auto rowOf = [this](QWidget *w) {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].book == w || m_rows[i].skip == w)
                return i;
        return -1;
    };
    // The lambda keeps the button, not its index, which would be wrong once an earlier row has
    // gone.
    connect(r.book, &QPushButton::clicked, this, [this, b = r.book, rowOf] { runGuarded([&] { bookRow(rowOf(b)); }); });
    connect(r.skip, &QPushButton::clicked, this, [this, b = r.skip, rowOf] { runGuarded([&] { skipRow(rowOf(b)); }); });
    // Tabbing to a row below the visible part scrolls it into view.
    for (QWidget *w : {static_cast<QWidget *>(r.amount), static_cast<QWidget *>(r.book), static_cast<QWidget *>(r.skip)})
        w->installEventFilter(this);
    m_rows.append(r);
}

bool DueEntriesDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto *w = qobject_cast<QWidget *>(watched))
            m_scroll->ensureWidgetVisible(w);
    // The focus event is only observed and goes on to the base class, so the widget still handles
    // it.
    return QDialog::eventFilter(watched, event);
}

void DueEntriesDialog::orderTabs()
{
    // Tab would otherwise follow the order of creation, where the three bottom buttons come before
    // the rows. Each widget is linked to the one before it; with no rows the chain simply starts
    // at m_all.
    QWidget *previous = nullptr;
    for (const Row &r : m_rows)
        for (QWidget *w : {static_cast<QWidget *>(r.amount), static_cast<QWidget *>(r.book), static_cast<QWidget *>(r.skip)}) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    for (QWidget *w : {m_all, m_none, m_later}) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

int DueEntriesDialog::rowCount() const
{
    return m_rows.size();
}

QLineEdit *DueEntriesDialog::amountEdit(int row) const
{
    // Null for an index outside the list, here and in the two button getters, so callers from
    // outside must check.
    return row >= 0 && row < m_rows.size() ? m_rows[row].amount : nullptr;
}

QPushButton *DueEntriesDialog::bookButton(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].book : nullptr;
}

QPushButton *DueEntriesDialog::skipButton(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].skip : nullptr;
}

void DueEntriesDialog::enableRows()
{
    QSet<qint64> seen;
    for (int r = 0; r < m_rows.size(); ++r) {
        // For schedules 7, 9, 7 in rows 0 to 2, rows 0 and 1 are enabled and row 2 waits until row
        // 0 has gone.
        const bool first = !seen.contains(m_due[r].schedule);
        seen.insert(m_due[r].schedule);
        bookButton(r)->setEnabled(first);
        skipButton(r)->setEnabled(first);
        // Both cases set the tooltip, because this runs again after each removal and a row that
        // was blocked may now be free.
        if (!first)
            bookButton(r)->setToolTip(QStringLiteral("请先处理同一周期记账较早的一笔"));
        else
            bookButton(r)->setToolTip(QString());
    }
}

void DueEntriesDialog::removeRow(int row)
{
    QWidget *focused = focusWidget();
    // Has to be found out before the box is deleted, as the focused widget may go with it. When
    // the last of three rows goes, min(2, 1) moves the focus to row 1.
    const bool focusInRow = focused && m_rows[row].box->isAncestorOf(focused);
    // Deletes the row's edit and buttons too, so the pointers in m_rows[row] dangle until the
    // entry is removed on the next line.
    delete m_rows[row].box;
    m_rows.removeAt(row);
    m_due.removeAt(row);
    enableRows();
    showCount();
    // Must return here: with no rows left the index below would be -1 and amountEdit would give
    // null.
    if (m_rows.isEmpty()) {
        accept();
        return;
    }
    // The keyboard goes on from the row that took this one's place.
    if (focusInRow)
        amountEdit(std::min(row, int(m_rows.size()) - 1))->setFocus(Qt::TabFocusReason);
}

bool DueEntriesDialog::handle(int row, bool book)
{
    // rowOf gives -1 for a button it does not find, which ends here.
    if (row < 0 || row >= m_rows.size())
        return false;
    const Occurrence o = m_due[row];
    try {
        if (book) {
            Money::AmountError error = Money::AmountError::None;
            const auto amount = Money::parseAmount(amountEdit(row)->text(), &error);
            // Two different refusals: an amount that parses but is not bookable gets the
            // greater-than-zero message, and text that does not parse gets one built from `error`.
            if (!amount || !Ledger::bookableAmount(*amount)) {
                MessageBoxes::error(amount ? QStringLiteral("对不起，%1 %2 的金额必须大于零").arg(o.title, SqlDate::toText(o.date))
                                           : amountRefusal(error, QStringLiteral("%1 %2 的金额").arg(o.title, SqlDate::toText(o.date))));
                amountEdit(row)->setFocus();
                return false;
            }
            bookOccurrence(m_db, o, *amount);
            // Counted only once bookOccurrence has returned; skipped entries do not count.
            ++m_booked;
        } else {
            skipOccurrence(m_db, o);
        }
    } catch (const DbError &e) {
        // Only DbError is turned into a message here; any other exception goes on to the caller,
        // and the row stays as well.
        MessageBoxes::error(e.message());
        return false;
    }
    // Follows the database work, so an entry leaves the list only after it was booked or skipped.
    removeRow(row);
    return true;
}

void DueEntriesDialog::bookRow(int row)
{
    handle(row, true);
}

void DueEntriesDialog::skipRow(int row)
{
    handle(row, false);
}

// Always takes row 0, since removeRow moves the next row up into its place. If the third of five
// amounts is refused, two entries are booked and three stay listed with the focus in the refused
// box.
void DueEntriesDialog::Button1Click()
{
    // Oldest first, so each schedule's occurrences go in order; the first failure stops.
    while (!m_rows.isEmpty())
        if (!handle(0, true))
            return;
}

void DueEntriesDialog::Button2Click()
{
    if (!MessageBoxes::question(QStringLiteral("是否确定跳过这 %1 笔周期记账？跳过的不再记账。").arg(m_rows.size())))
        return;
    // Skipping does not read the amount boxes, so a malformed amount does not stop this loop.
    while (!m_rows.isEmpty())
        if (!handle(0, false))
            return;
}

} // namespace dovra
