/*
 * Turns a grid into plain texts and paints them page by page with QPainter. fromGrid copies the
 * visible columns, rows and footer, so the printout no longer depends on the grid afterwards.
 * print asks rowsPerPage and pages how to split the rows, then hands each slice to paintPage.
 * applyTo has to run before print, because both the split and the painting read the printer's page
 * layout and resolution. Splitting and painting share rowHeight; if they measured differently,
 * rows would run into the page number line.
 */
#include "ui/gridprint.h"

#include "ui/footergrid.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QTableView>

namespace dovra {

namespace {
const QColor TitleFill(0xE0, 0xE0, 0xE0);
// Column widths are converted as if the screen had this resolution, whatever it really has.
constexpr double ScreenDpi = 96.0;
// Space between a cell's border and its text, in points.
constexpr double CellPadding = 2.0;
} // namespace

GridPrintout GridPrintout::fromGrid(const FooterGrid &grid)
{
    GridPrintout out;
    const QTableView *view = grid.view();
    const QHeaderView *header = view->horizontalHeader();
    const QAbstractItemModel *model = grid.model();
    QVector<int> shown;
    // Walks the columns as the user has arranged them, while `shown` keeps their logical indexes,
    // so that titles, row texts and footer all line up by position. Without a model all three stay
    // empty.
    for (int visual = 0; model && visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        shown << logical;
        Column c;
        c.title = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        c.width = header->sectionSize(logical);
        // The first row's cell decides the alignment of the whole column; if it gives none, the
        // column is left-aligned.
        const QVariant align = model->data(model->index(0, logical), Qt::TextAlignmentRole);
        c.alignment = align.isValid() ? Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
        out.columns << c;
    }
    const int rowCount = model ? model->rowCount() : 0;
    out.rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        QStringList texts;
        texts.reserve(shown.size());
        for (int logical : shown)
            texts << model->data(model->index(r, logical), Qt::DisplayRole).toString();
        out.rows << texts;
    }
    // An empty footer list is how pages() and paintPage() know that there is no footer.
    if (grid.footerVisible())
        for (int logical : shown)
            out.footer << grid.footerText(logical);
    out.settings.font = grid.view()->font();
    out.settings.font.setPointSizeF(10);
    return out;
}

// With 30 rows per page, 65 rows give {0,30}, {30,30}, {60,5}, and a footer fits on the third
// page. 60 rows with a footer give two full pages and then {60,0}, which carries only titles and
// footer. No rows at all still give one page, {0,0}.
QVector<GridPrintout::Page> GridPrintout::pages(int rowsPerPage) const
{
    // A step of zero would keep the loop below from ever ending.
    rowsPerPage = std::max(1, rowsPerPage);
    QVector<Page> list;
    const int total = int(rows.size());
    for (int first = 0; first < total; first += rowsPerPage)
        list << Page{first, std::min(rowsPerPage, total - first)};
    // The footer needs a line of its own under the last row.
    if (list.isEmpty() || (!footer.isEmpty() && list.constLast().count == rowsPerPage))
        list << Page{total, 0};
    return list;
}

double GridPrintout::rowHeight(const QPrinter &printer) const
{
    // Measured for the printer, so the height is in its pixels. The padding is in points: at 600
    // dpi the 2 points above and below add about 33 pixels.
    const QFontMetricsF fm(settings.font, &printer);
    return fm.height() + 2 * CellPadding * printer.resolution() / 72.0;
}

double GridPrintout::footerLineHeight(const QPrinter &printer) const
{
    // The page number line under the grid.
    return rowHeight(printer) * 1.5;
}

int GridPrintout::rowsPerPage(const QPrinter &printer) const
{
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const double usable = area.height() - footerLineHeight(printer);
    const int above = heading.isEmpty() ? 1 : 2; // the titles, and the heading over them
    // Part of a row is dropped: room for 40.7 rows under a heading gives 40 - 2 = 38. Even tiny
    // paper gets one row per page.
    return std::max(1, int(usable / rowHeight(printer)) - above);
}

void GridPrintout::applyTo(QPrinter &printer) const
{
    printer.setPageSize(QPageSize(settings.paper));
    printer.setPageOrientation(settings.orientation);
    // Margins come last, since Qt checks them against the paper size and orientation in force.
    printer.setPageMargins(settings.margins, QPageLayout::Millimeter);
}

void GridPrintout::print(QPrinter &printer) const
{
    // The split is made before painting because every page prints the total number of pages.
    const QVector<Page> list = pages(rowsPerPage(printer));
    QPainter p;
    if (!p.begin(&printer))
        return;
    for (int i = 0; i < list.size(); ++i) {
        // begin() has already opened the first page; a newPage() before it would leave a blank
        // sheet.
        if (i > 0)
            printer.newPage();
        paintPage(p, printer, list.at(i), i + 1, int(list.size()));
    }
    p.end();
}

void GridPrintout::paintPage(QPainter &p, const QPrinter &printer, const Page &page, int number, int total) const
{
    const double dpi = printer.resolution();
    const double width = printer.pageLayout().paintRectPixels(int(dpi)).width();
    const double lineHeight = rowHeight(printer);
    const double pad = CellPadding * dpi / 72.0;

    // Column edges: screen pixels at 96 dpi, narrowed when the grid is wider than the paper (no
    // column is ever cut off), or stretched to the printable width.
    double screenWidth = 0;
    for (const Column &c : columns)
        screenWidth += c.width;
    double scale = dpi / ScreenDpi;
    // Example at 600 dpi with 4200 printable pixels: the scale starts at 6.25, so 600 screen
    // pixels need 3750 and keep it, or get 4200 / 600 = 7 with fitToWidth. 900 screen pixels would
    // need 5625, so the scale drops to about 4.67.
    if (screenWidth > 0 && (settings.fitToWidth || screenWidth * scale > width))
        scale = width / screenWidth;
    // Holds one edge more than there are columns: column c lies between edges c and c + 1.
    QVector<double> edges{0};
    for (const Column &c : columns)
        edges << std::min(width, edges.constLast() + c.width * scale);
    const double gridRight = edges.constLast();

    QFont titleFont = settings.font;
    titleFont.setBold(true);
    QPen line(Qt::black);
    line.setWidthF(std::max(1.0, dpi / 150.0));

    // Paints one line of the grid: titles, a row or the footer. The fill goes first so that it
    // does not cover the borders; an invalid colour means no fill.
    auto paintLine = [&](double top, const QStringList &texts, const QFont &font, const QColor &fill, bool titles) {
        const QRectF band(0, top, gridRight, lineHeight);
        if (fill.isValid() && settings.colour)
            p.fillRect(band, fill);
        p.setFont(font);
        p.setPen(line);
        for (int c = 0; c < columns.size(); ++c) {
            const QRectF cell(edges.at(c), top, edges.at(c + 1) - edges.at(c), lineHeight);
            if (cell.width() <= 0)
                continue;
            p.drawRect(cell);
            const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
            // value(c) yields an empty text when the list is shorter than the columns, so the cell
            // is still drawn.
            const QString text = QFontMetricsF(font, p.device()).elidedText(texts.value(c), Qt::ElideRight, inner.width());
            const Qt::Alignment align = titles ? Qt::AlignLeft : columns.at(c).alignment;
            p.drawText(inner, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
        }
    };

    QStringList titles;
    for (const Column &c : columns)
        titles << c.title;
    double top = 0;
    if (!heading.isEmpty()) {
        p.setFont(titleFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, top, std::max(gridRight, width), lineHeight), int(Qt::AlignCenter | Qt::TextSingleLine), heading);
        top += lineHeight;
    }
    paintLine(top, titles, titleFont, TitleFill, true);
    top += lineHeight;
    for (int r = page.first; r < page.first + page.count; ++r) {
        paintLine(top, rows.at(r), settings.font, QColor(), false);
        top += lineHeight;
    }
    // pages() has kept a free line for this below the last row.
    if (number == total && !footer.isEmpty())
        paintLine(top, footer, titleFont, FooterGrid::FooterColor, false);

    // The page number takes the bottom line of the 1.5 that rowsPerPage() set aside; the other
    // half is a gap.
    const double height = printer.pageLayout().paintRectPixels(int(dpi)).height();
    p.setFont(settings.font);
    p.drawText(QRectF(0, height - lineHeight, width, lineHeight), Qt::AlignCenter,
               QStringLiteral("第 %1 页，共 %2 页").arg(number).arg(total));
}

} // namespace dovra
