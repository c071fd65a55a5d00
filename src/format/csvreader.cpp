#include "format/csvreader.h"

#include "format/textcodec.h"

#include <QFile>
#include <QStringDecoder>

namespace dovra {

namespace {

// CSV records with quotes ("" inside a quoted field is a quote), read piece by piece as the text
// is decoded; a quote still open at the end means the file was cut inside a row.
class CsvRecords
{
public:
    CsvRecords(const QString &path, const ReadLimits &limits, RowSink &rows)
        : m_path(path)
        , m_limits(limits)
        , m_rows(rows)
    {
    }

    // False once the rows want no more.
    bool feed(QStringView text)
    {
        qsizetype i = 0;
        const qsizetype n = text.size();
        if (m_crPending) { // a CR LF across two pieces: the row ended at the CR
            m_crPending = false;
            if (n > 0 && text[0] == u'\n')
                i = 1;
        }
        while (i < n) {
            if (m_quotePending) { // a quote inside quotes: doubled it is one, else it closed them
                m_quotePending = false;
                if (text[i] == u'"') {
                    append(QStringView(u"\""));
                    ++i;
                    continue;
                }
                m_quoted = false;
            }
            if (m_quoted) {
                qsizetype j = i;
                while (j < n && text[j] != u'"') {
                    if (text[j] == u'\n')
                        ++m_line;
                    ++j;
                }
                append(text.sliced(i, j - i));
                m_quotePending = j < n;
                i = j < n ? j + 1 : n;
                continue;
            }
            const QChar c = text[i];
            if (c == u'"' && !m_started) {
                m_quoted = true;
                m_started = true;
                ++i;
            } else if (c == u',') {
                endField();
                ++i;
            } else if (c == u'\n' || c == u'\r') {
                if (c == u'\r') {
                    if (i + 1 == n)
                        m_crPending = true;
                    else if (text[i + 1] == u'\n')
                        ++i;
                }
                ++i;
                if (!endRecord())
                    return false;
            } else {
                qsizetype j = i + 1;
                while (j < n && text[j] != u',' && text[j] != u'\n' && text[j] != u'\r')
                    ++j;
                append(text.sliced(i, j - i));
                m_started = true;
                i = j;
            }
        }
        return true;
    }

    void finish()
    {
        if (m_quoted && !m_quotePending)
            throw ReadError(readRefusal(m_path, QStringLiteral("文件在第 %1 行的一个引号里就结束了，可能没有下载完整。").arg(m_recordLine)));
        if (m_started || m_count > 0 || m_length > 0)
            endRecord(false); // the last line, without its line end
    }

private:
    void append(QStringView text)
    {
        m_length += text.size();
        if (m_length > m_limits.cellChars)
            throw ReadError(readRefusal(m_path, QStringLiteral("第 %1 行有一格超过了 %2 个字，超出了可以导入的范围。")
                                                  .arg(m_recordLine).arg(m_limits.cellChars)));
        if (m_count < m_rows.keepColumns())
            m_field += text;
        if (!text.isEmpty())
            m_lastFilled = m_count;
    }

    void endField()
    {
        if (++m_count > m_limits.columns)
            throw ReadError(readRefusal(m_path, QStringLiteral("第 %1 行超过了 %2 列，超出了可以导入的范围。").arg(m_recordLine).arg(m_limits.columns)));
        if (m_count <= m_rows.keepColumns())
            m_fields << std::move(m_field);
        m_field = QString();
        m_length = 0;
        m_started = false;
    }

    bool endRecord(bool ended = true)
    {
        endField();
        const int line = m_recordLine;
        m_recordLine = ++m_line;
        const bool more = m_rows.take(line, m_fields, m_count, RowShape{true, m_lastFilled, ended});
        m_fields.clear();
        m_count = 0;
        m_lastFilled = -1;
        return more;
    }

    const QString &m_path;
    const ReadLimits &m_limits;
    RowSink &m_rows;
    QStringList m_fields;
    QString m_field;
    qsizetype m_length = 0; // of the field, kept or not
    int m_count = 0;        // fields of the record so far
    int m_lastFilled = -1;  // the last of them that is not empty
    bool m_quoted = false;
    bool m_quotePending = false;
    bool m_started = false;
    bool m_crPending = false;
    int m_line = 1;
    int m_recordLine = 1;
};

} // namespace

void readCsv(const QString &path, QFile &file, const std::function<RowSink &()> &freshSink, const ReadProgress &progress,
             const ReadLimits &limits)
{
    constexpr qint64 Piece = 1 << 20;
    const qint64 size = file.size();
    for (const bool utf8 : {true, false}) {
        file.seek(0);
        const bool bom = file.peek(3) == "\xEF\xBB\xBF";
        if (bom)
            file.seek(3);
        RowSink &rows = freshSink();
        CsvRecords parser(path, limits, rows);
        Gb18030Decoder gb;
        QByteArray carried; // the start of a UTF-8 sequence the piece cut
        bool failed = false;
        while (!file.atEnd()) {
            QByteArray piece = file.read(Piece);
            if (piece.isEmpty() && file.error() != QFileDevice::NoError)
                throw ReadError(readRefusal(path, QStringLiteral("读取文件时出错，请检查它是否还在、是否允许读取。")));
            QString text;
            if (utf8) {
                piece.prepend(carried);
                const qsizetype whole = wholeUtf8(piece);
                carried = piece.mid(whole);
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                text = decoder.decode(QByteArrayView(piece).first(whole));
                failed = decoder.hasError() && !bom; // a file that says it is UTF-8 is read as such
            } else if (!gb.decode(piece, &text)) {
                failed = true;
            }
            if (failed)
                break;
            if (!parser.feed(text))
                break; // the exporter's closing lines: the rest does not matter
            if (progress && !progress(file.pos(), size))
                throw ReadCancelled();
        }
        if (!failed && (utf8 ? carried.isEmpty() || bom : gb.complete())) {
            parser.finish();
            return;
        }
    }
    throw ReadError(readRefusal(path, QStringLiteral("文件的文字编码无法识别（只认 UTF-8 和 GB18030），文件可能已损坏。")));
}

} // namespace dovra
