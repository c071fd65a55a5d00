/*
 * Shows a table with an optional footer row of texts and sums, and edits its cells with lists,
 * date pickers and password fields. The delegate and the footer bar read the grid's column sets
 * and ask it for texts, so what is painted, measured and shown in tooltips comes from the same
 * methods. Model signals repaint the footer and schedule one deferred pass that widens columns.
 * Chosen columns keep their editors open on the current row only, and these move along when the
 * current row changes. The model has to be set through setModel, which also connects those
 * signals.
 */
#include "ui/footergrid.h"

#include "core/clock.h"
#include "db/batchmodel.h"
#include "db/money.h"
#include "db/sqldate.h"
#include "ui/datepicker.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSet>
#include <QLineEdit>
#include <QHelpEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace dovra {

// Creates, fills and reads back the cell editors and paints the current row. An editor's type is
// chosen in createEditor, and the other methods recognise it by casting, so a new kind of editor
// needs a branch in setEditorData and setModelData too.
class GridDelegate : public QStyledItemDelegate
{
public:
    GridDelegate(FooterGrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills in the model's text first; only then can it be replaced by the row
        // number or the mask.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == m_grid->m_rowNumberColumn || m_grid->m_maskedColumns.contains(index.column()))
            option->text = m_grid->shownText(index.row(), index.column());
    }

    // Lookup columns edit with a list of names, date columns with a date picker.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The order of these checks decides the editor: a lookup wins over a date, and a date over
        // masking.
        const QVariant lookup = index.data(BatchModel::LookupRole);
        if (lookup.isValid()) {
            auto *combo = new QComboBox(parent);
            for (const QVariant &pair : lookup.toList()) {
                const QVariantList kv = pair.toList();
                combo->addItem(kv.value(1).toString(), kv.value(0));
            }
            // activated comes only from the user's choice, not from setCurrentIndex. The choice is
            // stored at once because a persistent editor stays open, with no closing to trigger
            // the commit. The cast is needed because this method is const and the signal is not.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                Q_EMIT const_cast<GridDelegate *>(this)->commitData(combo);
            });
            return combo;
        }
        if (index.data(BatchModel::ColumnTypeRole).toString() == QLatin1String("DATE")) {
            auto *picker = new DatePicker(parent);
            // The optional flag is read when the picker is made, so marking a column as optional
            // later does not reach a picker already open.
            picker->setOptional(m_grid->m_optionalDateColumns.contains(index.column()));
            picker->setFieldName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
            // The picker marks itself as changed by the user before it emits this signal, so
            // setModelData, reached through commitData, finds isUserChanged() true and stores the
            // date.
            connect(picker, &DatePicker::userDateChanged, this, [this, picker] {
                Q_EMIT const_cast<GridDelegate *>(this)->commitData(picker);
            });
            return picker;
        }
        if (m_grid->m_maskedColumns.contains(index.column())) {
            auto *edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            if (const QVariant max = index.data(BatchModel::MaxLengthRole); max.isValid())
                edit->setMaxLength(max.toInt());
            return edit;
        }
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A text cell takes no more than its column holds.
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            if (const QVariant max = index.data(BatchModel::MaxLengthRole); max.isValid())
                edit->setMaxLength(max.toInt());
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (m_grid->m_maskedColumns.contains(index.column()))
            return; // the stored value is never put where it could be read
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QSignalBlocker block(combo);
            // A value missing from the list gives index -1, so the box shows no choice, and
            // setModelData then leaves the cell alone.
            combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole)));
            return;
        }
        if (auto *picker = qobject_cast<DatePicker *>(editor)) {
            // Each branch sets the date quietly, which also clears the picker's user-changed mark.
            // Showing a value in the editor is therefore never taken for an edit.
            const QDate d = SqlDate::fromText(index.data(Qt::EditRole).toString());
            if (d.isValid())
                picker->setDateQuietly(d);
            else if (picker->isOptional())
                picker->setNullQuietly();
            else
                picker->setDateQuietly(Clock::today()); // where picking starts; stored only when picked
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Without a choice there is nothing to store; writing the empty data would wipe a
            // value the list does not know.
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        if (auto *picker = qobject_cast<DatePicker *>(editor)) {
            // Only a date the user picked, typed or cleared: an empty cell opened and left stays
            // empty, and a refused text leaves the cell as it was.
            if (!picker->finishTyping() || !picker->isUserChanged())
                return;
            // A cleared optional date is stored as an invalid QVariant, not as the day before the
            // first date that the picker uses internally for "none".
            model->setData(index, picker->isNull() ? QVariant() : QVariant(picker->date()), Qt::EditRole);
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // The masked editor starts empty, so its text alone cannot tell an untouched field
            // from an emptied one. The modified flag can: typing something and deleting it again
            // stores an empty text.
            if (m_grid->m_maskedColumns.contains(index.column()) && !edit->isModified())
                return; // opened and left: the value stays
            model->setData(index, edit->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option is const, so the state flags are changed in a copy.
        QStyleOptionViewItem opt = option;
        const QTableView *view = m_grid->m_view;
        if (m_grid->m_highlight && index.row() == view->currentIndex().row()) {
            const bool focusedCell = view->hasFocus() && index == view->currentIndex();
            if (!focusedCell) {
                // The current row in sky blue; only the focused cell keeps the selection colour.
                painter->fillRect(opt.rect, FooterGrid::CurrentRowColor);
                // Both flags go before the base class paints; otherwise it would draw the
                // selection colour over the blue just filled in. With row 3 current and its cell 2
                // focused, cell 2 keeps the selection look and the rest of row 3 turns blue.
                opt.state &= ~QStyle::State_Selected;
                opt.state &= ~QStyle::State_HasFocus;
            }
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    FooterGrid *m_grid;
};

// The footer row: one cell per visible column, placed where the header places the column.
class FooterBar : public QWidget
{
public:
    explicit FooterBar(FooterGrid *grid)
        : QWidget(grid)
        , m_grid(grid)
    {
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), FooterGrid::FooterColor);
        QTableView *view = m_grid->m_view;
        if (!view->model())
            return;
        const QHeaderView *header = view->horizontalHeader();
        // Offset of the viewport inside the grid: the frame and a visible row header.
        const int x0 = view->viewport()->mapTo(m_grid, QPoint(0, 0)).x();
        p.setPen(QColor(160, 160, 120));
        p.drawLine(0, 0, width(), 0);
        p.setPen(Qt::black);
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            if (view->isColumnHidden(c))
                continue;
            // The header gives positions relative to the viewport, with scrolling already taken
            // off. A column starting at 100 in a list scrolled by 30 is at 70, and with an x0 of 1
            // it is painted at 71.
            const int x = x0 + header->sectionViewportPosition(c);
            const int w = header->sectionSize(c);
            // Columns scrolled wholly out of the viewport are skipped, which also saves adding up
            // their sums.
            if (x + w < x0 || x > x0 + view->viewport()->width())
                continue;
            const QRect cell(x, 1, w, height() - 1);
            p.setPen(QColor(210, 210, 150));
            p.drawLine(cell.topRight(), cell.bottomRight());
            p.setPen(Qt::black);
            const QString text = m_grid->footerText(c);
            const bool sum = m_grid->m_footerSums.contains(c);
            const QRect inner = cell.adjusted(4, 0, -4, 0);
            // A figure too wide for its cell is cut at the right with "…" (its whole text in the
            // tooltip), never at the left where it would read as a smaller number.
            const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
            const bool cut = shown != text;
            p.drawText(inner, (sum && !cut ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shown);
        }
    }

    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            // The tooltip gives the full text whether or not the cell cuts it; a spot with no
            // column or no text hides a tooltip left from a neighbour.
            const int c = columnAt(static_cast<QHelpEvent *>(e)->pos().x());
            const QString text = c >= 0 ? m_grid->footerText(c) : QString();
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), text, this);
            return true;
        }
        return QWidget::event(e);
    }

public:
    // The visible column under x in footer coordinates; -1 for none.
    int columnAt(int x) const
    {
        const QTableView *view = m_grid->m_view;
        if (!view->model())
            return -1;
        // The reverse of the step in paintEvent: footer x minus x0 is the viewport x that the
        // header expects.
        const int x0 = view->viewport()->mapTo(m_grid, QPoint(0, 0)).x();
        const int c = view->horizontalHeader()->logicalIndexAt(x - x0);
        return c >= 0 && !view->isColumnHidden(c) ? c : -1;
    }
    // The text the footer paints under a column, after cutting it to the cell.
    QString shownText(int column) const
    {
        // The 8 pixels are the 4 on each side that paintEvent leaves free; the two must change
        // together for this to match what is painted.
        const int w = m_grid->m_view->horizontalHeader()->sectionSize(column) - 8;
        return fontMetrics().elidedText(m_grid->footerText(column), Qt::ElideRight, w);
    }

private:
    FooterGrid *m_grid;
};

FooterGrid::FooterGrid(QWidget *parent)
    : QWidget(parent)
    , m_view(new QTableView(this))
    , m_footer(new FooterBar(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);
    m_footer->hide();

    // A view does not take ownership of its delegate, so the grid is its parent and deletes it.
    m_view->setItemDelegate(new GridDelegate(this));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->setWordWrap(false);
    setRowHeight(22);

    // The footer takes its cell positions from the header, so a resized, moved or scrolled column
    // has to repaint it; nothing else would tell it.
    auto repaintFooter = [this] { m_footer->update(); };
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, repaintFooter);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionMoved, this, repaintFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex &index) {
        Q_EMIT cellClicked(index.row(), index.column());
    });
}

void FooterGrid::setModel(QAbstractItemModel *model)
{
    // The view makes a new selection model here, so hookModel has to come after it to connect to
    // the right one.
    m_view->setModel(model);
    hookModel();
    m_footer->update();
    scheduleFit();
}

void FooterGrid::hookModel()
{
    QAbstractItemModel *model = m_view->model();
    if (!model)
        return;
    auto changed = [this] {
        m_footer->update();
        scheduleFit();
    };
    // Inserted rows can shift the current row and a reset invalidates the indexes held in
    // m_openEditors, so the open editors are checked again after both.
    auto reopen = [this] { openEditors(); };
    connect(model, &QAbstractItemModel::modelReset, this, reopen);
    connect(model, &QAbstractItemModel::rowsInserted, this, reopen);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    // While m_removing is set, a change of the current row is only noted, because row numbers
    // still shift: when row 1 goes, row 4 becomes row 3. Once the rows are gone, the editors are
    // opened and the signal is sent with the row's final number.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] {
        m_removing = true;
        m_movedWhileRemoving = false;
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_removing = false;
        if (m_movedWhileRemoving) {
            openEditors();
            Q_EMIT currentRowChanged(currentRow());
        }
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // The highlight covers the whole row, so cells other than the old and new current
                // one need repainting too.
                m_view->viewport()->update();
                if (m_removing) {
                    m_movedWhileRemoving = true;
                    return;
                }
                openEditors();
                Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1);
            });
}

void FooterGrid::setEditable(bool editable)
{
    // The triggers only allow editing to start; the model's flags still decide which cells can be
    // edited. Selection by single items goes with this, so that one cell rather than a row is
    // picked out.
    m_view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                           | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(editable ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

void FooterGrid::setEditButtonColumn(int column, bool on)
{
    if (on)
        m_editorColumns.insert(column);
    else
        m_editorColumns.remove(column);
    // Takes effect at once for the current row, without waiting for the next move.
    openEditors();
}

void FooterGrid::openEditors()
{
    // The current row only: a date picker and lists on every row of a long list take seconds to
    // build, and only the current row is being edited.
    for (const QPersistentModelIndex &index : std::as_const(m_openEditors))
        if (index.isValid() && index.row() != currentRow())
            m_view->closePersistentEditor(index);
    m_openEditors.removeIf([this](const QPersistentModelIndex &i) { return !i.isValid() || i.row() != currentRow(); });
    QAbstractItemModel *m = model();
    const int row = currentRow();
    if (!m || row < 0)
        return;
    for (int column : std::as_const(m_editorColumns)) {
        const QModelIndex index = m->index(row, column);
        // The check makes repeated calls harmless: an editor already open is neither opened nor
        // listed twice.
        if (index.isValid() && !m_view->isPersistentEditorOpen(index)) {
            m_view->openPersistentEditor(index);
            m_openEditors << QPersistentModelIndex(index);
        }
    }
}

void FooterGrid::setRowHeight(int height)
{
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(height);
    // The minimum must not exceed the height asked for, or a low row would be forced taller: a
    // height of 12 gives a minimum of 12, a height of 22 one of 16.
    m_view->verticalHeader()->setMinimumSectionSize(std::min(height, 16));
}

void FooterGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool FooterGrid::footerVisible() const
{
    // isVisible() would be false as long as the window itself is not shown; isHidden() tells what
    // was set for the footer.
    return !m_footer->isHidden();
}

void FooterGrid::clearFooter()
{
    // The columns keep their widths, as fitting only ever widens them.
    m_footerTexts.clear();
    m_footerSums.clear();
    m_footer->update();
}

void FooterGrid::setFooterText(int column, const QString &text)
{
    // A column has either a fixed text or a sum: setting one removes the other.
    m_footerSums.removeAll(column);
    m_footerTexts.insert(column, text);
    m_footer->update();
    scheduleFit();
}

void FooterGrid::setFooterSum(int column)
{
    m_footerTexts.remove(column);
    if (!m_footerSums.contains(column))
        m_footerSums << column;
    m_footer->update();
    scheduleFit();
}

void FooterGrid::scheduleFit()
{
    // After the page has set its own widths, and once for a burst of changes.
    if (m_fitPending)
        return;
    m_fitPending = true;
    // The grid is the timer's context, so the call is dropped if the grid is destroyed first. The
    // flag is cleared before fitting, so a change made during the pass can schedule another.
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        fitFigureColumns();
    });
}

void FooterGrid::fitFigureColumns()
{
    // Widens date and figure columns to what they need and never narrows one: with a need of 84, a
    // column of 60 grows and one of 100 stays. The first row stands for the whole column in
    // telling its type and alignment, so in an empty list only sum columns are fitted.
    QAbstractItemModel *m = model();
    if (!m)
        return;
    QHeaderView *header = m_view->horizontalHeader();
    const QFontMetrics cells(m_view->font());
    const QFontMetrics footer(m_footer->font());
    const int rows = m->rowCount();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m_view->isColumnHidden(c) || c == m_rowNumberColumn || m_maskedColumns.contains(c))
            continue;
        // A date cell's picker shows the whole date beside its drop-down button.
        if (rows > 0 && m->index(0, c).data(BatchModel::ColumnTypeRole).toString() == QLatin1String("DATE")
            && (m->flags(m->index(0, c)) & Qt::ItemIsEditable)) {
            // The cache is static and so shared by all grids; the font is the key because the
            // picker's width depends on it.
            static QHash<QString, int> pickerWidths; // by font: a picker is costly to make
            const QString fontKey = m_view->font().key();
            if (!pickerWidths.contains(fontKey)) {
                DatePicker probe;
                probe.setFont(m_view->font());
                pickerWidths.insert(fontKey, probe.sizeHint().width());
            }
            const int need = pickerWidths.value(fontKey);
            if (header->sectionSize(c) < need)
                header->resizeSection(c, need);
            continue;
        }
        const bool sum = m_footerSums.contains(c);
        // Right alignment in the model marks a column of figures, whether or not it has a sum.
        const bool figures = rows > 0 && (m->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        if (!sum && !figures)
            continue;
        // A figure is never cut: the column takes the widest one, the footer's included, and
        // the list scrolls sideways when they do not all fit.
        int need = 0;
        if (figures) {
            // Digits are as wide as each other: texts that differ only in their digits are as
            // wide, so each shape ("￥000.00", "-￥0,000.00") is measured once.
            QSet<QString> shapes;
            for (int r = 0; r < rows; ++r) {
                // With the digits levelled, "12.50" and "98.75" both become "00.00", and only the
                // first is measured. Every row is still read, but the costly measuring runs once
                // per shape.
                QString shape = m->index(r, c).data().toString();
                for (QChar &ch : shape)
                    if (ch.isDigit())
                        ch = u'0';
                if (!shapes.contains(shape)) {
                    need = std::max(need, cells.horizontalAdvance(shape) + CellPadding);
                    shapes.insert(shape);
                }
            }
        }
        // The footer is measured with its own font. A fixed text counts here only in a column
        // already taken as figures, as other columns were skipped above.
        if (sum || m_footerTexts.contains(c))
            need = std::max(need, footer.horizontalAdvance(footerText(c)) + FooterPadding);
        if (header->sectionSize(c) < need)
            header->resizeSection(c, need);
    }
}

QString FooterGrid::footerText(int column) const
{
    // The sum is worked out afresh on each call, so a changed cell needs only a repaint and no
    // stored total can go stale.
    if (m_footerTexts.contains(column))
        return m_footerTexts.value(column);
    if (!m_footerSums.contains(column) || !model())
        return QString();
    // Added up wider than Money: a long list of large amounts never wraps.
    __int128 sum = 0;
    // The edit value is added, not the displayed text; cells that do not convert to Money are left
    // out of the sum.
    for (int r = 0; r < model()->rowCount(); ++r)
        if (const auto m = Money::fromVariant(model()->index(r, column).data(Qt::EditRole)))
            sum += m->units();
    return Money::displayText(sum);
}

QString FooterGrid::footerShownText(int column) const
{
    return m_footer->shownText(column);
}

void FooterGrid::setRowNumberColumn(int column)
{
    m_rowNumberColumn = column;
    m_view->viewport()->update();
}

QString FooterGrid::shownText(int row, int column) const
{
    // Numbers follow the position in the list and are not stored: row 0 shows 1, and the rows
    // after a removed one count up without a gap.
    if (column == m_rowNumberColumn)
        return QString::number(row + 1);
    const QString text = model() ? model()->index(row, column).data().toString() : QString();
    // An empty masked cell stays empty, so one can see that no value is set.
    if (m_maskedColumns.contains(column) && !text.isEmpty())
        return Mask;
    return text;
}

// Joins the visible cells of a row into one line, through shownText so that a masked value appears
// as the mask. Runs of white space shrink to one space, empty cells are left out and each cell
// gives at most 40 characters: "A  B", "" and "5" become "A B 5".
QString FooterGrid::shownRow(int row) const
{
    QStringList cells;
    for (int c = 0; model() && c < model()->columnCount(); ++c) {
        if (c == m_rowNumberColumn || isColumnHidden(c))
            continue;
        const QString text = shownText(row, c).simplified();
        if (!text.isEmpty())
            cells << text.left(40);
    }
    return cells.join(u' ');
}

void FooterGrid::setOptionalDateColumn(int column)
{
    m_optionalDateColumns.insert(column);
}

// Only the model set at this moment is told of the mask; the grid's own set of columns stays in
// force for models set later.
void FooterGrid::setMaskedColumn(int column)
{
    m_maskedColumns.insert(column);
    // Screen readers read the model: an editable list masks the cell there too.
    if (auto *list = qobject_cast<BatchModel *>(model()))
        list->setMaskedColumn(column, Mask);
    m_view->viewport()->update();
}

void FooterGrid::setCurrentRowHighlight(bool on)
{
    m_highlight = on;
    m_view->viewport()->update();
}

int FooterGrid::currentRow() const
{
    // -1 stands for no current row, as it does in the currentRowChanged signal.
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void FooterGrid::setCurrentRow(int row)
{
    // A row outside the list is ignored and the current row stays.
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    // The current cell goes to the first visible column: with columns 0 and 1 hidden it is column
    // 2. The search stops at the last column even if that one is hidden too, so the index stays
    // within the model.
    int column = 0;
    while (column < model()->columnCount() - 1 && m_view->isColumnHidden(column))
        ++column;
    m_view->setCurrentIndex(model()->index(row, column));
}

} // namespace dovra
