/*
 * Gives report lists a common look and a totals row.
 */
#include "reports/reportlist.h"

#include "db/querymodel.h"
#include "ui/footergrid.h"

#include <QHeaderView>

namespace dovra {

void setUpReportList(FooterGrid *grid)
{
    grid->setRowHeight(22);
    grid->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->setFooterVisible(true);
}

void setTotalsFooter(FooterGrid *grid, QueryModel &model, int moneyColumn)
{
    // The format goes to the model and the footer to the grid, so both arguments must belong to
    // the same list.
    model.setColumnFormat(moneyColumn, ColumnFormat::Money);
    grid->clearFooter();
    grid->setFooterText(0, QStringLiteral("总计："));
    grid->setFooterSum(moneyColumn);
}

} // namespace dovra
