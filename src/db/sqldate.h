#pragma once

#include <QDate>
#include <QString>

namespace dovra {

// The program's one date format: year-month-day joined with "-", in the data file, in SQL text,
// in parameters and on screen.
namespace SqlDate {
inline constexpr QStringView Format = u"yyyy-MM-dd";
QString toText(QDate d);   // "" for an invalid date
QDate fromText(const QString &text); // invalid unless exactly 'YYYY-MM-DD' naming a real day
} // namespace SqlDate

} // namespace dovra
