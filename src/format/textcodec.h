#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace dovra {

// How much of bytes ends with a whole UTF-8 sequence; the rest waits for the next piece.
qsizetype wholeUtf8(QByteArrayView bytes);

// GB18030 (which holds GBK and GB2312) through the C library's iconv, piece by piece: a character
// split between two pieces waits for the second.
class Gb18030Decoder
{
public:
    Gb18030Decoder();
    ~Gb18030Decoder();
    Gb18030Decoder(const Gb18030Decoder &) = delete;
    Gb18030Decoder &operator=(const Gb18030Decoder &) = delete;

    // False when the bytes are not GB18030.
    bool decode(const QByteArray &piece, QString *out);
    // Whether no character waits for more bytes.
    bool complete() const { return m_pending.isEmpty(); }

private:
    void *m_cd;
    QByteArray m_pending;
};

// Whether a document's character set name is one GB18030 reads (gb2312, gbk, gb18030, cp936).
bool isGb18030Name(const QByteArray &set);

// Text of a whole block of bytes in the character set a document names (utf-8, gb2312, gbk,
// gb18030; empty: UTF-8 when the bytes are UTF-8, else GB18030). A BOM is dropped. Nothing when
// the bytes are not in that set.
std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset = {});

} // namespace dovra
