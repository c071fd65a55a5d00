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
// The pages are read by the program dovra-pdftext beside this one, kept to 192 MB of memory and a
// minute of work: a page made to cost gigabytes (millions of words drawn over each other) is
// refused, not followed. What it sends counts against limits.heldBytes.
void readPdfLines(const QString &path, const QByteArray &password, const ReadLimits &limits, const ReadProgress &progress,
                  const std::function<bool(const PdfLine &)> &line);

// The same in this process, without the bounds: for dovra-pdftext.
void readPdfLinesHere(const QString &path, const QByteArray &password, const ReadLimits &limits, const ReadProgress &progress,
                      const std::function<bool(const PdfLine &)> &line);

// What dovra-pdftext reads from and writes to its parent: the file as its argument, the password
// on its input, then messages on its output (each a kind and its fields in a QDataStream).
namespace pdftext {
enum Kind : quint8 { Progress = 'P', Line = 'L', Refused = 'R', Password = 'W', Done = 'D' };
constexpr qint64 MemoryBytes = qint64(192) << 20;
constexpr int CpuSeconds = 60;
int main(int argc, char *argv[]); // the program's whole work
} // namespace pdftext

} // namespace dovra
