/*
 * Answers with one process-wide fixed time while that is valid, and with the system clock
 * otherwise.
 */
#include "core/clock.h"

namespace dovra::Clock {

namespace {
QDateTime &fixed()
{
    static QDateTime value;
    return value;
}
} // namespace

QDateTime now()
{
    return fixed().isValid() ? fixed() : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void setFixed(const QDateTime &when)
{
    fixed() = when;
}

} // namespace dovra::Clock
