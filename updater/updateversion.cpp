/*
 * Turns dotted version text into numbers; valid and compare both rest on parse, so they agree on
 * what a version is.
 */
#include "updateversion.h"

#include <algorithm>

namespace dovra::updater::UpdateVersion {

QList<quint32> parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    QList<quint32> numbers;
    if (trimmed.isEmpty())
        return {};
    // "12." leaves an empty last part and is refused; nine digits, at most 999999999, always fit a
    // quint32.
    for (const QString &part : trimmed.split(u'.')) {
        // Digits only: no signs, blanks or exponents that toUInt would take.
        if (part.isEmpty() || part.size() > 9
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return {};
        numbers << part.toUInt();
    }
    return numbers;
}

bool valid(const QString &text)
{
    return !parse(text).isEmpty();
}

int compare(const QString &a, const QString &b)
{
    const QList<quint32> x = parse(a);
    const QList<quint32> y = parse(b);
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        // Past its end a list gives 0: "12" against "12.1" compares 0 with 1 and returns -1.
        const quint32 p = x.value(i);
        const quint32 q = y.value(i);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

} // namespace dovra::updater::UpdateVersion
