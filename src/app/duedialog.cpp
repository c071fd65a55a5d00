#include "app/duedialog.h"

#include "db/amountmessages.h"
#include "db/dberror.h"
#include "db/sqldate.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui/fonts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dovra {

namespace {
enum Column { DateColumn, ItemColumn, AmountColumn, BookColumn, SkipColumn, ColumnCount };
constexpr int RowHeight = 26;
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

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("DBGridEh1"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("日期"), QStringLiteral("项目"), QStringLiteral("金额"), QString(), QString()});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setColumnWidth(DateColumn, 90);
    m_table->setColumnWidth(ItemColumn, 220);
    m_table->setColumnWidth(AmountColumn, 110);
    m_table->setColumnWidth(BookColumn, 56);
    m_table->setColumnWidth(SkipColumn, 56);
    m_table->horizontalHeader()->setSectionResizeMode(ItemColumn, QHeaderView::Stretch);

    auto *all = new QPushButton(QStringLiteral("全部记账"), this);
    all->setObjectName(QStringLiteral("Button1"));
    auto *none = new QPushButton(QStringLiteral("全部跳过"), this);
    none->setObjectName(QStringLiteral("Button2"));
    auto *later = new QPushButton(QStringLiteral("以后再说"), this);
    later->setObjectName(QStringLiteral("Button3"));
    later->setAutoDefault(false);
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    connect(all, &QPushButton::clicked, this, guarded(this, &DueEntriesDialog::Button1Click));
    connect(none, &QPushButton::clicked, this, guarded(this, &DueEntriesDialog::Button2Click));
    connect(later, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addWidget(later);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    for (const Occurrence &o : due)
        addRow(o);
    enableRows();
    showCount();
    fitToScreen();
}

void DueEntriesDialog::showCount()
{
    m_caption->setText(QStringLiteral("以下 %1 笔周期记账已经到期，请确认金额后记账，或者跳过。关闭本窗口的，下次启动时再问。")
                           .arg(m_table->rowCount()));
}

void DueEntriesDialog::fitToScreen()
{
    const int tableWidth = 90 + 220 + 110 + 56 + 56 + 4;
    // Room for the vertical scroll bar, which many rows bring.
    int w = tableWidth + 24 + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int h = m_table->horizontalHeader()->sizeHint().height() + RowHeight * int(m_due.size()) + 4 + 110;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        w = std::min(w, available.width());
        h = std::min(h, available.height() - 40); // room for the title bar
        resize(w, std::max(h, 200));
        setMaximumSize(available.size());
    } else {
        resize(w, h);
    }
}

void DueEntriesDialog::addRow(const Occurrence &o)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_due.append(o);
    m_table->setItem(row, DateColumn, new QTableWidgetItem(SqlDate::toText(o.date)));
    const QString item = o.remark.isEmpty() ? o.title : QStringLiteral("%1（%2）").arg(o.title, o.remark);
    auto *itemCell = new QTableWidgetItem(item);
    itemCell->setToolTip(item);
    m_table->setItem(row, ItemColumn, itemCell);
    auto *amount = new QLineEdit(o.amount.plainText());
    amount->setMaxLength(20);
    amount->setAccessibleName(QStringLiteral("金额"));
    m_table->setCellWidget(row, AmountColumn, amount);
    auto *book = new QPushButton(QStringLiteral("记账"));
    auto *skip = new QPushButton(QStringLiteral("跳过"));
    for (QPushButton *b : {book, skip})
        b->setAutoDefault(false);
    m_table->setCellWidget(row, BookColumn, book);
    m_table->setCellWidget(row, SkipColumn, skip);
    // Rows move up as others go: the row is found when clicked.
    const auto rowOf = [this](QWidget *w) {
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (m_table->cellWidget(r, BookColumn) == w || m_table->cellWidget(r, SkipColumn) == w)
                return r;
        return -1;
    };
    connect(book, &QPushButton::clicked, this, [this, book, rowOf] { runGuarded([&] { bookRow(rowOf(book)); }); });
    connect(skip, &QPushButton::clicked, this, [this, skip, rowOf] { runGuarded([&] { skipRow(rowOf(skip)); }); });
}

int DueEntriesDialog::rowCount() const
{
    return m_table->rowCount();
}

QLineEdit *DueEntriesDialog::amountEdit(int row) const
{
    return qobject_cast<QLineEdit *>(m_table->cellWidget(row, AmountColumn));
}

QPushButton *DueEntriesDialog::bookButton(int row) const
{
    return qobject_cast<QPushButton *>(m_table->cellWidget(row, BookColumn));
}

QPushButton *DueEntriesDialog::skipButton(int row) const
{
    return qobject_cast<QPushButton *>(m_table->cellWidget(row, SkipColumn));
}

void DueEntriesDialog::enableRows()
{
    QSet<qint64> seen;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const bool first = !seen.contains(m_due[r].schedule);
        seen.insert(m_due[r].schedule);
        bookButton(r)->setEnabled(first);
        skipButton(r)->setEnabled(first);
        if (!first)
            bookButton(r)->setToolTip(QStringLiteral("请先处理同一周期记账较早的一笔"));
        else
            bookButton(r)->setToolTip(QString());
    }
}

void DueEntriesDialog::removeRow(int row)
{
    m_table->removeRow(row);
    m_due.removeAt(row);
    enableRows();
    showCount();
    if (m_table->rowCount() == 0)
        accept();
}

bool DueEntriesDialog::handle(int row, bool book)
{
    if (row < 0 || row >= m_table->rowCount())
        return false;
    const Occurrence o = m_due[row];
    try {
        if (book) {
            Money::AmountError error = Money::AmountError::None;
            const auto amount = Money::parseAmount(amountEdit(row)->text(), &error);
            if (!amount) {
                MessageBoxes::error(amountRefusal(error, QStringLiteral("%1 %2 的金额").arg(o.title, SqlDate::toText(o.date))));
                amountEdit(row)->setFocus();
                return false;
            }
            bookOccurrence(m_db, o, *amount);
            ++m_booked;
        } else {
            skipOccurrence(m_db, o);
        }
    } catch (const DbError &e) {
        MessageBoxes::error(e.message());
        return false;
    }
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

void DueEntriesDialog::Button1Click()
{
    // Oldest first, so each schedule's occurrences go in order; the first failure stops.
    while (m_table->rowCount() > 0)
        if (!handle(0, true))
            return;
}

void DueEntriesDialog::Button2Click()
{
    if (!MessageBoxes::question(QStringLiteral("是否确定跳过这 %1 笔周期记账？跳过的不再记账。").arg(m_table->rowCount())))
        return;
    while (m_table->rowCount() > 0)
        if (!handle(0, false))
            return;
}

} // namespace dovra
