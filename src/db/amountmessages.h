#pragma once

#include "db/money.h"

#include <QString>

namespace dovra {

// The refusal a user sees for amount text that Money::parseAmount turned down. `field` names the
// column or box in the message; without it the texts of the entry pages are used.
QString amountRefusal(Money::AmountError error, const QString &field = QString());

// The largest amount a user may enter, as the messages write it.
QString largestAmountText();

} // namespace dovra
