/*
 * Turns a list from a query model into worksheet cells and puts finished workbooks on disk.
 * writeList drives a SheetWriter row by row, starts a new sheet when one is full, and adds up the
 * footer sums along the way. writeWorkbookFile makes the writer for the chosen format, lets the
 * caller's callback fill it, and saves it into a scratch file that then takes the target's name.
 * The two meet only in that callback, so a caller can put several lists or other cells into one
 * workbook.
 */
#include "format/listexport.h"

#include "db/money.h"
#include "db/querymodel.h"
#include "db/sqldate.h"
#include "core/ownfile.h"
#include "format/xlsxwriter.h"
#include "format/xlswriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sys/stat.h>
#include <cstdio>

namespace dovra {

namespace {
// Excel's day numbers are right from 1900-03-01 on; an earlier date goes in as its text.
const QDate FirstSerialDate(1900, 3, 1);

void writeTitles(SheetWriter &writer, const ListSheet &list)
{
    for (int c = 0; c < list.columns.size(); ++c)
        writer.writeText(0, c, list.columns.at(c).title, true);
}

// The column's format decides first; only Plain columns go on to the second switch, which looks at
// the value's own type.
void writeCell(SheetWriter &writer, int row, int column, const QVariant &value, ColumnFormat format)
{
    if (value.isNull())
        return;
    switch (format) {
    case ColumnFormat::Money:
        // A value Money cannot take leaves the cell empty, with no text in its place.
        if (const std::optional<Money> m = Money::fromVariant(value))
            writer.writeNumber(row, column, m->toDouble(), CellFormat::Amount);
        return;
    case ColumnFormat::Date: {
        const QDate d = SqlDate::fromText(value.toString());
        if (d.isValid() && d >= FirstSerialDate)
            writer.writeDate(row, column, d);
        else
            writer.writeText(row, column, value.toString());
        return;
    }
    case ColumnFormat::Plain:
        break;
    }
    // Text stays text even when it is all digits, so a number stored as a string keeps its leading
    // zeros.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        writer.writeNumber(row, column, value.toDouble());
        return;
    default:
        writer.writeText(row, column, value.toString());
    }
}
} // namespace

std::unique_ptr<SheetWriter> makeSheetWriter(WorkbookType type)
{
    if (type == WorkbookType::Xlsx)
        return std::make_unique<XlsxWriter>();
    return std::make_unique<XlsWriter>();
}

void writeList(SheetWriter &writer, const ListSheet &list)
{
    const QueryModel &model = *list.model;
    int sheets = 0;
    int row = 0;
    auto startSheet = [&] {
        ++sheets;
        writer.addSheet(QStringLiteral("Sheet%1").arg(sheets));
        for (int c = 0; c < list.columns.size(); ++c)
            writer.setColumnWidth(c, list.columns.at(c).width);
        writeTitles(writer, list);
        row = 1;
    };
    // The check comes before a row is handed out, so a sheet is started only when there is
    // something to put on it. With 65536 rows, the titles take row 0 and data rows 1 to 65535; the
    // next goes to row 1 of a new sheet. The footer takes its row here too.
    auto nextRow = [&] {
        if (row >= writer.maxRows())
            startSheet();
        return row++;
    };
    // Done before any row is asked for, so an empty list still gets a sheet with its titles and
    // footer.
    startSheet();

    // Sums are whole money units by position in list.columns; adding them brings no rounding, and
    // the one division by Money::Scale comes in the footer.
    QVector<__int128> sums(list.columns.size(), 0);
    QVector<ColumnFormat> formats;
    for (const ListSheet::Column &col : list.columns)
        formats << model.columnFormat(col.modelColumn);

    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r) {
        const int at = nextRow();
        for (int c = 0; c < list.columns.size(); ++c) {
            const QVariant &value = model.result().value(r, list.columns.at(c).modelColumn);
            writeCell(writer, at, c, value, formats.at(c));
            if (list.footerSums.contains(list.columns.at(c).modelColumn))
                if (const std::optional<Money> m = Money::fromVariant(value))
                    sums[c] += m->units();
        }
    }

    const int at = nextRow();
    for (int c = 0; c < list.columns.size(); ++c) {
        const int modelColumn = list.columns.at(c).modelColumn;
        // A column listed in both footer sets shows its sum, not its text.
        if (list.footerSums.contains(modelColumn))
            writer.writeNumber(at, c, double(sums.at(c)) / double(Money::Scale), CellFormat::Currency, true);
        else if (list.footerTexts.contains(modelColumn))
            writer.writeText(at, c, list.footerTexts.value(modelColumn), true);
    }
}

void writeWorkbookFile(const QString &target, WorkbookType type, const std::function<void(SheetWriter &)> &fill)
{
    const QFileInfo info(target);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    // Made new and written while open: nothing put under its name meanwhile is written through.
    QTemporaryFile scratch(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!scratch.open())
        throw ExportError(QStringLiteral("无法在文件夹“%1”中写入文件，请检查文件夹是否存在、是否允许写入。").arg(folder));

    {
        // If fill or saveTo throws, the scratch file is removed by its destructor and the target
        // stays as it was.
        std::unique_ptr<SheetWriter> writer = makeSheetWriter(type);
        fill(*writer);
        writer->saveTo(scratch);
    }
    // As any new file: the mode the user's umask leaves (the program's own keeps it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(scratch.handle(), 0666 & ~mask);
    // The rename goes by name, not by the open handle, so the two are compared just before it.
    if (!namesOpenFile(scratch.fileName(), scratch.handle()))
        throw ExportError(QStringLiteral("无法写入文件“%1”：写入时它的临时文件被换掉了，文件没有写成。")
                              .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    // rename() replaces an existing file in one step, but only within one file system; the scratch
    // file lies in the target's folder for that.
    if (std::rename(QFile::encodeName(scratch.fileName()).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        throw ExportError(QStringLiteral("无法写入文件“%1”：这个名字已被一个文件夹或不能替换的文件占用。")
                              .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    // Switched off only after the rename, so each throw above also deletes the scratch file.
    scratch.setAutoRemove(false);
}

} // namespace dovra
