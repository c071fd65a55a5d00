#pragma once

#include "format/readlimits.h"

class QFile;

namespace dovra {

// Reads a CSV file (open for reading) record by record into a sink, in pieces as the text is
// decoded: quotes as usual ("" inside a quoted field is a quote); UTF-8 with or without BOM when
// the file is valid UTF-8, else once more from the start, into a fresh sink, as GB18030.
// freshSink gives the sink of each pass. Throws ReadError for a file cut inside quotes, a cell or
// row past the limits, or text in neither encoding; ReadCancelled when progress says stop.
void readCsv(const QString &path, QFile &file, const std::function<RowSink &()> &freshSink, const ReadProgress &progress,
             const ReadLimits &limits);

} // namespace dovra
