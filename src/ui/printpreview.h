#pragma once

#include "ui/gridprint.h"

#include <QDialog>
#include <QPrinter>
#include <memory>

class QLabel;
class QPrintPreviewWidget;
class QToolButton;

namespace dovra {

// The print preview of a list: the pages as they will print, with 打印, 打印设置, zoom and paging.
// Without a printer it still opens, and 打印 can write a PDF file.
class PrintPreview : public QDialog
{
    Q_OBJECT
public:
    explicit PrintPreview(GridPrintout printout, QWidget *parent = nullptr);
    ~PrintPreview() override;

    // Opens the preview of a grid as shown, over the active window. False when it cannot be
    // opened (no printing available); the caller tells the user.
    static bool open(const FooterGrid &grid, const QString &heading = QString());

    int pageCount() const;
    const GridPrintout &printout() const { return m_printout; }
    int currentPage() const;

private:
    void PrintClick();      // 打印(&P): choose a printer (or a PDF file) and print every page
    void SetupClick();      // 打印设置: paper, orientation, margins, font, fit to page width
    void zoomTo(const QString &choice); // 缩放(&S): 500% … 10%, 页面宽度, 整页
    void PriorClick();      // 上一页
    void NextClick();       // 下一页
    void showPageNumber();

    GridPrintout m_printout;
    QPrinter m_printer;
    QPrintPreviewWidget *m_view;
    QLabel *m_pageLabel;
    QToolButton *m_zoomButton;
};

// 打印设置 of the preview: changes a printout's settings.
class PrintSetupDialog : public QDialog
{
    Q_OBJECT
public:
    PrintSetupDialog(const GridPrintout::Settings &settings, QWidget *parent = nullptr);
    ~PrintSetupDialog() override;
    GridPrintout::Settings settings() const;

private:
    void FontClick(); // 字体…: choose the font of the rows
    void showFont();

    struct Controls;
    std::unique_ptr<Controls> c;
    QFont m_font;
};

} // namespace dovra
