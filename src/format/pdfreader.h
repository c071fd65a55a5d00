#pragma once

#include "format/readlimits.h"

#include <QByteArray>
#include <QRectF>
#include <QVector>
#include <functional>

namespace dovra {

// A PDF that asks for its password (the one given, if any, did not open it). The message is for
// the user; `wrongPassword` tells a refused password from none given.
class PdfPasswordNeeded : public ReadError
{
public:
    PdfPasswordNeeded(const QString &message, bool wrongPassword)
        : ReadError(message), m_wrong(wrongPassword) {}
    bool wrongPassword() const { return m_wrong; }

private:
    bool m_wrong;
};

// A word of a PDF page where it stands (points from the page's top left).
struct PdfWord
{
    QRectF box;
    QString text;
    bool spaceAfter = false; // the page puts a space after it (words of one phrase)
};

// A line of a page: its words from left to right.
struct PdfLine
{
    int page = 0; // from 1
    double top = 0, bottom = 0;
    QVector<PdfWord> words;
    double middle() const { return (top + bottom) / 2; }
    double height() const { return bottom - top; }
};

// Whether bytes start like a PDF.
bool looksLikePdf(const QByteArray &start);

// Text as its ideographs: CJK radicals and strokes a font maps a character's glyph to (⽇ for 日,
// ⾦ for 金) become the unified ideograph they stand for.
QString unifiedIdeographs(QString text);

// Reads the text of every page of a PDF through its text layer, as lines of words: words whose
// middles stand at the same height are one line; radicals become ideographs; stamps and
// watermarks (words much taller than the page's text, or whose letters climb diagonally) are
// left out. `line` gets each line, pages in order and lines from the top; false stops. Throws
// PdfPasswordNeeded for a locked file, ReadError for a file that is no PDF or is damaged, one
// without text (a scan: pictures only) or whose text has no characters behind its glyphs, and
// past the limits (pages count as rows); ReadCancelled when progress (pages) says stop.
void readPdfLines(const QString &path, const QByteArray &password, const ReadLimits &limits, const ReadProgress &progress,
                  const std::function<bool(const PdfLine &)> &line);

} // namespace dovra
