#include "format/xlswriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstring>

namespace dovra {

namespace {

// Record types of the BIFF8 format.
enum : quint16 {
    RecEof = 0x000A,
    RecCodePage = 0x0042,
    RecWindow1 = 0x003D,
    RecDateMode = 0x0022,
    RecFont = 0x0031,
    RecFormat = 0x041E,
    RecXf = 0x00E0,
    RecStyle = 0x0293,
    RecBoundSheet = 0x0085,
    RecSst = 0x00FC,
    RecContinue = 0x003C,
    RecExtSst = 0x00FF,
    RecBof = 0x0809,
    RecColInfo = 0x007D,
    RecDimensions = 0x0200,
    RecLabelSst = 0x00FD,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecWindow2 = 0x023E,
};

// A record holds at most this many bytes after its 4-byte header; longer data goes on in
// CONTINUE records.
constexpr int MaxRecordData = 8224;
// Excel keeps at most this many characters in a cell.
constexpr int MaxCellText = 32767;

// Number formats of our own start at 164.
constexpr quint16 FormatDate = 164, FormatAmount = 165, FormatCurrency = 166;
// Cell formats (XF records): 0–14 are the style formats every workbook has, 15 the default cell
// format, ours follow from 16 at 16 + 2 × CellFormat + bold.
constexpr quint16 FirstOwnXf = 16;
// The bold font. A workbook's font 4 does not exist: the fifth FONT record is font 5.
constexpr quint16 BoldFont = 5;

class Bytes
{
public:
    explicit Bytes(QByteArray &out) : m_out(out) {}
    Bytes &u8(quint8 v) { m_out.append(char(v)); return *this; }
    Bytes &u16(quint16 v) { char b[2]; qToLittleEndian(v, b); m_out.append(b, 2); return *this; }
    Bytes &u32(quint32 v) { char b[4]; qToLittleEndian(v, b); m_out.append(b, 4); return *this; }
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        char b[8];
        qToLittleEndian(bits, b);
        m_out.append(b, 8);
        return *this;
    }
    Bytes &zeros(int n) { m_out.append(n, '\0'); return *this; }
    // Characters of a string, one byte each when all fit in Latin-1, else UTF-16.
    Bytes &chars(QStringView text, bool wide)
    {
        for (QChar c : text) {
            if (wide)
                u16(c.unicode());
            else
                u8(quint8(c.unicode()));
        }
        return *this;
    }

private:
    QByteArray &m_out;
};

bool needsWide(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    Bytes(out).u16(type).u16(quint16(data.size()));
    out.append(data);
}

// A string with a one-byte length (font and sheet names).
void shortString(QByteArray &out, QStringView text)
{
    const bool wide = needsWide(text);
    Bytes(out).u8(quint8(text.size())).u8(wide ? 1 : 0).chars(text, wide);
}

// A string with a two-byte length (number formats).
void longString(QByteArray &out, QStringView text)
{
    const bool wide = needsWide(text);
    Bytes(out).u16(quint16(text.size())).u8(wide ? 1 : 0).chars(text, wide);
}

void bof(QByteArray &out, quint16 kind)
{
    QByteArray d;
    Bytes(d).u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06);
    record(out, RecBof, d);
}

void font(QByteArray &out, bool bold)
{
    QByteArray d;
    Bytes(d).u16(240)              // 12 point, in twips
        .u16(0)                    // no italic, strike-out
        .u16(0x7FFF)               // the window text colour
        .u16(bold ? 700 : 400)     // weight
        .u16(0)                    // neither super- nor subscript
        .u8(0).u8(0)               // no underline, any family
        .u8(0x86)                  // GB2312 character set
        .u8(0);
    shortString(d, u"宋体");
    record(out, RecFont, d);
}

void numberFormat(QByteArray &out, quint16 index, QStringView code)
{
    QByteArray d;
    Bytes(d).u16(index);
    longString(d, code);
    record(out, RecFormat, d);
}

void xf(QByteArray &out, quint16 fontIndex, quint16 formatIndex, bool style, quint8 usedAttributes)
{
    QByteArray d;
    Bytes(d).u16(fontIndex).u16(formatIndex)
        .u16(style ? 0xFFF5 : 0x0001) // locked; a style has no parent, a cell format has style 0
        .u8(0x20)                     // general alignment, at the bottom
        .u8(0).u8(0)
        .u8(usedAttributes)
        .u32(0).u32(0)                // no borders
        .u16(0x20C0);                 // no fill: the automatic pattern colours
    record(out, RecXf, d);
}

// Places the shared strings in an SST record and as many CONTINUE records as they need. A
// string's length and flags never split from its first character; characters that go on in the
// next record are preceded by the flags byte again. Also returns the EXTSST index: where every
// `bucket`-th string starts, counted from `base`, the stream position of `out`'s end.
void sharedStrings(QByteArray &out, const QStringList &strings, quint32 uses, quint32 base, QByteArray &extSst)
{
    const int count = int(strings.size());
    const quint16 bucket = quint16(qMax(8, (count + 127) / 128));
    Bytes(extSst).u16(bucket);

    quint16 type = RecSst;
    QByteArray body;
    Bytes(body).u32(uses).u32(quint32(count));
    const auto flush = [&] {
        record(out, type, body);
        type = RecContinue;
        body.clear();
    };

    for (int i = 0; i < count; ++i) {
        const QString &text = strings.at(i);
        const bool wide = needsWide(text);
        const int charSize = wide ? 2 : 1;
        if (body.size() + 3 + (text.isEmpty() ? 0 : charSize) > MaxRecordData)
            flush();
        if (i % bucket == 0) {
            const quint32 inRecord = 4 + quint32(body.size());
            Bytes(extSst).u32(base + quint32(out.size()) + inRecord).u16(quint16(inRecord)).u16(0);
        }
        Bytes(body).u16(quint16(text.size())).u8(wide ? 1 : 0);
        qsizetype done = 0;
        while (done < text.size()) {
            qsizetype room = (MaxRecordData - body.size()) / charSize;
            if (room == 0) {
                flush();
                Bytes(body).u8(wide ? 1 : 0);
                room = (MaxRecordData - body.size()) / charSize;
            }
            const qsizetype n = qMin(room, text.size() - done);
            Bytes(body).chars(QStringView(text).mid(done, n), wide);
            done += n;
        }
    }
    flush();
}

// Compound file constants: 512-byte sectors, and the special sector numbers.
constexpr int SectorSize = 512;
constexpr quint32 FreeSector = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSector = 0xFFFFFFFD,
                  DifatSector = 0xFFFFFFFC;
constexpr int IdsPerSector = SectorSize / 4;
constexpr int HeaderDifat = 109;
// A stream shorter than this would go to the mini stream; the workbook is padded to it.
constexpr int MiniStreamCutoff = 4096;

void directoryEntry(QByteArray &out, QStringView name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    const qsizetype begin = out.size();
    Bytes b(out);
    b.chars(name, true);
    b.zeros(64 - int(name.size()) * 2);
    b.u16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    b.u8(type).u8(type == 0 ? 0 : 1); // black
    b.u32(FreeSector).u32(FreeSector).u32(child);
    b.zeros(16 + 4 + 8 + 8); // class id, state bits, creation and modification times
    b.u32(start).u32(size).u32(0);
    Q_ASSERT(out.size() - begin == 128);
    Q_UNUSED(begin);
}

// Writes the workbook stream, given in parts, as a compound file: the header, the stream's
// sectors, one directory sector (the root and "Workbook"), the allocation table and, for a large
// file, the sectors that list the allocation table's sectors beyond the 109 the header holds.
// False when a write failed.
bool writeCompoundFile(QIODevice &out, const std::vector<QByteArrayView> &stream)
{
    qint64 length = 0;
    for (QByteArrayView part : stream)
        length += part.size();
    // A shorter stream would belong in the mini stream: it is padded instead.
    const quint32 streamSize = quint32(qMax<qint64>(length, MiniStreamCutoff));
    const int streamSectors = int((streamSize + SectorSize - 1) / SectorSize);

    int fatSectors = 1, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > HeaderDifat ? (fatSectors - HeaderDifat + IdsPerSector - 2) / (IdsPerSector - 1) : 0;
        const int total = streamSectors + 1 + fatSectors + difatSectors;
        if (fatSectors * IdsPerSector >= total)
            break;
        ++fatSectors;
    }
    const quint32 dirSector = quint32(streamSectors);
    const quint32 firstFat = dirSector + 1;
    const quint32 firstDifat = firstFat + quint32(fatSectors);

    QByteArray head;
    Bytes h(head);
    h.u32(0xE011CFD0).u32(0xE11AB1A1); // signature
    h.zeros(16);
    h.u16(0x003E).u16(0x0003).u16(0xFFFE).u16(9).u16(6);
    h.zeros(6);
    h.u32(0)                                   // directory sectors (always 0 in version 3)
        .u32(quint32(fatSectors))
        .u32(dirSector)
        .u32(0)                                // transactions
        .u32(MiniStreamCutoff)
        .u32(EndOfChain).u32(0)                // no mini allocation table
        .u32(difatSectors ? firstDifat : EndOfChain)
        .u32(quint32(difatSectors));
    for (int i = 0; i < HeaderDifat; ++i)
        h.u32(i < fatSectors ? firstFat + quint32(i) : FreeSector);

    QByteArray tail(qint64(streamSectors) * SectorSize - length, '\0');
    directoryEntry(tail, u"Root Entry", 5, 1, EndOfChain, 0);
    directoryEntry(tail, u"Workbook", 2, FreeSector, 0, streamSize);
    directoryEntry(tail, u"", 0, FreeSector, 0, 0);
    directoryEntry(tail, u"", 0, FreeSector, 0, 0);

    Bytes fat(tail);
    for (int i = 0; i < streamSectors; ++i)
        fat.u32(i + 1 < streamSectors ? quint32(i + 1) : EndOfChain);
    fat.u32(EndOfChain); // the directory
    for (int i = 0; i < fatSectors; ++i)
        fat.u32(FatSector);
    for (int i = 0; i < difatSectors; ++i)
        fat.u32(DifatSector);
    for (int i = streamSectors + 1 + fatSectors + difatSectors; i < fatSectors * IdsPerSector; ++i)
        fat.u32(FreeSector);

    for (int d = 0; d < difatSectors; ++d) {
        for (int i = 0; i < IdsPerSector - 1; ++i) {
            const int fatIndex = HeaderDifat + d * (IdsPerSector - 1) + i;
            fat.u32(fatIndex < fatSectors ? firstFat + quint32(fatIndex) : FreeSector);
        }
        fat.u32(d + 1 < difatSectors ? firstDifat + quint32(d + 1) : EndOfChain);
    }

    const auto put = [&out](QByteArrayView bytes) { return out.write(bytes.data(), bytes.size()) == bytes.size(); };
    if (!put(head))
        return false;
    for (QByteArrayView part : stream) {
        if (!put(part))
            return false;
    }
    return put(tail);
}

QString programError()
{
    return QStringLiteral("导出Excel时出现内部错误，文件没有写成。");
}

} // namespace

XlsWriter::XlsWriter() = default;
XlsWriter::~XlsWriter() = default;

void XlsWriter::addSheet(const QString &name)
{
    // A sheet name has at most 31 characters and none of : \ / ? * [ ].
    QString clean = name.left(31);
    for (QChar &c : clean) {
        if (QStringView(u":\\/?*[]").contains(c))
            c = u'_';
    }
    if (clean.isEmpty())
        clean = QStringLiteral("Sheet%1").arg(m_sheets.size() + 1);
    m_sheets.push_back(Sheet{clean, {}, {}, -1, -1});
}

XlsWriter::Sheet &XlsWriter::current(int row, int column)
{
    if (m_sheets.empty() || row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns)
        throw ExportError(programError());
    Sheet &sheet = m_sheets.back();
    sheet.lastRow = qMax(sheet.lastRow, row);
    sheet.lastColumn = qMax(sheet.lastColumn, column);
    return sheet;
}

void XlsWriter::setColumnWidth(int column, double characters)
{
    if (m_sheets.empty() || column < 0 || column >= MaxColumns)
        throw ExportError(programError());
    const int width = int(qBound(0.0, characters, 255.0) * 256);
    m_sheets.back().widths.emplace_back(column, width);
}

quint32 XlsWriter::sharedString(const QString &text)
{
    ++m_stringUses;
    const auto found = m_stringIndex.constFind(text);
    if (found != m_stringIndex.constEnd())
        return *found;
    const quint32 index = quint32(m_strings.size());
    m_strings.append(text);
    m_stringIndex.insert(text, index);
    return index;
}

void XlsWriter::writeText(int row, int column, const QString &text, bool bold)
{
    Sheet &sheet = current(row, column);
    const quint16 xfIndex = bold ? FirstOwnXf + 1 : 15;
    if (text.isEmpty()) {
        // Readers choke on an empty shared string; Excel itself writes an empty cell.
        Bytes(sheet.cells).u16(RecBlank).u16(6).u16(quint16(row)).u16(quint16(column)).u16(xfIndex);
        return;
    }
    const quint32 index = sharedString(text.left(MaxCellText));
    Bytes(sheet.cells).u16(RecLabelSst).u16(10).u16(quint16(row)).u16(quint16(column)).u16(xfIndex).u32(index);
}

void XlsWriter::writeNumber(int row, int column, double value, CellFormat format, bool bold)
{
    Sheet &sheet = current(row, column);
    const quint16 xfIndex = format == CellFormat::General && !bold
                                ? 15
                                : quint16(FirstOwnXf + 2 * int(format) + (bold ? 1 : 0));
    Bytes(sheet.cells).u16(RecNumber).u16(14).u16(quint16(row)).u16(quint16(column)).u16(xfIndex).f64(value);
}

void XlsWriter::writeDate(int row, int column, QDate date)
{
    // Excel counts days from 1899-12-30 (its day 60 is the 1900-02-29 that never was).
    writeNumber(row, column, double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay()), CellFormat::Date);
}

QByteArray XlsWriter::globals(const std::vector<quint32> &sheetOffsets) const
{
    QByteArray out;
    bof(out, 0x0005);
    {
        QByteArray d;
        Bytes(d).u16(1200); // UTF-16
        record(out, RecCodePage, d);
    }
    {
        QByteArray d;
        Bytes(d).u16(0).u16(0).u16(0x4000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(600);
        record(out, RecWindow1, d);
    }
    {
        QByteArray d;
        Bytes(d).u16(0); // days count from 1900
        record(out, RecDateMode, d);
    }
    for (int i = 0; i < 4; ++i)
        font(out, false);
    font(out, true);
    numberFormat(out, FormatDate, u"yyyy-mm-dd");
    numberFormat(out, FormatAmount, u"0.00");
    numberFormat(out, FormatCurrency, u"\"￥\"0.00");

    xf(out, 0, 0, true, 0x00);
    for (int i = 1; i < 15; ++i)
        xf(out, 0, 0, true, 0xF4);
    xf(out, 0, 0, false, 0x00);
    const quint16 formats[] = {0, FormatDate, FormatAmount, FormatCurrency};
    for (quint16 f : formats) {
        xf(out, 0, f, false, f ? 0x04 : 0x00);
        xf(out, BoldFont, f, false, f ? 0x0C : 0x08);
    }
    {
        QByteArray d;
        Bytes(d).u16(0x8000).u8(0).u8(0xFF); // the built-in Normal style is format 0
        record(out, RecStyle, d);
    }
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        QByteArray d;
        Bytes(d).u32(sheetOffsets.empty() ? 0 : sheetOffsets[i]).u8(0).u8(0);
        shortString(d, m_sheets[i].name);
        record(out, RecBoundSheet, d);
    }
    QByteArray extSst;
    sharedStrings(out, m_strings, m_stringUses, 0, extSst);
    record(out, RecExtSst, extSst);
    record(out, RecEof, {});
    return out;
}

QByteArray XlsWriter::sheetHead(const Sheet &sheet)
{
    QByteArray out;
    bof(out, 0x0010);
    for (const auto &[column, width] : sheet.widths) {
        QByteArray d;
        Bytes(d).u16(quint16(column)).u16(quint16(column)).u16(quint16(width)).u16(15).u16(0).u16(0);
        record(out, RecColInfo, d);
    }
    QByteArray d;
    const bool empty = sheet.lastRow < 0;
    Bytes(d).u32(0).u32(empty ? 0 : quint32(sheet.lastRow + 1)).u16(0).u16(empty ? 0 : quint16(sheet.lastColumn + 1)).u16(0);
    record(out, RecDimensions, d);
    return out;
}

QByteArray XlsWriter::sheetTail(bool first)
{
    QByteArray out;
    QByteArray d;
    Bytes(d).u16(first ? 0x06B6 : 0x00B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u16(0).u16(0);
    record(out, RecWindow2, d);
    record(out, RecEof, {});
    return out;
}

bool XlsWriter::writeTo(QIODevice &out) const
{
    if (m_sheets.empty())
        throw ExportError(programError());
    // Each sheet is its head, its cells and its tail, after the globals. The sheet offsets in
    // the globals are fixed-size fields: the globals are as long with the real ones.
    std::vector<QByteArray> heads, tails;
    std::vector<quint32> offsets;
    quint32 offset = quint32(globals({}).size());
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        heads.push_back(sheetHead(m_sheets[i]));
        tails.push_back(sheetTail(i == 0));
        offsets.push_back(offset);
        offset += quint32(heads.back().size() + m_sheets[i].cells.size() + tails.back().size());
    }
    const QByteArray globalRecords = globals(offsets);
    std::vector<QByteArrayView> stream{globalRecords};
    for (size_t i = 0; i < m_sheets.size(); ++i)
        stream.insert(stream.end(), {heads[i], m_sheets[i].cells, tails[i]});
    return writeCompoundFile(out, stream);
}

QByteArray XlsWriter::fileBytes() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeTo(buffer);
    return bytes;
}

void XlsWriter::save(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ExportError(QStringLiteral("无法写入文件“%1”：磁盘空间不足，或者没有写入这个位置的权限。")
                              .arg(QDir::toNativeSeparators(path)));
    try {
        saveTo(file);
    } catch (const ExportError &) {
        file.close();
        file.remove();
        throw;
    }
    file.close();
}

void XlsWriter::saveTo(QFile &file)
{
    if (!writeTo(file) || !file.flush() || file.error() != QFileDevice::NoError)
        throw ExportError(QStringLiteral("无法写入文件“%1”：磁盘空间不足，或者没有写入这个位置的权限。")
                              .arg(QDir::toNativeSeparators(file.fileName())));
}

} // namespace dovra
