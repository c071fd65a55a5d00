#include "records/mnemonic.h"

#include <QByteArray>
#include <array>
#include <iconv.h>

namespace dovra {

namespace {
struct Range
{
    unsigned from;
    char letter;
};

// Start of each letter's range; the ranges abut, the last one ends at D7F9.
constexpr std::array<Range, 23> Ranges = {{
    {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
    {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
    {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
    {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'},
}};
constexpr unsigned LastCode = 0xD7F9;

// One character in GBK, or an empty array when GBK has no code for it.
QByteArray toGbk(const QString &character)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == iconv_t(-1))
        return {};
    QByteArray in = character.toUtf8();
    QByteArray out(8, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}
} // namespace

QChar PinyinInitial(unsigned code)
{
    if (code < Ranges.front().from || code > LastCode)
        return QChar(0);
    char letter = Ranges.front().letter;
    for (const Range &r : Ranges) {
        if (code < r.from)
            break;
        letter = r.letter;
    }
    return QChar::fromLatin1(letter);
}

QChar PinyinInitial(const char *gbk)
{
    if (!gbk || !gbk[0] || !gbk[1])
        return QChar(0);
    return PinyinInitial(unsigned(uchar(gbk[0])) * 256 + uchar(gbk[1]));
}

QString MnemonicCode(const QString &name)
{
    // Trim spaces (also the full-width one) and control characters from both ends.
    qsizetype begin = 0;
    qsizetype end = name.size();
    auto blank = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    while (begin < end && blank(name[begin]))
        ++begin;
    while (end > begin && blank(name[end - 1]))
        --end;

    QString code;
    for (qsizetype i = begin; i < end; ++i) {
        // Whole characters, so a surrogate pair stays together; a lone surrogate is no character
        // and is skipped by itself, leaving the next one whole.
        const bool pair = name[i].isHighSurrogate() && i + 1 < end && name[i + 1].isLowSurrogate();
        if (!pair && name[i].isSurrogate())
            continue;
        const qsizetype len = pair ? 2 : 1;
        const QString ch = name.mid(i, len);
        i += len - 1;
        const QByteArray gbk = toGbk(ch);
        if (gbk.size() == 1) {
            const QChar c = QChar::fromLatin1(gbk[0]);
            if (!blank(c))
                code += c.toLower();
        } else if (gbk.size() == 2) {
            const QChar letter = PinyinInitial(gbk.constData());
            if (!letter.isNull())
                code += letter;
        }
    }
    return code;
}

} // namespace dovra
