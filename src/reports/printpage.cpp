/*
 * Lists the income or expense entries of a period from s_z_all and passes that list on to a print
 * preview or an Excel file. Button58Click is the hub: it runs the query, loads ADOQuery35, which
 * the grid shows, and sets the m_heading that Button59Click hands to the preview. Button61Click
 * runs it again before it writes the file, and Button62Click runs it after an accepted import.
 * FormCreate fills the choices and the period but runs no list query.
 */
#include "reports/printpage.h"

#include "core/clock.h"
#include "core/datamodule.h"
#include "db/database.h"
#include "db/sqldate.h"
#include "import/billimportdialog.h"
#include "ui/filedialogs.h"
#include "ui/guard.h"
#include "format/listexport.h"
#include "ui/messageboxes.h"
#include "ui/printpreview.h"
#include "ui_printpage.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

namespace dovra {

namespace {
const QString AllMembers = QStringLiteral("全部用户");
const QString XlsFilter = QStringLiteral("Excel表格 (.xls)");
const QString XlsxFilter = QStringLiteral("Excel工作簿 (.xlsx)");
const QString FooterCaption = QStringLiteral("合计:");
// Both numbers are positions in the select list of ListSql; reordering its columns means changing
// them too, as formats, footer and export go by them.
constexpr int DateColumn = 0;
constexpr int AmountColumn = 4;

// The text ends inside the where clause so that Button58Click can append the member condition and
// the order. "between" takes in both bounds, so equal dates ask for that one day.
const QString ListSql = QStringLiteral(
    "select s_date as 日期,f_name as 项目,sys_name as 用户,z_name as 账户,s_jine as 金额 from s_z_all "
    "where s_date between :d1 and :d2 and f_class=:kind");

// The file an export really writes: the type's extension goes on only when the name does not
// end in it yet.
QString exportFileName(const QString &chosen, WorkbookType type)
{
    // The type decides, not the typed name: "a.XLS" stays as it is for Xls, but becomes
    // "a.XLS.xlsx" for Xlsx.
    const QString extension = type == WorkbookType::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xls");
    return chosen.endsWith(extension, Qt::CaseInsensitive) ? chosen : chosen + extension;
}
} // namespace

Tf_dayin::Tf_dayin(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::PrintPage>())
    , db(x_Data->ADOConnection1)
{
    // This has to come first: the widgets used below do not exist before it.
    ui->setupUi(this);
    makeWhiteBand(ui->Panel1);
    ui->Label51->setBuddy(ui->DateTimePicker14);
    ui->Label50->setBuddy(ui->DateTimePicker13);
    QFont bold = ui->Label1->font();
    bold.setBold(true);
    ui->Label1->setFont(bold);

    FooterGrid *grid = ui->DBGridEh18;
    grid->setModel(&ADOQuery35);
    grid->setRowHeight(18);
    grid->setFooterVisible(true);
    QFont titles = grid->view()->horizontalHeader()->font();
    titles.setPixelSize(16);
    grid->view()->horizontalHeader()->setFont(titles);
    grid->view()->horizontalHeader()->setFixedHeight(22);
    QFont rows = grid->view()->font();
    rows.setPixelSize(13);
    grid->view()->setFont(rows);

    connect(ui->Button58, &QPushButton::clicked, this, guarded(this, &Tf_dayin::Button58Click));
    connect(ui->Button59, &QPushButton::clicked, this, guarded(this, &Tf_dayin::Button59Click));
    connect(ui->Button61, &QPushButton::clicked, this, guarded(this, &Tf_dayin::Button61Click));
    connect(ui->Button62, &QPushButton::clicked, this, guarded(this, &Tf_dayin::Button62Click));
}

// Defined here because the header only declares Ui::PrintPage, and unique_ptr needs the complete
// type to delete it.
Tf_dayin::~Tf_dayin() = default;

// Entry 0 of ComboBox3 must stay the one for all members, since Button58Click takes an index above
// 0 as a single member. The period runs from 1 January to today: opened on 17 May 2024, it starts
// at 2024-01-01.
void Tf_dayin::FormCreate()
{
    Query ADOQuery31(db);
    ADOQuery31.setSql(QStringLiteral("select sys_name from s_user"));
    ADOQuery31.open();
    ui->ComboBox3->clear();
    ui->ComboBox3->addItem(AllMembers);
    for (int r = 0; r < ADOQuery31.rowCount(); ++r)
        ui->ComboBox3->addItem(ADOQuery31.value(r, QStringLiteral("sys_name")).toString());
    ui->ComboBox3->setCurrentIndex(0);
    ui->ComboBox4->clear();
    ui->ComboBox4->addItems({QStringLiteral("收入"), QStringLiteral("支出")});
    ui->ComboBox4->setCurrentIndex(0);

    const QDate today = Clock::today();
    ui->DateTimePicker14->setDateQuietly(QDate(today.year(), 1, 1));
    ui->DateTimePicker13->setDateQuietly(today);
}

void Tf_dayin::Button58Click()
{
    // Only 支出 gives Z; any other text falls to S.
    const QString kind = ui->ComboBox4->currentText() == u"支出" ? QStringLiteral("Z") : QStringLiteral("S");
    // The first entry is 全部用户, even should a member carry that name.
    const bool oneMember = ui->ComboBox3->currentIndex() > 0;
    Query ADOQuery35Sql(db);
    // The :member placeholder is added under the same condition as its bind below, so the two must
    // change together.
    ADOQuery35Sql.setSql(ListSql + (oneMember ? QStringLiteral(" and sys_name=:member") : QString())
                         + QStringLiteral(" order by s_date asc"));
    ADOQuery35Sql.bind(QStringLiteral("d1"), SqlDate::toText(ui->DateTimePicker14->date()));
    ADOQuery35Sql.bind(QStringLiteral("d2"), SqlDate::toText(ui->DateTimePicker13->date()));
    ADOQuery35Sql.bind(QStringLiteral("kind"), kind);
    if (oneMember)
        ADOQuery35Sql.bind(QStringLiteral("member"), ui->ComboBox3->currentText());
    ADOQuery35Sql.open();
    ADOQuery35.setResult(ADOQuery35Sql.result());
    // The formats are set again after each setResult, by column position.
    ADOQuery35.setColumnFormat(DateColumn, ColumnFormat::Date);
    ADOQuery35.setColumnFormat(AmountColumn, ColumnFormat::Money);

    // The printout's title line names the list as asked for: what, which period, whom.
    m_heading = QStringLiteral("%1明细　%2 至 %3　%4")
                    .arg(ui->ComboBox4->currentText(), SqlDate::toText(ui->DateTimePicker14->date()),
                         SqlDate::toText(ui->DateTimePicker13->date()), ui->ComboBox3->currentText());

    FooterGrid *grid = ui->DBGridEh18;
    // Widths go back to 100 with each query, which also undoes widths the user has dragged.
    for (int c = 0; c <= AmountColumn; ++c)
        grid->setColumnWidth(c, 100);
    // The footer is rebuilt from nothing, with the caption under the date and the sum under the
    // amount.
    grid->clearFooter();
    grid->setFooterText(DateColumn, FooterCaption);
    grid->setFooterSum(AmountColumn);
}

void Tf_dayin::Button59Click()
{
    if (!PrintPreview::open(*ui->DBGridEh18, m_heading))
        MessageBoxes::notice(QStringLiteral("请先设置默认打印机!"));
}

void Tf_dayin::Button61Click()
{
    // Querying first makes the file follow the choices now on the page, not an older list. The
    // grid is therefore refreshed even if the file dialog is then cancelled.
    Button58Click();
    const FileDialogs::Choice choice = FileDialogs::getSaveFile(QStringLiteral("导出Excel"), {XlsFilter, XlsxFilter});
    if (choice.fileName.isEmpty())
        return;
    // The filter picked in the dialog sets the format; anything but the xlsx filter means xls.
    const WorkbookType type = choice.filter == XlsxFilter ? WorkbookType::Xlsx : WorkbookType::Xls;
    const QString target = exportFileName(choice.fileName, type);
    // The dialog only looked at the typed name; the name written may be another file.
    if (QFileInfo::exists(target) && !MessageBoxes::question(QStringLiteral("文件已存在，是否替换？")))
        return;

    ListSheet sheet;
    sheet.model = &ADOQuery35;
    const FooterGrid *grid = ui->DBGridEh18;
    const QHeaderView *header = grid->view()->horizontalHeader();
    // Columns are taken in the order shown, so one the user has moved is exported where it stands.
    // logicalIndex turns that position back into the model's column, which the footer entries
    // below use as well.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (grid->isColumnHidden(column))
            continue;
        // Dividing by 7.0 keeps the fraction: a width of 100 becomes about 14.3.
        sheet.columns.push_back({column, ADOQuery35.headerData(column, Qt::Horizontal).toString(),
                                 grid->columnWidth(column) / 7.0});
    }
    sheet.footerTexts.insert(DateColumn, FooterCaption);
    sheet.footerSums.insert(AmountColumn);
    // An exception thrown here skips both the remembering of the file and the success message.
    writeWorkbookFile(target, type, [&](SheetWriter &writer) { writeList(writer, sheet); });
    FileDialogs::remember(target);
    MessageBoxes::notice(QStringLiteral("已导出到“%1”。").arg(QDir::toNativeSeparators(target)));
}

void Tf_dayin::Button62Click()
{
    BillImportDialog dialog(db, this);
    if (dialog.exec() == QDialog::Accepted)
        Button58Click(); // the list shows what came in
}

} // namespace dovra
