#pragma once

#include "format/readlimits.h"

#include <QByteArray>

class QIODevice;

namespace dovra {

// Whether the start of a file is an HTML document (a statement saved from a mail or a web page).
bool looksLikeHtml(const QByteArray &start);
// Whether the start of a file is an e-mail message (.eml): header lines, MIME among them.
bool looksLikeMail(const QByteArray &start);

// Reads the rows of every table of an HTML document into the sink, one row for each <tr> that
// holds cells, numbered 1, 2, … in document order. A cell's text is its text with tags left out,
// entities decoded and white space run together; a table inside a cell gives its own rows (the
// outer row around it is left out). Omitted </td> and </tr> are taken as HTML allows. The text is
// scanned once, left to right, nothing recurses; a tag or comment longer than xmlTokenBytes, more
// elements than xmlElements, a cell past cellChars, rows or columns past theirs are refused
// (ReadError). `bytes` is the document; its character set comes from its <meta> (or `charset`
// when given), else UTF-8 or GB18030 as the bytes are. True when the document ends inside a
// table (its </table> never came: the file is cut).
bool readHtmlTables(const QString &path, const QByteArray &bytes, RowSink &sink, const ReadLimits &limits,
                    const QByteArray &charset = {});

// The same from a file, read piece by piece (twice: once to know its character set): the page is
// never held whole, so a file within the limits costs a few MiB of memory besides the rows.
bool readHtmlFile(const QString &path, QIODevice &file, RowSink &sink, const ReadLimits &limits);
// The tables of the first text/html part of an e-mail message read from a file line by line,
// its quoted-printable or base64 undone piece by piece. True when the part or the message ends
// inside a table or before its closing delimiter (a cut mail). Throws ReadError when the
// message has no HTML part.
bool readMailFile(const QString &path, QIODevice &file, RowSink &sink, const ReadLimits &limits);

// The HTML body of an e-mail message: the first text/html part, however deep in multipart parts
// (looked at one by one from a list, at most 256 parts), its quoted-printable or base64 undone.
// `charset` gets the part's character set; `cut`, whether a multipart message ends before its
// closing delimiter. Throws ReadError when the message has no HTML part.
QByteArray htmlOfMail(const QString &path, const QByteArray &message, QByteArray *charset, bool *cut = nullptr);

} // namespace dovra
