/*
 * Lists one month of diary notes in a grid and edits the chosen one in a memo. Typing goes from
 * the memo into the batch model at once, but reaches the database only through post(), which runs
 * on saving, adding, deleting or moving to another note. m_currentRow says which row the memo
 * belongs to, and m_showing marks changes made by the page itself, so that the grid and memo
 * signals they cause are not taken for the user's.
 */
#include "diary/diarypage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/sqldate.h"
#include "db/transaction.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_diarypage.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

namespace dovra {

namespace {
// Column order matters: the list hides columns 0 and 2 by number and DateColumn points at 1. The
// note text is fetched all the same, because the memo reads it from the model.
const QString NotesSql = QStringLiteral(
    "select id,n_date as 日期,n_info from notebook where n_date >= :first and n_date < :next order by n_date desc, id desc");
constexpr int DateColumn = 1;
} // namespace

Tf_rijiben::Tf_rijiben(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::DiaryPage>())
    , db(x_Data->ADOConnection1)
    , ADOQuery26(db)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->SpinEdit3->setRange(1900, 2100); // notes of any year can be listed
    ui->SpinEdit4->setRange(1, 12);
    ui->Label53->setBuddy(ui->SpinEdit3);
    ui->Label54->setBuddy(ui->SpinEdit4);

    FooterGrid *grid = ui->DBGridEh17;
    grid->setModel(&ADOQuery26);
    grid->setCurrentRowHighlight(true);
    grid->view()->horizontalHeader()->setStretchLastSection(true);
    grid->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(ui->Button54, &QPushButton::clicked, this, guarded(this, &Tf_rijiben::Button54Click));
    connect(ui->Button1, &QPushButton::clicked, this, guarded(this, &Tf_rijiben::Button1Click));
    connect(ui->Button3, &QPushButton::clicked, this, guarded(this, &Tf_rijiben::Button3Click));
    connect(ui->Button4, &QPushButton::clicked, this, guarded(this, &Tf_rijiben::Button4Click));
    connect(grid, &FooterGrid::currentRowChanged, this, [this](int row) { runGuarded([=, this] { currentNoteChanged(row); }); });
    connect(ui->DBMemo1, &QPlainTextEdit::textChanged, this, [this] { runGuarded([this] { memoEdited(); }); });
}

Tf_rijiben::~Tf_rijiben() = default;

// The month must be listed before the new note is added, since listing reloads the model. The page
// thus opens on an empty note for today.
void Tf_rijiben::FormCreate()
{
    const QDate today = Clock::today();
    ui->SpinEdit4->setValue(today.month());
    ui->SpinEdit3->setValue(today.year());
    Button54Click();
    Button1Click();
}

void Tf_rijiben::Button54Click()
{
    // Reloading would replace the rows, so unsettled edits stop it.
    if (!settlePendingEdits())
        return;
    // The range runs from the first of the month up to, but without, the first of the next: for
    // December 2024, from 2024-12-01 to before 2025-01-01. No month length is needed.
    const QDate first(ui->SpinEdit3->value(), ui->SpinEdit4->value(), 1);
    // Row numbers of the old list mean nothing in the new one.
    m_currentRow = -1;
    ADOQuery26.open(NotesSql, QStringLiteral("notebook"),
                    {{QStringLiteral("first"), SqlDate::toText(first)}, {QStringLiteral("next"), SqlDate::toText(first.addMonths(1))}});
    FooterGrid *grid = ui->DBGridEh17;
    grid->setColumnHidden(0, true);
    grid->setColumnHidden(2, true);
    grid->setColumnWidth(DateColumn, grid->view()->viewport()->width());
    selectNote(ADOQuery26.rowCount() > 0 ? 0 : -1);
}

void Tf_rijiben::Button1Click()
{
    post(); // the note being written is posted first, as a move would
    const int row = ADOQuery26.appendRow();
    ADOQuery26.setValue(row, QStringLiteral("n_date"), Clock::today());
    selectNote(row);
    ui->DBMemo1->setFocus();
}

void Tf_rijiben::Button3Click()
{
    const int row = m_currentRow;
    if (row < 0 || row >= ADOQuery26.rowCount())
        return; // nothing to delete
    removeNote(row);
    // The row is gone, so post() must not adjust this number. Afterwards the note that moved into
    // its place is chosen, or the new last one: deleting row 4 of five selects row 3. An emptied
    // list gives -1, which clears the memo.
    m_currentRow = -1;
    post();
    selectNote(qMin(row, ADOQuery26.rowCount() - 1));
}

void Tf_rijiben::Button4Click()
{
    saveNotes();
}

bool Tf_rijiben::saveNotes()
{
    try {
        // Asked before post(), which submits the very changes this looks for.
        const bool edits = hasPendingEdits();
        post();
        if (edits)
            tellSaved();
        return true;
    } catch (const DbError &e) {
        // A diary entry that was not stored must not look stored.
        MessageBoxes::error(QStringLiteral("日记没有保存：%1").arg(e.message()));
        return false;
    }
}

bool Tf_rijiben::hasPendingEdits() const
{
    // Removed rows are no longer in the list, so the loop below cannot see them.
    if (ADOQuery26.hasRemovedRows())
        return true;
    for (int r = 0; r < ADOQuery26.rowCount(); ++r) {
        const BatchModel::RowState state = ADOQuery26.rowState(r);
        // A new note nobody has written in yet is dropped, not stored: no edit.
        if (state == BatchModel::RowState::Updated
            || (state == BatchModel::RowState::Inserted && !ADOQuery26.value(r, QStringLiteral("n_info")).toString().isEmpty()))
            return true;
    }
    return false;
}

bool Tf_rijiben::savePendingEdits()
{
    return saveNotes();
}

void Tf_rijiben::dropPendingEdits()
{
    // Reverting may change rows and the current row; the flag keeps that from posting the edits
    // being dropped.
    const QScopedValueRollback showing(m_showing, true);
    ADOQuery26.revertAll();
    m_currentRow = -1;
}

void Tf_rijiben::post()
{
    // Notes added and never written to are not notes: they go rather than being stored empty.
    for (int r = ADOQuery26.rowCount() - 1; r >= 0; --r) {
        if (ADOQuery26.rowState(r) == BatchModel::RowState::Inserted
            && ADOQuery26.value(r, QStringLiteral("n_info")).toString().isEmpty()) {
            removeNote(r);
            if (m_currentRow == r)
                m_currentRow = -1;
            else if (m_currentRow > r)
                --m_currentRow;
        }
    }
    if (!ADOQuery26.isDirty())
        return;
    // If submitAll throws, leaving this scope without commit() rolls back the rows already
    // written, unless an outer transaction is open, whose owner then decides.
    Transaction t(db);
    ADOQuery26.submitAll();
    t.commit();
}

void Tf_rijiben::currentNoteChanged(int row)
{
    if (row == m_currentRow || m_showing)
        return;
    // Leaving a note posts it; an empty new note that goes moves the rows under it up.
    const int count = ADOQuery26.rowCount();
    post();
    const int removedAbove = count - ADOQuery26.rowCount();
    int target = row;
    // The chosen row may lie past the shortened list: row 5 of six, after one removal, becomes row
    // 4.
    if (removedAbove > 0 && row >= ADOQuery26.rowCount())
        target = ADOQuery26.rowCount() - 1;
    selectNote(target);
}

void Tf_rijiben::removeNote(int row)
{
    // The list moves its current row while the row goes: that is not the user moving.
    const QScopedValueRollback showing(m_showing, true);
    ADOQuery26.removeRowAt(row);
}

void Tf_rijiben::selectNote(int row)
{
    // The flag is needed because setCurrentRow signals a row change, which would otherwise come
    // back through currentNoteChanged and post.
    if (row >= 0 && row != ui->DBGridEh17->currentRow()) {
        m_showing = true; // the page moves the list: no post
        ui->DBGridEh17->setCurrentRow(row);
        m_showing = false;
    }
    showNote(row);
}

void Tf_rijiben::showNote(int row)
{
    m_currentRow = row;
    // setPlainText fires textChanged; without the flag memoEdited would treat the loaded text as
    // typing.
    m_showing = true;
    ui->DBMemo1->setPlainText(row >= 0 ? ADOQuery26.value(row, QStringLiteral("n_info")).toString() : QString());
    ui->DBMemo1->setReadOnly(row < 0);
    m_showing = false;
}

void Tf_rijiben::memoEdited()
{
    if (m_showing || m_currentRow < 0 || m_currentRow >= ADOQuery26.rowCount())
        return;
    const QString text = ui->DBMemo1->toPlainText();
    // textChanged can also fire without a change of wording, so equal text is not written to the
    // model.
    if (ADOQuery26.value(m_currentRow, QStringLiteral("n_info")).toString() != text)
        ADOQuery26.setValue(m_currentRow, QStringLiteral("n_info"), text);
}

} // namespace dovra
