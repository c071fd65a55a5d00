#pragma once

#include <QString>

namespace dovra {

// A one-line field stores text on one line: a line break (CR, LF or both) or a TAB becomes a
// space. Lists, footers and exported rows would otherwise break or show "line1…".
inline QString singleLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // CR LF: one space, from the LF
        out.append(c == u'\r' || c == u'\n' || c == u'\t' ? QChar(u' ') : c);
    }
    return out;
}

} // namespace dovra
