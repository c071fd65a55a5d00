#include "db/amountmessages.h"

namespace dovra {

QString largestAmountText()
{
    return Money::fromUnits(Money::MaxAmountUnits).plainText();
}

QString amountRefusal(Money::AmountError error, const QString &field)
{
    if (error == Money::AmountError::TooLarge)
        return field.isEmpty() ? QStringLiteral("对不起，金额太大，最多只能是 %1").arg(largestAmountText())
                               : QStringLiteral("对不起，%1太大，最多只能是 %2").arg(field, largestAmountText());
    if (field.isEmpty()) // a negative amount is refused with the same words on the entry pages
        return QStringLiteral("对不起，金额必须是数字（最多四位小数），例如 12.5");
    if (error == Money::AmountError::Negative)
        return QStringLiteral("对不起，%1不能是负数").arg(field);
    return QStringLiteral("对不起，%1必须是数字（最多四位小数），例如 12.5").arg(field);
}

} // namespace dovra
