#pragma once

#include "db/querymodel.h"

#include <QColor>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QTableView>
#include <QWidget>

namespace dovra {

class FooterBar;

// A list grid: a table view with whole-row selection, an optional footer row under it (clYellow;
// per column a static text or the running sum of a money column) that stays aligned with the
// columns, an optional row-number column, and optionally the current row painted sky blue.
class FooterGrid : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor FooterColor = QColor(255, 255, 0);   // clYellow
    static inline const QColor CurrentRowColor = QColor(166, 202, 240); // clSkyBlue

    explicit FooterGrid(QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_view->model(); }

    // An editable list: cells are typed into, selection moves by cell.
    void setEditable(bool editable);
    void setRowHeight(int height);
    void setColumnWidth(int column, int width) { m_view->setColumnWidth(column, width); }
    int columnWidth(int column) const { return m_view->columnWidth(column); }
    void setColumnHidden(int column, bool hidden) { m_view->setColumnHidden(column, hidden); }
    bool isColumnHidden(int column) const { return m_view->isColumnHidden(column); }

    void setFooterVisible(bool visible);
    bool footerVisible() const;
    void clearFooter();
    void setFooterText(int column, const QString &text);
    // The footer of `column` shows the sum of its values in the money display form.
    void setFooterSum(int column);
    // What the footer shows under a column ("" when nothing).
    QString footerText(int column) const;
    // What the footer paints there: the text, cut at the right with "…" when the column is too
    // narrow (the whole text is the footer's tooltip).
    QString footerShownText(int column) const;

    // Cells of this column show the row's position (1 for the first row); -1 for none.
    void setRowNumberColumn(int column);
    int rowNumberColumn() const { return m_rowNumberColumn; }

    // Cells of this column show their editor (a date picker, a list of names, a box) on the
    // current row without a click.
    void setEditButtonColumn(int column, bool on = true);

    // Cells of this column show a mask for a value and nothing for none; what is typed into one
    // is hidden while typed and replaces the value only when something was typed (the editor
    // starts empty, never with the stored value).
    void setMaskedColumn(int column);
    // A date column that may stay empty: its picker can be cleared (Delete), and an empty cell
    // shows an empty picker. In other date columns an empty cell's picker starts on today.
    // Either way a cell opened and left without a change keeps its value.
    void setOptionalDateColumn(int column);
    static inline const QString Mask = QStringLiteral("******");
    // What a cell shows: the row number, the mask, or its value's text.
    QString shownText(int row, int column) const;
    // A row as the list shows it, its visible cells that are not empty joined with spaces (the
    // row number left out): how a question names the row ("是否确定删除？2024-05-01 现金 …").
    QString shownRow(int row) const;

    void setCurrentRowHighlight(bool on);
    bool currentRowHighlight() const { return m_highlight; }

    int currentRow() const;
    void setCurrentRow(int row);

Q_SIGNALS:
    void cellClicked(int row, int column);
    void currentRowChanged(int row); // never while the model is removing rows: after it

private:
    friend class FooterBar;
    friend class GridDelegate;
    void hookModel();
    void openEditors();
    void scheduleFit();
    // Widens columns of figures to their widest figure (footer included); never narrows one.
    void fitFigureColumns();
    static constexpr int CellPadding = 14;   // the item's margins and a little air
    static constexpr int FooterPadding = 12; // the footer cell's 4 px each side and air

    QTableView *m_view;
    FooterBar *m_footer;
    QHash<int, QString> m_footerTexts;
    QList<int> m_footerSums;
    QSet<int> m_editorColumns;
    QSet<int> m_maskedColumns;
    QSet<int> m_optionalDateColumns;
    QList<QPersistentModelIndex> m_openEditors;
    int m_rowNumberColumn = -1;
    bool m_highlight = false;
    // While the model removes rows the current row moves under it; that move is told once the
    // rows are gone, never while the model is half way.
    bool m_removing = false;
    bool m_fitPending = false;
    bool m_movedWhileRemoving = false;
};

} // namespace dovra
