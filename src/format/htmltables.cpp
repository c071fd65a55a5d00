#include "format/htmltables.h"

#include "format/textcodec.h"

#include <QIODevice>
#include <QList>
#include <QStringDecoder>
#include <functional>
#include <memory>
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

    // Scans a piece of the text; `last` when no more follows. Returns how much of it was used:
    // a tag, comment or character reference cut at the piece's end waits for the next piece.
    qsizetype scan(QStringView text, bool last)
    {
        qsizetype i = 0;
        const qsizetype n = text.size();
        if (!m_skipUntil.isEmpty()) {
            // Inside a <script> or <style>: its text is no cell's.
            const qsizetype end = text.indexOf(m_skipUntil, 0, Qt::CaseInsensitive);
            if (end < 0) {
                if (last)
                    finish();
                return last ? n : qMax<qsizetype>(0, n - m_skipUntil.size());
            }
            m_skipUntil.clear();
            i = end;
        }
        while (i < n && !m_stopped) {
            if (text[i] != u'<') {
                qsizetype j = i;
                while (j < n && text[j] != u'<') {
                    if (m_inCell) {
                        if (text[j] == u'&') {
                            if (!last && n - j <= 12 && text.indexOf(u';', j) < 0)
                                return j; // a reference the next piece ends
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
            if (text.sliced(i).startsWith(u"<!--") || (!last && n - i < 4 && QStringView(u"<!--").startsWith(text.sliced(i)))) {
                const qsizetype end = text.indexOf(u"-->", i + 4);
                if (end < 0)
                    return waitOrFinish(i, n, last);
                tokenLength(end - i);
                i = end + 3;
                continue;
            }
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close < 0)
                return waitOrFinish(i, n, last); // at the end: a document cut inside a tag, what came before is read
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
                m_skipUntil = QStringLiteral("</") + name;
                const qsizetype end = text.indexOf(m_skipUntil, i, Qt::CaseInsensitive);
                if (end < 0) {
                    if (last)
                        finish();
                    return last ? n : qMax(i, n - m_skipUntil.size());
                }
                m_skipUntil.clear();
                i = end;
                continue;
            }
            element(name, closing);
        }
        if (last)
            finish();
        return n;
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

    // A token not ended in this piece: the rest waits for the next one, unless it is too long
    // already or nothing follows.
    qsizetype waitOrFinish(qsizetype at, qsizetype n, bool last)
    {
        if (last) {
            finish();
            return n;
        }
        tokenLength(n - at);
        return at;
    }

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
    QString m_skipUntil; // the end tag of a script or style being skipped
};

// A source of the document's bytes, piece by piece; false once none are left.
using BytePieces = std::function<bool(QByteArray *piece)>;

// The document's text piece by piece in its character set: decoded as it comes, never held whole.
class TextPieces
{
public:
    TextPieces(const QByteArray &set, BytePieces bytes)
        : m_bytes(std::move(bytes))
        , m_gb(isGb18030Name(set))
        , m_utf8(QStringDecoder::Utf8)
    {
    }

    // False once the bytes are over; throws nothing, `failed()` tells bytes not in the set.
    bool next(QString *text)
    {
        QByteArray piece;
        if (!m_bytes(&piece))
            return false;
        if (m_first) {
            m_first = false;
            if (piece.startsWith("\xEF\xBB\xBF"))
                piece.remove(0, 3);
        }
        if (m_gb) {
            if (!m_gbDecoder.decode(piece, text))
                m_failed = true;
        } else {
            *text = m_utf8.decode(piece);
            m_failed = m_failed || m_utf8.hasError();
        }
        return true;
    }
    bool failed() const { return m_failed || (m_gb ? !m_gbDecoder.complete() : false); }

private:
    BytePieces m_bytes;
    bool m_gb;
    bool m_first = true;
    bool m_failed = false;
    QStringDecoder m_utf8;
    Gb18030Decoder m_gbDecoder;
};

// The character set to read a document in: the one it names when its bytes are that, else
// UTF-8 when they are, else GB18030; empty when none fits. Each try reads the bytes through once.
std::optional<QByteArray> charsetOf(QByteArray named, const std::function<BytePieces()> &bytes)
{
    QByteArrayList tries;
    named = named.trimmed().toLower();
    if (!named.isEmpty())
        tries << named;
    tries << QByteArray("utf-8") << QByteArray("gb18030");
    for (const QByteArray &set : tries) {
        if (!isGb18030Name(set) && set != "utf-8" && set != "utf8" && set != "us-ascii")
            continue; // a character set no Chinese bank writes
        TextPieces text(set, bytes());
        QString piece;
        while (text.next(&piece) && !text.failed()) {
        }
        if (!text.failed())
            return set;
    }
    return std::nullopt;
}

// Reads a file `step` bytes at a time.
BytePieces fileBytes(QIODevice &file, qint64 step = qint64(1) << 20)
{
    return [&file, step](QByteArray *piece) {
        *piece = file.read(step);
        return !piece->isEmpty();
    };
}

// The first text/html part of a mail read line by line from a device, its transfer encoding
// undone piece by piece: the message is never held whole.
class MailHtml
{
public:
    MailHtml(const QString &path, QIODevice &device, const ReadLimits &limits)
        : m_path(path)
        , m_device(device)
        , m_limits(limits)
    {
    }

    // Reads up to the HTML part's body; false when the message has none.
    bool find()
    {
        QByteArray type = headerOf(readHeaders());
        for (;;) {
            const QByteArray mime = type.split(';').first().trimmed().toLower();
            if (mime.startsWith("multipart/")) {
                const QByteArray boundary = mailParameter(type, "boundary");
                if (boundary.isEmpty())
                    return false;
                m_boundaries << boundary;
                if (!skipToDelimiter())
                    return false;
            } else if (mime == "text/html") {
                m_charset = mailParameter(type, "charset");
                m_encoding = m_headers.isEmpty() ? QByteArray() : mailHeader(m_headers, "content-transfer-encoding").trimmed().toLower();
                return true;
            } else if (m_boundaries.isEmpty() || !skipToDelimiter()) {
                return false; // a single part of another kind, or the last part done
            }
            type = headerOf(readHeaders());
        }
    }

    const QByteArray &charset() const { return m_charset; }
    // Whether the message ended before the delimiter that closes the HTML part.
    bool cut() const { return m_cut; }

    // The next piece of the part's body, decoded; false at its end.
    bool next(QByteArray *piece)
    {
        piece->clear();
        while (piece->isEmpty()) {
            QByteArray line;
            if (!readLine(&line)) {
                m_cut = !m_boundaries.isEmpty();
                return flush(piece);
            }
            if (m_lineStart && line.startsWith("--") && isDelimiter(line)) {
                m_done = true;
                return flush(piece);
            }
            m_lineStart = line.endsWith('\n');
            decode(line, piece);
        }
        return true;
    }

private:
    QByteArray headerOf(const QByteArray &headers)
    {
        m_headers = headers;
        return mailHeader(headers, "content-type");
    }

    // A block of header lines up to the empty line.
    QByteArray readHeaders()
    {
        QByteArray headers, line;
        while (readLine(&line)) {
            if (line == "\n" || line == "\r\n")
                break;
            headers += line;
            if (headers.size() > m_limits.xmlTokenBytes)
                throw ReadError(readRefusal(m_path, QStringLiteral("邮件的头部超过了 %1 KB，不是正常的账单邮件。").arg(m_limits.xmlTokenBytes >> 10)));
        }
        return headers;
    }

    // Passes lines over up to the next part's delimiter of the innermost multipart (its closing
    // one closes it and goes on in the one around it); false at the end of the message.
    bool skipToDelimiter()
    {
        QByteArray line;
        bool lineStart = true;
        while (readLine(&line)) {
            const bool start = lineStart;
            lineStart = line.endsWith('\n');
            if (!start || !line.startsWith("--"))
                continue;
            const QByteArray text = line.trimmed();
            for (qsizetype b = m_boundaries.size() - 1; b >= 0; --b) {
                if (text == "--" + m_boundaries[b]) {
                    m_boundaries.resize(b + 1);
                    return true;
                }
                if (text == "--" + m_boundaries[b] + "--") {
                    m_boundaries.resize(b);
                    if (m_boundaries.isEmpty())
                        return false;
                    break;
                }
            }
        }
        m_cut = true;
        return false;
    }

    bool isDelimiter(const QByteArray &line) const
    {
        const QByteArray text = line.trimmed();
        for (const QByteArray &b : m_boundaries)
            if (text == "--" + b || text == "--" + b + "--")
                return true;
        return false;
    }

    // A line, or the first 64 KiB of a longer one, into a buffer used again and again.
    bool readLine(QByteArray *line)
    {
        m_buffer.resize(64 * 1024 + 1);
        const qint64 got = m_device.readLine(m_buffer.data(), m_buffer.size());
        if (got <= 0) {
            line->clear();
            return false;
        }
        *line = QByteArray(m_buffer.constData(), got);
        return true;
    }

    void decode(const QByteArray &line, QByteArray *out)
    {
        if (m_encoding == "base64") {
            for (const char c : line)
                if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                    m_carry += c;
            const qsizetype whole = m_carry.size() / 4 * 4;
            if (whole == 0)
                return;
            const auto decoded = QByteArray::fromBase64Encoding(m_carry.left(whole), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw ReadError(readRefusal(m_path, QStringLiteral("邮件里的账单内容（base64）已损坏。")));
            *out = decoded.decoded;
            m_carry.remove(0, whole);
        } else if (m_encoding == "quoted-printable") {
            m_carry += line;
            // A line cut by the reader may end inside "=XX": that waits for the rest.
            qsizetype keep = 0;
            if (!m_carry.endsWith('\n')) {
                const qsizetype eq = m_carry.lastIndexOf('=');
                if (eq >= 0 && eq >= m_carry.size() - 2)
                    keep = m_carry.size() - eq;
            }
            *out = quotedPrintable(m_carry.left(m_carry.size() - keep));
            m_carry.remove(0, m_carry.size() - keep);
        } else {
            *out = line;
        }
    }

    bool flush(QByteArray *piece)
    {
        if (m_encoding == "base64" && !m_carry.isEmpty()) {
            // What a cut message left: decoded as far as it goes.
            const auto decoded = QByteArray::fromBase64Encoding(m_carry);
            *piece = decoded.decoded;
            m_carry.clear();
        } else if (!m_carry.isEmpty()) {
            *piece = quotedPrintable(m_carry);
            m_carry.clear();
        }
        return !piece->isEmpty();
    }

    const QString &m_path;
    QIODevice &m_device;
    const ReadLimits &m_limits;
    QByteArrayList m_boundaries;
    QByteArray m_headers;
    QByteArray m_charset;
    QByteArray m_encoding;
    QByteArray m_carry;
    QByteArray m_buffer;
    bool m_lineStart = true;
    bool m_done = false;
    bool m_cut = false;
};

// Reads the rows of an HTML document whose bytes come in pieces (`bytes` starts them anew for
// each pass: one to find the character set, one to read).
bool readHtmlPieces(const QString &path, const std::function<BytePieces()> &bytes, RowSink &sink, const ReadLimits &limits,
                    const QByteArray &named)
{
    const std::optional<QByteArray> set = charsetOf(named, bytes);
    if (!set)
        throw ReadError(readRefusal(path, QStringLiteral("文件的文字编码无法识别（只认 UTF-8 和 GB18030），文件可能已损坏。")));
    HtmlRows rows(path, sink, limits);
    TextPieces text(*set, bytes());
    QString pending, piece;
    while (text.next(&piece)) {
        pending += piece;
        pending.remove(0, rows.scan(pending, false));
        if (rows.stopped())
            return false;
    }
    rows.scan(pending, true);
    return rows.endedInTable();
}

// The character set a page names in its <meta>, from its first bytes.
QByteArray metaCharset(const QByteArray &start)
{
    static const QRegularExpression meta(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_-]+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(start.left(4096)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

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
    const QByteArray named = charset.isEmpty() ? metaCharset(bytes) : charset;
    return readHtmlPieces(path, [&bytes]() -> BytePieces {
        return [&bytes, done = false](QByteArray *piece) mutable {
            if (done)
                return false;
            *piece = bytes;
            done = true;
            return true;
        };
    }, sink, limits, named);
}

bool readHtmlFile(const QString &path, QIODevice &file, RowSink &sink, const ReadLimits &limits)
{
    const QByteArray named = metaCharset(file.peek(4096));
    return readHtmlPieces(path, [&file]() -> BytePieces {
        file.seek(0);
        return fileBytes(file);
    }, sink, limits, named);
}

bool readMailFile(const QString &path, QIODevice &file, RowSink &sink, const ReadLimits &limits)
{
    // Found once for its character set; each pass then reads the message again from its start.
    std::unique_ptr<MailHtml> mail;
    bool cut = false;
    const auto start = [&]() -> BytePieces {
        file.seek(0);
        mail = std::make_unique<MailHtml>(path, file, limits);
        if (!mail->find()) {
            cut = mail->cut();
            return [](QByteArray *) { return false; };
        }
        return [&mail, &cut](QByteArray *piece) {
            const bool more = mail->next(piece);
            cut = mail->cut();
            return more;
        };
    };
    file.seek(0);
    MailHtml probe(path, file, limits);
    if (!probe.find())
        throw ReadError(readRefusal(path, probe.cut() ? QStringLiteral("邮件不完整，没有读到其中 HTML 格式的账单内容。")
                                                      : QStringLiteral("邮件里没有 HTML 格式的账单内容。")));
    const bool endedInTable = readHtmlPieces(path, start, sink, limits, probe.charset());
    return endedInTable || cut;
}

} // namespace dovra
