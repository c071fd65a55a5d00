/*
 * Decodes bytes as UTF-8 or GB18030 and reports those that do not fit rather than passing on
 * damaged text. For input read in pieces, wholeUtf8 tells how much of a piece ends on a whole
 * character, while Gb18030Decoder carries the unfinished bytes over itself. decodeText takes a
 * complete text and chooses between the two encodings.
 */
#include "format/textcodec.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace dovra {

qsizetype wholeUtf8(QByteArrayView bytes)
{
    // Looks back for the last lead byte. A piece ending in E6 97 finds E6 at back 2; it needs 3
    // bytes, so the piece is cut before it.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

Gb18030Decoder::Gb18030Decoder()
    : m_cd(iconv_open("UTF-8", "GB18030"))
{
}

Gb18030Decoder::~Gb18030Decoder()
{
    if (iconv_t(m_cd) != iconv_t(-1))
        iconv_close(iconv_t(m_cd));
}

bool Gb18030Decoder::decode(const QByteArray &piece, QString *out)
{
    if (iconv_t(m_cd) == iconv_t(-1))
        return false;
    m_pending += piece;
    QByteArray result(m_pending.size() * 2 + 16, '\0');
    char *in = m_pending.data();
    size_t inLeft = size_t(m_pending.size());
    char *outPtr = result.data();
    size_t outLeft = size_t(result.size());
    // EINVAL only means the input ends inside a character; those bytes stay in m_pending for the
    // next piece.
    if (iconv(iconv_t(m_cd), &in, &inLeft, &outPtr, &outLeft) == size_t(-1) && errno != EINVAL)
        return false;
    result.truncate(result.size() - qsizetype(outLeft));
    m_pending.remove(0, m_pending.size() - qsizetype(inLeft));
    *out = QString::fromUtf8(result);
    return true;
}

bool isGb18030Name(const QByteArray &set)
{
    const QByteArray s = set.trimmed().toLower();
    return s == "gb2312" || s == "gbk" || s == "gb18030" || s == "cp936" || s == "x-gbk";
}

std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray set = charset.trimmed().toLower();
    QByteArrayView data(bytes);
    const bool bom = data.startsWith("\xEF\xBB\xBF");
    if (bom)
        data = data.sliced(3);
    const bool gb = isGb18030Name(set);
    if (!gb && (set.isEmpty() || set == "utf-8" || set == "utf8" || set == "us-ascii")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError())
            return text;
        // Bytes declared as UTF-8 must be UTF-8. With no set named, or us-ascii, they get a second
        // try as GB18030.
        if (!set.isEmpty() && set != "us-ascii")
            return std::nullopt;
    } else if (!gb) {
        return std::nullopt; // a character set no Chinese bank writes
    }
    Gb18030Decoder decoder;
    QString text;
    if (!decoder.decode(data.toByteArray(), &text) || !decoder.complete())
        return std::nullopt;
    return text;
}

} // namespace dovra
