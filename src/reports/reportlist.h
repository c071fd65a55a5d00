#pragma once

namespace dovra {

class FooterGrid;
class QueryModel;

// A report list: read-only, columns fitted to the grid, row height 22, a footer row.
void setUpReportList(FooterGrid *grid);
// Its footer after a query: "总计：" under the first column, the sum of the money column.
void setTotalsFooter(FooterGrid *grid, QueryModel &model, int moneyColumn);

} // namespace dovra
