/*
 * Extracts the text of a PDF as lines of placed words, with the parsing done in a child process
 * under system limits. In the parent, readPdfLines starts the child, sends the password down its
 * input and turns the messages that come back into callbacks and exceptions. In the child,
 * pdftext::main runs readPdfLinesHere, which does the work with poppler, and turns its callbacks
 * and exceptions into those messages. The fields after each kind byte, and the two PdfLine stream
 * operators, must therefore change together on both sides.
 */
#include "format/pdfreader.h"

#include "format/cjkradicals.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <memory>

namespace dovra {

namespace {

// Built from RadicalMappings on the first call and shared after that. A key is one UTF-16 unit,
// while a value is a full code point.
const QHash<char16_t, char32_t> &radicals()
{
    static const QHash<char16_t, char32_t> table = [] {
        QHash<char16_t, char32_t> t;
        for (const RadicalMapping &m : RadicalMappings)
            t.insert(m.radical, m.ideograph);
        return t;
    }();
    return table;
}

// poppler's ustring holds UTF-16 units, so the data is only cast, not converted.
QString textOf(const poppler::ustring &text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()), qsizetype(text.size()));
}

QRectF rectOf(const poppler::rectf &r)
{
    return QRectF(r.x(), r.y(), r.width(), r.height());
}

// Whether a word is written turned (a watermark across the page) or its letters climb along a
// slant, not along a line.
bool slanted(const poppler::text_box &word, qsizetype length)
{
    if (word.rotation() != 0)
        return true;
    // One letter has no direction, so a single character is never taken as slanted by its letters.
    if (length < 2)
        return false;
    const poppler::rectf a = word.char_bbox(0), b = word.char_bbox(size_t(length - 1));
    // Compares the middles of the first and last letters: with a first letter 10 points high, a
    // drift of more than 5 points counts as a slant.
    return qAbs((b.y() + b.height() / 2) - (a.y() + a.height() / 2)) > a.height() / 2;
}

// The engine's own complaints about a file go nowhere: the reader says what is wrong.
void quiet(const std::string &, void *) {}

// How much of a text is characters no font gave a meaning (the replacement character, private
// use, control characters): a PDF whose glyphs have no characters behind them.
bool meaningless(QChar c)
{
    const ushort u = c.unicode();
    return u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF) || (u < 0x20 && u != '\t');
}

} // namespace

bool looksLikePdf(const QByteArray &start)
{
    return start.startsWith("%PDF-");
}

QString unifiedIdeographs(QString text)
{
    bool any = false;
    // Looks for the radical and stroke blocks first, so text without them is returned as it is,
    // with no lookups.
    for (const QChar c : std::as_const(text))
        any = any || (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF) || (c.unicode() >= 0x31C0 && c.unicode() <= 0x31EF);
    if (!any)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        const auto it = radicals().constFind(c.unicode());
        if (it == radicals().constEnd()) {
            out += c;
        } else {
            // Goes through UCS-4 because an ideograph beyond U+FFFF takes two UTF-16 units; a
            // plain QChar could not hold it.
            const char32_t code = *it;
            out += QString::fromUcs4(&code, 1);
        }
    }
    return out;
}

void readPdfLinesHere(const QString &path, const QByteArray &password, const ReadLimits &limits, const ReadProgress &progress,
                      const std::function<bool(const PdfLine &)> &line)
{
    poppler::set_debug_error_function(quiet, nullptr);
    // The same password is given as owner and as user password, so either one opens the file.
    const std::string secret(password.constData(), size_t(password.size()));
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(QFile::encodeName(path).toStdString(), secret, secret));
    if (!document)
        throw ReadError(readRefusal(path, QStringLiteral("这不是一个完整的 PDF 文件，可能已损坏或没有下载完整。")));
    if (document->is_locked())
        throw PdfPasswordNeeded(password.isEmpty() ? readRefusal(path, QStringLiteral("这个 PDF 设置了密码，请输入打开它的密码。"))
                                                   : readRefusal(path, QStringLiteral("PDF 的密码不对，请再输入一次。")),
                                !password.isEmpty());
    const int pages = document->pages();
    if (pages > limits.rows)
        throw ReadError(readRefusal(path, QStringLiteral("PDF 超过了 %1 页，超出了可以导入的范围。").arg(limits.rows)));
    qint64 words = 0, characters = 0, unmeaning = 0, totalLines = 0;
    for (int p = 0; p < pages; ++p) {
        if (progress && !progress(p, pages))
            throw ReadCancelled();
        const std::unique_ptr<poppler::page> page(document->create_page(p));
        if (!page)
            throw ReadError(readRefusal(path, QStringLiteral("PDF 的第 %1 页无法读取，文件可能已损坏。").arg(p + 1)));
        const std::vector<poppler::text_box> boxes = page->text_list();
        // The page's own text height: what most words have.
        QVector<double> heights;
        for (const poppler::text_box &b : boxes)
            heights << b.bbox().height();
        // The median is not swayed by a few huge words. Heights 9, 9, 10 and 30 give index 2, so
        // 10, and the word of 30 is dropped below as taller than 16.
        std::sort(heights.begin(), heights.end());
        const double usual = heights.isEmpty() ? 0 : heights.at(heights.size() / 2);
        QVector<PdfWord> kept;
        for (const poppler::text_box &b : boxes) {
            const QRectF box = rectOf(b.bbox());
            QString text = textOf(b.text());
            // Dropped before anything is counted, so a page that holds only a watermark adds no
            // words and does not hide that the file has no text.
            if (box.height() > usual * 1.6 || slanted(b, text.size()))
                continue; // a stamp, a watermark
            characters += text.size();
            unmeaning += std::count_if(text.cbegin(), text.cend(), meaningless);
            if (text.size() > limits.cellChars)
                throw ReadError(readRefusal(path, QStringLiteral("PDF 的第 %1 页有一个词超过了 %2 个字，超出了可以导入的范围。").arg(p + 1).arg(limits.cellChars)));
            kept.push_back({box, unifiedIdeographs(std::move(text)), b.has_space_after()});
        }
        words += kept.size();
        // Lines: words whose middles stand within a third of the text height of each other.
        std::sort(kept.begin(), kept.end(), [](const PdfWord &a, const PdfWord &b) { return a.box.center().y() < b.box.center().y(); });
        QVector<PdfLine> lines;
        for (PdfWord &w : kept) {
            const double y = w.box.center().y();
            // Words come sorted by their middles, so only the last line can still take one. With a
            // usual height of 12, a word joins when its middle is at most 4 below the line's, a
            // middle that shifts as the line grows. The floor of 1.0 keeps the allowance above
            // zero.
            if (lines.isEmpty() || y - lines.last().middle() > qMax(usual, 1.0) / 3) {
                PdfLine l;
                l.page = p + 1;
                l.top = w.box.top();
                l.bottom = w.box.bottom();
                lines << l;
            }
            PdfLine &l = lines.last();
            l.top = qMin(l.top, w.box.top());
            l.bottom = qMax(l.bottom, w.box.bottom());
            // Moved last, since the box is still needed for the line's top and bottom.
            l.words << std::move(w);
        }
        totalLines += lines.size();
        // Checked before this page's lines are handed out; those of earlier pages have already
        // gone to the callback.
        if (totalLines > limits.rows)
            throw ReadError(readRefusal(path, QStringLiteral("文件超过了 %1 行，超出了可以导入的范围。").arg(limits.rows)));
        for (PdfLine &l : lines) {
            std::sort(l.words.begin(), l.words.end(), [](const PdfWord &a, const PdfWord &b) { return a.box.left() < b.box.left(); });
            // Stopping here also skips the two checks after the loop, which judge the whole
            // document.
            if (!line(l))
                return;
        }
    }
    // This and the next check can only come after the last page, when the callback has had every
    // line. A caller must not treat the lines as good until the function returns.
    if (words == 0)
        throw ReadError(readRefusal(path, QStringLiteral("这个 PDF 里没有文字（可能是扫描或拍照得到的图片），无法读出账单。请在银行的网站或 App 里导出带文字的 PDF，或者 Excel、CSV 格式的明细。")));
    // Refused when more than half of the characters have no meaning: 51 of 100 is too many, 50
    // still passes.
    if (unmeaning * 2 > characters)
        throw ReadError(readRefusal(path, QStringLiteral("这个 PDF 的字体没有对应的文字（只能显示、不能复制出文字），无法读出账单。请导出 Excel 或 CSV 格式的明细。")));
}

QDataStream &operator<<(QDataStream &out, const PdfLine &l)
{
    out << qint32(l.page) << l.top << l.bottom << qint32(l.words.size());
    for (const PdfWord &w : l.words)
        out << w.box << w.text << w.spaceAfter;
    return out;
}

QDataStream &operator>>(QDataStream &in, PdfLine &l)
{
    qint32 page = 0, count = 0;
    in >> page >> l.top >> l.bottom >> count;
    l.page = page;
    l.words.clear();
    // The count comes from the stream, so the loop ends as soon as the data runs out, and nothing
    // is reserved from it. A line cut short is read again by the caller's transaction.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        PdfWord w;
        in >> w.box >> w.text >> w.spaceAfter;
        l.words << std::move(w);
    }
    return in;
}

void readPdfLines(const QString &path, const QByteArray &password, const ReadLimits &limits, const ReadProgress &progress,
                  const std::function<bool(const PdfLine &)> &line)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/dovra-pdftext");
    QProcess reader;
    reader.setStandardErrorFile(QProcess::nullDevice()); // the engine's complaints: the refusal says what is wrong
    // Arguments show in the system's process list, so the password is not among them; it goes
    // through the child's input.
    reader.start(program, {path, QString::number(limits.rows), QString::number(limits.cellChars)});
    if (!reader.waitForStarted())
        throw ReadError(readRefusal(path, QStringLiteral("找不到读 PDF 的程序 dovra-pdftext，请重新安装本程序。")));
    // Covers each way out from here, also a throw from the callbacks: the child is killed and
    // waited for before reader is destroyed.
    const auto stop = qScopeGuard([&] {
        if (reader.state() != QProcess::NotRunning) {
            reader.kill();
            reader.waitForFinished();
        }
    });
    {
        QDataStream secret(&reader);
        secret << password;
    }
    reader.closeWriteChannel();
    // The child's minute of work, its start and what the parent does with the lines.
    const QDeadlineTimer deadline(std::chrono::seconds(pdftext::CpuSeconds * 2));
    QDataStream in(&reader);
    qint64 held = 0;
    for (;;) {
        // A message may arrive in pieces. When fields are missing, the commit fails and the stream
        // goes back to the kind byte, so the whole message is read afresh once more has come.
        // Nothing may act on the fields before the commit.
        in.startTransaction();
        quint8 kind = 0;
        in >> kind;
        PdfLine l;
        qint32 done = 0, total = 0;
        QString message;
        bool wrong = false;
        switch (kind) {
        case pdftext::Progress: in >> done >> total; break;
        case pdftext::Line: in >> l; break;
        case pdftext::Refused: in >> message; break;
        case pdftext::Password: in >> message >> wrong; break;
        default: break;
        }
        if (!in.commitTransaction()) {
            if (reader.state() == QProcess::NotRunning && reader.bytesAvailable() == 0)
                break; // ended without saying it was done
            if (deadline.hasExpired())
                break;
            // Waits at most a second at a time, then looks at the child and the deadline again.
            reader.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
            continue;
        }
        switch (kind) {
        case pdftext::Progress:
            if (progress && !progress(done, total))
                throw ReadCancelled();
            break;
        case pdftext::Line:
            // Counts up over the whole file and never goes down. sizeof(PdfWord) already holds the
            // QString that heldSize counts too, so it is taken off once.
            held += qint64(sizeof(PdfLine));
            for (const PdfWord &w : std::as_const(l.words))
                held += qint64(sizeof(PdfWord)) + heldSize(w.text) - qint64(sizeof(QString));
            if (held > limits.heldBytes)
                throw ReadError(readRefusal(path, QStringLiteral("PDF 的内容太多，读到第 %1 页已超出可以导入的范围。请按较短的时间段分几次导出再导入。").arg(l.page)));
            if (!line(l))
                return;
            break;
        // The child's message already names the file, so it is passed on as it came.
        case pdftext::Refused:
            throw ReadError(message);
        case pdftext::Password:
            throw PdfPasswordNeeded(message, wrong);
        case pdftext::Done:
            return;
        default:
            throw ReadError(readRefusal(path, QStringLiteral("读 PDF 的程序 dovra-pdftext 答得不对，请重新安装本程序。")));
        }
    }
    // Reached when the child ended without sending Done, as when a limit stopped it, or when the
    // deadline passed.
    throw ReadError(readRefusal(path, QStringLiteral("这个 PDF 的页面太复杂，读它用的内存或时间超出了可以导入的范围，文件也可能已损坏。请导出 Excel 或 CSV 格式的明细。")));
}

namespace pdftext {

int main(int argc, char *argv[])
{
    // Kept small whatever the file does: past these the system stops it and the parent says so.
    const rlimit memory{rlim_t(MemoryBytes), rlim_t(MemoryBytes)};
    const rlimit cpu{rlim_t(CpuSeconds), rlim_t(CpuSeconds)};
    // Set before the file is opened. Soft and hard limits are equal, so an unprivileged process
    // cannot raise them again.
    setrlimit(RLIMIT_DATA, &memory);
    setrlimit(RLIMIT_CPU, &cpu);
    if (argc < 4)
        return 2;
    const QString path = QFile::decodeName(argv[1]);
    // Only rows and cellChars come from the parent; it counts heldBytes itself.
    ReadLimits limits;
    limits.rows = QByteArray(argv[2]).toInt();
    limits.cellChars = QByteArray(argv[3]).toInt();
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QByteArray password;
    QDataStream secret(&input);
    secret >> password;
    QFile output;
    output.open(stdout, QIODevice::WriteOnly);
    QDataStream out(&output);
    try {
        readPdfLinesHere(path, password, limits,
                         [&](qint64 done, qint64 total) {
                             // Flushed before each page, which also pushes out the buffered lines
                             // of the page before.
                             out << quint8(Progress) << qint32(done) << qint32(total);
                             output.flush();
                             // The child never stops by itself on a cancel; the parent kills it.
                             return true;
                         },
                         [&](const PdfLine &l) {
                             out << quint8(Line) << l;
                             return true;
                         });
        // Sent only when the read came to its end without an exception, so the parent can tell a
        // full read from a child that died.
        out << quint8(Done);
    } catch (const PdfPasswordNeeded &e) {
        // This handler must stand before the one for ReadError, its base class, or the
        // wrong-password flag would be lost.
        out << quint8(Password) << e.message() << e.wrongPassword();
    } catch (const ReadError &e) {
        out << quint8(Refused) << e.message();
    }
    output.flush();
    return 0;
}

} // namespace pdftext

} // namespace dovra
