/*
 * Builds Excel 97–2003 and 5.0/95 workbooks in memory and checks what XlsWorkbook reads from them,
 * row by row, or what it says when it refuses them. The builders stack in layers: little-endian
 * values go into records, records into a workbook stream laid out from a Book, and the stream into
 * a compound file with its own allocation tables. The tests then open the bytes, send a sheet's
 * rows into a KeptRows sink and compare its lines, fields and counts. Other inputs come from
 * XlsWriter and from a Python script using xlwt. The damage cases patch a finished file at fixed
 * offsets, so they depend on the exact layout that compoundFile and directoryEntry write.
 */
#include "fixtures/keptrows.h"
#include "format/xlsreader.h"
#include "format/xlswriter.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>

using namespace dovra;

namespace {

// ---- Workbooks built byte by byte -------------------------------------------------------------

QByteArray u16(quint16 v)
{
    // The length is passed to QByteArray explicitly here and in the next two helpers, because the
    // bytes may hold zeros that would otherwise end the array early.
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray f64(double v)
{
    quint64 bits;
    // Copying the bits through memcpy is the defined way to see a double as an integer; the
    // integer can then be put into little-endian order on any host.
    std::memcpy(&bits, &v, sizeof bits);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

// Record type numbers as they stand in the first two bytes of a record. The enum is unscoped with
// a 16-bit base, so its values go into record() and cell() without a cast.
enum : quint16 {
    RecFormula = 0x0006,
    RecEof = 0x000A,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecContinue = 0x003C,
    RecCodePage = 0x0042,
    RecBoundSheet = 0x0085,
    RecMulRk = 0x00BD,
    RecMulBlank = 0x00BE,
    RecRString = 0x00D6,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecLabel = 0x0204,
    RecBoolErr = 0x0205,
    RecString = 0x0207,
    RecRk = 0x027E,
    RecSharedFormula = 0x04BC,
    RecFormat = 0x041E,
    RecBof = 0x0809,
};

// Two reserved values of the allocation tables. NoEntry also stands for an absent sibling or child
// in the directory; EndOfChain closes a stream's chain and is the start given to an empty stream.
constexpr quint32 NoEntry = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE;

// The length field has 16 bits and nothing here splits long data, so the caller must stay within
// 65535 bytes. sharedStrings does its own splitting into CONTINUE records.
QByteArray record(quint16 type, const QByteArray &data = {})
{
    return u16(type) + u16(quint16(data.size())) + data;
}

// The opening record of the globals or of a sheet. BIFF8 has 16 bytes of data and BIFF5 has 8, and
// the version in the first field is 0x0600 or 0x0500 to match.
QByteArray bof(quint16 kind, int biff = 8)
{
    if (biff == 5)
        return record(RecBof, u16(0x0500) + u16(kind) + u16(0x0DBB) + u16(0x07CC));
    return record(RecBof, u16(0x0600) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}

// Characters up to 0xFF fit the one-byte form, so "café" stays narrow while a single Chinese
// character makes the whole string wide.
bool needsWide(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return true;
    }
    return false;
}

// In the narrow form just the low byte of a character is kept, so the caller must have made sure
// with needsWide, or by its choice of range, that nothing above 0xFF is passed with wide off.
QByteArray chars(QStringView text, bool wide)
{
    QByteArray out;
    for (QChar c : text)
        out += wide ? u16(c.unicode()) : QByteArray(1, char(c.unicode()));
    return out;
}

// A BIFF8 string: its length in 1 or 2 bytes, the flags, the characters.
QByteArray biff8String(const QString &text, int lengthBytes = 2)
{
    // With a one-byte length, used for sheet names, the text may have at most 255 characters. The
    // length counts characters, not bytes, so it is the same for both widths.
    const bool wide = needsWide(text);
    return (lengthBytes == 1 ? QByteArray(1, char(text.size())) : u16(quint16(text.size()))) + char(wide ? 1 : 0) + chars(text, wide);
}

// A cell record: row and column from 0, the cell format, the rest.
QByteArray cell(quint16 type, int row, int column, const QByteArray &rest, int xf = 15)
{
    // The default format 15 is the last of the sixteen General ones that workbookStream writes
    // first; a test that needs a number format passes 16, which is the first entry of
    // Book::formats.
    return record(type, u16(quint16(row)) + u16(quint16(column)) + u16(quint16(xf)) + rest);
}
QByteArray number(int row, int column, double value, int xf = 15) { return cell(RecNumber, row, column, f64(value), xf); }
QByteArray labelSst(int row, int column, quint32 index) { return cell(RecLabelSst, row, column, u32(index)); }
QByteArray label(int row, int column, const QString &text) { return cell(RecLabel, row, column, biff8String(text)); }
// A formula's cached result (8 bytes), its flags and a formula of 3 bytes.
QByteArray formula(int row, int column, const QByteArray &result, int xf = 15)
{
    // After the 8 result bytes come 2 bytes of flags, 4 unused bytes, and the formula's length, 3,
    // which must agree with the bytes that follow it.
    return cell(RecFormula, row, column, result + u16(0) + u32(0) + u16(3) + QByteArray("\x1E\x01\x00", 3), xf);
}
// A formula result that is no number: its kind (0 text, 1 boolean, 2 error, 3 empty text) and value.
QByteArray nonNumberResult(quint8 kind, quint8 value)
{
    // The eight bytes take the place of a double. The two 0xFF at the end fall on its sign and
    // exponent, a pattern no finite number has, and that is how a reader tells this form from
    // f64().
    return QByteArray(1, char(kind)) + '\0' + char(value) + QByteArray(3, '\0') + QByteArray("\xFF\xFF", 2);
}
// An RK value: a 30-bit integer, or the high 30 bits of a double; hundredths with the low bit.
quint32 rkInteger(qint32 value, bool hundredths = false) { return (quint32(value) << 2) | 2 | (hundredths ? 1 : 0); }
// The low 34 bits of the double are dropped, so the value survives exactly when they are zero, as
// for -0.5 and 12345.0 used below; a value such as 0.1 would come back changed.
quint32 rkDouble(double value, bool hundredths = false)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (quint32(bits >> 32) & 0xFFFFFFFC) | (hundredths ? 1 : 0);
}

// A shared string as it is placed in the SST record and its CONTINUE records.
struct Shared
{
    Shared() = default;
    // Not explicit, so that a plain text in a braced list becomes a Shared with its width chosen
    // by needsWide.
    Shared(const QString &text) : text(text), wide(needsWide(text)) {}
    Shared(const QString &text, bool wide, int runs = 0, const QByteArray &extra = {}, int narrowUntil = -1)
        : text(text), wide(wide), runs(runs), extra(extra), narrowUntil(narrowUntil)
    {
    }
    // The text is also what the tests expect to read back; the other fields change how it is
    // stored and must not show in the result.
    QString text;
    bool wide = false;
    int runs = 0;        // rich-text runs (4 bytes each)
    QByteArray extra;    // phonetic data
    // -1 turns this off. Otherwise the characters before this index must fit in one byte, and wide
    // should be true.
    int narrowUntil = -1; // written one byte a character up to here, then wide in a new record
};

// The SST record and its CONTINUE records of at most maxData bytes: characters that go on in the
// next record have the flags byte again, the runs and phonetic data simply go on.
QByteArray sharedStrings(const QList<Shared> &strings, int maxData = 8224)
{
    QList<QByteArray> bodies;
    // The record opens with two counts, the uses of strings in the workbook and the distinct
    // strings. Both are given as the size of the list, although cells may refer to one string
    // several times.
    QByteArray body = u32(quint32(strings.size())) + u32(quint32(strings.size()));
    const auto flush = [&] {
        bodies << body;
        body.clear();
    };
    for (const Shared &s : strings) {
        // A string with narrowUntil set starts narrow even though it is marked wide; the width
        // switches later, at the forced record break.
        bool wide = s.wide && s.narrowUntil < 0;
        // The flags byte: 1 for two bytes a character, 4 when a phonetic size follows, 8 when a
        // run count follows. The order of the two optional fields below, runs and then phonetic
        // size, is fixed by the format.
        QByteArray head = u16(quint16(s.text.size())) + char((wide ? 1 : 0) | (s.runs ? 8 : 0) | (s.extra.isEmpty() ? 0 : 4));
        if (s.runs)
            head += u16(quint16(s.runs));
        if (!s.extra.isEmpty())
            head += u32(quint32(s.extra.size()));
        // A string's head is never split, and at least one character must fit behind it. A head
        // has at most 2 + 1 + 2 + 4 = 9 bytes, so the smallest maxData used here, 37, leaves
        // enough room even after the two counts.
        if (body.size() + head.size() + (wide ? 2 : 1) > maxData)
            flush();
        body += head;
        for (qsizetype i = 0; i < s.text.size();) {
            // The forced break comes even when the record has plenty of room: it closes the record
            // and opens the next with flags 1, so the same string goes on with two bytes a
            // character.
            if (i == s.narrowUntil) {
                flush();
                wide = true;
                body += char(1);
            }
            const int width = wide ? 2 : 1;
            // Whole characters that still fit. With maxData 64 and 50 Chinese characters first in
            // the table, the counts and head take 11 bytes, so 53 / 2 = 26 go here and one byte
            // stays unused; the next record has its flags byte and the other 24.
            qsizetype room = (maxData - body.size()) / width;
            if (room == 0) {
                flush();
                body += char(wide ? 1 : 0);
                room = (maxData - body.size()) / width;
            }
            qsizetype n = qMin(room, s.text.size() - i);
            // The piece must end exactly at narrowUntil, because the check at the top of the loop
            // compares for equality; a step past it would never switch to wide.
            if (s.narrowUntil > i)
                n = qMin(n, s.narrowUntil - i);
            body += chars(QStringView(s.text).mid(i, n), wide);
            i += n;
        }
        // Byte by byte, so that a record can end inside a run or inside the phonetic data. No
        // flags byte is written after these breaks, unlike those between characters.
        for (char c : QByteArray(QByteArray(4 * s.runs, '\x01') + s.extra)) {
            if (body.size() >= maxData)
                flush();
            body += c;
        }
    }
    // The last body is still open here. This flush also guarantees one body for an empty list,
    // which bodies.first() below relies on.
    flush();
    QByteArray out = record(RecSst, bodies.first());
    for (qsizetype i = 1; i < bodies.size(); ++i)
        out += record(RecContinue, bodies[i]);
    return out;
}

// One sheet as it goes into the stream: its cell records are taken as they are, in the order
// given, without BOF and EOF, which workbookStream adds.
struct Sheet
{
    Sheet(const QString &name, const QByteArray &cells, quint8 type = 0) : name(name), cells(cells), type(type) {}
    QString name;
    QByteArray cells;
    quint8 type = 0;        // 0 a worksheet, 2 a chart
    // Takes the place of name when the book is BIFF5; its length is written in one byte.
    QByteArray biff5Name;   // in the code page
    // Off, the stream stops right after the cells if this is the last sheet, which is how a sheet
    // without its end is made.
    bool ended = true;      // with its EOF record
};

// A workbook in parts, to be laid out by workbookStream. The biff field decides the shape of the
// BOF, XF and sheet name records and, in workbookFile, the name of the stream; cell and string
// records must already be in the matching form.
struct Book
{
    int biff = 8;
    quint16 codePage = 1200;
    QByteArray globals;           // records after CODEPAGE (DATEMODE, FORMAT, FILEPASS)
    QList<quint16> formats;       // the number formats of cell formats 16, 17, …; 0–15 are General
    QByteArray strings;           // SST and CONTINUE records
    QList<Sheet> sheets;
};

// A cell format record, of interest here for its number format index in the second field. BIFF8
// carries 20 bytes of data and BIFF5 16.
QByteArray xf(quint16 format, int biff)
{
    if (biff == 5)
        return record(RecXf, u16(0) + u16(format) + u16(0x0001) + QByteArray(10, '\0'));
    return record(RecXf, u16(0) + u16(format) + u16(0x0001) + QByteArray(10, '\0') + u16(0) + u16(0x20C0));
}

// The records of a workbook: the globals, then each sheet from its BOF to its EOF.
QByteArray workbookStream(const Book &book)
{
    // Called twice: once without offsets to learn its length, then with the real ones. This works
    // because an offset takes four bytes whatever its value, and value(i) gives 0 while the list
    // is empty.
    const auto globals = [&](const QList<quint32> &offsets) -> QByteArray {
        QByteArray g = bof(0x0005, book.biff) + record(RecCodePage, u16(book.codePage)) + book.globals;
        // The order of these records gives the formats their numbers: 0 to 15 point to number
        // format 0, and formats[0] becomes cell format 16.
        for (int i = 0; i < 16 + book.formats.size(); ++i)
            g += xf(i < 16 ? 0 : book.formats[i - 16], book.biff);
        for (qsizetype i = 0; i < book.sheets.size(); ++i) {
            const Sheet &s = book.sheets[i];
            const QByteArray name = book.biff == 8 ? biff8String(s.name, 1) : char(s.biff5Name.size()) + s.biff5Name;
            // The sheet's offset comes first in the data, so it lies 4 bytes after the start of
            // the record; the damage test that moves a sheet patches it there.
            g += record(RecBoundSheet, u32(offsets.value(i)) + char(0) + char(s.type) + name);
        }
        return g + book.strings + record(RecEof);
    };
    QList<quint32> offsets;
    QByteArray sheets;
    quint32 at = quint32(globals({}).size());
    for (const Sheet &s : book.sheets) {
        // An offset counts from the start of the stream to the sheet's BOF: the length of the
        // globals plus that of the sheets already laid down.
        offsets << at + quint32(sheets.size());
        sheets += bof(s.type == 2 ? 0x0020 : 0x0010, book.biff) + s.cells + (s.ended ? record(RecEof) : QByteArray());
    }
    return globals(offsets) + sheets;
}

// One directory entry of 128 bytes. The name, lengths, links and 36 zero bytes fill the first 116,
// so the start sector lies at 0x74 and the size at 0x78, where the damage tests patch them.
QByteArray directoryEntry(const QString &name, quint8 type, quint32 start, quint32 size, quint32 right, quint32 child)
{
    QByteArray e = chars(name, true);
    // The name field is 64 bytes of UTF-16 with its terminator, so a name may have up to 31
    // characters.
    e.resize(64, '\0');
    // The name's length is in bytes and includes the terminator: 18 for "Workbook". An unused
    // entry has 0.
    e += u16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2)) + char(type) + char(1);
    e += u32(NoEntry) + u32(right) + u32(child) + QByteArray(36, '\0') + u32(start) + u32(size) + u32(0);
    return e;
}

// A compound file of version 3 (512-byte sectors) or 4 (4096): its streams under the root, those
// under 4096 bytes in the mini stream, the others in sectors of their own from sector 0 on, in
// the order given; then the mini stream, the mini allocation table, the directory and the
// allocation table.
QByteArray compoundFile(const QList<std::pair<QString, QByteArray>> &streams, int version = 3)
{
    const int sectorSize = version == 3 ? 512 : 4096;
    QByteArray body;
    QList<quint32> fat;
    // Appends data in whole sectors and chains them, returning the first. The body and the table
    // grow together, so the table's size is the number of the next free sector. With 512-byte
    // sectors, 13000 bytes take 26 sectors, the last one filled up with zeros.
    const auto put = [&](const QByteArray &data) {
        if (data.isEmpty())
            return EndOfChain;
        const quint32 start = quint32(fat.size());
        const int n = int((data.size() + sectorSize - 1) / sectorSize);
        for (int i = 0; i < n; ++i)
            fat << (i + 1 < n ? start + quint32(i) + 1 : EndOfChain);
        body += data + QByteArray(qsizetype(n) * sectorSize - data.size(), '\0');
        return start;
    };
    QByteArray mini;
    QList<quint32> miniFat;
    QByteArray entries;
    for (qsizetype k = 0; k < streams.size(); ++k) {
        const auto &[name, data] = streams[k];
        quint32 start;
        // The same limit as the one written in the header at 0x38; a reader decides from the size
        // and that limit which of the two tables a start number belongs to.
        if (data.size() < 4096) {
            // Counted in mini sectors of 64 bytes, not in sectors of the file. A first stream of
            // 300 bytes takes mini sectors 0 to 4, so the one after it starts at 5.
            start = data.isEmpty() ? EndOfChain : quint32(miniFat.size());
            const int n = int((data.size() + 63) / 64);
            for (int i = 0; i < n; ++i)
                miniFat << (i + 1 < n ? start + quint32(i) + 1 : EndOfChain);
            mini += data + QByteArray(qsizetype(n) * 64 - data.size(), '\0');
        } else {
            start = put(data);
        }
        // The entries form a plain chain through their right siblings. Entry 0 is the root, so
        // stream k is entry k + 1 and points to k + 2; the last has no sibling.
        entries += directoryEntry(name, 2, start, quint32(data.size()), k + 1 < streams.size() ? quint32(k + 2) : NoEntry, NoEntry);
    }
    // The mini stream is put down after the long streams, so the first long one begins at sector
    // 0, which the looping allocation table test checks and uses.
    const quint32 miniStart = put(mini);
    QByteArray miniFatBytes;
    for (quint32 v : miniFat)
        miniFatBytes += u32(v);
    const quint32 miniFatStart = put(miniFatBytes);
    // The root entry's start and size describe the mini stream, and its child, entry 1, leads to
    // the streams.
    QByteArray dir = directoryEntry(QStringLiteral("Root Entry"), 5, miniStart, quint32(mini.size()), NoEntry, streams.isEmpty() ? NoEntry : 1) + entries;
    // The directory has to fill whole sectors, and the rest is made of unused entries: a root and
    // two streams get one more at 512 bytes a sector, and 29 at 4096.
    while (dir.size() % sectorSize)
        dir += directoryEntry({}, 0, 0, 0, NoEntry, NoEntry);
    const quint32 dirStart = put(dir);
    int fatSectors = 1;
    // The table also lists its own sectors, so adding one raises the need by one. At 128 entries a
    // sector, 127 sectors in use still fit in one table sector, while 128 need two.
    while (fatSectors * (sectorSize / 4) < fat.size() + fatSectors)
        ++fatSectors;
    const quint32 firstFat = quint32(fat.size());
    // The table's own sectors carry a special mark instead of a next sector. firstFat was taken
    // before these entries went in, so it is the number of the first of them.
    for (int i = 0; i < fatSectors; ++i)
        fat << 0xFFFFFFFD;
    while (fat.size() < fatSectors * (sectorSize / 4))
        fat << NoEntry;
    for (quint32 v : fat)
        body += u32(v);

    // The header fields fall at offsets the helpers below count on: the sector size as a power of
    // two at 0x1E, the directory's first sector at 0x30, that of the mini table at 0x3C, and the
    // list of allocation table sectors from 0x4C.
    QByteArray head("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    head += QByteArray(16, '\0') + u16(0x3E) + u16(quint16(version)) + u16(0xFFFE) + u16(version == 3 ? 9 : 12) + u16(6) + QByteArray(6, '\0');
    head += u32(version == 3 ? 0 : quint32(dir.size() / sectorSize)) + u32(quint32(fatSectors)) + u32(dirStart) + u32(0) + u32(4096);
    head += u32(miniFatBytes.isEmpty() ? EndOfChain : miniFatStart) + u32(quint32((miniFatBytes.size() + sectorSize - 1) / sectorSize));
    head += u32(EndOfChain) + u32(0);
    // The header has room for 109 table sectors and no further list is written, so with 512-byte
    // sectors a file can have up to 109 * 128 sectors, about 7 million bytes.
    for (int i = 0; i < 109; ++i)
        head += u32(i < fatSectors ? firstFat + quint32(i) : NoEntry);
    // The header takes a full sector in version 4 too, which is why sector n begins at (n + 1)
    // times the sector size.
    head.resize(sectorSize, '\0');
    return head + body;
}

// The workbook's file as Excel makes it: a small summary stream before the workbook, both in the
// mini stream when they are short.
QByteArray workbookFile(const Book &book, int version = 3, int padTo = 0)
{
    QByteArray stream = workbookStream(book);
    // The zeros come after the last sheet's EOF. They serve to lift a short workbook over the 4096
    // bytes that keep it in the mini stream.
    if (stream.size() < padTo)
        stream.resize(padTo, '\0');
    QByteArray summary(300, '\0');
    // The summary has varied, non-zero bytes, so a reader that took the wrong mini sectors would
    // meet them instead of the workbook's first record.
    for (int i = 0; i < summary.size(); ++i)
        summary[i] = char(i * 37);
    return compoundFile({{QStringLiteral("\u0005SummaryInformation"), summary},
                         {book.biff == 8 ? QStringLiteral("Workbook") : QStringLiteral("Book"), stream}},
                        version);
}

// ---- Reading ----------------------------------------------------------------------------------

KeptRows readAll(XlsWorkbook &book, int sheet = 0, int keep = 64)
{
    KeptRows kept;
    kept.keep = keep;
    book.readSheet(sheet, kept);
    return kept;
}

// Opening the workbook and reading every sheet: what it was refused with.
QString refusalOfFile(const QByteArray &bytes, const ReadLimits &limits = {})
{
    // Opening and reading both run inside the callback, since some files are refused by the
    // constructor and others not until a sheet is read. An empty result means that nothing was
    // refused.
    return refusalOf([&] {
        XlsWorkbook book(QStringLiteral("明细.xls"), bytes, limits);
        for (int s = 0; s < book.sheetCount(); ++s)
            readAll(book, s);
    });
}

QString chinese(int length, int seed = 0)
{
    QString out;
    // The characters run from U+4E00 to U+6187, so they need two bytes and never meet the
    // surrogates. The seed shifts the start, giving different texts of the same length. With seed
    // 0 this is the formula used in XlwtScript.
    for (int i = 0; i < length; ++i)
        out += QChar(0x4E00 + (i * 7 + seed * 131) % 5000);
    return out;
}

// The bank's statement: a title, the account and period, an empty row, the header and the rows,
// every cell a shared string.
const QStringList BankHeader{QStringLiteral("交易日期"), QStringLiteral("交易时间"), QStringLiteral("摘要"), QStringLiteral("存入金额"),
                             QStringLiteral("取出金额"), QStringLiteral("余额"), QStringLiteral("交易对手名称")};

QList<QStringList> bankRows()
{
    QList<QStringList> rows{{QStringLiteral("上海浦东发展银行账户交易明细")},
                            {QStringLiteral("账号：6217 **** 0001"), QString(), QStringLiteral("户名：张三")},
                            {QStringLiteral("起止日期：20251201-20251231")},
                            {},
                            BankHeader};
    // Even rows are money in and odd rows money out, with the other amount left empty: the first
    // has 100.00 and no amount out, the second 12.50 out and none in.
    for (int i = 0; i < 6; ++i) {
        rows << QStringList{QStringLiteral("202512%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                            QStringLiteral("%1:15:0%2").arg(9 + i, 2, 10, QLatin1Char('0')).arg(i),
                            i % 2 ? QStringLiteral("快捷支付") : QStringLiteral("他行汇入"),
                            i % 2 ? QString() : QStringLiteral("%1.00").arg(100 + i),
                            i % 2 ? QStringLiteral("%1.50").arg(12 * i) : QString(),
                            QStringLiteral("%1.00").arg(5000 - i),
                            QStringLiteral("财付通-微信支付%1").arg(i)};
    }
    return rows;
}

// Puts rows of text into a one-sheet book in which equal texts share one entry of the table. The
// rows of bankRows give 43 distinct strings, more than the 30 that limits() allows in one of its
// cases.
Book bankBook(const QList<QStringList> &rows, int maxData = 8224)
{
    Book book;
    QList<Shared> strings;
    QHash<QString, quint32> index;
    Sheet sheet{QStringLiteral("sheet"), {}};
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString &text = rows[r][c];
            // An empty text gets no cell record at all, so an empty row leaves a gap that the
            // reader has to fill.
            if (text.isEmpty())
                continue;
            if (!index.contains(text)) {
                index.insert(text, quint32(strings.size()));
                strings << Shared{text, needsWide(text)};
            }
            sheet.cells += labelSst(r, c, index.value(text));
        }
    }
    book.strings = sharedStrings(strings, maxData);
    book.sheets << sheet;
    return book;
}

// Where sector n starts, in a file made by compoundFile.
qsizetype sectorAt(const QByteArray &file, quint32 sector)
{
    const int size = 1 << qFromLittleEndian<quint16>(file.constData() + 0x1E);
    // One is added for the header, which comes before sector 0 and is as long as a sector.
    return (qsizetype(sector) + 1) * size;
}

quint32 getU32(const QByteArray &file, qsizetype at)
{
    return qFromLittleEndian<quint32>(file.constData() + at);
}

// Where the n-th directory entry starts (0 is the root, then the streams in their order).
qsizetype entryAt(const QByteArray &file, int n)
{
    // Counting on from the first directory sector works beyond its end as well, since compoundFile
    // lays the directory down in consecutive sectors.
    return sectorAt(file, getU32(file, 0x30)) + 128 * n;
}

void putU32(QByteArray &file, qsizetype at, quint32 value)
{
    // The non-const data() detaches a shared array, so patching a copy such as loop leaves the
    // file it was copied from as it was.
    qToLittleEndian(value, file.data() + at);
}

// A Python with xlwt (Debian's python3-xlwt), if there is one.
QString pythonWithXlwt()
{
    // The python3 found on the path may lack xlwt while the system's own has it, so each is tried
    // by a real import rather than by its existence alone.
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")};
    for (const QString &python : candidates) {
        if (python.isEmpty() || !QFile::exists(python))
            continue;
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import xlwt")});
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

const char XlwtScript[] = R"(
import datetime, sys, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('微信账单')
for c, title in enumerate(['交易时间', '交易对方', '金额(元)', '备注']):
    ws.write(0, c, title)
ws.write(1, 0, datetime.datetime(2025, 12, 3, 14, 6, 51), xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss'))
ws.write(1, 1, '美团外卖')
ws.write(1, 2, 36.5)
ws.write(2, 0, datetime.date(2025, 12, 4), xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"'))
ws.write(2, 2, -1200)
ws.write(2, 3, '房租，十二月')
ws.write(3, 0, datetime.time(8, 30), xlwt.easyxf(num_format_str='h:mm:ss'))
ws.write(3, 2, 20251203)
ws.write(3, 3, 0.1 + 0.2)
ws.write(4, 2, 4621.01, xlwt.easyxf(num_format_str='"hm"0.00'))
ws.write(5, 0, ''.join(chr(0x4E00 + (i * 7) % 5000) for i in range(8000)))
ws.write(6, 0, 'L' * 20000)
for i in range(2000):
    ws.write(10 + i, 1, 'Z%d行' % i)
wb.add_sheet('第二页').write(2, 1, 'b')
wb.save(sys.argv[1])
)";

} // namespace

// Needed for the test column of type QList<Shared>. It stands outside the anonymous namespace
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(Shared)

class TestXlsReader : public QObject
{
    Q_OBJECT

private slots:
    // A workbook written by xlwt (what Python programs export): Chinese texts, numbers, dates
    // in several formats, strings long enough to go on over CONTINUE records.
    void xlwtWorkbook()
    {
        const QString python = pythonWithXlwt();
        if (python.isEmpty())
            QSKIP("python3-xlwt is not installed");
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("make.py"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(XlwtScript);
        // The script must be closed, and so flushed to disk, before Python starts to read it.
        f.close();
        const QString path = dir.filePath(QStringLiteral("账单.xls"));
        QProcess p;
        p.start(python, {script, path});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

        XlsWorkbook book(path, ReadLimits{});
        QCOMPARE(book.sheetCount(), 2);
        QCOMPARE(book.sheetName(0), QStringLiteral("微信账单"));
        QCOMPARE(book.sheetName(1), QStringLiteral("第二页"));
        const KeptRows kept = readAll(book);
        QCOMPARE(kept.row(1), (QStringList{QStringLiteral("交易时间"), QStringLiteral("交易对方"), QStringLiteral("金额(元)"), QStringLiteral("备注")}));
        QCOMPARE(kept.row(2), (QStringList{QStringLiteral("2025-12-03 14:06:51"), QStringLiteral("美团外卖"), QStringLiteral("36.50")}));
        QCOMPARE(kept.row(3), (QStringList{QStringLiteral("2025-12-04"), QString(), QStringLiteral("-1200"), QStringLiteral("房租，十二月")}));
        // A number's text depends on its value: 0.1 + 0.2 comes out as 0.30 without the binary
        // remainder, and 20251203 stays whole with no decimals.
        QCOMPARE(kept.row(4), (QStringList{QStringLiteral("08:30:00"), QString(), QStringLiteral("20251203"), QStringLiteral("0.30")}));
        // The number format here has the letters h and m inside quotes, so the value must not be
        // taken for a time.
        QCOMPARE(kept.row(5), (QStringList{QString(), QString(), QStringLiteral("4621.01")}));
        QCOMPARE(kept.row(6), QStringList{chinese(8000)});
        QCOMPARE(kept.row(7), QStringList{QString(20000, u'L')});
        QCOMPARE(kept.lines.size(), 2010);
        QCOMPARE(kept.lines.last(), 2010);
        for (int i = 0; i < 2000; ++i) {
            if (kept.row(11 + i) != QStringList({QString(), QStringLiteral("Z%1行").arg(i)}))
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(11 + i)));
        }
        QCOMPARE(readAll(book, 1).row(3), (QStringList{QString(), QStringLiteral("b")}));
    }

    // What the program's own .xls export writes reads back as written.
    void ourWriter()
    {
        XlsWriter w;
        w.addSheet(QStringLiteral("收支明细"));
        w.writeText(0, 0, QStringLiteral("日期"), true);
        w.writeText(0, 1, QStringLiteral("金额"), true);
        w.writeText(0, 3, QStringLiteral("备注"), true);
        w.writeDate(1, 0, QDate(2025, 12, 3));
        w.writeNumber(1, 1, -4621.01, CellFormat::Amount);
        w.writeNumber(1, 2, 12.5, CellFormat::Currency);
        w.writeText(1, 3, QStringLiteral("早餐·豆浆"));
        w.writeNumber(2, 1, 20251203);
        w.writeText(3, 0, QString(8000, u'x'));
        w.writeText(4, 0, chinese(4000, 1));
        for (int i = 0; i < 3000; ++i)
            w.writeText(5 + i, 1, chinese(1 + i % 23, i));
        w.addSheet(QStringLiteral("Sheet2"));
        // Column 255 counts from 0, so the row's count below is 256, while a sink keeping 2 fields
        // holds none of it.
        w.writeNumber(0, 255, 7);

        XlsWorkbook book(QStringLiteral("导出.xls"), w.fileBytes(), ReadLimits{});
        QCOMPARE(book.sheetCount(), 2);
        QCOMPARE(book.sheetName(0), QStringLiteral("收支明细"));
        const KeptRows kept = readAll(book);
        QCOMPARE(kept.row(1), (QStringList{QStringLiteral("日期"), QStringLiteral("金额"), QString(), QStringLiteral("备注")}));
        QCOMPARE(kept.row(2), (QStringList{QStringLiteral("2025-12-03"), QStringLiteral("-4621.01"), QStringLiteral("12.50"), QStringLiteral("早餐·豆浆")}));
        QCOMPARE(kept.row(3), (QStringList{QString(), QStringLiteral("20251203")}));
        QCOMPARE(kept.row(4), QStringList{QString(8000, u'x')});
        QCOMPARE(kept.row(5), QStringList{chinese(4000, 1)});
        QCOMPARE(kept.lines.size(), 3005);
        for (int i = 0; i < 3000; ++i) {
            // Column A is empty in these rows, so the text is the second field. Its length goes
            // from 1 to 23 and its seed changes with the row, so a string taken from a
            // neighbouring index would show.
            if (kept.row(6 + i).value(1) != chinese(1 + i % 23, i))
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(6 + i)));
        }
        const KeptRows second = readAll(book, 1, 2);
        QCOMPARE(second.lines, QList<int>{1});
        QCOMPARE(second.rows.first(), QStringList());
        QCOMPARE(second.counts.first(), 256);
    }

    // A bank's statement as banks send it: code page 1200, every cell a text, one sheet named
    // "sheet"; small enough for the mini stream, in either sector size, or in sectors of its own.
    void bankStatement_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("padTo");
        QTest::newRow("mini stream, 512-byte sectors") << 3 << 0;
        QTest::newRow("mini stream, 4096-byte sectors") << 4 << 0;
        // 13000 bytes pass the 4096 limit, so the same records are now reached through the main
        // allocation table: 26 sectors at version 3, 4 at version 4.
        QTest::newRow("own sectors, 512 bytes") << 3 << 13000;
        QTest::newRow("own sectors, 4096 bytes") << 4 << 13000;
    }
    void bankStatement()
    {
        QFETCH(int, version);
        QFETCH(int, padTo);
        const QList<QStringList> rows = bankRows();
        const QByteArray stream = workbookStream(bankBook(rows));
        // Makes sure that the cases without padding do go through the mini stream; if the
        // statement grew past 4096 bytes, they would quietly test the other path.
        QVERIFY(stream.size() < 4096);
        XlsWorkbook book(QStringLiteral("对账单.xls"), workbookFile(bankBook(rows), version, padTo), ReadLimits{});
        QCOMPARE(book.sheetCount(), 1);
        QCOMPARE(book.sheetName(0), QStringLiteral("sheet"));
        const KeptRows kept = readAll(book);
        QCOMPARE(kept.lines, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        QCOMPARE(kept.row(4), QStringList());
        QCOMPARE(kept.counts[3], 0);
        QCOMPARE(kept.row(5), BankHeader);
        for (int r = 0; r < rows.size(); ++r) {
            QStringList expected = rows[r];
            // The reader ends a row at its last cell with text, so empty fields at the end of an
            // expected row have to go before the comparison.
            while (!expected.isEmpty() && expected.last().isEmpty())
                expected.removeLast();
            QCOMPARE(kept.rows[r], expected);
            QCOMPARE(kept.counts[r], expected.size());
        }
        QCOMPARE(kept.row(6), (QStringList{QStringLiteral("20251201"), QStringLiteral("09:15:00"), QStringLiteral("他行汇入"),
                                           QStringLiteral("100.00"), QString(), QStringLiteral("5000.00"), QStringLiteral("财付通-微信支付0")}));
    }

    // Each kind of cell record as the text a bill reader gets: the cell at row 3, column B.
    void cellText_data()
    {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QByteArray>("globals");
        QTest::addColumn<QList<quint16>>("formats");
        QTest::addColumn<QString>("expected");
        const QByteArray none;
        const QList<quint16> general;
        // The whole part is the day and the fraction the time: 0.5880902778 * 86400 gives 50811
        // seconds, which is 14:06:51.
        const double when = 45994.5880902778; // 2025-12-03 14:06:51
        const auto format = [](quint16 index, const QString &code) { return record(RecFormat, u16(index) + biff8String(code)); };
        QTest::newRow("number, whole") << number(2, 1, 20251203) << none << general << "20251203";
        QTest::newRow("number, amount") << number(2, 1, -4621.01) << none << general << "-4621.01";
        QTest::newRow("number, more decimals") << number(2, 1, 3.14159) << none << general << "3.14159";
        QTest::newRow("RK integer") << cell(RecRk, 2, 1, u32(rkInteger(-123456))) << none << general << "-123456";
        QTest::newRow("RK integer hundredths") << cell(RecRk, 2, 1, u32(rkInteger(462101, true))) << none << general << "4621.01";
        QTest::newRow("RK double") << cell(RecRk, 2, 1, u32(rkDouble(-0.5))) << none << general << "-0.50";
        QTest::newRow("RK double hundredths") << cell(RecRk, 2, 1, u32(rkDouble(12345.0, true))) << none << general << "123.45";
        // One record for columns A to C: the row, the first column, three pairs of cell format and
        // RK value, then the last column. Column B is the middle pair, 880 hundredths.
        QTest::newRow("MULRK") << record(RecMulRk, u16(2) + u16(0) + u16(15) + u32(rkInteger(1)) + u16(15) + u32(rkInteger(880, true)) + u16(15) + u32(rkInteger(3)) + u16(2))
                               << none << general << "8.80";
        QTest::newRow("date, built-in") << number(2, 1, when, 16) << none << QList<quint16>{14} << "2025-12-03";
        QTest::newRow("date and time, built-in") << number(2, 1, when, 16) << none << QList<quint16>{22} << "2025-12-03 14:06:51";
        QTest::newRow("time, built-in") << number(2, 1, when, 16) << none << QList<quint16>{21} << "14:06:51";
        QTest::newRow("date, Chinese built-in") << number(2, 1, when, 16) << none << QList<quint16>{31} << "2025-12-03";
        QTest::newRow("date, own format") << number(2, 1, when, 16) << format(164, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")) << QList<quint16>{164} << "2025-12-03";
        // The format decides whether a date, a time or both come out, not how they look: the
        // seconds appear although its code stops at minutes.
        QTest::newRow("date and time, own format") << number(2, 1, when, 16) << format(164, QStringLiteral("[$-804]yyyy/m/d\\ h:mm")) << QList<quint16>{164} << "2025-12-03 14:06:51";
        // The letters of a date format occur here inside quotes, and in the next case inside a
        // colour name in brackets; neither may turn the number into a date.
        QTest::newRow("letters only quoted") << number(2, 1, 12.5, 16) << format(164, QStringLiteral("\"days\"0.00")) << QList<quint16>{164} << "12.50";
        QTest::newRow("letters only in brackets") << number(2, 1, 12.5, 16) << format(164, QStringLiteral("[Red]#,##0.00;[Blue]-#,##0.00")) << QList<quint16>{164} << "12.50";
        // Day numbers of the 1904 system are 1462 lower: 44532 + 1462 = 45994, the same day as in
        // the cases above.
        QTest::newRow("date, 1904 system") << number(2, 1, 44532, 16) << record(RecDateMode, u16(1)) << QList<quint16>{14} << "2025-12-03";
        // Excel counts a 29 February 1900 that never was, as day 60. Day 59 is therefore 28
        // February and day 61 is 1 March, and the correction must change between them.
        QTest::newRow("date before March 1900") << number(2, 1, 59, 16) << none << QList<quint16>{14} << "1900-02-28";
        QTest::newRow("date after Excel's 1900-02-29") << number(2, 1, 61, 16) << none << QList<quint16>{14} << "1900-03-01";
        QTest::newRow("formula, number") << formula(2, 1, f64(42.25)) << none << general << "42.25";
        // The text of a formula comes in a STRING record of its own, and a shared formula record
        // may stand between the two, so the reader must still be waiting for the text after it.
        QTest::newRow("formula, text after SHRFMLA") << formula(2, 1, nonNumberResult(0, 0)) + record(RecSharedFormula, QByteArray(10, '\0')) + record(RecString, biff8String(QStringLiteral("公式结果")))
                                                     << none << general << "公式结果";
        QTest::newRow("formula, boolean") << formula(2, 1, nonNumberResult(1, 1)) << none << general << "TRUE";
        QTest::newRow("formula, error") << formula(2, 1, nonNumberResult(2, 7)) << none << general << "";
        // Empty text has no STRING record of its own, so the one placed after it must not end up
        // in the cell.
        QTest::newRow("formula, empty text") << formula(2, 1, nonNumberResult(3, 0)) + record(RecString, biff8String(QStringLiteral("不属于它"))) << none << general << "";
        // The first byte is the value and the second tells a boolean (0) from an error code (1).
        // The explicit length keeps the zero bytes in the literal.
        QTest::newRow("boolean") << cell(RecBoolErr, 2, 1, QByteArray("\x00\x00", 2)) << none << general << "FALSE";
        QTest::newRow("error") << cell(RecBoolErr, 2, 1, QByteArray("\x2A\x01", 2)) << none << general << "";
        QTest::newRow("blank") << cell(RecBlank, 2, 1, {}) + record(RecMulBlank, u16(2) + u16(0) + u16(15) + u16(15) + u16(1)) << none << general << "";
        QTest::newRow("label") << label(2, 1, QStringLiteral("标签文字")) << none << general << "标签文字";
        QTest::newRow("label, one byte a character") << label(2, 1, QStringLiteral("café")) << none << general << "café";
        QTest::newRow("rich label") << cell(RecRString, 2, 1, biff8String(QStringLiteral("富文本")) + u16(1) + u32(0)) << none << general << "富文本";
    }
    void cellText()
    {
        QFETCH(QByteArray, cells);
        QFETCH(QByteArray, globals);
        QFETCH(QList<quint16>, formats);
        QFETCH(QString, expected);
        Book b;
        b.globals = globals;
        b.formats = formats;
        // The marker in A1 shows that the sheet was really read, which matters for the cases whose
        // cell comes out empty.
        b.strings = sharedStrings({{QStringLiteral("标记")}});
        b.sheets << Sheet{QStringLiteral("Sheet1"), labelSst(0, 0, 0) + cells};
        XlsWorkbook book(QStringLiteral("cells.xls"), workbookFile(b), ReadLimits{});
        const KeptRows kept = readAll(book);
        QCOMPARE(kept.row(1), QStringList{QStringLiteral("标记")});
        if (expected.isEmpty()) {
            QCOMPARE(kept.lines, QList<int>{1}); // an empty cell makes no row
        } else {
            QCOMPARE(kept.lines.last(), 3);
            QCOMPARE(kept.row(3).value(1), expected);
            // Compared with the row's own size, because the MULRK case also fills column C.
            QCOMPARE(kept.counts.last(), kept.row(3).size());
        }
    }

    // Cells in any order come out by row and column, the last of two in one place counts; rows
    // between are passed empty; a row's fields stop at what the sink keeps while its count goes
    // to its last cell. A chart inside a sheet and a chart sheet are not read.
    void sheetLayout()
    {
        Book b;
        b.strings = sharedStrings({{QStringLiteral("标题")}});
        // A1 is written twice, 1 and then 2, and 2 must win. The blank in F1 must not lengthen the
        // row. The value 99 belongs to the chart embedded between the cells, so row 2 has to stay
        // empty.
        const QByteArray first = number(4, 0, 5) + labelSst(0, 2, 0) + number(0, 0, 1) + number(0, 0, 2) + cell(RecBlank, 0, 5, {})
                                 + bof(0x0020) + number(1, 1, 99) + record(RecEof) + label(2, 3, QStringLiteral("后")) + number(4, 200, 7);
        b.sheets << Sheet{QStringLiteral("第一"), first} << Sheet{QStringLiteral("图表"), number(0, 0, 1), 2}
                 << Sheet{QStringLiteral("第二"), label(1, 1, QStringLiteral("二"))};
        XlsWorkbook book(QStringLiteral("layout.xls"), workbookFile(b), ReadLimits{});
        // The chart sheet is left out of the numbering, so index 1 is the third sheet in the file.
        QCOMPARE(book.sheetCount(), 2);
        QCOMPARE(book.sheetName(0), QStringLiteral("第一"));
        QCOMPARE(book.sheetName(1), QStringLiteral("第二"));
        const KeptRows kept = readAll(book, 0, 4);
        QCOMPARE(kept.lines, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(kept.rows, (QList<QStringList>{{QStringLiteral("2"), QString(), QStringLiteral("标题")},
                                                {},
                                                {QString(), QString(), QString(), QStringLiteral("后")},
                                                {},
                                                {QStringLiteral("5")}}));
        // Row 1 counts 3, as its last text is in column C. Row 5 has a cell in column index 200,
        // so it counts 201 although the sink keeps just its first field.
        QCOMPARE(kept.counts, (QList<int>{3, 0, 4, 0, 201}));
        const KeptRows second = readAll(book, 1);
        QCOMPARE(second.lines, (QList<int>{1, 2}));
        QCOMPARE(second.rows.last(), (QStringList{QString(), QStringLiteral("二")}));
    }

    // Shared strings split over CONTINUE records: the flags byte is read again where characters
    // go on (one byte or two a character may change there), rich-text runs and phonetic data
    // are skipped wherever they end.
    void sharedStringsOverRecords_data()
    {
        QTest::addColumn<QList<Shared>>("strings");
        QTest::addColumn<int>("maxData");
        QTest::newRow("Chinese split in UTF-16") << QList<Shared>{{chinese(50), true}, {chinese(70, 1), true}, {chinese(3, 2), true}} << 64;
        // The record is far from full at its eighth character; the break there comes from
        // narrowUntil, so this case tests the change of width and not the lack of room.
        QTest::newRow("one byte a character, then two") << QList<Shared>{{QStringLiteral("abcdefgh") + chinese(30), true, 0, {}, 8}, {QStringLiteral("末")}} << 8224;
        QTest::newRow("two bytes a character, then one") << QList<Shared>{{chinese(40), true}, {QStringLiteral("plain ascii text here"), false}} << 47;
        QTest::newRow("runs and phonetic data across records") << QList<Shared>{{chinese(20), true, 3, QByteArray(11, '\x07')}, {QStringLiteral("after"), false, 2, QByteArray(5, '\x02')}, {chinese(9, 3), true, 0, QByteArray(30, '\x03')}} << 37;
        QList<Shared> many;
        // Width, length, runs and phonetic data repeat at different intervals, so the small record
        // size breaks strings in many combinations of them.
        for (int i = 0; i < 300; ++i)
            many << Shared{i % 2 ? chinese(1 + i % 23, i) : QString(1 + i % 17, QChar(u'a' + i % 26)), i % 2 == 1, i % 5 == 0 ? 1 : 0, i % 7 == 0 ? QByteArray(3, '\x01') : QByteArray()};
        QTest::newRow("many strings, split everywhere") << many << 100;
        QTest::newRow("long strings, Excel's record size") << QList<Shared>{{chinese(6000), true}, {QString(9000, u'q'), false}, {chinese(6000, 4), true}} << 8224;
    }
    void sharedStringsOverRecords()
    {
        QFETCH(QList<Shared>, strings);
        QFETCH(int, maxData);
        Book b;
        b.strings = sharedStrings(strings, maxData);
        QVERIFY(b.strings.contains(u16(RecContinue)));
        QByteArray cells;
        // String i goes to row i, so a mistake in skipping the runs or phonetic data of one string
        // shows in the rows after it.
        for (int i = 0; i < strings.size(); ++i)
            cells += labelSst(i, 0, quint32(i));
        b.sheets << Sheet{QStringLiteral("Sheet1"), cells};
        XlsWorkbook book(QStringLiteral("sst.xls"), workbookFile(b), ReadLimits{});
        const KeptRows kept = readAll(book);
        QCOMPARE(kept.rows.size(), strings.size());
        for (int i = 0; i < strings.size(); ++i)
            QCOMPARE(kept.rows[i], QStringList{strings[i].text});
    }

    // A cell holds 32,767 characters at most: that many are read, one more is refused with its row.
    void longestCell_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        const auto shared = [](const QString &text) {
            Book b;
            b.strings = sharedStrings({{QStringLiteral("x")}, {text, needsWide(text)}});
            b.sheets << Sheet{QStringLiteral("Sheet1"), labelSst(0, 0, 0) + labelSst(2, 1, 1)};
            return workbookFile(b);
        };
        // Latin texts are used for labels because the whole label is one record: 32768 characters
        // make 32777 bytes of data, while 32767 Chinese ones would need 65543, more than the
        // 16-bit length can hold.
        const auto labelled = [](const QString &text) {
            Book b;
            b.sheets << Sheet{QStringLiteral("Sheet1"), label(0, 0, QStringLiteral("x")) + label(2, 1, text)};
            return workbookFile(b);
        };
        QTest::newRow("shared, 32767 Chinese") << shared(chinese(32767)) << chinese(32767) << false;
        QTest::newRow("shared, 32767 Latin") << shared(QString(32767, u'L')) << QString(32767, u'L') << false;
        QTest::newRow("shared, 32768") << shared(chinese(32768)) << QString() << true;
        QTest::newRow("label, 32767") << labelled(QString(32767, u'L')) << QString(32767, u'L') << false;
        QTest::newRow("label, 32768") << labelled(QString(32768, u'L')) << QString() << true;
    }
    void longestCell()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        // Opened outside refusalOf, so a string that is too long must not be refused here but in
        // readSheet, where the row using it is known.
        XlsWorkbook book(QStringLiteral("长.xls"), file, ReadLimits{});
        KeptRows kept;
        const QString refusal = refusalOf([&] { book.readSheet(0, kept); });
        if (refused) {
            QVERIFY2(refusal.contains(QStringLiteral("第 3 行")) && refusal.contains(QStringLiteral("32767 个字")), qPrintable(refusal));
            // Row 1 is valid, yet it must not have reached the sink: the refusal has to come
            // before rows are handed on.
            QVERIFY(kept.rows.isEmpty());
        } else {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QCOMPARE(kept.row(3), (QStringList{QString(), text}));
        }
    }

    // An Excel 5.0/95 workbook ("Book" stream, BIFF5): its 8-bit texts in the workbook's code
    // page, here 936 (GBK), sheet names and number formats included.
    void biff5CodePage936()
    {
        // A BIFF5 text has a 16-bit length in bytes and no flags byte, so biff8String and label()
        // cannot be used for it.
        const auto gbkLabel = [](int row, int column, const QByteArray &bytes) {
            return cell(RecLabel, row, column, u16(quint16(bytes.size())) + bytes);
        };
        Book b;
        b.biff = 5;
        b.codePage = 936;
        const QByteArray dateFormat("yyyy\"\xC4\xEA\"m\"\xD4\xC2\"d\"\xC8\xD5\"");
        b.globals = record(RecFormat, u16(164) + char(dateFormat.size()) + dateFormat);
        b.formats = {164};
        // The last label ends in 0xFF, which is no GBK character; it should read as U+FFFD while
        // the text before it is kept.
        Sheet sheet{QString(), gbkLabel(0, 0, "\xBD\xBB\xD2\xD7\xC8\xD5\xC6\xDA") + gbkLabel(0, 1, "\xD5\xAA\xD2\xAA")
                                   + number(1, 0, 45994, 16) + gbkLabel(1, 1, "\xCF\xFB\xB7\xD1\xA3\xAC\xB3\xAC\xCA\xD0")
                                   + number(1, 2, 58.5) + gbkLabel(2, 1, QByteArray("ok\xFF", 3))};
        sheet.biff5Name = "\xC3\xF7\xCF\xB8";
        b.sheets << sheet;
        // Runs once through the mini stream and once, padded past 4096 bytes, through sectors of
        // its own.
        for (int padTo : {0, 5000}) {
            XlsWorkbook book(QStringLiteral("旧.xls"), workbookFile(b, 3, padTo), ReadLimits{});
            QCOMPARE(book.sheetName(0), QStringLiteral("明细"));
            const KeptRows kept = readAll(book);
            QCOMPARE(kept.rows, (QList<QStringList>{{QStringLiteral("交易日期"), QStringLiteral("摘要")},
                                                    {QStringLiteral("2025-12-03"), QStringLiteral("消费，超市"), QStringLiteral("58.50")},
                                                    {QString(), QStringLiteral("ok\uFFFD")}}));
        }
    }

    // Damaged and cut files are refused saying what failed, never as empty.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("words");
        const QByteArray small = workbookFile(bankBook(bankRows()));
        const QByteArray large = workbookFile(bankBook(bankRows()), 3, 13000);
        const QByteArray written = [] {
            XlsWriter w;
            w.addSheet(QStringLiteral("明细"));
            for (int r = 0; r < 500; ++r)
                w.writeText(r, 0, chinese(20, r));
            return w.fileBytes();
        }();
        const QString cut = QStringLiteral("文件不完整或已损坏");
        QTest::newRow("half of the mini-stream file") << small.left(small.size() / 2) << QStringList{cut, QStringLiteral("短")};
        QTest::newRow("half of a large file") << large.left(large.size() / 2) << QStringList{cut, QStringLiteral("短")};
        QTest::newRow("half of an exported file") << written.left(written.size() / 2) << QStringList{cut, QStringLiteral("短")};
        QTest::newRow("only the header") << small.left(512) << QStringList{cut, QStringLiteral("短")};
        QTest::newRow("less than a header") << small.left(300) << QStringList{cut, QStringLiteral("文件头")};

        // The workbook's sectors start at 0: its third one leads back to its first.
        QByteArray loop = large;
        QCOMPARE(getU32(loop, entryAt(loop, 2) + 0x74), 0u);
        // The first entry at 0x4C gives the allocation table's sector, and entry 2 in it now leads
        // to sector 0, so the chain runs 0, 1, 2, 0.
        putU32(loop, sectorAt(loop, getU32(loop, 0x4C)) + 4 * 2, 0);
        QTest::newRow("allocation table loops") << loop << QStringList{cut, QStringLiteral("环")};
        QByteArray miniLoop = small;
        const quint32 miniStart = getU32(miniLoop, entryAt(miniLoop, 2) + 0x74);
        QVERIFY(miniStart > 0);
        // Here the fourth mini sector leads back to the second, not to the start, so a check that
        // merely watches for the first sector would go round without end.
        putU32(miniLoop, sectorAt(miniLoop, getU32(miniLoop, 0x3C)) + 4 * (miniStart + 3), miniStart + 1);
        QTest::newRow("mini allocation table loops") << miniLoop << QStringList{cut, QStringLiteral("环")};
        QByteArray longer = large;
        // The 26 sectors of the stream hold 13312 bytes, fewer than the 13600 now claimed.
        putU32(longer, entryAt(longer, 2) + 0x78, 13000 + 600);
        QTest::newRow("stream longer than its sectors") << longer << QStringList{cut, QStringLiteral("短")};

        Book noEnd = bankBook(bankRows());
        noEnd.sheets[0].ended = false;
        QTest::newRow("sheet without its end") << workbookFile(noEnd) << QStringList{cut, QStringLiteral("工作表“sheet”不完整")};
        QByteArray stream = workbookStream(bankBook(bankRows()));
        // Ten bytes take the EOF record, which has 4, and the last 6 of the LABELSST record before
        // it, whose length field still promises them.
        stream.chop(10); // into the last cell record
        QTest::newRow("record past the stream's end") << compoundFile({{QStringLiteral("Workbook"), stream}})
                                                      << QStringList{cut, QStringLiteral("工作表“sheet”不完整"), QStringLiteral("中断")};
        // BOF and CODEPAGE take 26 bytes and each XF record 24, so byte 100 falls inside the
        // header of the fourth XF.
        QTest::newRow("workbook records cut") << compoundFile({{QStringLiteral("Workbook"), stream.left(100)}})
                                              << QStringList{cut, QStringLiteral("工作簿数据在第")};
        Book strings = bankBook(bankRows());
        // The 4 header bytes are taken off and record() writes a new length, so the record itself
        // is whole; it is the last string that lacks its final three characters.
        strings.strings = record(RecSst, strings.strings.mid(4, strings.strings.size() - 4 - 6)); // one record: its last string cut
        QTest::newRow("shared strings cut") << workbookFile(strings) << QStringList{cut, QStringLiteral("共享文字表")};
        QByteArray moved = workbookStream(bankBook(bankRows()));
        const qsizetype sheetEntry = moved.indexOf(QByteArray("\x85\x00", 2));
        // Skips the record's type and length to reach the sheet's offset; two bytes further on, it
        // no longer points at a BOF record.
        putU32(moved, sheetEntry + 4, qFromLittleEndian<quint32>(moved.constData() + sheetEntry + 4) + 2);
        QTest::newRow("sheet not where the workbook says") << compoundFile({{QStringLiteral("Workbook"), moved}})
                                                           << QStringList{cut, QStringLiteral("找不到工作表“sheet”")};

        QTest::newRow("no workbook stream") << compoundFile({{QStringLiteral("WordDocument"), QByteArray(5000, 'w')}})
                                            << QStringList{QStringLiteral("没有 Excel 工作簿")};
        QTest::newRow("not a compound file") << QByteArray(2048, 'x') << QStringList{QStringLiteral("不是 Excel 97–2003 文件")};
        Book locked = bankBook(bankRows());
        locked.globals = record(RecFilePass, QByteArray(54, '\x11'));
        QTest::newRow("password") << workbookFile(locked) << QStringList{QStringLiteral("密码")};
        QTest::newRow("Excel 4.0") << compoundFile({{QStringLiteral("Book"), record(0x0409, u16(0) + u16(0x10)) + record(RecEof)}})
                                   << QStringList{QStringLiteral("Excel 5.0 以前")};
    }
    void damaged()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, words);
        const QString refusal = refusalOfFile(file);
        QVERIFY2(refusal.startsWith(QStringLiteral("无法导入“明细.xls”：")), qPrintable(refusal));
        for (const QString &word : words)
            QVERIFY2(refusal.contains(word), qPrintable(refusal + QStringLiteral(" ≠ ") + word));
        QVERIFY2(!refusal.contains(u'空'), qPrintable(refusal));
    }

    // Past the limits a sheet is refused, naming the limit.
    void limits_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("words");
        QTest::newRow("rows") << "rows" << 10 << "超过了 10 行";
        QTest::newRow("columns") << "columns" << 6 << "第 5 行超过了 6 列";
        QTest::newRow("characters") << "cellChars" << 13 << "第 1 行有一格超过了 13 个字";
        QTest::newRow("shared strings") << "sharedStrings" << 30 << "超过了 30 条文字";
        QTest::newRow("file size") << "fileBytes" << 2048 << "超出了可以导入的大小";
        QTest::newRow("file size of a workbook") << "xlsBytes" << 2048 << "最多 1 MB";
        QTest::newRow("shared strings held") << "heldBytes" << 400 << "共享文字表的文字太多";
        // A sheet of numbers only: its cells, 16 bytes each, pass 2400 bytes at the 151st.
        QTest::newRow("cells held") << "cellsHeld" << 2400 << "读到第 151 行已超出可以导入的范围";
    }
    void limits()
    {
        QFETCH(QString, limit);
        QFETCH(int, value);
        QFETCH(QString, words);
        ReadLimits limits;
        if (limit == u"rows")
            limits.rows = value;
        else if (limit == u"columns")
            limits.columns = value;
        else if (limit == u"cellChars")
            limits.cellChars = value;
        else if (limit == u"sharedStrings")
            limits.sharedStrings = value;
        else if (limit == u"xlsBytes")
            limits.xlsBytes = value;
        else if (limit == u"heldBytes" || limit == u"cellsHeld")
            limits.heldBytes = value;
        else
            limits.fileBytes = value;
        QByteArray file = workbookFile(bankBook(bankRows()));
        // A file with number cells and no need for shared text, so that the held bytes are used up
        // by the cells and the refusal names a row.
        if (limit == u"cellsHeld") {
            XlsWriter w;
            w.addSheet(QStringLiteral("Sheet1"));
            for (int r = 0; r < 500; ++r)
                w.writeNumber(r, 0, r);
            file = w.fileBytes();
        }
        // The file must be accepted under the default limits first; the refusal below is then due
        // to the one limit that was changed.
        QVERIFY(refusalOfFile(file, ReadLimits{}).isEmpty());
        const QString refusal = refusalOfFile(file, limits);
        QVERIFY2(refusal.contains(words), qPrintable(refusal));
    }

    // A long read asks its progress whether to go on; told to stop, it stops.
    void progressStops()
    {
        XlsWriter w;
        w.addSheet(QStringLiteral("Sheet1"));
        for (int r = 0; r < 5000; ++r)
            w.writeNumber(r, 0, r);
        XlsWorkbook book(QStringLiteral("p.xls"), w.fileBytes(), ReadLimits{});
        KeptRows kept;
        QList<qint64> asked;
        QVERIFY_THROWS_EXCEPTION(ReadCancelled, book.readSheet(0, kept, [&](qint64 done, qint64 total) {
            asked << done;
            // The total is checked through the answer: a wrong one would stop the read at the
            // first question, and asked would have one entry instead of two.
            return total == 5000 && done < 2000;
        }));
        // The question comes once in 1024 rows, with the row's index from 0. The answer at 2047 is
        // no, and by then rows 0 to 2047 have reached the sink, hence the 2048 lines.
        QCOMPARE(asked, (QList<qint64>{1023, 2047}));
        QCOMPARE(kept.lines.size(), 2048);
    }
};

// No application object is created, and the QProcess calls above do without one by waiting in
// place. The include after this line is needed because a class with Q_OBJECT is defined in this
// source file.
QTEST_APPLESS_MAIN(TestXlsReader)
#include "test_xlsreader.moc"
