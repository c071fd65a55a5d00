#include "format/xlsreader.h"

#include <QFile>
#include <cmath>
#include <freexl.h>

namespace dovra {

namespace {

// A number cell as text a bill reader takes: whole numbers without a point (dates written as
// 20251203), amounts with their cents.
QString xlsNumberText(double value)
{
    if (!std::isfinite(value))
        return {};
    if (std::fabs(value) < 1e15 && value == std::floor(value))
        return QString::number(qint64(value));
    const double cents = value * 100.0;
    if (std::fabs(cents) < 1e15 && std::fabs(cents - std::round(cents)) < 1e-6)
        return QString::number(value, 'f', 2);
    return QString::number(value, 'g', 15);
}

} // namespace

bool looksLikeXls(const QByteArray &start)
{
    return start.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

XlsWorkbook::XlsWorkbook(const QString &path, const ReadLimits &limits)
    : m_path(path)
    , m_limits(limits)
{
    const int opened = freexl_open(QFile::encodeName(path).constData(), &m_handle);
    if (opened != FREEXL_OK) {
        if (m_handle)
            freexl_close(m_handle);
        m_handle = nullptr;
        throw ReadError(readRefusal(path, QStringLiteral("这不是一个完整的 Excel 97–2003 文件（.xls），可能已损坏或没有下载完整。")));
    }
    unsigned int value = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(m_handle);
        m_handle = nullptr;
        throw ReadError(readRefusal(path, QStringLiteral("Excel 文件设置了密码，请在 Excel 或 WPS 中去掉密码另存后再导入。")));
    }
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &value) == FREEXL_OK)
        m_sheets = int(qMin(value, 1024u));
}

XlsWorkbook::~XlsWorkbook()
{
    if (m_handle)
        freexl_close(m_handle);
}

QString XlsWorkbook::sheetName(int sheet) const
{
    const char *name = nullptr;
    if (freexl_get_worksheet_name(m_handle, quint16(sheet), &name) != FREEXL_OK || !name)
        return {};
    return QString::fromUtf8(name);
}

void XlsWorkbook::readSheet(int sheet, RowSink &sink, const ReadProgress &progress)
{
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(m_handle, quint16(sheet)) != FREEXL_OK
        || freexl_worksheet_dimensions(m_handle, &rows, &columns) != FREEXL_OK)
        throw ReadError(readRefusal(m_path, QStringLiteral("Excel 文件的工作表无法读取，文件可能已损坏。")));
    if (rows > unsigned(m_limits.rows))
        throw ReadError(readRefusal(m_path, QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(m_limits.rows)));
    if (columns > m_limits.columns)
        throw ReadError(readRefusal(m_path, QStringLiteral("第 1 行超过了 %1 列，超出了可以导入的范围。").arg(m_limits.columns)));
    QStringList fields;
    for (unsigned row = 0; row < rows; ++row) {
        fields.clear();
        const int keep = qMin(int(columns), sink.keepColumns());
        int count = 0;
        for (int column = 0; column < int(columns); ++column) {
            FreeXL_CellValue cell{};
            if (freexl_get_cell_value(m_handle, row, quint16(column), &cell) != FREEXL_OK)
                continue;
            QString text;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                text = QString::number(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = xlsNumberText(cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (cell.value.text_value)
                    text = QString::fromUtf8(cell.value.text_value);
                break;
            default:
                continue;
            }
            if (text.size() > m_limits.cellChars)
                throw ReadError(readRefusal(m_path, QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。").arg(row + 1).arg(m_limits.cellChars)));
            count = column + 1;
            if (column < keep) {
                while (fields.size() < column)
                    fields << QString();
                fields << text;
            }
        }
        if (!sink.take(int(row) + 1, fields, count, RowShape{}))
            return;
        if ((row & 1023) == 1023 && progress && !progress(row, rows))
            throw ReadCancelled();
    }
}

} // namespace dovra
