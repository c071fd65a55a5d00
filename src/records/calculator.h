#pragma once

#include <QString>

namespace dovra {

// The amount calculator's state machine. The display is the page's amount field: every key
// works on the text passed in and leaves the new text there. Operations chain left to right
// without precedence; "=" repeats the last operation until a digit is entered. Reading a display
// that holds no number throws std::invalid_argument after the key's earlier steps took effect.
class AmountCalculator
{
public:
    enum Op { None = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4 };
    static inline const QString DivideByZero = QStringLiteral("除数不能为0");

    void ResetCalculator(QString &display);
    void EnterDigit(QString &display, int digit);
    void Operator(QString &display, int tag);
    void Equals(QString &display);
    void Backspace(QString &display);
    void DecimalPoint(QString &display);

    // What the display shows of a result: the number with up to 15 significant digits, rounded
    // half away from zero to four decimals (as an amount is stored), without trailing zeros.
    static QString numberText(long double value);

    long double Operand1 = 0;
    long double Operand2 = 0;
    long double CalcResult = 0;
    int PendingOp = None;
    bool NewNumber = false;
    bool HaveOperand1 = false;
    bool OpJustPressed = false;
    bool EqualsJustPressed = false;
    bool OpActive = false;
    bool OpSinceEquals = false;

private:
    static long double value(const QString &display);
};

// The amount field's key filter: may `key` ('\b' for Backspace) be typed into `text`?
bool amountKeyAccepted(const QString &text, QChar key);

} // namespace dovra
