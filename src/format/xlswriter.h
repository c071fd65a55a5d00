#pragma once

#include "format/sheetwriter.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

namespace dovra {

// An Excel 97–2003 workbook (.xls): BIFF8 records in a compound file, as Excel, WPS and
// LibreOffice read it. Text goes to the shared string table in UTF-16 where it needs more than
// Latin-1, so Chinese stays intact. The file is assembled in memory and written by save().
class XlsWriter : public SheetWriter
{
public:
    XlsWriter();
    ~XlsWriter() override;

    // Rows and columns one .xls worksheet holds.
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;

    int maxRows() const override { return MaxRows; }
    void addSheet(const QString &name) override;
    void setColumnWidth(int column, double characters) override;
    void writeText(int row, int column, const QString &text, bool bold = false) override;
    void writeNumber(int row, int column, double value, CellFormat format = CellFormat::General,
                     bool bold = false) override;
    void writeDate(int row, int column, QDate date) override;
    void save(const QString &path) override;
    void saveTo(QFile &file) override;

    // The whole file as save() writes it.
    QByteArray fileBytes() const;

private:
    struct Sheet
    {
        QString name;
        QByteArray cells;                      // LABELSST and NUMBER records, in row order
        std::vector<std::pair<int, int>> widths; // column, width in 1/256 of a character
        int lastRow = -1;
        int lastColumn = -1;
    };

    Sheet &current(int row, int column);
    quint32 sharedString(const QString &text);
    bool writeTo(QIODevice &out) const;
    QByteArray globals(const std::vector<quint32> &sheetOffsets) const;
    static QByteArray sheetHead(const Sheet &sheet);
    static QByteArray sheetTail(bool first);

    std::vector<Sheet> m_sheets;
    QHash<QString, quint32> m_stringIndex;
    QStringList m_strings;
    quint32 m_stringUses = 0;
};

} // namespace dovra
