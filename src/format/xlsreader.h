#pragma once

#include "format/readlimits.h"

namespace dovra {

// An Excel 97–2003 workbook (.xls, BIFF5 or BIFF8) read through FreeXL, which holds the whole file
// in memory (the file itself is bounded by ReadLimits::fileBytes, a sheet by 65,536 rows of 256
// columns). Texts come as FreeXL gives them, in Unicode whatever code page the file was written
// in; numbers as plain decimals ("20251203", "4621.01"), dates as YYYY-MM-DD[ HH:MM:SS].
class XlsWorkbook
{
public:
    // Opens the file; throws ReadError naming what is wrong (not a workbook, a password).
    XlsWorkbook(const QString &path, const ReadLimits &limits);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    int sheetCount() const { return m_sheets; }
    QString sheetName(int sheet) const;
    // The rows of one worksheet into the sink, numbered from 1; empty cells are empty fields.
    // Throws ReadError past the limits, ReadCancelled when progress says stop.
    void readSheet(int sheet, RowSink &sink, const ReadProgress &progress = {});

private:
    QString m_path;
    ReadLimits m_limits;
    const void *m_handle = nullptr;
    int m_sheets = 0;
};

// Whether bytes start like an OLE2 compound file (the container of .xls workbooks).
bool looksLikeXls(const QByteArray &start);

} // namespace dovra
