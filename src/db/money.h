#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace dovra {

// A sum or difference of amounts that does not fit Money.
class MoneyOverflow : public std::overflow_error
{
public:
    MoneyOverflow();
};

// A currency amount held exactly in ten-thousandths, as the data file stores it.
class Money
{
public:
    static constexpr std::int64_t Scale = 10000;
    // The largest amount a user may enter: twelve whole digits and four decimals.
    static constexpr std::int64_t MaxAmountUnits = 9999999999999999;

    // Why typed amount text was refused.
    enum class AmountError { None, NotNumber, Negative, TooLarge };

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths) { Money m; m.m_units = tenThousandths; return m; }

    // Parses a plain decimal text ("12", "-3.5", ".25", " 7.0001 ") exactly. Refuses anything else:
    // exponents, separators, more than four decimals, several points, empty text, overflow.
    static std::optional<Money> parse(QStringView text);

    // Text a user typed as an amount: a plain decimal of at most four decimals, not negative
    // unless allowed, and at most MaxAmountUnits in size. `error` tells why it was refused.
    static std::optional<Money> parseAmount(QStringView text, AmountError *error, bool allowNegative = false);

    // A value read from the database: integer ten-thousandths, or NULL (empty optional). A real
    // value outside the range of Money also gives nothing.
    static std::optional<Money> fromVariant(const QVariant &v);

    constexpr std::int64_t units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }

    // Plain decimal text without trailing zeros: 1234.5, 0, -0.0001.
    QString plainText() const;
    // Display form "￥#.00": two decimals rounded half away from zero, no digit before the point
    // when the whole part is zero (so zero shows as "￥.00"); a minus sign goes before the yen sign.
    // Two decimals without the sign of the currency, rounded half away from zero: "1234.50",
    // "-100.00", "0.00" (how editable lists show an amount; editing shows plainText()).
    QString fixedText() const;
    QString displayText() const;
    // The same for a sum wider than Money (a footer adding many amounts).
    static QString displayText(__int128 units);
    // General number form: the plain text while it has at most 15 significant digits, else the
    // value rounded to 15 significant digits (1334.5, 0, -200).
    QString generalText() const;
    double toDouble() const { return double(m_units) / Scale; }

    // Text of a sum that may be NULL: empty for NULL, else the plain text.
    static QString plainText(const std::optional<Money> &m) { return m ? m->plainText() : QString(); }

    QVariant toVariant() const { return QVariant::fromValue<qlonglong>(m_units); }

    // Checked arithmetic: a result outside the range throws MoneyOverflow, never wraps.
    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money operator-() const;
    Money &operator+=(Money o) { return *this = *this + o; }
    Money &operator-=(Money o) { return *this = *this - o; }
    // The same without throwing: nothing when the result is out of range.
    static std::optional<Money> add(Money a, Money b);
    constexpr auto operator<=>(const Money &) const = default;

private:
    std::int64_t m_units = 0;
};

} // namespace dovra
