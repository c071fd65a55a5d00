#pragma once

#include "format/readlimits.h"

#include <QByteArray>
#include <memory>

namespace dovra {

// An Excel 97–2003 workbook (.xls): a compound file whose `Workbook` stream (BIFF8) or `Book`
// stream (BIFF5) holds the records. Opening reads that stream into memory (no more of the file)
// and the workbook's own records: the sheets, the shared strings, the code page, the cell formats.
// Texts come in Unicode whatever code page the file was written in; numbers as plain decimals
// ("20251203", "4621.01"); cells formatted as dates or times as YYYY-MM-DD, YYYY-MM-DD HH:MM:SS
// or HH:MM:SS.
class XlsWorkbook
{
public:
    // Opens the file; throws ReadError naming what is wrong (not a workbook, damaged or cut, a
    // password).
    XlsWorkbook(const QString &path, const ReadLimits &limits);
    // The same from the file's bytes; name is what messages call the file.
    XlsWorkbook(const QString &name, const QByteArray &bytes, const ReadLimits &limits);
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    // The worksheets (charts and macro sheets are left out).
    int sheetCount() const;
    QString sheetName(int sheet) const;
    // The rows of one worksheet into the sink, numbered from 1 as in Excel (the empty rows among
    // them too, without fields); empty cells are empty fields. Throws ReadError when the sheet is
    // damaged or past the limits, ReadCancelled when progress says stop.
    void readSheet(int sheet, RowSink &sink, const ReadProgress &progress = {});

private:
    struct Book;
    std::unique_ptr<Book> m_book;
};

// Whether bytes start like an OLE2 compound file (the container of .xls workbooks).
bool looksLikeXls(const QByteArray &start);

} // namespace dovra
