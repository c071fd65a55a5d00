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
    constexpr std::int64_t maxWhole = (std::numeric_limits<std::int64_t>::max() - (Scale - 1)) / Scale;
    std::int64_t whole = 0;
    int wholeDigits = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++wholeDigits) {
        const int d = text[i].unicode() - u'0';
        if (whole > (maxWhole - d) / 10)
            return std::nullopt;
        whole = whole * 10 + d;
    }
    std::int64_t frac = 0;
    int fracDigits = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++fracDigits) {
            if (fracDigits == 4)
                return std::nullopt;
            frac = frac * 10 + (text[i].unicode() - u'0');
        }
    }
    if (i != text.size() || wholeDigits + fracDigits == 0)
        return std::nullopt;
    for (int k = fracDigits; k < 4; ++k)
        frac *= 10;
    const std::int64_t units = whole * Scale + frac;
    return fromUnits(negative ? -units : units);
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
        return fromUnits(v.toLongLong());
    case QMetaType::Double: {
        // Only reached for values the engine computed as real (for example an average).
        const double d = v.toDouble();
        return fromUnits(static_cast<std::int64_t>(d < 0 ? d - 0.5 : d + 0.5));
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
        QString f = QString::number(p.frac).rightJustified(4, u'0');
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return s;
}

static std::uint64_t roundToCents(std::int64_t units, bool *negative, std::uint64_t *whole)
{
    const Parts p = split(units, Money::Scale);
    std::uint64_t cents = (p.frac + 50) / 100; // half away from zero
    std::uint64_t w = p.whole;
    if (cents == 100) {
        ++w;
        cents = 0;
    }
    *negative = p.negative && (w != 0 || cents != 0);
    *whole = w;
    return cents;
}

QString Money::displayText() const
{
    bool negative;
    std::uint64_t whole;
    const std::uint64_t cents = roundToCents(m_units, &negative, &whole);
    QString s = negative ? QStringLiteral("-￥") : QStringLiteral("￥");
    if (whole)
        s += QString::number(whole);
    s += u'.' + QString::number(cents).rightJustified(2, u'0');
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
        if (leading && c == u'0')
            continue;
        leading = false;
        ++digits;
    }
    if (digits <= 15)
        return plain;
    return QString::number(toDouble(), 'g', 15);
}

} // namespace dovra
