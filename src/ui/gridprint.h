#pragma once

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QVector>

class QPrinter;
class QPainter;

namespace dovra {

class FooterGrid;

// A grid as it is shown (visible columns in their order, titles, every row's texts, the footer),
// laid out on printed pages: the titles on top of every page, the footer row after the last row.
class GridPrintout
{
public:
    struct Column
    {
        QString title;
        int width = 100; // pixels on screen
        Qt::Alignment alignment = Qt::AlignLeft;
    };

    // How the pages look; 打印设置 changes these.
    struct Settings
    {
        QFont font;
        QMarginsF margins{15, 15, 15, 15}; // millimetres
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        QPageSize::PageSizeId paper = QPageSize::A4;
        bool fitToWidth = false; // widen the columns to the printable width (too wide a grid is always narrowed)
        bool colour = true;      // grey titles, yellow footer
    };

    GridPrintout() = default;
    static GridPrintout fromGrid(const FooterGrid &grid);

    QVector<Column> columns;
    QVector<QStringList> rows;
    QStringList footer; // one text per column; empty when the grid shows no footer
    QString heading;    // a title line above the titles of every page (what, which period, whom)
    Settings settings;

    // Row indexes of each page (first, count); the footer goes on the last page.
    struct Page
    {
        int first;
        int count;
    };
    QVector<Page> pages(int rowsPerPage) const;
    // How many rows fit under the titles of a page of the printer's current layout.
    int rowsPerPage(const QPrinter &printer) const;

    // Sets the printer's paper, orientation and margins from the settings.
    void applyTo(QPrinter &printer) const;
    // Paints every page on the printer (which is already set up and not yet begun).
    void print(QPrinter &printer) const;

private:
    void paintPage(QPainter &p, const QPrinter &printer, const Page &page, int number, int total) const;
    double rowHeight(const QPrinter &printer) const;
    double footerLineHeight(const QPrinter &printer) const;
};

} // namespace dovra
