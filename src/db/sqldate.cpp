/*
 * Converts dates to and from fixed-width text; zero padding (5 March 2024 gives 2024-03-05) makes
 * text order equal date order.
 */
#include "db/sqldate.h"

namespace dovra::SqlDate {

QString toText(QDate d)
{
    if (!d.isValid())
        return QString();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QDate fromText(const QString &text)
{
    // Checks the shape first; fromString then rejects impossible days such as 2024-02-30.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return QDate();
    return QDate::fromString(text, Format.toString());
}

} // namespace dovra::SqlDate
