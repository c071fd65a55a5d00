#pragma once

#include <QDate>
#include <QDateTime>

namespace dovra {

// "Now" for the whole program. Tests fix it to stand on any day.
namespace Clock {
QDateTime now();
QDate today();
void setFixed(const QDateTime &when); // an invalid value returns to the real clock
} // namespace Clock

} // namespace dovra
