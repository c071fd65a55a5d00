#include "records/categorypage.h"
#include "core/recurring.h"

#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/database.h"
#include "records/mnemonic.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_categorypage.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <QMouseEvent>

namespace dovra {

namespace {
// A new row nobody has named yet (the sub-category list offers one when it is empty) is no edit.
bool isBlankNewRow(const BatchModel &list, int row)
{
    return list.rowState(row) == BatchModel::RowState::Inserted
           && list.value(row, QStringLiteral("f_name")).toString().trimmed().isEmpty();
}

bool hasEdits(const BatchModel &list)
{
    if (list.hasRemovedRows())
        return true;
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.rowState(r) != BatchModel::RowState::Unchanged && !isBlankNewRow(list, r))
            return true;
    return false;
}

void dropBlankNewRows(BatchModel &list)
{
    for (int r = list.rowCount() - 1; r >= 0; --r)
        if (isBlankNewRow(list, r))
            list.removeRowAt(r);
}
} // namespace

CategoryPage::CategoryPage(const QString &kind, QWidget *parent)
    : Page(parent)
    , CategoryKind(kind)
    , ADOQuery9(x_Data->ADOConnection1)
    , ADOQuery10(x_Data->ADOConnection1)
    , ui(std::make_unique<Ui::CategoryPage>())
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    // Two rows of 增加/删除/保存: a screen reader says which list each acts on.
    const std::pair<QPushButton *, const char16_t *> spoken[] = {
        {ui->Button29, u"增加大类"}, {ui->Button30, u"删除大类"}, {ui->Button31, u"保存大类"},
        {ui->Button32, u"增加小类"}, {ui->Button33, u"删除小类"}, {ui->Button34, u"保存小类"}};
    for (const auto &[button, name] : spoken)
        button->setAccessibleName(QString::fromUtf16(name));
    ui->Label1->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
    ui->Label2->setFont(formFont(12, true));
    ui->Label3->setFont(formFont(12, true));

    for (FooterGrid *grid : {ui->DBGridEh4, ui->DBGridEh5}) {
        grid->setEditable(true);
        grid->setCurrentRowHighlight(true);
        grid->setRowHeight(22);
        grid->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        grid->view()->viewport()->installEventFilter(this);
    }
    ui->DBGridEh4->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->DBGridEh4->setModel(&ADOQuery9);
    ui->DBGridEh5->setModel(&ADOQuery10);

    connect(ui->Button29, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button29Click));
    connect(ui->Button30, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button30Click));
    connect(ui->Button31, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button31Click));
    connect(ui->Button32, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button32Click));
    connect(ui->Button33, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button33Click));
    connect(ui->Button34, &QPushButton::clicked, this, guarded(this, &CategoryPage::Button34Click));
    connect(ui->DBGridEh4, &FooterGrid::currentRowChanged, this, [this] { ADOQuery9AfterScroll(); });
    // The current sub-category's name: typed, or the cursor moved to another row.
    connect(ui->DBGridEh5, &FooterGrid::currentRowChanged, this, [this] { DBEditEh1Change(); });
    // Only a change of the name itself: a code typed by hand into its own cell stays.
    connect(&ADOQuery10, &BatchModel::valueChanged, this, [this](int row, int column) {
        if (row == ui->DBGridEh5->currentRow() && column == ADOQuery10.fieldIndex(QStringLiteral("f_name")))
            DBEditEh1Change();
    });
}

CategoryPage::~CategoryPage() = default;

QString CategoryPage::currentMajorText() const
{
    const int row = ui->DBGridEh4->currentRow();
    return row < 0 ? QString() : variantText(ADOQuery9.keyValue(row));
}

void CategoryPage::openMajors()
{
    ADOQuery9.open(QStringLiteral("select id,f_class,f_name as 项目大类 from s_fenlei where f_id=0 and f_class=:fenlei"),
                   QStringLiteral("s_fenlei"), {{QStringLiteral("fenlei"), CategoryKind}});
    ui->DBGridEh4->setColumnHidden(0, true);
    ui->DBGridEh4->setColumnHidden(1, true);
    {
        const QSignalBlocker block(ui->DBGridEh4);
        ui->DBGridEh4->setCurrentRow(0);
    }
    ADOQuery9AfterScroll(); // as when the list opens
}

void CategoryPage::openMinors()
{
    QHash<QString, QVariant> params;
    params.insert(QStringLiteral("fid"), m_currentMajorId.isEmpty() ? QVariant() : QVariant(m_currentMajorId.toLongLong()));
    ADOQuery10.open(QStringLiteral("select id,f_id,f_class,f_name as 项目名称,f_pinyin as 快速代码 from s_fenlei where  f_id=:fid"),
                    QStringLiteral("s_fenlei"), params);
    for (int c = 0; c <= 2; ++c)
        ui->DBGridEh5->setColumnHidden(c, true);
}

void CategoryPage::FormCreate()
{
    openMajors();
    Ledger(x_Data->ADOConnection1).dropUnclassedCategories();
    if (CategoryKind == QLatin1String("S") && ADOQuery9.rowCount() == 0)
        Button29Click();
}

void CategoryPage::ADOQuery9AfterScroll()
{
    if (m_settling)
        return;
    // The sub-categories typed under the row left are settled before another row's are shown.
    if (hasEdits(ADOQuery10) && currentMajorText() != m_currentMajorId) {
        const QScopedValueRollback settling(m_settling, true);
        bool goOn = false;
        switch (MessageBoxes::saveQuestion(QStringLiteral("数据已修改，是否保存？"))) {
        case MessageBoxes::Choice::Save:
            dropBlankNewRows(ADOQuery10);
            goOn = saveMinors(false);
            break;
        case MessageBoxes::Choice::Discard:
            goOn = true;
            break;
        case MessageBoxes::Choice::Cancel:
            break;
        }
        if (!goOn) { // back to the row whose sub-categories are still being edited
            for (int r = 0; r < ADOQuery9.rowCount(); ++r)
                if (variantText(ADOQuery9.keyValue(r)) == m_currentMajorId)
                    ui->DBGridEh4->setCurrentRow(r);
            return;
        }
    }
    try {
        m_currentMajorId = currentMajorText();
        openMinors();
        if (ADOQuery10.rowCount() == 0)
            Button32Click();
    } catch (...) {
    }
}

void CategoryPage::DBGridEh4MouseDown()
{
    try {
        const int row = ui->DBGridEh4->currentRow();
        if (row >= 0)
            ADOQuery9.setValue(row, QStringLiteral("f_class"), CategoryKind);
    } catch (...) {
    }
}

void CategoryPage::DBGridEh5MouseDown()
{
    try {
        const int row = ui->DBGridEh5->currentRow();
        if (row < 0 || m_currentMajorId.isEmpty())
            return; // no parent number yet: the save refuses such a row
        ADOQuery10.setValue(row, QStringLiteral("f_id"), m_currentMajorId.toLongLong());
        ADOQuery10.setValue(row, QStringLiteral("f_class"), CategoryKind);
    } catch (...) {
    }
}

void CategoryPage::DBEditEh1Change()
{
    try {
        const int row = ui->DBGridEh5->currentRow();
        if (row < 0)
            return;
        // A name without a code (say, Latin only) keeps a code typed by hand.
        const QString code = MnemonicCode(variantText(ADOQuery10.value(row, QStringLiteral("f_name"))));
        if (!code.isEmpty())
            ADOQuery10.setValue(row, QStringLiteral("f_pinyin"), code);
    } catch (...) {
    }
}

void CategoryPage::Button29Click()
{
    try {
        // A new top-level row carries the page's kind from the start.
        const int row = ADOQuery9.appendRow();
        ADOQuery9.setValue(row, QStringLiteral("f_class"), CategoryKind);
        ui->DBGridEh4->setCurrentRow(row);
        ui->DBGridEh4->view()->setFocus(); // ready for typing
    } catch (...) {
    }
}

void CategoryPage::Button32Click()
{
    try {
        // A blank row nobody typed into yet is the new one: no second beside it.
        int row = -1;
        for (int r = 0; r < ADOQuery10.rowCount() && row < 0; ++r)
            if (isBlankNewRow(ADOQuery10, r))
                row = r;
        if (row < 0)
            row = ADOQuery10.appendRow();
        if (!m_currentMajorId.isEmpty()) {
            ADOQuery10.setValue(row, QStringLiteral("f_id"), m_currentMajorId.toLongLong());
            ADOQuery10.setValue(row, QStringLiteral("f_class"), CategoryKind);
        }
        {
            const QSignalBlocker block(ui->DBGridEh5);
            ui->DBGridEh5->setCurrentRow(row);
        }
        if (isVisible())
            ui->DBGridEh5->view()->setFocus(); // ready for typing
    } catch (...) {
    }
}


bool CategoryPage::hasPendingEdits() const
{
    return hasEdits(ADOQuery9) || hasEdits(ADOQuery10);
}

bool CategoryPage::savePendingEdits()
{
    dropBlankNewRows(ADOQuery9);
    dropBlankNewRows(ADOQuery10);
    if (ADOQuery9.isDirty() && !saveList(ADOQuery9, true, false))
        return false;
    return !ADOQuery10.isDirty() || saveMinors(false);
}

void CategoryPage::dropPendingEdits()
{
    ADOQuery9.revertAll();
    ADOQuery10.revertAll();
}

bool CategoryPage::saveList(BatchModel &list, bool budgetRows, bool ask)
{
    dropBlankNewRows(list); // a row offered and never typed into is no row to save
    if (ask && !MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return false; // not now: the edits stay
    try {
        // The categories and the budget rows of new top-level ones: one change, all or nothing;
        // rolled back with the edits kept when refused.
        Ledger(x_Data->ADOConnection1).saveCategories(list, budgetRows);
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message()); // a name too long: says so, edits kept
        return false;
    } catch (const std::exception &) {
        MessageBoxes::notice(SaveError);
        return false;
    }
    tellSaved();
    return true;
}

void CategoryPage::Button31Click()
{
    // A new top-level row that is current gets its sub-category list as soon as it has a number.
    const bool wasUnsaved = m_currentMajorId.isEmpty();
    if (saveList(ADOQuery9, true) && wasUnsaved && !currentMajorText().isEmpty())
        ADOQuery9AfterScroll();
}

void CategoryPage::Button34Click()
{
    saveMinors(true);
}

bool CategoryPage::saveMinors(bool ask)
{
    // A sub-category needs a saved parent; one typed under an unsaved top-level row would be
    // stored without a parent and show up nowhere.
    for (int r = 0; r < ADOQuery10.rowCount(); ++r) {
        if (ADOQuery10.rowState(r) != BatchModel::RowState::Unchanged && ADOQuery10.value(r, QStringLiteral("f_id")).isNull()) {
            MessageBoxes::error(NoParentError);
            return false;
        }
    }
    return saveList(ADOQuery10, false, ask);
}

// A refusal of the ledger as the page says it; false when the delete went through.
bool CategoryPage::refused(const Ledger::Result &r, ScheduleUse use)
{
    switch (r.refusal) {
    case Ledger::Refusal::None:
        return false;
    case Ledger::Refusal::LastTopCategory:
        MessageBoxes::error(QStringLiteral("错误提示：至少保留一个类别！"));
        break;
    case Ledger::Refusal::UsedBySchedule:
        MessageBoxes::error(scheduleUseRefusal(use, r.subject));
        break;
    case Ledger::Refusal::MoveTarget:
        MessageBoxes::error(QStringLiteral("对不起，要移到的分类已不存在，没有删除。"));
        break;
    default:
        break; // 取消
    }
    return true;
}

void CategoryPage::Button30Click()
{
    if (ADOQuery9.rowCount() == 1) {
        MessageBoxes::error(QStringLiteral("错误提示：至少保留一个类别！"));
        return;
    }
    const QString id = currentMajorText();
    if (id.isEmpty()) {
        // A row never saved is nothing in the book: it simply goes, with what was typed under it.
        const int row = ui->DBGridEh4->currentRow();
        if (row >= 0 && row < ADOQuery9.rowCount()) {
            ADOQuery10.revertAll();
            ADOQuery9.removeRowAt(row);
        }
        return;
    }
    // The category, its budget row, its sub-categories and every entry booked on them.
    qint64 moveTo = 0;
    const auto r = Ledger(x_Data->ADOConnection1).deleteTopCategory(
        id.toLongLong(),
        [&] {
            // The entries may go to a sub-category of the same kind under another top-level one.
            return confirmDelete(QStringLiteral("删除该分类，会删除该分类下所有记账信息！"),
                                 QStringLiteral("select count(*) as n from s_shouru where f_fenleiid = :id or f_fenleiid in"
                                                " (select id from s_fenlei where f_id = :id)"),
                                 id.toLongLong(), QStringLiteral("分类"),
                                 moveTargets(QStringLiteral("s.f_id <> :id"), id.toLongLong()), moveTo);
        },
        [&] { return moveTo; });
    if (refused(r, ScheduleUse::TopCategory))
        return;
    openMajors();
}

std::vector<MessageBoxes::Target> CategoryPage::moveTargets(const QString &condition, qint64 id) const
{
    // The sub-categories of the same kind, named with their top-level one.
    Query q(x_Data->ADOConnection1);
    q.setSql(QStringLiteral("select s.id as id, p.f_name || '－' || s.f_name as name from s_fenlei s join s_fenlei p on p.id = s.f_id"
                            " where s.f_id <> 0 and s.f_class = (select f_class from s_fenlei where id = :id) and ")
             + condition + QStringLiteral(" order by p.id, s.id"));
    q.bind(QStringLiteral("id"), id);
    q.open();
    std::vector<MessageBoxes::Target> targets;
    for (int r = 0; r < q.rowCount(); ++r)
        targets.push_back({q.value(r, QStringLiteral("id")).toLongLong(), q.value(r, QStringLiteral("name")).toString()});
    return targets;
}

void CategoryPage::Button33Click()
{
    const int row = ui->DBGridEh5->currentRow();
    const QString id = row < 0 ? QString() : variantText(ADOQuery10.keyValue(row));
    if (id.isEmpty()) {
        // A row never saved is nothing in the book: it simply goes.
        if (row >= 0 && row < ADOQuery10.rowCount())
            ADOQuery10.removeRowAt(row);
        return;
    }
    qint64 moveTo = 0;
    const auto r = Ledger(x_Data->ADOConnection1).deleteSubCategory(
        id.toLongLong(),
        [&] {
            return confirmDelete(QStringLiteral("删除该分类，会删除该分类下所有记账信息！"),
                                 QStringLiteral("select count(*) as n from s_shouru where f_fenleiid = :id"), id.toLongLong(),
                                 QStringLiteral("分类"), moveTargets(QStringLiteral("s.id <> :id"), id.toLongLong()), moveTo);
        },
        [&] { return moveTo; });
    if (refused(r, ScheduleUse::Category))
        return;
    if (ADOQuery9.rowCount() > 0) {
        m_currentMajorId = currentMajorText();
        openMinors();
    }
}

bool CategoryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // After the grid has moved to the clicked row.
        if (watched == ui->DBGridEh4->view()->viewport())
            QMetaObject::invokeMethod(this, [this] { DBGridEh4MouseDown(); }, Qt::QueuedConnection);
        else if (watched == ui->DBGridEh5->view()->viewport())
            QMetaObject::invokeMethod(this, [this] { DBGridEh5MouseDown(); }, Qt::QueuedConnection);
    }
    return Page::eventFilter(watched, event);
}

} // namespace dovra
