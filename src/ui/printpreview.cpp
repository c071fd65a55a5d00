/*
 * Shows a grid's printout page by page in a window and sends it to a printer, with a second dialog
 * for the page settings. The preview holds one GridPrintout and one QPrinter, and both the pages
 * on screen and the printed ones come from the same paint signal, which has the printout draw
 * itself on that printer. A change of settings therefore goes first into the printout, then onto
 * the printer, and then the view is redrawn. The setup dialog works on copies and hands back a new
 * settings value, which the preview takes over when the dialog is accepted.
 */
#include "ui/printpreview.h"

#include "ui/footergrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dovra {

namespace {
// Each text is both the caption in the zoom menu and the key that zoomTo() reads, so the two
// worded entries must match its comparisons and the others must be a number followed by one sign.
const QStringList ZoomChoices = {
    QStringLiteral("500%"), QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"),
    QStringLiteral("75%"),  QStringLiteral("50%"),  QStringLiteral("25%"),  QStringLiteral("10%"),
    QStringLiteral("页面宽度"), QStringLiteral("整页"),
};
} // namespace

PrintPreview::PrintPreview(GridPrintout printout, QWidget *parent)
    : QDialog(parent)
    , m_printout(std::move(printout))
    , m_printer(QPrinter::HighResolution)
{
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 680);
    m_printout.applyTo(m_printer);

    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto addAction = [&](const char *name, const QString &text, void (PrintPreview::*slot)()) {
        QAction *a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addAction("Print", QStringLiteral("打印(&P)"), &PrintPreview::PrintClick);
    addAction("PrintSetup", QStringLiteral("打印设置"), &PrintPreview::SetupClick);

    m_zoomButton = new QToolButton(this);
    m_zoomButton->setObjectName(QStringLiteral("Zoom"));
    m_zoomButton->setText(QStringLiteral("缩放(&S)"));
    m_zoomButton->setPopupMode(QToolButton::InstantPopup);
    auto *zoomMenu = new QMenu(m_zoomButton);
    for (const QString &choice : ZoomChoices) {
        QAction *a = zoomMenu->addAction(choice);
        a->setObjectName(QStringLiteral("Zoom ") + choice);
        connect(a, &QAction::triggered, this, [this, choice] { zoomTo(choice); });
    }
    m_zoomButton->setMenu(zoomMenu);
    bar->addWidget(m_zoomButton);

    addAction("PriorPage", QStringLiteral("上一页"), &PrintPreview::PriorClick);
    addAction("NextPage", QStringLiteral("下一页"), &PrintPreview::NextClick);
    QAction *close = bar->addAction(QStringLiteral("关闭(&C)"));
    close->setObjectName(QStringLiteral("ClosePreview"));
    connect(close, &QAction::triggered, this, &QDialog::reject);
    bar->addSeparator();
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("PageNumber"));
    bar->addWidget(m_pageLabel);

    m_view = new QPrintPreviewWidget(&m_printer, this);
    m_view->setObjectName(QStringLiteral("Preview"));
    // The view emits this both when it builds its pages and when it prints, so the printout is
    // drawn anew each time from its current settings.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) { m_printout.print(*printer); });
    // Scrolling can change the current page without a button here being used, so the label follows
    // the view's own signal too.
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &PrintPreview::showPageNumber);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);

    // The pages are made here, so the page count is known by the time the label is written below.
    m_view->updatePreview();
    m_view->fitToWidth();
    showPageNumber();
}

PrintPreview::~PrintPreview() = default;

// Builds the window, then checks its printer before anything is shown. An exception from these
// steps ends here as false, so the caller has one kind of failure to handle. On true the preview
// is still on screen, as show() does not wait for it to be closed.
bool PrintPreview::open(const FooterGrid &grid, const QString &heading)
{
    try {
        GridPrintout printout = GridPrintout::fromGrid(grid);
        printout.heading = heading;
        auto *preview = new PrintPreview(std::move(printout), QApplication::activeWindow());
        if (!preview->m_printer.isValid()) {
            delete preview;
            return false;
        }
        // From here the window looks after its own lifetime: closing it frees it, so no pointer is
        // handed to the caller.
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setWindowModality(Qt::ApplicationModal);
        preview->show();
        return true;
    } catch (...) {
        return false;
    }
}

int PrintPreview::pageCount() const
{
    return m_view->pageCount();
}

int PrintPreview::currentPage() const
{
    return m_view->currentPage();
}

void PrintPreview::showPageNumber()
{
    m_pageLabel->setText(QStringLiteral("  第 %1 页，共 %2 页").arg(currentPage()).arg(pageCount()));
}

// The dialog writes the user's choices straight into m_printer, on which the view then prints;
// cancelling prints nothing.
void PrintPreview::PrintClick()
{
    QPrintDialog dialog(&m_printer, this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() == QDialog::Accepted)
        m_view->print();
}

void PrintPreview::SetupClick()
{
    PrintSetupDialog dialog(m_printout.settings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printout must have the new settings before the view is touched, since both calls on the
    // view below can ask it to paint.
    m_printout.settings = dialog.settings();
    m_printout.applyTo(m_printer);
    m_view->setOrientation(m_printout.settings.orientation);
    m_view->updatePreview();
    showPageNumber();
}

void PrintPreview::zoomTo(const QString &choice)
{
    if (choice == u"页面宽度") {
        m_view->fitToWidth();
    } else if (choice == u"整页") {
        m_view->fitInView();
    } else {
        // "150%" loses its last character and becomes 150, then a factor of 1.5; "10%" gives 0.1.
        m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        m_view->setZoomFactor(QStringView(choice).chopped(1).toDouble() / 100.0);
    }
}

void PrintPreview::PriorClick()
{
    // Pages count from 1: on page 1 this gives max(1, 0) and stays there.
    m_view->setCurrentPage(std::max(1, currentPage() - 1));
    showPageNumber();
}

void PrintPreview::NextClick()
{
    // On page 5 of 5 this gives min(5, 6), so the last page stays.
    m_view->setCurrentPage(std::min(pageCount(), currentPage() + 1));
    showPageNumber();
}

// What the setup dialog keeps between its constructor and settings(). The widgets belong to the
// dialog through their Qt parents. The constructor fills in the pointers, so showFont() may run
// once the font button exists.
struct PrintSetupDialog::Controls
{
    QComboBox *paper;
    QRadioButton *portrait;
    QRadioButton *landscape;
    QDoubleSpinBox *top;
    QDoubleSpinBox *bottom;
    QDoubleSpinBox *left;
    QDoubleSpinBox *right;
    QPushButton *font;
    QCheckBox *fitToWidth;
    QCheckBox *colour;
    // The settings as handed in; settings() starts from them, so a value without a control here
    // comes back unchanged.
    GridPrintout::Settings original;
};

PrintSetupDialog::PrintSetupDialog(const GridPrintout::Settings &settings, QWidget *parent)
    : QDialog(parent)
    , c(std::make_unique<Controls>())
    , m_font(settings.font)
{
    setWindowTitle(QStringLiteral("打印设置"));
    c->original = settings;

    auto *form = new QFormLayout;
    c->paper = new QComboBox(this);
    c->paper->setObjectName(QStringLiteral("Paper"));
    for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::A3, QPageSize::Letter}) {
        // The page size id travels as item data, so settings() does not depend on the caption.
        c->paper->addItem(QPageSize::name(id), int(id));
        if (id == settings.paper)
            c->paper->setCurrentIndex(c->paper->count() - 1);
    }
    auto *paperLabel = new QLabel(QStringLiteral("纸张(&Z)："), this);
    paperLabel->setBuddy(c->paper);
    form->addRow(paperLabel, c->paper);

    auto *orientation = new QHBoxLayout;
    c->portrait = new QRadioButton(QStringLiteral("纵向(&V)"), this);
    c->portrait->setObjectName(QStringLiteral("Portrait"));
    c->landscape = new QRadioButton(QStringLiteral("横向(&H)"), this);
    c->landscape->setObjectName(QStringLiteral("Landscape"));
    (settings.orientation == QPageLayout::Landscape ? c->landscape : c->portrait)->setChecked(true);
    orientation->addWidget(c->portrait);
    orientation->addWidget(c->landscape);
    orientation->addStretch();
    form->addRow(new QLabel(QStringLiteral("方向："), this), orientation);

    auto *margins = new QGroupBox(QStringLiteral("页边距（毫米）"), this);
    auto *grid = new QGridLayout(margins);
    // Puts a caption at the given column and its box one to the right, so the pairs start at
    // columns 0 and 2. Range and decimals come before the value, which is fitted to them: 95
    // becomes 80 and 12.34 becomes 12.3.
    auto spin = [&](const char *name, const QString &caption, double value, int row, int column) {
        auto *box = new QDoubleSpinBox(margins);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, 80);
        box->setDecimals(1);
        box->setValue(value);
        auto *label = new QLabel(caption, margins);
        label->setBuddy(box);
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        return box;
    };
    c->top = spin("MarginTop", QStringLiteral("上(&T)："), settings.margins.top(), 0, 0);
    c->bottom = spin("MarginBottom", QStringLiteral("下(&B)："), settings.margins.bottom(), 0, 2);
    c->left = spin("MarginLeft", QStringLiteral("左(&L)："), settings.margins.left(), 1, 0);
    c->right = spin("MarginRight", QStringLiteral("右(&R)："), settings.margins.right(), 1, 2);

    c->font = new QPushButton(this);
    c->font->setObjectName(QStringLiteral("Font"));
    connect(c->font, &QPushButton::clicked, this, &PrintSetupDialog::FontClick);
    auto *fontLabel = new QLabel(QStringLiteral("字体(&F)："), this);
    fontLabel->setBuddy(c->font);
    showFont();

    c->fitToWidth = new QCheckBox(QStringLiteral("适合页面宽度(&W)"), this);
    c->fitToWidth->setObjectName(QStringLiteral("FitToWidth"));
    c->fitToWidth->setChecked(settings.fitToWidth);
    c->colour = new QCheckBox(QStringLiteral("彩色打印(&C)"), this);
    c->colour->setObjectName(QStringLiteral("Colour"));
    c->colour->setChecked(settings.colour);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(margins);
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(fontLabel);
    fontRow->addWidget(c->font, 1);
    layout->addLayout(fontRow);
    layout->addWidget(c->fitToWidth);
    layout->addWidget(c->colour);
    layout->addWidget(buttons);
}

// Defined here, where Controls is a complete type; the unique_ptr in the header could not delete
// it otherwise.
PrintSetupDialog::~PrintSetupDialog() = default;

void PrintSetupDialog::showFont()
{
    c->font->setText(QStringLiteral("%1  %2 磅").arg(m_font.family()).arg(m_font.pointSizeF()));
}

void PrintSetupDialog::FontClick()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_font, this, QStringLiteral("字体"));
    if (ok) {
        m_font = chosen;
        showFont();
    }
}

GridPrintout::Settings PrintSetupDialog::settings() const
{
    GridPrintout::Settings s = c->original;
    s.paper = QPageSize::PageSizeId(c->paper->currentData().toInt());
    s.orientation = c->landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // QMarginsF takes left, top, right, bottom, which is not the order in which the boxes were
    // made.
    s.margins = QMarginsF(c->left->value(), c->top->value(), c->right->value(), c->bottom->value());
    s.font = m_font;
    s.fitToWidth = c->fitToWidth->isChecked();
    s.colour = c->colour->isChecked();
    return s;
}

} // namespace dovra
