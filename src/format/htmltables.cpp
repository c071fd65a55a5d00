#include "format/htmltables.h"

#include "format/textcodec.h"

#include <QList>
#include <QRegularExpression>

namespace dovra {

namespace {

// The first bytes after a BOM and white space.
QByteArrayView htmlStart(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    qsizetype i = 0;
    while (i < view.size() && (view[i] == ' ' || view[i] == '\t' || view[i] == '\r' || view[i] == '\n'))
        ++i;
    return view.sliced(i);
}

// A header's value of a block of mail headers (folded lines joined); empty when it is missing.
QByteArray mailHeader(const QByteArray &headers, const QByteArray &name)
{
    const QList<QByteArray> lines = headers.split('\n');
    QByteArray value;
    bool in = false;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (in && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += ' ' + line.trimmed();
            continue;
        }
        if (in)
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name) {
            value = line.mid(colon + 1).trimmed();
            in = true;
        }
    }
    return value;
}

// A parameter of a header value: boundary="x" or charset=gbk.
QByteArray mailParameter(const QByteArray &value, const QByteArray &name)
{
    const QList<QByteArray> parts = value.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals > 0 && part.left(equals).trimmed().toLower() == name) {
            QByteArray v = part.mid(equals + 1).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

QByteArray quotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\n') { // a soft line break
            ++i;
        } else if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < in.size() && isxdigit(uchar(in[i + 1])) && isxdigit(uchar(in[i + 2]))) {
            out += char(QByteArray(in.constData() + i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits a message at its first empty line into headers and body.
void splitMail(const QByteArray &message, QByteArray *headers, QByteArray *body)
{
    qsizetype end = message.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    const qsizetype lf = message.indexOf("\n\n");
    if (lf >= 0 && (end < 0 || lf < end)) {
        end = lf;
        skip = 2;
    }
    if (end < 0) {
        *headers = message;
        body->clear();
        return;
    }
    *headers = message.left(end + 1);
    *body = message.mid(end + skip);
}

QString collapsedCell(const QString &text)
{
    return text.simplified();
}

// A character reference or named entity at text[at] ('&'); appends what it stands for and moves at
// past it. Unknown ones are kept as written.
void appendEntity(QStringView text, qsizetype &at, QString &out)
{
    const qsizetype semi = text.indexOf(u';', at);
    if (semi < 0 || semi - at > 10) {
        out += u'&';
        ++at;
        return;
    }
    const QStringView name = text.sliced(at + 1, semi - at - 1);
    char32_t code = 0;
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint value = name.startsWith(u"#x") || name.startsWith(u"#X") ? name.sliced(2).toUInt(&ok, 16) : name.sliced(1).toUInt(&ok, 10);
        if (ok && value > 0 && value < 0x110000)
            code = value;
    } else if (name == u"nbsp" || name == u"ensp" || name == u"emsp") {
        code = u' ';
    } else if (name == u"amp") {
        code = u'&';
    } else if (name == u"lt") {
        code = u'<';
    } else if (name == u"gt") {
        code = u'>';
    } else if (name == u"quot") {
        code = u'"';
    } else if (name == u"apos") {
        code = u'\'';
    } else if (name == u"yen") {
        code = u'¥';
    }
    if (code == 0) {
        out += u'&';
        ++at;
        return;
    }
    out += QString::fromUcs4(&code, 1);
    at = semi + 1;
}

// The rows of the tables of one HTML text, scanned once from left to right.
class HtmlRows
{
public:
    HtmlRows(const QString &path, RowSink &sink, const ReadLimits &limits)
        : m_path(path)
        , m_sink(sink)
        , m_limits(limits)
    {
    }

    void scan(QStringView text)
    {
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            if (text[i] != u'<') {
                qsizetype j = i;
                while (j < n && text[j] != u'<') {
                    if (m_inCell) {
                        if (text[j] == u'&') {
                            appendEntity(text, j, m_cell);
                        } else {
                            m_cell += text[j];
                            ++j;
                        }
                        if (m_cell.size() > m_limits.cellChars)
                            refuse(QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。").arg(m_row + 1).arg(m_limits.cellChars));
                    } else {
                        ++j;
                    }
                }
                i = j;
                continue;
            }
            if (text.sliced(i).startsWith(u"<!--")) {
                const qsizetype end = text.indexOf(u"-->", i + 4);
                if (end < 0)
                    return finish();
                tokenLength(end - i);
                i = end + 3;
                continue;
            }
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close < 0)
                return finish(); // a document cut inside a tag: what came before is read
            tokenLength(close - i);
            QStringView tag = text.sliced(i + 1, close - i - 1);
            i = close + 1;
            const bool closing = tag.startsWith(u'/');
            if (closing)
                tag = tag.sliced(1);
            qsizetype nameEnd = 0;
            while (nameEnd < tag.size() && (tag[nameEnd].isLetterOrNumber()))
                ++nameEnd;
            const QString name = tag.first(nameEnd).toString().toLower();
            if (name.isEmpty())
                continue; // <!DOCTYPE>, <?xml?>
            if (++m_elements > m_limits.xmlElements)
                refuse(QStringLiteral("HTML 文件超过了 %1 个元素，超出了可以导入的范围。").arg(m_limits.xmlElements));
            if (!closing && (name == u"script" || name == u"style" || name == u"title" || name == u"head")) {
                // Their text is no cell's; skipped to their end tag.
                const qsizetype end = text.indexOf(QString(QStringLiteral("</") + name), i, Qt::CaseInsensitive);
                if (end < 0)
                    return finish();
                i = end;
                continue;
            }
            element(name, closing);
        }
        finish();
    }

    bool stopped() const { return m_stopped; }

private:
    void element(const QString &name, bool closing)
    {
        if (m_stopped)
            return;
        if (name == u"table") {
            if (closing) {
                endRow();
                m_depth = qMax(0, m_depth - 1);
            } else {
                ++m_depth;
            }
        } else if (name == u"tr") {
            if (closing) {
                endRow();
            } else {
                if (m_inRow && m_rowDepth == m_depth)
                    endRow(); // the previous row without its </tr>
                startRow();
            }
        } else if (name == u"td" || name == u"th") {
            if (closing) {
                endCell();
            } else {
                if (!m_inRow)
                    startRow();
                endCell();
                m_inCell = true;
                m_cell.clear();
            }
        } else if (m_inCell && (name == u"br" || name == u"p" || name == u"div" || name == u"li")) {
            m_cell += u' ';
        }
    }

    void startRow()
    {
        m_inRow = true;
        m_inCell = false;
        m_rowDepth = m_depth;
        m_fields.clear();
        m_count = 0;
    }

    void endCell()
    {
        if (!m_inCell)
            return;
        m_inCell = false;
        if (++m_count > m_limits.columns)
            refuse(QStringLiteral("第 %1 行超过了 %2 列，超出了可以导入的范围。").arg(m_row + 1).arg(m_limits.columns));
        if (m_count <= m_sink.keepColumns())
            m_fields << collapsedCell(m_cell);
        m_cell.clear();
    }

    void endRow()
    {
        endCell();
        if (!m_inRow)
            return;
        m_inRow = false;
        if (m_count == 0)
            return;
        if (++m_row > m_limits.rows)
            refuse(QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(m_limits.rows));
        if (!m_sink.take(m_row, m_fields, m_count, RowShape{}))
            m_stopped = true;
        m_fields.clear();
        m_count = 0;
    }

    void finish()
    {
        if (!m_stopped)
            endRow();
    }

public:
    // Whether the text ended with a table still open (its </table> never came): a cut file.
    bool endedInTable() const { return !m_stopped && m_depth > 0; }

private:

    void tokenLength(qsizetype length) const
    {
        if (length > m_limits.xmlTokenBytes)
            refuse(QStringLiteral("HTML 文件里有一个超过 %1 KB 的标记，不是正常的账单。").arg(m_limits.xmlTokenBytes >> 10));
    }

    [[noreturn]] void refuse(const QString &what) const { throw ReadError(readRefusal(m_path, what)); }

    const QString &m_path;
    RowSink &m_sink;
    const ReadLimits &m_limits;
    QStringList m_fields;
    QString m_cell;
    int m_count = 0;
    int m_row = 0;
    int m_depth = 0;    // tables open around the current point
    int m_rowDepth = 0; // the table depth the open row belongs to
    qint64 m_elements = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_stopped = false;
};

} // namespace

bool looksLikeHtml(const QByteArray &start)
{
    const QByteArrayView view = htmlStart(start);
    if (!view.startsWith("<"))
        return false;
    const QByteArray lower = view.first(qMin<qsizetype>(view.size(), 8192)).toByteArray().toLower();
    return lower.contains("<html") || lower.contains("<table") || lower.contains("<!doctype html");
}

bool looksLikeMail(const QByteArray &start)
{
    static const QRegularExpression firstLine(QStringLiteral("^[A-Za-z][A-Za-z0-9-]*:"));
    if (!firstLine.match(QString::fromLatin1(start.left(80))).hasMatch())
        return false;
    QByteArray headers, body;
    splitMail(start.left(65536), &headers, &body);
    const QByteArray lower = ("\n" + headers).toLower();
    return lower.contains("\nmime-version:") || lower.contains("\ncontent-type:");
}

QByteArray htmlOfMail(const QString &path, const QByteArray &message, QByteArray *charset, bool *cut)
{
    if (cut)
        *cut = false;
    QList<QByteArray> parts{message};
    int looked = 0;
    while (!parts.isEmpty() && looked < 256) {
        const QByteArray part = parts.takeFirst();
        ++looked;
        QByteArray headers, body;
        splitMail(part, &headers, &body);
        const QByteArray type = mailHeader(headers, "content-type");
        const QByteArray mime = type.split(';').first().trimmed().toLower();
        if (mime.startsWith("multipart/")) {
            const QByteArray boundary = mailParameter(type, "boundary");
            if (boundary.isEmpty())
                continue;
            const QByteArray delimiter = "--" + boundary;
            qsizetype at = body.indexOf(delimiter);
            QList<QByteArray> inner;
            bool closed = false;
            while (at >= 0) {
                qsizetype from = body.indexOf('\n', at);
                if (body.mid(at + delimiter.size(), 2) == "--") {
                    closed = true;
                    break;
                }
                if (from < 0)
                    break;
                ++from;
                const qsizetype next = body.indexOf(QByteArray("\n" + delimiter), from);
                inner << body.mid(from, next < 0 ? -1 : next - from + 1);
                at = next < 0 ? -1 : next + 1;
            }
            if (!closed && cut)
                *cut = true; // the message ends before its closing delimiter
            parts = inner + parts; // in document order: the first HTML part wins
            continue;
        }
        if (mime != "text/html")
            continue;
        const QByteArray encoding = mailHeader(headers, "content-transfer-encoding").toLower();
        *charset = mailParameter(type, "charset");
        if (encoding == "base64") {
            QByteArray clean = body;
            clean.replace('\r', "").replace('\n', "").replace(' ', "").replace('\t', "");
            const auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw ReadError(readRefusal(path, QStringLiteral("邮件里的账单内容（base64）已损坏。")));
            return decoded.decoded;
        }
        if (encoding == "quoted-printable")
            return quotedPrintable(body);
        return body;
    }
    throw ReadError(readRefusal(path, QStringLiteral("邮件里没有 HTML 格式的账单内容。")));
}

bool readHtmlTables(const QString &path, const QByteArray &bytes, RowSink &sink, const ReadLimits &limits, const QByteArray &charset)
{
    QByteArray set = charset;
    if (set.isEmpty()) {
        static const QRegularExpression meta(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_-]+)"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = meta.match(QString::fromLatin1(bytes.left(4096)));
        if (m.hasMatch())
            set = m.captured(1).toLatin1();
    }
    std::optional<QString> text = decodeText(bytes, set);
    if (!text && !set.isEmpty())
        text = decodeText(bytes); // a page that names a character set it is not written in
    if (!text)
        throw ReadError(readRefusal(path, QStringLiteral("文件的文字编码无法识别（只认 UTF-8 和 GB18030），文件可能已损坏。")));
    HtmlRows rows(path, sink, limits);
    rows.scan(*text);
    return rows.endedInTable();
}

} // namespace dovra
