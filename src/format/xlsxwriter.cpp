/*
 * Writes a workbook through libxlsxwriter into an unlinked scratch file and copies the finished
 * bytes to the target. The constructor opens the scratch file and the book, addSheet() sets the
 * sheet that later calls write to, and saveTo() closes the book, which is when the library packs
 * it. A sheet must therefore exist before any cell or width is set, cells must come in ascending
 * row order, and a writer can be saved once.
 */
#include "format/xlsxwriter.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace dovra {

namespace {
// Excel keeps at most this many characters in a cell.
constexpr int XlsxCellTextLimit = 32767;
// Columns run from 0 to 16383, that is A to XFD.
constexpr int XlsxColumnCount = 16384;

QString xlsxBookError(const QString &path)
{
    return QStringLiteral("无法写入文件“%1”：磁盘空间不足，或者没有写入这个位置的权限。")
        .arg(QDir::toNativeSeparators(path));
}

QString xlsxProgramError()
{
    return QStringLiteral("导出Excel时出现内部错误，文件没有写成。");
}
} // namespace

XlsxWriter::XlsxWriter()
{
    // Made new (never through a link), and its name gone before the library is told of it.
    const QString named = QDir::temp().filePath(QStringLiteral("dovra-%1.xlsx").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QByteArray native = QFile::encodeName(named);
    // Read access is for the copy in saveTo(), mode 0600 keeps other users out, and O_CLOEXEC
    // keeps the descriptor from programs started meanwhile.
    m_scratch = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_scratch < 0)
        throw ExportError(xlsxBookError(named));
    ::unlink(native.constData());
    // Opening this path reaches the unlinked file for as long as m_scratch stays open, so the
    // descriptor must outlive the book.
    m_scratchPath = QStringLiteral("/proc/self/fd/%1").arg(m_scratch);
    lxw_workbook_options options{};
    // Keeps only the current row in memory. Once a later row is begun, earlier ones can no longer
    // be written.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    m_book = workbook_new_opt(QFile::encodeName(m_scratchPath).constData(), &options);
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand.
    if (!m_book) {
        ::close(m_scratch);
        throw ExportError(xlsxBookError(named));
    }
}

XlsxWriter::~XlsxWriter()
{
    // After saveTo() the book is already freed, and closing it again would free it twice.
    if (!m_saved && m_book) {
        // Closing is the only way to free the workbook; it writes the scratch file, which goes.
        workbook_close(m_book);
    }
    ::close(m_scratch);
}

int XlsxWriter::maxRows() const
{
    return LXW_ROW_MAX;
}

void XlsxWriter::addSheet(const QString &name)
{
    m_sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    if (!m_sheet)
        throw ExportError(xlsxProgramError());
}

void XlsxWriter::check(int row, int column) const
{
    // Tested before the casts to the library's unsigned types: as a 16-bit lxw_col_t, column 65536
    // would turn into 0. Also refuses writing before addSheet().
    if (!m_sheet || row < 0 || row >= LXW_ROW_MAX || column < 0 || column >= XlsxColumnCount)
        throw ExportError(xlsxProgramError());
}

void XlsxWriter::setColumnWidth(int column, double characters)
{
    // A width belongs to no row, so row 0 serves for the test.
    check(0, column);
    worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), characters, nullptr);
}

lxw_format *XlsxWriter::format(CellFormat format, bool bold)
{
    // One number for each pair of format and weight: a format of value 1 gives 2 when plain and 3
    // when bold.
    const int key = int(format) * 2 + (bold ? 1 : 0);
    // Formats belong to the book and are freed with it. Reusing them keeps the book from gaining a
    // format for each cell.
    if (lxw_format *f = m_formats.value(key))
        return f;
    // Null is the library's default cell format.
    if (format == CellFormat::General && !bold)
        return nullptr;
    lxw_format *f = workbook_add_format(m_book);
    switch (format) {
    case CellFormat::General: break;
    case CellFormat::Date: format_set_num_format(f, "yyyy-mm-dd"); break;
    case CellFormat::Amount: format_set_num_format(f, "0.00"); break;
    case CellFormat::Currency: format_set_num_format(f, "\"￥\"0.00"); break;
    }
    if (bold)
        format_set_bold(f);
    m_formats.insert(key, f);
    return f;
}

void XlsxWriter::writeText(int row, int column, const QString &text, bool bold)
{
    check(row, column);
    // Longer text is cut, because the library refuses a string above the limit and the whole
    // export would fail.
    const QByteArray utf8 = text.left(XlsxCellTextLimit).toUtf8();
    if (worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(),
                               format(CellFormat::General, bold)) != LXW_NO_ERROR)
        throw ExportError(xlsxProgramError());
}

void XlsxWriter::writeNumber(int row, int column, double value, CellFormat cellFormat, bool bold)
{
    check(row, column);
    if (worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, format(cellFormat, bold))
        != LXW_NO_ERROR)
        throw ExportError(xlsxProgramError());
}

// Stored as a day number that the date format displays: 1900-03-01 gives 61 and 2024-01-01 gives
// 45292.
void XlsxWriter::writeDate(int row, int column, QDate date)
{
    // Excel counts days from 1899-12-30 (its day 60 is the 1900-02-29 that never was).
    writeNumber(row, column, double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay()), CellFormat::Date);
}

void XlsxWriter::save(const QString &path)
{
    QFile file(path);
    // Opened before the book is closed, so a path that cannot be written fails while the book is
    // still unsaved.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ExportError(xlsxBookError(path));
    try {
        saveTo(file);
    } catch (const ExportError &) {
        // A partly written target is removed before the error goes on to the caller.
        file.close();
        file.remove();
        throw;
    }
    file.close();
}

void XlsxWriter::saveTo(QFile &file)
{
    // Set before the close, which frees the book even when it fails; the destructor must not close
    // it again.
    m_saved = true;
    const lxw_error closed = workbook_close(m_book);
    m_book = nullptr;
    // When the library cannot create its file, the temp folder is named, since the packing happens
    // there and not at the target.
    if (closed != LXW_NO_ERROR)
        throw ExportError(xlsxBookError(closed == LXW_ERROR_CREATING_XLSX_FILE ? QDir::tempPath() : file.fileName()));
    // The packed workbook, copied from the scratch file into the caller's.
    QByteArray buffer(1 << 20, '\0');
    for (off_t at = 0;;) {
        // pread takes its own offset, so the position the library left the descriptor at does not
        // matter. A short read just advances by n.
        const ssize_t n = ::pread(m_scratch, buffer.data(), size_t(buffer.size()), at);
        if (n < 0)
            throw ExportError(xlsxBookError(file.fileName()));
        if (n == 0)
            break;
        if (file.write(buffer.constData(), n) != n)
            throw ExportError(xlsxBookError(file.fileName()));
        at += n;
    }
    // Brings out buffered write errors here, while the export can still fail. The file stays open
    // for the caller.
    if (!file.flush())
        throw ExportError(xlsxBookError(file.fileName()));
}

} // namespace dovra
