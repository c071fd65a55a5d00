#pragma once

#include <QDate>
#include <QString>
#include <stdexcept>

class QFile;

namespace dovra {

// A worksheet file that could not be written. The message is for the user (Chinese) and names
// the file.
class ExportError : public std::runtime_error
{
public:
    explicit ExportError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// How a cell shows its value.
enum class CellFormat {
    General,  // text as it is, numbers in the general form
    Date,     // a date shown as yyyy-mm-dd
    Amount,   // a number with two decimals: 1234.50
    Currency, // the same behind the yen sign: ￥1234.50 (the footer's sum)
};

// Writes a workbook of worksheets, cell by cell. Cells go in row order (row by row, columns of a
// row in any order); rows and columns count from 0 on each sheet. Nothing is on disk until
// save(), which writes the whole file or throws ExportError.
class SheetWriter
{
public:
    virtual ~SheetWriter() = default;

    // The most rows one worksheet holds (65536 in an .xls file).
    virtual int maxRows() const = 0;

    // Starts a new worksheet; the cells written next go there. The first call comes before any cell.
    virtual void addSheet(const QString &name) = 0;
    // Width of a column of the current sheet, in characters of the default font.
    virtual void setColumnWidth(int column, double characters) = 0;

    virtual void writeText(int row, int column, const QString &text, bool bold = false) = 0;
    virtual void writeNumber(int row, int column, double value, CellFormat format = CellFormat::General,
                             bool bold = false) = 0;
    // A date is stored as a date (a day number shown with the Date format), not as text.
    virtual void writeDate(int row, int column, QDate date) = 0;

    // Writes the workbook to `path` (replacing a file there). Throws ExportError.
    virtual void save(const QString &path) = 0;
    // Writes the workbook into `file`, open for writing and empty (a file the caller made new).
    // Throws ExportError naming the file.
    virtual void saveTo(QFile &file) = 0;
};

} // namespace dovra
