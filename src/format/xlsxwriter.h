#pragma once

#include "format/sheetwriter.h"

#include <QHash>
#include <QString>
#include <memory>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace dovra {

// An Excel workbook in the Office Open XML form (.xlsx), through libxlsxwriter. Rows are streamed
// to scratch files as they are written, so a long list takes little memory. The workbook is packed
// into a scratch file without a name (made in the temp folder and unlinked at once; the library
// reaches it through /proc/self/fd): nothing can be put under its name, and a killed export
// leaves nothing behind.
class XlsxWriter : public SheetWriter
{
public:
    XlsxWriter();
    ~XlsxWriter() override;

    int maxRows() const override;
    void addSheet(const QString &name) override;
    void setColumnWidth(int column, double characters) override;
    void writeText(int row, int column, const QString &text, bool bold = false) override;
    void writeNumber(int row, int column, double value, CellFormat format = CellFormat::General,
                     bool bold = false) override;
    void writeDate(int row, int column, QDate date) override;
    void save(const QString &path) override;
    void saveTo(QFile &file) override;

private:
    lxw_format *format(CellFormat format, bool bold);
    void check(int row, int column) const;

    int m_scratch = -1; // the packed workbook's file
    QString m_scratchPath; // how the library names it
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QHash<int, lxw_format *> m_formats;
    bool m_saved = false;
};

} // namespace dovra
