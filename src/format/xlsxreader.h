#pragma once

#include "format/readlimits.h"

namespace dovra {

// Reads the first worksheet of an .xlsx file row by row into a sink: shared strings resolved,
// numbers and dates as the cells store them (day numbers), rows numbered as the sheet numbers
// them. The members are unpacked as they are read, within the limits (sizes, packing ratio, XML
// nesting, elements, token length, cell length, rows and columns); nothing recurses. Throws
// ReadError naming what is wrong, ReadCancelled when progress says stop.
void readXlsx(const QString &path, qint64 fileSize, RowSink &sink, const ReadProgress &progress, const ReadLimits &limits);

} // namespace dovra
