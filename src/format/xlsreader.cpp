#include "format/xlsreader.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <optional>
#include <vector>

namespace dovra {

// The names here are in a namespace of their own: in a batch build this file meets the writer's.
namespace xlsread {

quint16 le16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char *p) { return qFromLittleEndian<quint32>(p); }
quint64 le64(const char *p) { return qFromLittleEndian<quint64>(p); }
double leDouble(const char *p)
{
    const quint64 bits = le64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

[[noreturn]] void refuse(const QString &path, const QString &what)
{
    throw ReadError(readRefusal(path, what));
}

// "The file is damaged or cut": which part failed.
[[noreturn]] void damaged(const QString &path, const QString &which)
{
    refuse(path, QStringLiteral("文件不完整或已损坏：%1。").arg(which));
}

// ---- The compound file ----------------------------------------------------------------------

constexpr char Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr quint32 NoEntry = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, LastSector = 0xFFFFFFF9;
constexpr int HeaderDifat = 109;
constexpr int MiniSectorSize = 64;
constexpr quint64 MiniStreamCutoff = 4096;
constexpr int DirEntrySize = 128;

struct DirEntry
{
    QString name;
    quint8 type = 0; // 1 storage, 2 stream, 5 the root
    quint32 left = NoEntry, right = NoEntry, child = NoEntry;
    quint32 start = EndOfChain;
    quint64 size = 0;
};

// Reads streams of a compound file through its allocation tables. Every sector number is checked
// against the file; a chain that comes back to a sector it passed is a loop.
class CompoundFile
{
public:
    CompoundFile(const QString &path, QIODevice &device, qint64 size)
        : m_path(path)
        , m_device(device)
        , m_size(size)
    {
        char head[512];
        if (size < qint64(sizeof head)) {
            if (size >= 8 && readable(0, 8) && std::memcmp(bytesAt(0, 8).constData(), Signature, 8) != 0)
                notCompound();
            broken(QStringLiteral("文件头不完整"));
        }
        read(0, head, sizeof head);
        if (std::memcmp(head, Signature, 8) != 0)
            notCompound();
        m_major = le16(head + 0x1A);
        const quint16 shift = le16(head + 0x1E);
        if (le16(head + 0x1C) != 0xFFFE || (shift != 9 && shift != 12) || le16(head + 0x20) != 6)
            broken(QStringLiteral("文件头损坏"));
        m_sectorSize = 1 << shift;
        // Sector n starts at (n + 1) × the sector size; the header fills sector -1. A last sector
        // that the file cuts short still counts: streams may end in it.
        m_sectors = size > m_sectorSize ? quint64(size - 1) / quint64(m_sectorSize) : 0;
        m_sectors = qMin<quint64>(m_sectors, LastSector);

        // The allocation table's sectors: 109 in the header, the rest in a chain of sectors
        // each ending with the number of the next.
        const quint32 fatSectors = le32(head + 0x2C);
        if (fatSectors == 0)
            broken(QStringLiteral("容器结构损坏，没有分配表"));
        if (fatSectors > m_sectors)
            cut();
        std::vector<quint32> fatIds;
        fatIds.reserve(fatSectors);
        for (int i = 0; i < HeaderDifat && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(le32(head + 0x4C + 4 * i));
        quint32 difat = le32(head + 0x44);
        const int perDifat = m_sectorSize / 4 - 1;
        QByteArray sector(m_sectorSize, Qt::Uninitialized);
        while (fatIds.size() < fatSectors) {
            // Each sector adds perDifat numbers: this ends after fatSectors / perDifat rounds.
            if (difat >= m_sectors)
                outside(difat, QStringLiteral("容器结构损坏，分配表的位置不对"));
            readSector(difat, sector.data());
            for (int i = 0; i < perDifat && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(le32(sector.constData() + 4 * i));
            difat = le32(sector.constData() + 4 * perDifat);
        }
        m_fat.resize(size_t(fatSectors) * size_t(m_sectorSize / 4));
        for (size_t i = 0; i < fatIds.size(); ++i) {
            if (fatIds[i] >= m_sectors)
                outside(fatIds[i], QStringLiteral("容器结构损坏，分配表的位置不对"));
            readSector(fatIds[i], sector.data());
            for (int k = 0; k < m_sectorSize / 4; ++k)
                m_fat[i * size_t(m_sectorSize / 4) + size_t(k)] = le32(sector.constData() + 4 * k);
        }

        const std::vector<quint32> dirChain = chain(le32(head + 0x30), m_fat, m_sectors, -1);
        if (dirChain.empty())
            broken(QStringLiteral("容器结构损坏，没有目录"));
        const QByteArray dir = gather(dirChain, qint64(dirChain.size()) * m_sectorSize);
        const qsizetype entries = dir.size() / DirEntrySize;
        m_entries.reserve(size_t(entries));
        for (qsizetype i = 0; i < entries; ++i)
            m_entries.push_back(entry(dir.constData() + i * DirEntrySize));
        if (m_entries.front().type != 5)
            broken(QStringLiteral("容器结构损坏，目录的根不对"));
        m_miniFatStart = le32(head + 0x3C);
    }

    // The stream of this name right under the root (names compare without case); nothing when
    // there is none.
    std::optional<QByteArray> stream(QStringView name)
    {
        // The root's children form a tree through left and right; walked with a list, not by
        // recursion, and each entry once.
        std::vector<bool> seen(m_entries.size());
        std::vector<quint32> todo{m_entries.front().child};
        while (!todo.empty()) {
            const quint32 id = todo.back();
            todo.pop_back();
            if (id == NoEntry)
                continue;
            if (id >= m_entries.size() || seen[id])
                broken(QStringLiteral("容器结构损坏，目录无法读取"));
            seen[id] = true;
            const DirEntry &e = m_entries[id];
            if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0)
                return contents(e);
            todo.push_back(e.left);
            todo.push_back(e.right);
        }
        return std::nullopt;
    }

private:
    [[noreturn]] void broken(const QString &which) const { damaged(m_path, which); }
    [[noreturn]] void notCompound() const
    {
        refuse(m_path, QStringLiteral("这不是 Excel 97–2003 文件（.xls）。"));
    }
    [[noreturn]] void cut() const { broken(QStringLiteral("文件比其中记载的短，可能没有下载完整")); }
    // A sector the file does not have: past its end (cut short), else not a sector at all.
    [[noreturn]] void outside(quint32 sector, const QString &which) const
    {
        if (sector < LastSector)
            cut();
        broken(which);
    }

    bool readable(qint64 offset, qint64 n) const { return offset >= 0 && n >= 0 && offset <= m_size - n; }
    QByteArray bytesAt(qint64 offset, qint64 n) const
    {
        QByteArray out(n, Qt::Uninitialized);
        read(offset, out.data(), n);
        return out;
    }
    void read(qint64 offset, char *out, qint64 n) const
    {
        if (!readable(offset, n))
            cut();
        if (!m_device.seek(offset) || m_device.read(out, n) != n)
            refuse(m_path, QStringLiteral("读取文件时出错，请检查它是否还在、是否允许读取。"));
    }
    qint64 sectorOffset(quint32 sector) const { return (qint64(sector) + 1) * m_sectorSize; }
    void readSector(quint32 sector, char *out) const { read(sectorOffset(sector), out, m_sectorSize); }

    // The sectors of a chain: `needed` of them, or to its end when needed is -1. A chain that
    // ends early, leaves the table or the file, or comes back to a sector it passed is broken.
    std::vector<quint32> chain(quint32 start, const std::vector<quint32> &table, quint64 sectors, qint64 needed) const
    {
        std::vector<quint32> out;
        std::vector<bool> passed(size_t(qMin<quint64>(sectors, table.size())));
        quint32 s = start;
        while (needed < 0 ? s != EndOfChain : qint64(out.size()) < needed) {
            if (s == EndOfChain)
                broken(QStringLiteral("容器结构损坏，一段数据比目录里记的短"));
            if (s >= passed.size()) {
                if (s < table.size() && &table == &m_fat)
                    cut();
                broken(QStringLiteral("容器结构损坏，扇区链指向不存在的扇区"));
            }
            if (passed[s])
                broken(QStringLiteral("容器结构损坏，扇区链绕成了环"));
            passed[s] = true;
            out.push_back(s);
            s = table[s];
        }
        return out;
    }

    // The first `length` bytes of the sectors of a chain, read in runs of adjacent sectors.
    QByteArray gather(const std::vector<quint32> &sectors, qint64 length) const
    {
        QByteArray out(length, Qt::Uninitialized);
        qint64 done = 0;
        size_t i = 0;
        while (done < length && i < sectors.size()) {
            size_t run = 1;
            while (i + run < sectors.size() && sectors[i + run] == sectors[i] + run)
                ++run;
            const qint64 n = qMin<qint64>(qint64(run) * m_sectorSize, length - done);
            read(sectorOffset(sectors[i]), out.data() + done, n);
            done += n;
            i += run;
        }
        return out;
    }

    DirEntry entry(const char *p) const
    {
        DirEntry e;
        const quint16 nameBytes = le16(p + 0x40);
        if (nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0) {
            for (int i = 0; i < nameBytes / 2 - 1; ++i)
                e.name.append(QChar(le16(p + 2 * i)));
        }
        e.type = quint8(p[0x42]);
        e.left = le32(p + 0x44);
        e.right = le32(p + 0x48);
        e.child = le32(p + 0x4C);
        e.start = le32(p + 0x74);
        // Version 3 files keep the size in 32 bits; what follows may be anything.
        e.size = m_major == 3 ? quint64(le32(p + 0x78)) : le64(p + 0x78);
        return e;
    }

    QByteArray contents(const DirEntry &e)
    {
        if (e.size > quint64(m_size))
            broken(QStringLiteral("容器结构损坏，“%1”的长度不对").arg(e.name));
        const qint64 size = qint64(e.size);
        if (e.size >= MiniStreamCutoff)
            return gather(chain(e.start, m_fat, m_sectors, (size + m_sectorSize - 1) / m_sectorSize), size);

        // A small stream lives in the mini stream (the root's data) in sectors of 64 bytes, found
        // through the mini allocation table.
        const DirEntry &root = m_entries.front();
        if (root.size > quint64(m_size))
            broken(QStringLiteral("容器结构损坏，小数据区的长度不对"));
        const std::vector<quint32> rootChain = chain(root.start, m_fat, m_sectors, qint64(root.size + m_sectorSize - 1) / m_sectorSize);
        const std::vector<quint32> miniFatChain = chain(m_miniFatStart, m_fat, m_sectors, -1);
        const QByteArray miniFatBytes = gather(miniFatChain, qint64(miniFatChain.size()) * m_sectorSize);
        std::vector<quint32> miniFat(size_t(miniFatBytes.size() / 4));
        for (size_t i = 0; i < miniFat.size(); ++i)
            miniFat[i] = le32(miniFatBytes.constData() + 4 * i);
        const quint64 miniSectors = (root.size + MiniSectorSize - 1) / MiniSectorSize;
        const std::vector<quint32> mini = chain(e.start, miniFat, miniSectors, (size + MiniSectorSize - 1) / MiniSectorSize);
        QByteArray out(size, Qt::Uninitialized);
        for (size_t i = 0; i < mini.size(); ++i) {
            const qint64 at = qint64(mini[i]) * MiniSectorSize;
            const qint64 n = qMin<qint64>(MiniSectorSize, size - qint64(i) * MiniSectorSize);
            read(sectorOffset(rootChain[size_t(at / m_sectorSize)]) + at % m_sectorSize, out.data() + i * MiniSectorSize, n);
        }
        return out;
    }

    QString m_path;
    QIODevice &m_device;
    qint64 m_size;
    quint16 m_major = 3;
    int m_sectorSize = 512;
    quint64 m_sectors = 0;
    std::vector<quint32> m_fat;
    std::vector<DirEntry> m_entries;
    quint32 m_miniFatStart = EndOfChain;
};

// ---- BIFF records ---------------------------------------------------------------------------

enum : quint16 {
    XlsFormula = 0x0006,
    XlsEof = 0x000A,
    XlsFilePass = 0x002F,
    XlsDateMode = 0x0022,
    XlsContinue = 0x003C,
    XlsCodePage = 0x0042,
    XlsBoundSheet = 0x0085,
    XlsMulRk = 0x00BD,
    XlsMulBlank = 0x00BE,
    XlsRString = 0x00D6,
    XlsXf = 0x00E0,
    XlsSst = 0x00FC,
    XlsLabelSst = 0x00FD,
    XlsBlank = 0x0201,
    XlsNumber = 0x0203,
    XlsLabel = 0x0204,
    XlsBoolErr = 0x0205,
    XlsString = 0x0207,
    XlsRk = 0x027E,
    XlsFormat = 0x041E,
    XlsBof = 0x0809,
    // The beginnings of Excel 2.x, 3.0 and 4.0 worksheets.
    XlsBof2 = 0x0009,
    XlsBof3 = 0x0209,
    XlsBof4 = 0x0409,
};

struct Record
{
    quint16 type = 0;
    qsizetype at = 0; // where its data starts in the stream
    int size = 0;
};

// The records of a stream one after the other from a position, counted from 1.
class Records
{
public:
    enum Step { Read, End, Cut };
    Records(QByteArrayView stream, qsizetype from) : m_stream(stream), m_pos(from) {}

    Step next(Record &r)
    {
        ++m_number;
        if (m_pos >= m_stream.size())
            return End;
        if (m_stream.size() - m_pos < 4)
            return Cut;
        r.type = le16(m_stream.data() + m_pos);
        r.size = le16(m_stream.data() + m_pos + 2);
        r.at = m_pos + 4;
        if (m_stream.size() - r.at < r.size)
            return Cut;
        m_pos = r.at + r.size;
        return Read;
    }
    // The next record when it is a CONTINUE (taken), else nothing taken.
    bool nextContinue(Record &r)
    {
        const qsizetype pos = m_pos;
        const int number = m_number;
        if (next(r) == Read && r.type == XlsContinue)
            return true;
        m_pos = pos;
        m_number = number;
        return false;
    }
    // The record last read or tried.
    int number() const { return m_number; }

private:
    QByteArrayView m_stream;
    qsizetype m_pos;
    int m_number = 0;
};

// The data of a record and the CONTINUE records after it, read as one. Characters of a string
// that go on in the next piece have the flags byte again before them (one byte or two a
// character); other data simply goes on.
class Pieces
{
public:
    explicit Pieces(QByteArrayView stream) : m_stream(stream) {}
    void add(qsizetype at, qsizetype size)
    {
        if (size > 0)
            m_pieces.push_back({at, size});
    }

    bool atEnd() const { return m_piece >= m_pieces.size(); }
    bool bytes(qsizetype n, char *out = nullptr)
    {
        while (n > 0) {
            if (atEnd())
                return false;
            const auto &[at, size] = m_pieces[m_piece];
            const qsizetype k = qMin(n, size - m_pos);
            if (out) {
                std::memcpy(out, m_stream.data() + at + m_pos, size_t(k));
                out += k;
            }
            n -= k;
            step(k);
        }
        return true;
    }
    bool u8(quint8 &v)
    {
        char b;
        if (!bytes(1, &b))
            return false;
        v = quint8(b);
        return true;
    }
    bool u16(quint16 &v)
    {
        char b[2];
        if (!bytes(2, b))
            return false;
        v = le16(b);
        return true;
    }
    bool u32(quint32 &v)
    {
        char b[4];
        if (!bytes(4, b))
            return false;
        v = le32(b);
        return true;
    }
    // count characters, two bytes each when wide, else one (the low byte of UTF-16). Called
    // after the string's length and flags: at the start of a piece, the flags come again.
    bool chars(int count, bool wide, QString &out)
    {
        out.reserve(out.size() + count);
        bool flagsDue = m_pos == 0 && m_piece > 0;
        while (count > 0) {
            if (atEnd())
                return false;
            const auto &[at, size] = m_pieces[m_piece];
            const char *p = m_stream.data() + at + m_pos;
            if (flagsDue) {
                wide = quint8(*p) & 0x01;
                step(1);
                flagsDue = m_pos == 0;
                continue;
            }
            const int width = wide ? 2 : 1;
            const qsizetype k = qMin<qsizetype>(count, (size - m_pos) / width);
            if (k == 0)
                return false; // an odd byte left at the end of a piece: half a character
            for (qsizetype i = 0; i < k; ++i)
                out.append(QChar(wide ? le16(p + 2 * i) : quint8(p[i])));
            count -= int(k);
            step(k * width);
            if (count > 0 && m_pos != 0)
                return false; // an odd byte left at the end of a piece: half a character
            flagsDue = true;
        }
        return true;
    }

private:
    void step(qsizetype k)
    {
        m_pos += k;
        if (m_pos == m_pieces[m_piece].second) {
            ++m_piece;
            m_pos = 0;
        }
    }

    QByteArrayView m_stream;
    std::vector<std::pair<qsizetype, qsizetype>> m_pieces;
    size_t m_piece = 0;
    qsizetype m_pos = 0;
};

// A BIFF8 string: its length (lengthBytes wide), flags, the counts of rich-text runs and of
// the extra (phonetic) data when the flags say so, the characters, then the runs and the extra
// data, skipped.
bool unicodeString(Pieces &in, int lengthBytes, QString &out)
{
    quint16 length = 0;
    quint8 shortLength = 0, flags = 0;
    if (lengthBytes == 1 ? !in.u8(shortLength) : !in.u16(length))
        return false;
    if (lengthBytes == 1)
        length = shortLength;
    if (!in.u8(flags))
        return false;
    quint16 runs = 0;
    quint32 extra = 0;
    if ((flags & 0x08) && !in.u16(runs))
        return false;
    if ((flags & 0x04) && !in.u32(extra))
        return false;
    out.clear();
    return in.chars(length, flags & 0x01, out) && in.bytes(qsizetype(runs) * 4) && in.bytes(extra);
}

// ---- 8-bit texts of BIFF5 files --------------------------------------------------------------

// Texts in the workbook's code page through the C library's iconv (GB18030 for 936, which holds
// GBK); bytes that do not decode become U+FFFD.
class CodePage
{
public:
    explicit CodePage(quint16 codePage)
    {
        const QByteArray name = iconvName(codePage);
        if (!name.isEmpty())
            m_cd = iconv_open("UTF-16LE", name.constData());
        if (m_cd == iconv_t(-1))
            m_cd = iconv_open("UTF-16LE", "CP1252");
    }
    ~CodePage()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    QString decode(QByteArrayView bytes) const
    {
        bool ascii = true;
        for (char c : bytes)
            ascii = ascii && uchar(c) < 0x80;
        if (ascii || m_cd == iconv_t(-1))
            return QString::fromLatin1(bytes);
        QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
        char *in = const_cast<char *>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        char *to = out.data();
        size_t toLeft = size_t(out.size());
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(m_cd, &in, &inLeft, &to, &toLeft) != size_t(-1))
                break;
            if (toLeft < 2)
                break;
            // A byte that starts no character here: shown as such, and on to the next.
            qToLittleEndian<quint16>(0xFFFD, to);
            to += 2;
            toLeft -= 2;
            ++in;
            --inLeft;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        const qsizetype written = out.size() - qsizetype(toLeft);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData()), written / 2);
    }

private:
    static QByteArray iconvName(quint16 codePage)
    {
        switch (codePage) {
        case 936: return "GB18030";
        case 10000:
        case 32768: return "MACINTOSH";
        case 367:
        case 1200:
        case 32769: return "CP1252";
        case 65001: return "UTF-8";
        default: return "CP" + QByteArray::number(codePage);
        }
    }

    iconv_t m_cd = iconv_t(-1);
};

// ---- Numbers and dates ------------------------------------------------------------------------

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

// What a number format shows of a number.
enum class Shown : quint8 { Number, Date, Time, DateTime };

// Excel's built-in formats that show dates or times (the Chinese ones from 27 on included: Excel
// writes no FORMAT record for them).
Shown builtInFormat(quint16 index)
{
    if ((index >= 14 && index <= 17) || (index >= 27 && index <= 31) || index == 36 || (index >= 50 && index <= 54) || index == 57 || index == 58)
        return Shown::Date;
    if ((index >= 18 && index <= 21) || (index >= 45 && index <= 47) || (index >= 32 && index <= 35) || index == 55 || index == 56)
        return Shown::Time;
    if (index == 22)
        return Shown::DateTime;
    return Shown::Number;
}

// A format code shows a date when it has y, m or d, a time with h or s, outside quoted texts,
// brackets ([Red], [$-804]) and escaped characters.
Shown formatShows(QStringView code)
{
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else {
            switch (c.toLower().unicode()) {
            case u'y':
            case u'd': date = true; break;
            case u'h':
            case u's': time = true; break;
            case u'm': month = true; break;
            default: break;
            }
        }
    }
    if (date && time)
        return Shown::DateTime;
    if (date || (month && !time))
        return Shown::Date;
    return time ? Shown::Time : Shown::Number;
}

// A day number as Excel shows it: a date, a date and time, or only the time of day (a time
// format shows no day). Days count from 1900-01-01 as day 1 (with the 1900-02-29 Excel counts)
// or, in the 1904 system, from 1904-01-01 as day 0. Nothing for numbers no date can be.
QString dateText(double serial, bool from1904, Shown shown)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return {};
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    const qint64 days = seconds / 86400;
    const int inDay = int(seconds % 86400);
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(inDay / 3600, 2, 10, QLatin1Char('0'))
                              .arg(inDay / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(inDay % 60, 2, 10, QLatin1Char('0'));
    if (shown == Shown::Time)
        return clock;
    QDate date;
    if (from1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days == 0)
        return shown == Shown::Date ? QString() : clock; // Excel's 1900-01-00
    else if (days < 61)
        date = QDate(1899, 12, 31).addDays(days); // before Excel's 1900-02-29
    else
        date = QDate(1899, 12, 30).addDays(days);
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    return shown == Shown::Date ? day : day + u' ' + clock;
}

// The value of an RK cell: 30 bits of an integer or the high 30 bits of a double, hundredths
// when the lowest bit says so.
double rkValue(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100.0 : value;
}

// A cell of a sheet as read, before the rows are put in order.
struct SheetCell
{
    enum Kind : quint8 { Shared, Text, Number, Boolean };
    union {
        double number;
        quint32 index; // of the shared string, or of the sheet's own texts
    };
    quint16 row, column, xf;
    Kind kind;
};

// A worksheet cannot hold more cells; more cell records repeat cells.
constexpr qsizetype MaxSheetCells = qsizetype(65536) * 256;

} // namespace xlsread

struct XlsWorkbook::Book
{
    QString path;
    ReadLimits limits;
    QByteArray stream;
    int biff = 8;
    quint16 codePage = 1252;
    bool from1904 = false;
    struct Sheet
    {
        QString name;
        QByteArray rawName; // BIFF5: in the code page, decoded once that is known
        quint32 at = 0;
    };
    std::vector<Sheet> sheets;
    QStringList shared;
    std::vector<xlsread::Shown> xfShown;
    std::unique_ptr<xlsread::CodePage> decoder;

    void open(QIODevice &device, qint64 size);
    void readGlobals();
    void readSharedStrings(xlsread::Records &records, const xlsread::Record &sst);
    QString byteString(xlsread::Pieces &in, int lengthBytes, bool *ok);
    void readCells(const Sheet &sheet, std::vector<xlsread::SheetCell> &cells, QStringList &texts);
};

void XlsWorkbook::Book::open(QIODevice &device, qint64 size)
{
    using namespace xlsread;
    // The workbook is read whole, so its limit is lower than other files'.
    const qint64 most = qMin(limits.fileBytes, limits.xlsBytes);
    if (size > most)
        refuse(path, QStringLiteral("文件有 %1 MB，超出了可以导入的大小（最多 %2 MB），请检查是否选错了文件。")
                         .arg(megabytesText(size), megabytesText(most)));
    CompoundFile file(path, device, size);
    if (auto workbook = file.stream(u"Workbook")) {
        stream = std::move(*workbook);
    } else if (auto book = file.stream(u"Book")) {
        stream = std::move(*book);
        biff = 5;
    } else {
        refuse(path, QStringLiteral("文件里没有 Excel 工作簿，可能是 Word 等其他 Office 文件。"));
    }
    readGlobals();
}

QString XlsWorkbook::Book::byteString(xlsread::Pieces &in, int lengthBytes, bool *ok)
{
    using namespace xlsread;
    quint16 length = 0;
    quint8 shortLength = 0;
    *ok = lengthBytes == 1 ? in.u8(shortLength) : in.u16(length);
    if (lengthBytes == 1)
        length = shortLength;
    QByteArray bytes(length, Qt::Uninitialized);
    *ok = *ok && in.bytes(length, bytes.data());
    if (!*ok)
        return {};
    return decoder ? decoder->decode(bytes) : QString::fromLatin1(bytes);
}

void XlsWorkbook::Book::readGlobals()
{
    using namespace xlsread;
    Records records(stream, 0);
    Record r;
    const auto interrupted = [&] {
        damaged(path, QStringLiteral("工作簿数据在第 %1 个记录处中断").arg(records.number()));
    };
    if (records.next(r) != Records::Read)
        interrupted();
    if (r.type == XlsBof2 || r.type == XlsBof3 || r.type == XlsBof4)
        refuse(path, QStringLiteral("这是 Excel 5.0 以前的文件，无法读取，请在 Excel 或 WPS 中另存为 .xlsx 后再导入。"));
    if (r.type != XlsBof || r.size < 4)
        damaged(path, QStringLiteral("工作簿数据的开头不对"));
    const quint16 version = le16(stream.constData() + r.at);
    if (version == 0x0600)
        biff = 8;
    else if (version == 0x0500)
        biff = 5;

    std::vector<quint16> xfFormats;
    QHash<quint16, Shown> formats;
    for (;;) {
        if (records.next(r) != Records::Read)
            interrupted();
        const char *d = stream.constData() + r.at;
        Pieces in(stream);
        in.add(r.at, r.size);
        bool ok = true;
        switch (r.type) {
        case XlsFilePass:
            refuse(path, QStringLiteral("Excel 文件设置了密码，请在 Excel 或 WPS 中去掉密码另存后再导入。"));
        case XlsCodePage:
            if (r.size >= 2)
                codePage = le16(d);
            decoder.reset();
            break;
        case XlsDateMode:
            if (r.size >= 2)
                from1904 = le16(d) != 0;
            break;
        case XlsFormat: {
            quint16 index = 0;
            QString code;
            ok = in.u16(index);
            if (ok && biff == 8) {
                ok = unicodeString(in, 2, code);
            } else if (ok) {
                if (!decoder)
                    decoder = std::make_unique<CodePage>(codePage);
                code = byteString(in, 1, &ok);
            }
            if (ok)
                formats.insert(index, formatShows(code));
            break;
        }
        case XlsXf:
            if (r.size >= 4 && xfFormats.size() < 65536)
                xfFormats.push_back(le16(d + 2));
            break;
        case XlsBoundSheet: {
            quint32 at = 0;
            quint8 visibility = 0, type = 0;
            ok = in.u32(at) && in.u8(visibility) && in.u8(type);
            Sheet sheet;
            sheet.at = at;
            if (ok && biff == 8) {
                ok = unicodeString(in, 1, sheet.name);
            } else if (ok) {
                quint8 length = 0;
                ok = in.u8(length);
                sheet.rawName.resize(length);
                ok = ok && in.bytes(length, sheet.rawName.data());
            }
            if (ok && type == 0) // a worksheet, not a chart or macros
                sheets.push_back(std::move(sheet));
            break;
        }
        case XlsSst:
            if (biff == 8)
                readSharedStrings(records, r);
            break;
        case XlsEof:
            if (!decoder)
                decoder = std::make_unique<CodePage>(codePage);
            for (Sheet &sheet : sheets) {
                if (biff == 5)
                    sheet.name = decoder->decode(sheet.rawName);
            }
            xfShown.reserve(xfFormats.size());
            for (quint16 f : xfFormats)
                xfShown.push_back(formats.value(f, builtInFormat(f)));
            return;
        default:
            break;
        }
        if (!ok)
            damaged(path, QStringLiteral("工作簿数据的第 %1 个记录损坏").arg(records.number()));
    }
}

void XlsWorkbook::Book::readSharedStrings(xlsread::Records &records, const xlsread::Record &sst)
{
    using namespace xlsread;
    Pieces in(stream);
    in.add(sst.at, sst.size);
    Record more;
    while (records.nextContinue(more))
        in.add(more.at, more.size);
    qint64 held = 0; // what the strings take in memory
    quint32 uses = 0, count = 0;
    if (!in.u32(uses) || !in.u32(count))
        damaged(path, QStringLiteral("共享文字表不完整"));
    // Each string takes at least 3 bytes: no more are reserved than the stream could hold.
    shared.reserve(qsizetype(qMin<quint64>(count, quint64(stream.size() / 3))));
    QString text;
    for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
        if (shared.size() >= limits.sharedStrings)
            refuse(path, QStringLiteral("Excel 文件的共享文字表超过了 %1 条文字，超出了可以导入的范围。").arg(limits.sharedStrings));
        if (!unicodeString(in, 2, text))
            damaged(path, QStringLiteral("共享文字表在第 %1 条文字处中断").arg(i + 1));
        shared.append(text);
        held += heldSize(QString(text.constData(), text.size())); // counted as a copy of its own
        if (held > limits.heldBytes)
            refuse(path, QStringLiteral("Excel 文件的共享文字表的文字太多，超出了可以导入的范围。"));
    }
}

void XlsWorkbook::Book::readCells(const Sheet &sheet, std::vector<xlsread::SheetCell> &cells, QStringList &texts)
{
    using namespace xlsread;
    const QString name = sheet.name;
    if (sheet.at >= quint32(stream.size()))
        damaged(path, QStringLiteral("找不到工作表“%1”的开头").arg(name));
    Records records(stream, sheet.at);
    Record r;
    if (records.next(r) != Records::Read || r.type != XlsBof)
        damaged(path, QStringLiteral("找不到工作表“%1”的开头").arg(name));

    qint64 held = 0; // what the cells and the sheet's own texts take in memory
    const auto add = [&](quint16 row, quint16 column, quint16 xf, SheetCell::Kind kind, double number, quint32 index) {
        if (kind == SheetCell::Shared) {
            if (index >= quint32(shared.size()))
                damaged(path, QStringLiteral("工作表“%1”第 %2 行的一格指向不存在的文字").arg(name).arg(row + 1));
            if (shared.at(index).isEmpty())
                return;
        }
        if (kind == SheetCell::Text && texts.at(index).isEmpty())
            return;
        if (row >= limits.rows)
            refuse(path, QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(limits.rows));
        if (column >= limits.columns)
            refuse(path, QStringLiteral("第 %1 行超过了 %2 列，超出了可以导入的范围。").arg(row + 1).arg(limits.columns));
        const qsizetype length = kind == SheetCell::Shared ? shared.at(index).size() : kind == SheetCell::Text ? texts.at(index).size() : 0;
        if (length > limits.cellChars)
            refuse(path, QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。").arg(row + 1).arg(limits.cellChars));
        if (qsizetype(cells.size()) >= MaxSheetCells)
            damaged(path, QStringLiteral("工作表“%1”的单元格多于一张工作表能放下的").arg(name));
        held += qint64(sizeof(SheetCell));
        if (held > limits.heldBytes)
            refuse(path, QStringLiteral("工作表“%1”的内容太多，读到第 %2 行已超出可以导入的范围。").arg(name).arg(row + 1));
        SheetCell cell;
        if (kind == SheetCell::Number)
            cell.number = number;
        else
            cell.index = index;
        cell.row = row;
        cell.column = column;
        cell.xf = xf;
        cell.kind = kind;
        cells.push_back(cell);
    };
    const auto addText = [&](quint16 row, quint16 column, QString text) {
        if (text.isEmpty())
            return;
        held += heldSize(text);
        texts.append(std::move(text));
        add(row, column, 0, SheetCell::Text, 0, quint32(texts.size() - 1));
    };

    // A formula's text result comes in the STRING record after it.
    bool stringPending = false;
    quint16 pendingRow = 0, pendingColumn = 0;
    int depth = 0; // charts and other parts inside the sheet, from their BOF to their EOF
    for (;;) {
        const Records::Step step = records.next(r);
        if (step == Records::End)
            damaged(path, QStringLiteral("工作表“%1”不完整，没有结尾").arg(name));
        if (step == Records::Cut)
            damaged(path, QStringLiteral("工作表“%1”不完整，数据在第 %2 个记录处中断").arg(name).arg(records.number()));
        if (r.type == XlsBof) {
            ++depth;
            continue;
        }
        if (r.type == XlsEof) {
            if (depth == 0)
                return;
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        const char *d = stream.constData() + r.at;
        const auto need = [&](int bytes) {
            if (r.size < bytes)
                damaged(path, QStringLiteral("工作表“%1”的第 %2 个记录损坏").arg(name).arg(records.number()));
        };
        const auto string = [&](qsizetype skip, int row) {
            Pieces in(stream);
            in.add(r.at + skip, r.size - skip);
            Record more;
            while (records.nextContinue(more))
                in.add(more.at, more.size);
            QString text;
            bool ok = true;
            if (biff == 8)
                ok = unicodeString(in, 2, text);
            else
                text = byteString(in, 2, &ok);
            if (!ok)
                damaged(path, QStringLiteral("工作表“%1”第 %2 行的一格文字不完整").arg(name).arg(row + 1));
            return text;
        };
        // Any cell record ends the wait for a formula's text; other records (ARRAY, SHRFMLA)
        // may come between.
        bool cell = true;
        switch (r.type) {
        case XlsNumber:
            need(14);
            add(le16(d), le16(d + 2), le16(d + 4), SheetCell::Number, leDouble(d + 6), 0);
            break;
        case XlsRk:
            need(10);
            add(le16(d), le16(d + 2), le16(d + 4), SheetCell::Number, rkValue(le32(d + 6)), 0);
            break;
        case XlsMulRk: {
            need(6);
            const quint16 row = le16(d), first = le16(d + 2);
            const int n = (r.size - 6) / 6;
            for (int i = 0; i < n && first + i < 65536; ++i) {
                const char *p = d + 4 + 6 * i;
                add(row, quint16(first + i), le16(p), SheetCell::Number, rkValue(le32(p + 2)), 0);
            }
            break;
        }
        case XlsLabelSst:
            need(10);
            if (biff == 8)
                add(le16(d), le16(d + 2), le16(d + 4), SheetCell::Shared, 0, le32(d + 6));
            break;
        case XlsLabel:
        case XlsRString:
            need(6);
            addText(le16(d), le16(d + 2), string(6, le16(d)));
            break;
        case XlsBoolErr:
            need(8);
            if (d[7] == 0) // a boolean; an error shows nothing
                add(le16(d), le16(d + 2), le16(d + 4), SheetCell::Boolean, 0, quint8(d[6]) ? 1 : 0);
            break;
        case XlsFormula: {
            need(20);
            const quint16 row = le16(d), column = le16(d + 2), xf = le16(d + 4);
            if (le16(d + 12) != 0xFFFF) {
                add(row, column, xf, SheetCell::Number, leDouble(d + 6), 0);
            } else if (d[6] == 0) { // the text follows in a STRING record
                stringPending = true;
                pendingRow = row;
                pendingColumn = column;
                continue;
            } else if (d[6] == 1) {
                add(row, column, xf, SheetCell::Boolean, 0, quint8(d[8]) ? 1 : 0);
            } // 2: an error, 3: an empty text
            break;
        }
        case XlsString:
            if (stringPending)
                addText(pendingRow, pendingColumn, string(0, pendingRow));
            break;
        case XlsBlank:
        case XlsMulBlank:
            break;
        default:
            cell = false;
            break;
        }
        if (cell)
            stringPending = false;
    }
}

XlsWorkbook::XlsWorkbook(const QString &path, const ReadLimits &limits)
    : m_book(std::make_unique<Book>())
{
    using namespace xlsread;
    m_book->path = path;
    m_book->limits = limits;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, QStringLiteral("文件打不开，请检查它是否存在、是否允许读取。"));
    m_book->open(file, file.size());
}

XlsWorkbook::XlsWorkbook(const QString &name, const QByteArray &bytes, const ReadLimits &limits)
    : m_book(std::make_unique<Book>())
{
    using namespace xlsread;
    m_book->path = name;
    m_book->limits = limits;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    m_book->open(buffer, bytes.size());
}

XlsWorkbook::~XlsWorkbook() = default;

int XlsWorkbook::sheetCount() const
{
    return int(m_book->sheets.size());
}

QString XlsWorkbook::sheetName(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? m_book->sheets[size_t(sheet)].name : QString();
}

void XlsWorkbook::readSheet(int sheet, RowSink &sink, const ReadProgress &progress)
{
    using namespace xlsread;
    Book &book = *m_book;
    if (sheet < 0 || sheet >= sheetCount())
        refuse(book.path, QStringLiteral("Excel 文件里没有第 %1 张工作表。").arg(sheet + 1));
    std::vector<SheetCell> cells;
    QStringList texts;
    book.readCells(book.sheets[size_t(sheet)], cells, texts);
    // Cells may come in any order; in the same place, the last one counts.
    const auto before = [](const SheetCell &a, const SheetCell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);

    const auto textOf = [&](const SheetCell &cell) -> QString {
        switch (cell.kind) {
        case SheetCell::Shared: return book.shared.at(cell.index);
        case SheetCell::Text: return texts.at(cell.index);
        case SheetCell::Boolean: return cell.index ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case SheetCell::Number: break;
        }
        const Shown shown = cell.xf < book.xfShown.size() ? book.xfShown[cell.xf] : Shown::Number;
        if (shown != Shown::Number) {
            const QString date = dateText(cell.number, book.from1904, shown);
            if (!date.isEmpty())
                return date;
        }
        return xlsNumberText(cell.number);
    };

    const int rows = cells.empty() ? 0 : cells.back().row + 1;
    QStringList fields;
    size_t i = 0;
    for (int row = 0; row < rows; ++row) {
        fields.clear();
        const int keep = sink.keepColumns();
        int count = 0;
        for (; i < cells.size() && cells[i].row == row; ++i) {
            const SheetCell &cell = cells[i];
            if (i + 1 < cells.size() && cells[i + 1].row == row && cells[i + 1].column == cell.column)
                continue;
            QString text = textOf(cell);
            if (text.isEmpty())
                continue;
            count = cell.column + 1;
            if (cell.column < keep) {
                while (fields.size() < cell.column)
                    fields << QString();
                fields << std::move(text);
            }
        }
        if (!sink.take(row + 1, fields, count, RowShape{}))
            return;
        if ((row & 1023) == 1023 && progress && !progress(row, rows))
            throw ReadCancelled();
    }
}

bool looksLikeXls(const QByteArray &start)
{
    using namespace xlsread;
    return start.startsWith(QByteArrayView(Signature, 8));
}

} // namespace dovra
