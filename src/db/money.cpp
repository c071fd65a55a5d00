/*
 * Turns text and database values into amounts counted in whole ten-thousandths, adds and subtracts
 * them with overflow checks, and writes them out as text. Input that does not fit comes back as an
 * empty optional, while the arithmetic operators throw. Typed text passes the exact parser first
 * and only then the limits on sign and size. Output splits off the sign and works on an unsigned
 * magnitude, and the other text forms are built from the plain or the display form.
 */
#include "db/money.h"

#include <limits>

namespace dovra {

std::optional<Money> Money::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    // The largest whole part that still leaves room for any four decimals, 922337203685476, so the
    // sum of both parts below cannot overflow.
    constexpr std::int64_t maxWhole = (std::numeric_limits<std::int64_t>::max() - (Scale - 1)) / Scale;
    std::int64_t whole = 0;
    int wholeDigits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++wholeDigits) {
        const int d = text[i].unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined. Leading zeros cost
        // nothing here: they leave the value at 0.
        if (whole > (maxWhole - d) / 10)
            return std::nullopt;
        whole = whole * 10 + d;
    }
    std::int64_t frac = 0;
    int fracDigits = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++fracDigits) {
            // A fifth decimal is refused even when it is zero, so nothing is ever rounded away.
            if (fracDigits == 4)
                return std::nullopt;
            frac = frac * 10 + (text[i].unicode() - u'0');
        }
    }
    // Either side of the point may be empty ("12.", ".25"), but not both: a lone sign or point has
    // no digits.
    if (i != text.size() || wholeDigits + fracDigits == 0)
        return std::nullopt;
    // Scales the decimals to ten-thousandths: "3.5" gives 5, then 5000, and 35000 units in all.
    for (int k = fracDigits; k < 4; ++k)
        frac *= 10;
    const std::int64_t units = whole * Scale + frac;
    return fromUnits(negative ? -units : units);
}

std::optional<Money> Money::parseAmount(QStringView text, AmountError *error, bool allowNegative)
{
    AmountError e = AmountError::None;
    const QStringView t = text.trimmed();
    auto m = parse(t);
    if (!m) {
        // A plain number that only failed for its size is "too large", not "not a number".
        qsizetype i = (!t.isEmpty() && (t[0] == u'-' || t[0] == u'+')) ? 1 : 0;
        qsizetype digits = 0;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            ++i;
            ++digits;
        }
        // A whole digit is required, because a text with none never fails for its size.
        bool plain = digits > 0;
        if (plain && i < t.size() && t[i] == u'.') {
            ++i;
            qsizetype frac = 0;
            for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i)
                ++frac;
            plain = frac <= 4;
        }
        plain = plain && i == t.size();
        e = plain ? AmountError::TooLarge : AmountError::NotNumber;
    } else if (m->m_units < 0 && !allowNegative) {
        // Tested before the size, so a parsed amount that is both negative and too large is
        // reported as negative.
        e = AmountError::Negative;
        m.reset();
    } else if (m->m_units > MaxAmountUnits || m->m_units < -MaxAmountUnits) {
        e = AmountError::TooLarge;
        m.reset();
    }
    if (error)
        *error = e;
    return m;
}

MoneyOverflow::MoneyOverflow()
    : std::overflow_error("金额超出了可以计算的范围")
{
}

std::optional<Money> Money::add(Money a, Money b)
{
    std::int64_t r;
    if (__builtin_add_overflow(a.m_units, b.m_units, &r))
        return std::nullopt;
    return fromUnits(r);
}

Money Money::operator+(Money o) const
{
    const auto r = add(*this, o);
    if (!r)
        throw MoneyOverflow();
    return *r;
}

Money Money::operator-(Money o) const
{
    std::int64_t r;
    // Not done by adding the negated operand: the most negative value cannot be negated, yet -1
    // minus it fits.
    if (__builtin_sub_overflow(m_units, o.m_units, &r))
        throw MoneyOverflow();
    return fromUnits(r);
}

Money Money::operator-() const
{
    if (m_units == std::numeric_limits<std::int64_t>::min())
        throw MoneyOverflow();
    return fromUnits(-m_units);
}

std::optional<Money> Money::fromVariant(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        // Integers are already ten-thousandths: 15000 is 1.5. Text, in the default case, is read
        // as a decimal amount instead.
        return fromUnits(v.toLongLong());
    case QMetaType::Double: {
        // Only reached for values the engine computed as real (for example an average, or an
        // integer sum that overflowed). Outside the range of Money there is no value to give.
        const double d = v.toDouble();
        const double rounded = d < 0 ? d - 0.5 : d + 0.5;
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!(rounded > -9223372036854775808.0 && rounded < 9223372036854775808.0))
            return std::nullopt;
        return fromUnits(static_cast<std::int64_t>(rounded));
    }
    default:
        return parse(v.toString());
    }
}

namespace {
struct Parts
{
    bool negative;
    std::uint64_t whole;
    std::uint64_t frac; // in units of the given scale
};

Parts split(std::int64_t units, std::uint64_t scale)
{
    const bool negative = units < 0;
    // Magnitude without overflowing on the most negative value.
    const std::uint64_t mag = negative ? std::uint64_t(-(units + 1)) + 1 : std::uint64_t(units);
    return {negative, mag / scale, mag % scale};
}
} // namespace

QString Money::plainText() const
{
    const Parts p = split(m_units, Scale);
    QString s = p.negative ? QStringLiteral("-") : QString();
    s += QString::number(p.whole);
    if (p.frac) {
        // Padded before the zeros are trimmed, or 1.05 (frac 500) would come out as 1.5.
        QString f = QString::number(p.frac).rightJustified(4, u'0');
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return s;
}

namespace {
QString decimalText(unsigned __int128 n)
{
    if (n == 0)
        return QStringLiteral("0");
    QString s;
    while (n) {
        s.prepend(QChar(u'0' + int(n % 10)));
        n /= 10;
    }
    return s;
}
} // namespace

QString Money::displayText() const
{
    return displayText(static_cast<__int128>(m_units));
}

QString Money::displayText(__int128 units)
{
    const bool negative = units < 0;
    const unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-(units + 1)) + 1 : units;
    // 12350 units give 124 cents, 12349 give 123.
    const unsigned __int128 cents = (mag + 50) / 100; // half away from zero
    const unsigned __int128 whole = cents / 100;
    const int rest = int(cents % 100);
    // The sign depends on the rounded cents: -49 units show as ￥.00, -50 as -￥.01.
    QString s = negative && cents != 0 ? QStringLiteral("-￥") : QStringLiteral("￥");
    if (whole)
        s += decimalText(whole);
    s += u'.' + QString::number(rest).rightJustified(2, u'0');
    return s;
}

QString Money::fixedText() const
{
    QString s = displayText(static_cast<__int128>(m_units));
    s.remove(u'￥');
    if (s.startsWith(u'.'))
        s.prepend(u'0');
    else if (s.startsWith(QLatin1String("-.")))
        s.insert(1, u'0');
    return s;
}

QString Money::generalText() const
{
    const QString plain = plainText();
    int digits = 0;
    bool leading = true;
    for (QChar c : plain) {
        if (!c.isDigit())
            continue;
        // Zeros before the first other digit are not significant, including those after the point:
        // 0.0005 counts one digit.
        if (leading && c == u'0')
            continue;
        leading = false;
        ++digits;
    }
    if (digits <= 15)
        return plain;
    // 123456789012.3456 has 16 digits and becomes 123456789012.346. The whole part never exceeds
    // 15 digits, so no exponent appears.
    return QString::number(toDouble(), 'g', 15);
}

} // namespace dovra
