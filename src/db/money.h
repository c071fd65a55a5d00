#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

namespace dovra {

// A currency amount held exactly in ten-thousandths, as the data file stores it.
class Money
{
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths) { Money m; m.m_units = tenThousandths; return m; }

    // Parses a plain decimal text ("12", "-3.5", ".25", " 7.0001 ") exactly. Refuses anything else:
    // exponents, separators, more than four decimals, several points, empty text, overflow.
    static std::optional<Money> parse(QStringView text);

    // A value read from the database: integer ten-thousandths, or NULL (empty optional).
    static std::optional<Money> fromVariant(const QVariant &v);

    constexpr std::int64_t units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }

    // Plain decimal text without trailing zeros: 1234.5, 0, -0.0001.
    QString plainText() const;
    // Display form "￥#.00": two decimals rounded half away from zero, no digit before the point
    // when the whole part is zero (so zero shows as "￥.00"); a minus sign goes before the yen sign.
    QString displayText() const;
    // General number form: the plain text while it has at most 15 significant digits, else the
    // value rounded to 15 significant digits (1334.5, 0, -200).
    QString generalText() const;
    double toDouble() const { return double(m_units) / Scale; }

    // Text of a sum that may be NULL: empty for NULL, else the plain text.
    static QString plainText(const std::optional<Money> &m) { return m ? m->plainText() : QString(); }

    QVariant toVariant() const { return QVariant::fromValue<qlonglong>(m_units); }

    constexpr Money operator+(Money o) const { return fromUnits(m_units + o.m_units); }
    constexpr Money operator-(Money o) const { return fromUnits(m_units - o.m_units); }
    constexpr Money operator-() const { return fromUnits(-m_units); }
    Money &operator+=(Money o) { m_units += o.m_units; return *this; }
    Money &operator-=(Money o) { m_units -= o.m_units; return *this; }
    constexpr auto operator<=>(const Money &) const = default;

private:
    std::int64_t m_units = 0;
};

} // namespace dovra
