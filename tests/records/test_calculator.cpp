/*
 * Runs key sequences through AmountCalculator and compares the display text, then checks which
 * keys amountKeyAccepted lets into an amount box. Each row of sequences_data is a string of
 * tokens; sequences() resets a new calculator, hands the row to press() and compares what press()
 * returns. The display string belongs to the caller and is passed into each calculator call, so
 * unreadableDisplay can overwrite it between calls.
 */
#include "records/calculator.h"

#include <QTest>

using namespace dovra;

namespace {
// Presses keys given as space-separated tokens: digits, + - * /, =, ., B (backspace), C.
QString press(AmountCalculator &calc, QString display, const QString &keys)
{
    // Numbers are given one digit per token, so 10 is "1 0". A token that is neither a known key
    // nor a number would be entered as digit 0, because toInt() returns 0 on failure.
    for (const QString &k : keys.split(u' ', Qt::SkipEmptyParts)) {
        if (k == QLatin1String("C"))
            calc.ResetCalculator(display);
        else if (k == QLatin1String("B"))
            calc.Backspace(display);
        else if (k == QLatin1String("."))
            calc.DecimalPoint(display);
        else if (k == QLatin1String("="))
            calc.Equals(display);
        else if (k == QLatin1String("+"))
            calc.Operator(display, AmountCalculator::Add);
        else if (k == QLatin1String("-"))
            calc.Operator(display, AmountCalculator::Subtract);
        else if (k == QLatin1String("*"))
            calc.Operator(display, AmountCalculator::Multiply);
        else if (k == QLatin1String("/"))
            calc.Operator(display, AmountCalculator::Divide);
        else
            calc.EnterDigit(display, k.toInt());
    }
    return display;
}
} // namespace

class TestCalculator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("display");
        QTest::newRow("7+5=") << "C 7 + 5 =" << "12";
        QTest::newRow("no precedence") << "2 + 3 * 4 =" << "20";
        QTest::newRow("intermediate shown") << "2 + 3 *" << "5";
        // After 9 / 0 a following operator leaves the message in the display, while = shows 0. The
        // 9 survives as the left operand, so going on with + 3 gives 12.
        QTest::newRow("divide by zero on operator") << "9 / 0 +" << "除数不能为0";
        QTest::newRow("divide by zero on equals") << "9 / 0 =" << "0";
        QTest::newRow("going on after the message") << "9 / 0 + 3 =" << "12";
        // 5 + 3 gives 8, and each further = adds the 3 again: 11, then 14.
        QTest::newRow("repeat equals") << "5 + 3 = =" << "11";
        QTest::newRow("repeat three times") << "5 + 3 = = =" << "14";
        QTest::newRow("digit after equals ends repeating") << "5 + 3 = 2 =" << "2";
        QTest::newRow("operator replaced") << "6 + - * 2 =" << "12";
        QTest::newRow("backspace") << "1 2 B" << "1";
        QTest::newRow("backspace on one digit") << "7 B" << "0";
        QTest::newRow("backspace on zero") << "0 B" << "0";
        QTest::newRow("point once") << "1 . . 5" << "1.5";
        QTest::newRow("point on zero") << "." << "0.";
        QTest::newRow("division") << "1 0 / 4 =" << "2.5";
        QTest::newRow("decimals") << "0 . 1 + 0 . 2 =" << "0.3";
        QTest::newRow("subtract below zero") << "3 - 1 0 =" << "-7";
        // Results go into the amount box as an amount is stored: four decimals, half away from zero.
        QTest::newRow("third") << "1 / 3 =" << "0.3333";
        QTest::newRow("two thirds round up") << "2 / 3 =" << "0.6667";
        // 1 / 32 is 0.03125, a tie at four decimals; rounding half to even would give 0.0312.
        QTest::newRow("half rounds away from zero") << "1 / 3 2 =" << "0.0313";
        QTest::newRow("negative half rounds away from zero") << "0 - 1 / 3 2 =" << "-0.0313";
        QTest::newRow("carry into the whole part") << "9 . 9 9 9 9 9 * 1 =" << "10";
        QTest::newRow("intermediate rounded") << "1 0 / 3 +" << "3.3333";
        // The rounding is for display: going on from the shown 0.3333 would give 0.9999 here.
        QTest::newRow("chain keeps the exact value") << "1 / 3 * 3 =" << "1";
        QTest::newRow("too small to show") << "1 / 3 0 0 0 0 0 =" << "0";
        // The exact product ends in 1; the expected text is the nearest double, as doubles are 16
        // apart at this size.
        QTest::newRow("large without exponent") << "9 9 9 9 9 9 9 9 * 9 9 9 9 9 9 9 9 9 =" << "99999998900000000";
        QTest::newRow("leading zero replaced") << "0 0 7" << "7";
        // The digit after the point starts the number afresh, so this adds 2, not 0.2.
        QTest::newRow("point after operator then digit") << "5 + . 2 =" << "7";
        QTest::newRow("C keeps nothing") << "5 + 3 C 4 =" << "4";
    }
    void sequences()
    {
        QFETCH(QString, keys);
        QFETCH(QString, display);
        AmountCalculator calc;
        QString d;
        // Rows without a leading C rely on this reset for their starting display.
        calc.ResetCalculator(d);
        QCOMPARE(press(calc, d, keys), display);
    }

    void unreadableDisplay()
    {
        AmountCalculator calc;
        QString d;
        calc.ResetCalculator(d);
        d = QStringLiteral("abc"); // typed or pasted, not through the keys
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, calc.Operator(d, AmountCalculator::Add));
        // The flag makes the next digit replace the display, which is why 4 gives "4" and not
        // "abc4".
        QVERIFY(calc.NewNumber); // the steps before the failing read took effect
        calc.EnterDigit(d, 4);
        QCOMPARE(d, QStringLiteral("4"));
        d = AmountCalculator::DivideByZero;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, calc.Equals(d));
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("digit") << "12" << "3" << true;
        QTest::newRow("first decimal") << "12.3" << "4" << true;
        QTest::newRow("third decimal") << "12.34" << "5" << false;
        QTest::newRow("backspace after two decimals") << "12.34" << "\b" << true;
        QTest::newRow("space after two decimals") << "12.34" << " " << false;
        QTest::newRow("second point") << "12.3" << "." << false;
        QTest::newRow("first point") << "12" << "." << true;
        QTest::newRow("letter") << "" << "a" << false;
        QTest::newRow("minus") << "5" << "-" << false;
        QTest::newRow("space") << "" << " " << true;
        QTest::newRow("comma") << "1" << "," << false;
        // The filter gets the text and the key but no cursor position, so it cannot tell that this
        // digit would go before the point.
        QTest::newRow("two decimals block digits before the point too") << ".12" << "1" << false;
        QTest::newRow("full-width digit") << "1" << "１" << false;
        QTest::newRow("paste key") << "1" << "\x16" << false;
    }
    void keyFilter()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        // Only the first character is tested, and a row with an empty key would be out of range
        // for at(0).
        QCOMPARE(amountKeyAccepted(text, key.at(0)), accepted);
    }
};

QTEST_APPLESS_MAIN(TestCalculator)
#include "test_calculator.moc"
