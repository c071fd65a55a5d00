/*
 * Lists and edits the s_jie loans of one kind in a grid backed by the batch model ADOQuery11.
 * FormCreate sets a default period and starts a timer, whose first tick runs the same query as the
 * 查询 button. That button copies the chosen status and period into m_listSql, m_from and m_to, and
 * openList reads those copies, so a reload after a delete shows the same selection. Edits wait in
 * the model until saveLoans checks the changed rows with missingField and passes the model to
 * Ledger. The query button and the delete of a saved loan settle waiting edits before they reopen
 * the list.
 */
#include "accounts/loanpage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "db/sqldate.h"
#include "db/database.h"
#include "db/transaction.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui_loanpage.h"

#include <QHeaderView>

namespace dovra {

namespace {
// The Column enum below follows the order of these fields: j_date is third here and Date is 2
// there. A field inserted in the middle would shift the later indexes, so both have to change
// together.
const QString Columns = QStringLiteral(
    "select id,j_class,j_date as 日期,z_id,j_chuMoney as 借出金额,j_ruMoney as 已还金额,j_shoudate as 预计回收期,"
    "j_jiege as 借给,j_jiekuanren as 借款人,j_other as 备注 from s_jie where j_class=:j_ZorS ");
// Built from Columns, which must stay defined above it, since constants in one source file are
// initialised from top to bottom. The between test includes both ends, so a loan dated exactly t1
// or t2 is listed, and id settles the order of loans with the same date.
const QString AllLoans = Columns + QStringLiteral("and j_date between :t1 and :t2 order by j_date, id");
// Tests the stored j_yuMoney, not the 余额 calculated on screen, so an edited loan can change lists
// only after a save and a new query.
const QString RepaidLoans = Columns + QStringLiteral("and  j_yuMoney=0 and j_date between :t1 and :t2 order by j_date, id");
const QString OpenLoans = Columns + QStringLiteral("and  j_yuMoney<>0 and j_date between :t1 and :t2 order by j_date, id");

// Model columns: the query's fields, then the calculated 余额.
enum Column { Id, Kind, Date, Account, Amount, Repaid, Due, LentTo, Borrower, Remark, Outstanding };
} // namespace

// db is declared before ADOQuery11 in the class, so the reference is bound by the time the model
// takes it. The calculated column is added before the grid receives the model.
LoanPage::LoanPage(const QString &kind, QWidget *parent)
    : Page(parent)
    , LoanKind(kind)
    , ui(std::make_unique<Ui::LoanPage>())
    , db(x_Data->ADOConnection1)
    , ADOQuery11(db)
{
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->Label1->setBuddy(ui->DateTimePicker3);
    ui->Label2->setBuddy(ui->DateTimePicker4);
    ui->Label3->setBuddy(ui->ComboBox1);

    // 余额: the amount less what has been repaid, an empty figure counting as 0.
    ADOQuery11.addCalculatedColumn(
        QStringLiteral("余额"),
        [](const BatchModel &m, int row) -> QVariant {
            // Lent 1000 and repaid 300 gives 700, and a new row with both figures empty gives 0. A
            // figure that throws leaves the cell blank, so the exception does not escape into the
            // view that asked for the value.
            try {
                const Money lent = Money::fromVariant(m.value(row, QStringLiteral("j_chuMoney"))).value_or(Money());
                const Money back = Money::fromVariant(m.value(row, QStringLiteral("j_ruMoney"))).value_or(Money());
                return (lent - back).toVariant();
            } catch (const std::exception &) {
                return QVariant();
            }
        },
        ColumnFormat::Money);

    FooterGrid *grid = ui->DBGridEh6;
    grid->setModel(&ADOQuery11);
    grid->setEditable(true);
    grid->setCurrentRowHighlight(true);
    grid->setRowHeight(22);
    grid->view()->horizontalHeader()->setStretchLastSection(true);

    // The first query waits until the event loop runs, 50 ms after FormCreate starts the timer.
    Timer1.setInterval(50);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &LoanPage::Timer1Timer));
    connect(ui->Button35, &QPushButton::clicked, this, guarded(this, &LoanPage::Button35Click));
    connect(ui->Button36, &QPushButton::clicked, this, guarded(this, &LoanPage::Button36Click));
    connect(ui->Button37, &QPushButton::clicked, this, guarded(this, &LoanPage::Button37Click));
    connect(ui->Button41, &QPushButton::clicked, this, guarded(this, &LoanPage::Button41Click));
    connect(grid, &FooterGrid::cellClicked, this, guarded(this, &LoanPage::DBGridEh6CellClick));
    // Queued, so the message box opens from the event loop and not in the middle of the model's
    // refusal.
    connect(&ADOQuery11, &BatchModel::refused, this,
            [](int, int, const QString &message) { MessageBoxes::error(message); }, Qt::QueuedConnection);
}

// Defined here because the header only forward-declares Ui::LoanPage, and unique_ptr needs the
// complete type to delete it.
LoanPage::~LoanPage() = default;

void LoanPage::FormCreate()
{
    keepEditsOf(ADOQuery11, [this] { return saveLoans(); });
    const QDate today = Clock::today();
    // On 17 May the period offered is 1 May to 17 May.
    ui->DateTimePicker3->setDateQuietly(QDate(today.year(), today.month(), 1));
    ui->DateTimePicker4->setDateQuietly(today);
    // The stored selection is filled before the timer fires, so openList has a query and a period
    // from the start.
    m_listSql = AllLoans;
    m_from = ui->DateTimePicker3->date();
    m_to = ui->DateTimePicker4->date();
    Timer1.start();
}

void LoanPage::Timer1Timer()
{
    Timer1.stop();
    Button41Click();
}

// Works from the stored selection and LoanKind, never from the boxes. It runs again after each
// query or delete, so titles, lookup, widths and footer are set anew each time.
void LoanPage::openList()
{
    // The account names are read on each opening, so an account added or renamed since the last
    // one shows correctly.
    Query ADOQuery12(db);
    ADOQuery12.setSql(QStringLiteral("select id,z_name as 账户 from z_zhanghu"));
    ADOQuery12.open();

    // The three names must match the placeholders in Columns and in the date condition.
    ADOQuery11.open(m_listSql, QStringLiteral("s_jie"),
                    {{QStringLiteral("j_ZorS"), LoanKind},
                     {QStringLiteral("t1"), SqlDate::toText(m_from)},
                     {QStringLiteral("t2"), SqlDate::toText(m_to)}});
    ADOQuery11.setLookup(Account, ADOQuery12.result(), QStringLiteral("id"), QStringLiteral("账户"));
    ADOQuery11.setColumnTitle(Account, QStringLiteral("账户"));
    // missingField and saveLoans take this title from headerData for their messages, so the
    // wording there follows the page's kind.
    ADOQuery11.setColumnTitle(Amount, LoanKind == QLatin1String("S") ? QStringLiteral("借入金额") : QStringLiteral("借出金额"));

    FooterGrid *grid = ui->DBGridEh6;
    // On screen the calculated 余额 stands right after 已还金额.
    QHeaderView *header = grid->view()->horizontalHeader();
    // moveSection works on positions on screen. On the first opening 余额 goes from position 10 to
    // 6, right after 已还金额 at 5, and on later openings the test finds it in place. The column
    // numbers in the enum are not affected.
    if (header->visualIndex(Outstanding) != header->visualIndex(Repaid) + 1)
        header->moveSection(header->visualIndex(Outstanding), header->visualIndex(Repaid) + 1);
    grid->setColumnHidden(Id, true);
    grid->setColumnHidden(Kind, true);
    grid->setEditButtonColumn(Date);
    grid->setOptionalDateColumn(Due); // 预计回收期 may stay open
    const std::pair<int, int> widths[] = {{Date, 80}, {Account, 100}, {Amount, 70}, {Repaid, 70}, {Outstanding, 90},
                                          {Due, 90}, {LentTo, 60}, {Borrower, 80}, {Remark, 120}};
    for (const auto &[column, width] : widths)
        grid->setColumnWidth(column, width);
    grid->setFooterVisible(true);
    grid->clearFooter();
    grid->setFooterText(Date, QStringLiteral("合计:"));
    grid->setFooterSum(Amount);
    grid->setFooterSum(Repaid);
    grid->setFooterSum(Outstanding);
}

void LoanPage::Button41Click()
{
    // Pending edits are settled before the stored selection changes. If that fails, the old list
    // stays together with the period it was read for.
    if (!settlePendingEdits())
        return;
    const QString status = ui->ComboBox1->currentText();
    m_listSql = status == u"已还清"   ? RepaidLoans
                : status == u"未还清" ? OpenLoans
                                      : AllLoans;
    // The period of this 查询 stays the list's until the next one, whatever the boxes show meanwhile.
    m_from = ui->DateTimePicker3->date();
    m_to = ui->DateTimePicker4->date();
    openList();
}

void LoanPage::Button35Click()
{
    // A new loan carries the page's kind from the start: saved without any click it still
    // belongs to this page.
    const int row = ADOQuery11.appendRow();
    ADOQuery11.setValue(row, QStringLiteral("j_class"), LoanKind);
    // This date also meets the j_date check in missingField, which leaves the account and the
    // amount for the user to fill in.
    ADOQuery11.setValue(row, QStringLiteral("j_date"), Clock::today()); // what its date picker shows
    ui->DBGridEh6->setCurrentRow(row);
    ui->DBGridEh6->view()->setFocus();
}

// Stamps the clicked row with the page's kind. An exception is dropped here, and saveLoans writes
// the same field to each changed row anyway.
void LoanPage::DBGridEh6CellClick()
{
    try {
        const int row = ui->DBGridEh6->currentRow();
        if (row >= 0)
            ADOQuery11.setValue(row, QStringLiteral("j_class"), LoanKind);
    } catch (...) {
    }
}

void LoanPage::Button36Click()
{
    const int row = ui->DBGridEh6->currentRow();
    if (row < 0)
        return;
    // The key is taken before pending edits are settled, so the delete goes by id and does not
    // depend on the row number afterwards.
    const QVariant key = ADOQuery11.keyValue(row);
    if (!key.isValid() || key.isNull()) {
        ADOQuery11.removeRowAt(row); // a loan not saved yet: nothing to ask
        return;
    }
    const QString id = QString::number(key.toLongLong());
    if (!MessageBoxes::question(QStringLiteral("是否确定删除？") + ui->DBGridEh6->shownRow(row)))
        return;
    if (!settlePendingEdits()) // the list is read again after the delete
        return;
    Ledger(db).deleteLoan(id.toLongLong());
    openList();
}

// Returns the message for the first problem found, or an empty string when there is none.
// Unchanged rows are skipped, so an old loan with a gap does not block saving another one.
QString LoanPage::missingField() const
{
    const std::pair<int, const char *> required[] = {{Date, "j_date"}, {Account, "z_id"}, {Amount, "j_chuMoney"}};
    for (int r = 0; r < ADOQuery11.rowCount(); ++r) {
        if (ADOQuery11.rowState(r) == BatchModel::RowState::Unchanged)
            continue;
        // Only null counts as empty here. An amount of 0 passes and is left to the ledger's own
        // check in saveLoans.
        for (const auto &[column, field] : required)
            if (ADOQuery11.value(r, QString::fromLatin1(field)).isNull())
                return QStringLiteral("对不起，第 %1 行的“%2”不能为空")
                    .arg(r + 1)
                    .arg(ADOQuery11.headerData(column, Qt::Horizontal).toString());
        // More repaid than was lent would leave a negative amount outstanding, listed as 未还清.
        const Money amount = Money::fromVariant(ADOQuery11.value(r, QStringLiteral("j_chuMoney"))).value_or(Money());
        // An empty repaid figure counts as 0. With 500 lent, 500 repaid passes as fully repaid and
        // 600 is refused.
        const Money repaid = Money::fromVariant(ADOQuery11.value(r, QStringLiteral("j_ruMoney"))).value_or(Money());
        if (amount < repaid)
            return QStringLiteral("对不起，已还金额不能大于%1").arg(ADOQuery11.headerData(Amount, Qt::Horizontal).toString());
    }
    return QString();
}

void LoanPage::Button37Click()
{
    // What is wrong with a row is said before the question, not after it was answered.
    if (const QString missing = missingField(); !missing.isEmpty()) {
        MessageBoxes::error(missing);
        return;
    }
    if (!MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return; // not now: the edits stay
    saveLoans();
}

// Returns true only once the ledger has accepted the loans. It repeats the check made by
// Button37Click because it is also registered with keepEditsOf and can run without that button.
bool LoanPage::saveLoans()
{
    // A loan without a date, account or amount would count in the balances yet show in no list.
    if (const QString missing = missingField(); !missing.isEmpty()) {
        MessageBoxes::error(missing);
        return false;
    }
    for (int r = 0; r < ADOQuery11.rowCount(); ++r) {
        if (ADOQuery11.rowState(r) == BatchModel::RowState::Unchanged)
            continue;
        // The kind and the zero go into the model before it is handed over, so they are written
        // together with the user's edits.
        ADOQuery11.setValue(r, QStringLiteral("j_class"), LoanKind);
        if (ADOQuery11.value(r, QStringLiteral("j_ruMoney")).isNull())
            ADOQuery11.setValue(r, QStringLiteral("j_ruMoney"), QVariant::fromValue<qlonglong>(0)); // nothing repaid yet
    }
    try {
        // The ledger's rules over what the list wrote, then the outstanding amounts and totals.
        if (const Ledger::Result r = Ledger(db).saveLoans(ADOQuery11, LoanKind == QLatin1String("S") ? QStringLiteral("修改借入") : QStringLiteral("修改借出"));
            !r) {
            MessageBoxes::error(r.refusal == Ledger::Refusal::LoanRepaidTooMuch
                                    ? QStringLiteral("对不起，已还金额不能大于%1").arg(ADOQuery11.headerData(Amount, Qt::Horizontal).toString())
                                    : QStringLiteral("对不起，%1必须大于零，已还金额不能小于零").arg(ADOQuery11.headerData(Amount, Qt::Horizontal).toString()));
            return false; // rolled back; the edits stay
        }
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message());
        return false;
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("对不起，借款记录没有保存：%1").arg(e.message()));
        return false;
    }
    tellSaved();
    return true;
}

} // namespace dovra
