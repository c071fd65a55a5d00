/*
 * Pins down how amounts and dates turn into text and back. Money holds a 64-bit whole number of
 * ten-thousandths, so 1 is 0.0001 and 10000 is one yuan; parsing and formatting must be exact, and
 * anything that can't be represented is refused, never wrapped or cut off. The tables go through
 * parsing, the several text forms, the stricter rules for typed amounts, arithmetic at the limits
 * and values read from the database. SqlDate gets the same treatment for its one accepted date
 * form.
 */
#include "db/money.h"
#include "db/sqldate.h"

#include <QTest>

using namespace dovra;

// Purely computed checks with no file or shared state. Each _data slot supplies the cases for the
// slot named like it.
class TestMoney : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("units");
        QTest::newRow("integer") << "12" << true << 120000LL;
        QTest::newRow("one decimal") << "1234.5" << true << 12345000LL;
        QTest::newRow("smallest unit") << "0.0001" << true << 1LL;
        QTest::newRow("negative") << "-3.25" << true << -32500LL;
        QTest::newRow("plus sign") << "+7" << true << 70000LL;
        QTest::newRow("no whole part") << ".5" << true << 5000LL;
        QTest::newRow("trailing point") << "5." << true << 50000LL;
        QTest::newRow("surrounding spaces") << " 8.75 " << true << 87500LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        // This is 9223372036854769999 units, a little below the 64-bit maximum of
        // 9223372036854775807. The overflow case further down, 922337203685478, would need
        // 9223372036854780000.
        QTest::newRow("largest") << "922337203685476.9999" << true << 9223372036854769999LL;
        QTest::newRow("exponent") << "1e3" << false << 0LL;
        QTest::newRow("comma") << "12,5" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("blank") << "   " << false << 0LL;
        // A fifth decimal is refused instead of rounded, since it has no place in ten-thousandths
        // and the stored amount would differ from the typed one.
        QTest::newRow("five decimals") << "1.23456" << false << 0LL;
        QTest::newRow("two points") << "1.2.3" << false << 0LL;
        QTest::newRow("point only") << "." << false << 0LL;
        QTest::newRow("sign only") << "-" << false << 0LL;
        QTest::newRow("letters") << "12abc" << false << 0LL;
        QTest::newRow("inner space") << "1 2" << false << 0LL;
        QTest::newRow("two signs") << "--1" << false << 0LL;
        // Unicode counts these as digits, so a general digit test would let them through; only
        // ASCII 0 to 9 may pass.
        QTest::newRow("full-width digits") << "１２" << false << 0LL;
        QTest::newRow("overflow") << "922337203685478" << false << 0LL;
        QTest::newRow("hex") << "0x10" << false << 0LL;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qlonglong, units);
        const auto m = Money::parse(text);
        // Refusal is an empty optional, so zero stays an ordinary amount. Units are compared for
        // accepted text only.
        QCOMPARE(m.has_value(), ok);
        if (ok)
            QCOMPARE(m->units(), units);
    }

    // One amount, three forms: plain keeps just the decimals it needs, display has the currency
    // sign and drops a lone zero before the point, and fixed has two decimals with that zero kept.
    void format_data()
    {
        QTest::addColumn<qlonglong>("units");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("fixed"); // editable lists
        QTest::newRow("zero") << 0LL << "0" << "￥.00" << "0.00";
        QTest::newRow("1234.5") << 12345000LL << "1234.5" << "￥1234.50" << "1234.50";
        QTest::newRow("smallest") << 1LL << "0.0001" << "￥.00" << "0.00";
        QTest::newRow("below one") << 5000LL << "0.5" << "￥.50" << "0.50";
        // 12345 units leave 45 beyond the second decimal, less than half of 100, so the result
        // goes down to 1.23. The next row leaves exactly 50 and goes up to 1.24.
        QTest::newRow("rounds half up") << 12345LL << "1.2345" << "￥1.23" << "1.23";
        QTest::newRow("rounds half away") << 12350LL << "1.235" << "￥1.24" << "1.24";
        // Rounding up 99 hundredths has to carry into the whole part: 9.995 becomes 10.00, not
        // 9.100.
        QTest::newRow("carries") << 99950LL << "9.995" << "￥10.00" << "10.00";
        QTest::newRow("negative") << -32500LL << "-3.25" << "-￥3.25" << "-3.25";
        // Once rounded the value is zero, so the minus sign goes as well. The sign must be decided
        // after rounding; plain text, which doesn't round, keeps it.
        QTest::newRow("negative rounding to zero") << -10LL << "-0.001" << "￥.00" << "0.00";
        QTest::newRow("whole") << 1000000LL << "100" << "￥100.00" << "100.00";
        QTest::newRow("no separators") << 12345678900000LL << "1234567890" << "￥1234567890.00" << "1234567890.00";
    }
    void format()
    {
        QFETCH(qlonglong, units);
        QFETCH(QString, plain);
        QFETCH(QString, display);
        QFETCH(QString, fixed);
        const Money m = Money::fromUnits(units);
        QCOMPARE(m.plainText(), plain);
        QCOMPARE(m.displayText(), display);
        QCOMPARE(m.fixedText(), fixed);
        // The plain text reads back to the same value.
        QCOMPARE(Money::parse(m.plainText())->units(), units);
    }

    // This form keeps at most fifteen significant digits. 123456789012.345 has exactly fifteen and
    // stays whole; 123456789012.3456 has sixteen and rounds to .346.
    void generalText_data()
    {
        QTest::addColumn<qlonglong>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 13345000LL << "1334.5";
        QTest::newRow("zero") << 0LL << "0";
        QTest::newRow("negative") << -2000000LL << "-200";
        QTest::newRow("fifteen digits") << 1234567890123450LL << "123456789012.345";
        QTest::newRow("sixteen digits rounded") << 1234567890123456LL << "123456789012.346";
    }
    void generalText()
    {
        QFETCH(qlonglong, units);
        QFETCH(QString, text);
        QCOMPARE(Money::fromUnits(units).generalText(), text);
    }

    // A null from the database becomes no amount and then empty text, so an empty sum can be told
    // from a sum of zero.
    void nullSumIsEmptyText()
    {
        QCOMPARE(Money::plainText(Money::fromVariant(QVariant())), QString());
        QCOMPARE(Money::plainText(Money::fromVariant(QVariant::fromValue<qlonglong>(1000000))), QStringLiteral("100"));
    }

    void mostNegativeFormats()
    {
        // The lowest 64-bit value has no positive counterpart, so formatting can't simply negate
        // it and print the digits.
        const Money m = Money::fromUnits(std::numeric_limits<std::int64_t>::min());
        QCOMPARE(m.plainText(), QStringLiteral("-922337203685477.5808"));
    }

    // Typed amounts have a much lower ceiling than parse, 999999999999.9999, and each refusal has
    // its own reason so the user can be told what is wrong.
    void parseAmount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowNegative");
        QTest::addColumn<int>("error"); // Money::AmountError
        QTest::addColumn<qlonglong>("units");
        using E = Money::AmountError;
        QTest::newRow("plain") << "12.35" << false << int(E::None) << 123500LL;
        QTest::newRow("largest") << "999999999999.9999" << false << int(E::None) << 9999999999999999LL;
        QTest::newRow("thirteen digits") << "1000000000000" << false << int(E::TooLarge) << 0LL;
        QTest::newRow("eighteen digits") << "123456789012345678" << false << int(E::TooLarge) << 0LL;
        // Too long even for 64 bits, yet still a well-formed number: the reason must be TooLarge,
        // not NotNumber.
        QTest::newRow("past int64 with decimals") << "99999999999999999999.25" << false << int(E::TooLarge) << 0LL;
        QTest::newRow("negative") << "-5" << false << int(E::Negative) << 0LL;
        QTest::newRow("negative allowed") << "-5" << true << int(E::None) << -50000LL;
        // The ceiling applies to the size without the sign, so allowing negatives doesn't open the
        // lower end.
        QTest::newRow("negative too large") << "-1000000000000" << true << int(E::TooLarge) << 0LL;
        QTest::newRow("five decimals") << "1.23456" << false << int(E::NotNumber) << 0LL;
        QTest::newRow("exponent") << "1e3" << false << int(E::NotNumber) << 0LL;
        QTest::newRow("full-width digits") << "１２" << false << int(E::NotNumber) << 0LL;
        QTest::newRow("empty") << "" << false << int(E::NotNumber) << 0LL;
        // Minus zero is zero, so it isn't refused as negative even where negatives are barred.
        QTest::newRow("minus zero") << "-0" << false << int(E::None) << 0LL;
    }
    void parseAmount()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowNegative);
        QFETCH(int, error);
        QFETCH(qlonglong, units);
        // Starts as an error, so the None expected for accepted text shows that parseAmount also
        // sets the reason on success.
        Money::AmountError why = Money::AmountError::NotNumber;
        const auto m = Money::parseAmount(text, &why, allowNegative);
        QCOMPARE(int(why), error);
        QCOMPARE(m.has_value(), error == int(Money::AmountError::None));
        if (m)
            QCOMPARE(m->units(), units);
    }

    // Signed overflow is undefined behaviour in C++, so each operation has to notice it before it
    // happens. The operators throw MoneyOverflow, while add returns an empty optional for callers
    // that want to test the result.
    void arithmeticNeverWraps()
    {
        const Money max = Money::fromUnits(std::numeric_limits<std::int64_t>::max());
        const Money min = Money::fromUnits(std::numeric_limits<std::int64_t>::min());
        QVERIFY_THROWS_EXCEPTION(MoneyOverflow, max + Money::fromUnits(1));
        QVERIFY_THROWS_EXCEPTION(MoneyOverflow, min - Money::fromUnits(1));
        // Negating the lowest value would need one more than the maximum.
        QVERIFY_THROWS_EXCEPTION(MoneyOverflow, -min);
        Money m = max;
        // A failed += must leave its left side alone, so a running total is still valid after the
        // exception is caught.
        QVERIFY_THROWS_EXCEPTION(MoneyOverflow, m += Money::fromUnits(1));
        QCOMPARE(m, max); // unchanged
        QVERIFY(!Money::add(max, Money::fromUnits(1)));
        QCOMPARE(Money::add(max, Money::fromUnits(-1))->units(), std::numeric_limits<std::int64_t>::max() - 1);
        QCOMPARE((Money::fromUnits(5) - Money::fromUnits(7)).units(), -2LL);
    }

    // SQLite gives reals for averages and for sums that leave the integer range. The numbers here
    // are units, not yuan.
    void realValuesOutOfRangeGiveNothing_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("fits");
        QTest::newRow("average") << 12345.6 << true;
        QTest::newRow("negative") << -12345.4 << true;
        QTest::newRow("overflowed sum") << 1.5e19 << false;
        QTest::newRow("negative beyond") << -1e19 << false;
        // One past the 64-bit maximum. As a double that maximum itself rounds up to 2^63, so a
        // plain "not greater than max" test would let this value in.
        QTest::newRow("exactly 2^63") << 9223372036854775808.0 << false;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
        // Every ordering comparison with NaN is false, so it passes checks that look only for
        // values that are too big or too small.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false;
    }
    void realValuesOutOfRangeGiveNothing()
    {
        QFETCH(double, value);
        QFETCH(bool, fits);
        const auto m = Money::fromVariant(QVariant(value));
        QCOMPARE(m.has_value(), fits);
        // Rounds to the nearest unit, away from zero at a half: 12345.6 gives 12346 and -12345.4
        // gives -12345.
        if (fits)
            QCOMPARE(m->units(), qlonglong(value < 0 ? value - 0.5 : value + 0.5));
    }

    void wideSumsDisplay()
    {
        // A total of 9999999999999999000 units, above what 64 bits hold. Such sums are carried in
        // 128 bits and must display without being narrowed first.
        const __int128 big = static_cast<__int128>(9999999999999999LL) * 1000;
        QCOMPARE(Money::displayText(big), QStringLiteral("￥999999999999999.90"));
        QCOMPARE(Money::displayText(-big), QStringLiteral("-￥999999999999999.90"));
        QCOMPARE(Money::displayText(static_cast<__int128>(49)), QStringLiteral("￥.00"));
        QCOMPARE(Money::displayText(static_cast<__int128>(-49)), QStringLiteral("￥.00"));
        // Fifty units are exactly half a hundredth and round away from zero, so the sign appears;
        // with 49 the result is zero and has none.
        QCOMPARE(Money::displayText(static_cast<__int128>(-50)), QStringLiteral("-￥.01"));
    }

    // Only the full form with two-digit month and day is read. This matters because dates are
    // compared as text in SQL, and "2024-5-1" would sort after "2024-12-31".
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << "2024-05-01" << QDate(2024, 5, 1);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << "2023-02-29" << QDate();
        QTest::newRow("short month") << "2024-5-1" << QDate();
        QTest::newRow("slashes") << "2024/05/01" << QDate();
        QTest::newRow("with time") << "2024-05-01 10:00" << QDate();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // Refused text gives an invalid QDate, equal to the QDate() in the table. Valid dates must
        // also write back to the very same text.
        QCOMPARE(SqlDate::fromText(text), date);
        if (date.isValid())
            QCOMPARE(SqlDate::toText(date), text);
    }
};

// Runs without any application object, so code that needs an event loop can't be tested here.
QTEST_APPLESS_MAIN(TestMoney)
#include "test_money.moc"
