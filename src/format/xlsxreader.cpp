/*
 * Streams one worksheet out of a zip archive in two passes over a single open handle. The first
 * pass loads the shared strings into a list that stays in memory; the second walks the sheet's
 * XML, fills one row of fields at a time and hands it to the sink, replacing string indexes by
 * entries of that list. Both passes pull their tokens through a wrapper that counts depth,
 * elements and bytes and throws once a limit is passed. When a loop runs out, check() has to tell
 * a real end from a damaged or oversized member.
 */
#include "format/xlsxreader.h"

#include "format/zipreader.h"

#include <QFile>
#include <QXmlStreamReader>
#include <memory>

namespace dovra {

namespace {

// The XML of one member of a workbook, token by token, within the limits: elements inside each
// other, elements in all, the input one token may take, the text of a cell; a DTD (which no
// workbook has) is refused. Nothing here recurses.
class WorkbookXml
{
public:
    // What the user is told the member is, and what it may unpack to.
    struct Shown
    {
        QString name;
        qint64 limit;
    };

    WorkbookXml(const QString &path, const Shown &shown, ZipMember &member, const ReadLimits &limits, const ReadProgress &progress,
               qint64 doneBefore, qint64 total)
        : m_path(path)
        , m_shown(shown)
        , m_member(member)
        , m_limits(limits)
        , m_progress(progress)
        , m_doneBefore(doneBefore)
        , m_total(total)
        , m_xml(&member)
    {
    }

    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        // Measures the bytes unpacked since the previous token, so a token served from data the
        // parser had already buffered counts 0.
        if (m_member.unpacked() - m_lastTokenAt > m_limits.xmlTokenBytes)
            refuse(QStringLiteral("里有一段超过 %1 KB 的内容，不是正常的 Excel 文件。").arg(m_limits.xmlTokenBytes >> 10));
        m_lastTokenAt = m_member.unpacked();
        if (token == QXmlStreamReader::StartElement) {
            // Counted before the test: a depth of exactly xmlDepth passes, one more is refused.
            if (++m_depth > m_limits.xmlDepth)
                refuse(QStringLiteral("的元素嵌套超过了 %1 层，不是正常的 Excel 文件。").arg(m_limits.xmlDepth));
            if (++m_elements > m_limits.xmlElements)
                refuse(QStringLiteral("超过了 %1 个元素，超出了可以导入的范围。").arg(m_limits.xmlElements));
        } else if (token == QXmlStreamReader::EndElement) {
            --m_depth;
        } else if (token == QXmlStreamReader::DTD) {
            refuse(QStringLiteral("带有文档类型定义，不是正常的 Excel 文件。"));
        }
        // Progress is asked at every 4096th token (4096, 8192 and so on), and a false answer
        // cancels. The counter is unsigned, so wrapping round is defined and keeps that rhythm.
        if ((++m_tokens & 4095) == 0 && m_progress && !m_progress(m_doneBefore + m_member.unpacked(), m_total))
            throw ReadCancelled();
        return token;
    }

    // The views from name() and attribute() hold only until the next token is read; what is needed
    // later must be copied.
    QStringView name() const { return m_xml.name(); }
    QStringView attribute(QLatin1StringView name) const { return m_xml.attributes().value(name); }

    // Adds the text of the current token to a cell's text, within a cell's limit.
    void appendText(QString &text, int line)
    {
        // One text can arrive in several tokens, so the sum is tested before each append; exactly
        // cellChars characters pass. A line of 0 stands for text without a row, and the message
        // then names the member instead.
        if (text.size() + m_xml.text().size() > m_limits.cellChars)
            throw ReadError(readRefusal(m_path, line > 0 ? QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。").arg(line).arg(m_limits.cellChars)
                                                       : QStringLiteral("Excel 文件的%1有一段文字超过了 %2 个字，超出了可以导入的范围。").arg(m_shown.name).arg(m_limits.cellChars)));
        text += m_xml.text();
    }

    // A failed member stops the loop at once, whatever state the parser is in.
    bool atEnd() const { return m_member.failure() != ZipMember::Failure::None || m_xml.atEnd(); }

    // What went wrong, once the reading has stopped: the member's limit first (the XML only saw
    // its data end), then the XML itself.
    void check()
    {
        // The parser can stop before the member is read out, and the CRC is compared only at the
        // member's end, so the rest is read here. After an XML error the file is refused anyway
        // and the rest stays unread.
        if (!m_xml.hasError())
            m_member.finish();
        switch (m_member.failure()) {
        case ZipMember::Failure::None:
        case ZipMember::Failure::Missing:
            break;
        case ZipMember::Failure::Broken:
            refuse(QStringLiteral("无法解压，文件可能已损坏。"));
        case ZipMember::Failure::TooLarge:
            refuse(QStringLiteral("解压后超过了 %1 MB，超出了可以导入的范围。").arg(megabytesText(m_shown.limit)));
        case ZipMember::Failure::TooPacked:
            refuse(QStringLiteral("解压后是压缩时的 %1 倍以上，正常的 Excel 文件压缩不了这么多，这个文件可能是故意做成的。").arg(m_limits.packRatio));
        }
        if (m_xml.hasError())
            throw ReadError(readRefusal(m_path, QStringLiteral("Excel 文件的内容不完整，可能已损坏。")));
    }

    [[noreturn]] void refuse(const QString &what) const
    {
        throw ReadError(readRefusal(m_path, QStringLiteral("Excel 文件的%1").arg(m_shown.name) + what));
    }

private:
    // Path, member, limits and progress are held by reference and must outlive this object. The
    // Shown is copied, because callers build it as a temporary in the constructor call.
    const QString &m_path;
    Shown m_shown;
    ZipMember &m_member;
    const ReadLimits &m_limits;
    const ReadProgress &m_progress;
    qint64 m_doneBefore;
    qint64 m_total;
    QXmlStreamReader m_xml;
    qint64 m_lastTokenAt = 0;
    int m_depth = 0;
    qint64 m_elements = 0;
    quint32 m_tokens = 0;
};

// A cell reference such as B12: its column (0 = A) and row (1 = the first; 0 when it names none),
// each within the worksheet's limits. False when it is no reference.
bool parseCellReference(QStringView reference, int *column, int *row, const ReadLimits &limits, bool *outside)
{
    qsizetype at = 0;
    qint64 c = 0;
    // The letters are digits from 1 to 26 in base 26: B gives 2, AA gives 1 * 26 + 1 = 27, XFD
    // gives 16384, and the stored column is one less. Stopping after eight letters keeps the sum
    // well inside 64 bits.
    while (at < reference.size() && at < 8 && reference[at].toUpper() >= u'A' && reference[at].toUpper() <= u'Z')
        c = c * 26 + (reference[at++].toUpper().unicode() - u'A' + 1);
    // Without a leading letter, as in an empty text, the outputs stay untouched and the caller has
    // to choose the column.
    if (at == 0)
        return false;
    qint64 r = 0;
    qsizetype digits = 0;
    // A ninth letter or an eleventh digit is left unread, and anything left unread marks the
    // reference as outside. Letters alone give row 0. Values are clamped to one past the limit
    // before they are narrowed to int.
    while (at < reference.size() && digits < 10 && reference[at] >= u'0' && reference[at] <= u'9') {
        r = r * 10 + (reference[at++].unicode() - u'0');
        ++digits;
    }
    *outside = at < reference.size() || c > limits.columns || r > limits.rows;
    *column = int(qMin<qint64>(c, limits.columns + 1)) - 1;
    *row = int(qMin<qint64>(r, limits.rows + 1));
    return true;
}

} // namespace

// The first worksheet of an .xlsx file, row by row into the sink.
void readXlsx(const QString &path, qint64 fileSize, RowSink &sink, const ReadProgress &progress, const ReadLimits &limits)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        throw ReadError(readRefusal(path, QStringLiteral("这不是一个完整的 Excel 文件（.xlsx），可能没有下载完整。")));
    // Closes the archive on each way out, exceptions included. The members are declared later, so
    // they are destroyed first and still find the handle open.
    const std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    const char *const StringsName = "xl/sharedStrings.xml";
    const char *const SheetName = "xl/worksheets/sheet1.xml";
    // Both passes share one progress scale: the sheet's count starts where the strings ended. A
    // missing member adds 0.
    const qint64 total = zipMemberSize(zip, StringsName, limits.stringsBytes) + zipMemberSize(zip, SheetName, limits.sheetBytes);

    QStringList shared;
    qint64 sharedHeld = 0; // what the shared strings take in memory
    qint64 stringsBytes = 0;
    {
        // The enclosing block ends this member before the sheet is opened, because a minizip
        // handle has one current file at a time.
        ZipMember strings(zip, StringsName, limits.stringsBytes, limits.packRatio, fileSize);
        WorkbookXml xml(path, {QStringLiteral("共享文字表"), limits.stringsBytes}, strings, limits, progress, 0, total);
        // A workbook may do without shared strings; the list then stays empty and check() lets the
        // missing member pass.
        if (strings.failure() != ZipMember::Failure::Missing) {
            QString text;
            bool inText = false;
            int phonetic = 0; // inside a reading aid (rPh), which is not the cell's text
            while (!xml.atEnd()) {
                switch (xml.next()) {
                case QXmlStreamReader::StartElement:
                    if (xml.name() == u"si") {
                        text.clear();
                    } else if (xml.name() == u"rPh") {
                        ++phonetic;
                    } else if (xml.name() == u"t") {
                        // A formatted string has several t elements inside one si. Their texts are
                        // joined, since the buffer is cleared only at the si: runs "ab" and "cd"
                        // give "abcd".
                        inText = phonetic == 0;
                    }
                    break;
                case QXmlStreamReader::EndElement:
                    if (xml.name() == u"si") {
                        if (shared.size() >= limits.sharedStrings)
                            xml.refuse(QStringLiteral("超过了 %1 条文字，超出了可以导入的范围。").arg(limits.sharedStrings));
                        // Spare capacity left by the appends is dropped before the text is
                        // measured and kept for the whole sheet pass.
                        text.squeeze();
                        sharedHeld += heldSize(text);
                        if (sharedHeld > limits.heldBytes)
                            xml.refuse(QStringLiteral("文字太多，超出了可以导入的范围。"));
                        // Empty strings are added too: cells refer to entries by position, so
                        // skipping one would shift all that follow.
                        shared << text;
                        text = QString();
                    } else if (xml.name() == u"rPh") {
                        --phonetic;
                    } else if (xml.name() == u"t") {
                        inText = false;
                    }
                    break;
                case QXmlStreamReader::Characters:
                    if (inText)
                        xml.appendText(text, 0);
                    break;
                default:
                    break;
                }
            }
        }
        xml.check();
        stringsBytes = strings.unpacked();
    }

    ZipMember sheetData(zip, SheetName, limits.sheetBytes, limits.packRatio, fileSize);
    // Only a missing sheet is worded here. A member refused for another reason makes the loop
    // below end at once, and check() reports it.
    if (sheetData.failure() == ZipMember::Failure::Missing)
        throw ReadError(readRefusal(path, QStringLiteral("Excel 文件里没有工作表，可能已损坏。")));
    WorkbookXml sheet(path, {QStringLiteral("工作表"), limits.sheetBytes}, sheetData, limits, progress, stringsBytes, total);
    QStringList fields;
    QString value;
    QString type;
    int line = 0;
    int count = 0;  // the fields of the row so far (one past the last cell's column)
    int column = -1;
    bool inRow = false, inCell = false, inValue = false;
    int phonetic = 0;
    // Ends in refuse(), which throws, so the code after a call runs only with a value in range.
    const auto outside = [&](const QString &what) {
        sheet.refuse(QStringLiteral("%1超出了工作表的范围（最多 XFD 列、%2 行）。").arg(what).arg(limits.rows));
    };
    while (!sheet.atEnd()) {
        switch (sheet.next()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = sheet.name();
            if (name == u"row") {
                const QStringView r = sheet.attribute(QLatin1StringView("r"));
                bool ok = false;
                const qint64 number = r.toLongLong(&ok);
                if (!r.isEmpty() && (!ok || number < 1 || number > limits.rows))
                    outside(QStringLiteral("的行号“%1”").arg(r.left(20)));
                // After row 5, a row without a number becomes 6. A number that is present but
                // unreadable, below 1 or too large was refused above, so the fallback serves only
                // the empty attribute.
                line = ok ? int(number) : line + 1; // rows without a number follow the one before
                // Catches a counted row that follows the last permitted one.
                if (line > limits.rows)
                    outside(QStringLiteral("第 %1 行").arg(line));
                inRow = true;
                fields.clear();
                count = 0;
            } else if (name == u"c" && inRow) {
                inCell = true;
                // Copied, because the type is needed at the cell's end, several tokens later.
                type = sheet.attribute(QLatin1StringView("t")).toString();
                value.clear();
                const QStringView r = sheet.attribute(QLatin1StringView("r"));
                int cellRow = 0;
                bool beyond = false;
                // The next column is one past the furthest cell so far: after B (column 1), count
                // is 2 and the cell lands in C.
                if (!parseCellReference(r, &column, &cellRow, limits, &beyond))
                    column = count; // no reference: the next column
                else if (beyond)
                    outside(QStringLiteral("第 %1 行的单元格“%2”").arg(line).arg(r.left(20)));
                // Needed for counted columns, which the reference check has not seen.
                if (column >= limits.columns)
                    outside(QStringLiteral("第 %1 行").arg(line));
                // Cells the sink does not keep still count: a row with only A and D has a count of
                // 4.
                count = qMax(count, column + 1);
            } else if (inCell && (name == u"v" || (name == u"t" && phonetic == 0))) {
                // Stored values sit in v and inline text in t. Other text, such as a formula's, is
                // passed over because inValue stays false.
                inValue = true;
            } else if (inCell && name == u"rPh") {
                ++phonetic;
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = sheet.name();
            if (name == u"v" || name == u"t") {
                inValue = false;
            } else if (name == u"rPh") {
                --phonetic;
            } else if (name == u"c" && inCell) {
                inCell = false;
                if (column < sink.keepColumns()) {
                    // Fills the gap left by absent cells: with one field present, a cell in column
                    // 3 grows the list to 4, with 1 and 2 left empty.
                    while (fields.size() <= column)
                        fields << QString();
                    if (type == u"s") {
                        bool ok = false;
                        const int index = value.toInt(&ok);
                        // A shared string cell holds an index into the list. One that is no number
                        // or out of range gives an empty field, and the reading goes on.
                        fields[column] = ok && index >= 0 && index < shared.size() ? shared.at(index) : QString();
                    } else {
                        fields[column] = value;
                    }
                }
                value = QString();
            } else if (name == u"row" && inRow) {
                inRow = false;
                // False from the sink ends the import normally: the rest of the sheet is not
                // unpacked, and neither check() nor the last progress call runs.
                if (!sink.take(line, fields, count, RowShape{}))
                    return; // the exporter's closing lines
                fields.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inValue)
                sheet.appendText(value, line);
            break;
        default:
            break;
        }
    }
    sheet.check();
    // Brings the progress to its full total, whatever the members really unpacked to, and is the
    // last point at which the user can cancel.
    if (progress && !progress(total, total))
        throw ReadCancelled();
}


} // namespace dovra
