#pragma once

#include "format/sheetwriter.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace dovra {

class QueryModel;

enum class WorkbookType { Xls, Xlsx };

std::unique_ptr<SheetWriter> makeSheetWriter(WorkbookType type);

// A list as a grid shows it, to be written to a worksheet: the visible columns with their titles
// and widths, every row, and the footer row.
struct ListSheet
{
    struct Column
    {
        int modelColumn;
        QString title;
        double width; // in characters
    };
    const QueryModel *model = nullptr;
    QVector<Column> columns;
    QHash<int, QString> footerTexts; // by model column
    QSet<int> footerSums;            // model columns whose footer is the sum of their amounts
};

// Writes the list: a bold title row, then the rows (dates as dates, amounts as numbers with two
// decimals, NULL as an empty cell), then the footer row in bold. A list longer than one worksheet
// goes on over Sheet2, Sheet3, … each starting with the titles; the footer ends the last one.
void writeList(SheetWriter &writer, const ListSheet &list);

// Makes the file `target` through a scratch file beside it that is renamed into place only once
// it is complete, so a failure never leaves a half-written file under the target's name. Throws
// ExportError with a message that names the file or folder.
void writeWorkbookFile(const QString &target, WorkbookType type, const std::function<void(SheetWriter &)> &fill);

} // namespace dovra
