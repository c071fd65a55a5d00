#pragma once

#include <QStringList>

namespace dovra {

class Query;

// Recomputes every account's totals and balance from the entries (as s_z_all lists them), the
// loans (with their stored outstanding amount) and the transfers. The statements run in one
// transaction (unless one is open already); the first failure rolls them all back and is thrown
// to the caller.
void RollupBalances(Query &query);

// Counts each sub-category's entries and their sum again into s_fenlei_total (the desktop's
// all-time figures), from the entries s_z_all lists; in one transaction like the roll-up.
void RecountCategoryTotals(Query &query);

// The statements in the order they run.
const QStringList &rollupStatements();

} // namespace dovra
