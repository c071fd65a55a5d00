#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace dovra {

// A file from outside that cannot be read; the message is for the user and says what is wrong.
class ReadError : public std::runtime_error
{
public:
    explicit ReadError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Told how far a long read has come (done of total, in any unit); answers false to stop it,
// which then throws ReadCancelled.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// A read the user stopped; nothing of it is kept.
class ReadCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// How much of a file from outside is read at most; past any of these the file is refused with a
// ReadError. Each is far above what a real bill or statement needs: a year of a busy household is
// some thousands of rows, and a worksheet cannot hold more than 1,048,576 rows of 16,384 columns.
// Tests lower them to show them at work.
struct ReadLimits
{
    qint64 fileBytes = qint64(256) << 20;    // the file on disk (a full worksheet of WeChat's bill: 55 MB as .xlsx)
    qint64 xlsBytes = qint64(64) << 20;      // an Excel 97-2003 file, read whole (a full sheet of WeChat's 11 columns: about 12 MB)
    qint64 sheetBytes = qint64(1) << 30;     // a worksheet's XML unpacked (a full one of WeChat's 11 columns: 442 MB)
    qint64 stringsBytes = qint64(256) << 20; // the shared strings' XML unpacked (the same sheet's: 87 MB)
    int packRatio = 100;                     // unpacked ÷ packed once past the first MiB (real members: 9–13)
    int xmlDepth = 32;                       // elements inside each other (a worksheet has 7)
    qint64 xmlElements = qint64(64) << 20;   // elements of one member (a full worksheet of 17 columns: 37M)
    qint64 xmlTokenBytes = qint64(1) << 20;  // input one tag or text may take (a cell holds 32,767 characters)
    int sharedStrings = 16 << 20;            // entries of the shared strings
    int cellChars = 32767;                   // characters of a cell (a worksheet cell holds no more)
    int rows = 1048576;                      // rows of a bill (a worksheet's)
    int columns = 16384;                     // columns of a row (a worksheet's: A to XFD)
    // What the rows read (and a workbook's shared strings) may take in memory at once, as
    // heldSize counts it: with the list shown for them it keeps a read under 300 MB. Short rows
    // take some 320 bytes each here, so about 200,000 of them fit.
    qint64 heldBytes = qint64(64) << 20;
};

// About what a text or a row of texts takes in memory: its characters and the bookkeeping
// around them. A text shared with another (one copy of a counterparty kept for all its rows) is
// counted where it was made.
qint64 heldSize(const QString &text);
qint64 heldSize(const QStringList &fields);

// "无法导入“name”：what" — how every reader names the file it refuses.
QString readRefusal(const QString &path, const QString &what);
// Bytes as whole MiB, rounded up, for messages.
QString megabytesText(qint64 bytes);

// How a row of a file stood: what the reader saw beyond its fields.
struct RowShape
{
    bool csv = false;    // from a CSV file, where fields are told apart by commas only
    int lastFilled = -1; // the index of its last field that is not empty (-1: none)
    bool ended = true;   // it had its line end (the last line of a cut file has none)
};

// Where a reader puts the rows it reads, one by one, in file order.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // How many leading fields of a row are kept; the reader only counts the others.
    virtual int keepColumns() const = 0;
    // A row of the file: its line (or row number), the fields kept (the sink may take them over),
    // how many fields it had and how it stood. False once the rest of the file does not matter.
    virtual bool take(int line, QStringList &fields, int count, const RowShape &shape) = 0;
};

} // namespace dovra
