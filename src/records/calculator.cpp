/*
 * Works an amount calculator key by key: the caller owns the display text, and the object keeps
 * the operands, the pending operation and the flags between keys. Digit keys build up the text,
 * and an operator or "=" reads it back as a number. An operator key first works out the operation
 * already waiting, so 2 + 3 × 4 = gives 20. Results return to the display through numberText,
 * which rounds them as decimal text. The key filter at the end uses none of this state.
 */
#include "records/calculator.h"

#include <QLocale>
#include <cmath>
#include <stdexcept>

namespace dovra {

long double AmountCalculator::value(const QString &display)
{
    bool ok = false;
    // The C locale makes "." the decimal sign whatever the system's region settings are.
    const double v = QLocale::c().toDouble(display.trimmed(), &ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' 不是有效的浮点数").arg(display).toStdString());
    return v;
}

namespace {
// Rounds a plain decimal text ("-0.333333333333333") half away from zero to `decimals` places
// and drops trailing zeros.
QString roundDecimalText(const QString &text, int decimals)
{
    const bool negative = text.startsWith(u'-');
    QString digits = negative ? text.mid(1) : text;
    qsizetype dot = digits.indexOf(u'.');
    if (dot < 0)
        return text;
    QString whole = digits.left(dot);
    QString frac = digits.mid(dot + 1);
    if (frac.size() > decimals) {
        // The first dropped digit alone decides, and it is taken from the text, so 1.00005 becomes
        // 1.0001 whatever its binary form.
        const bool up = frac[decimals] >= u'5';
        frac.truncate(decimals);
        if (up) {
            // Add one in the last kept place, carrying to the left.
            QString all = whole + frac;
            qsizetype i = all.size() - 1;
            for (; i >= 0; --i) {
                if (all[i] == u'9') {
                    all[i] = u'0';
                } else {
                    all[i] = QChar(all[i].unicode() + 1);
                    break;
                }
            }
            // The carry ran past the first digit: 9.99996 gives 99999, then 00000, then 100000,
            // which splits into 10 and 0000 and ends as 10.
            if (i < 0)
                all.prepend(u'1');
            whole = all.left(all.size() - frac.size());
            frac = all.right(frac.size());
        }
    }
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    QString out = frac.isEmpty() ? whole : whole + u'.' + frac;
    // A small negative number that rounds to nothing shows as 0, not -0.
    if (negative && out != QLatin1String("0"))
        out.prepend(u'-');
    return out;
}
} // namespace

QString AmountCalculator::numberText(long double value)
{
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen digits hide binary tails: 0.30000000000000004 comes out as 0.3.
    QString text = QLocale::c().toString(double(value), 'g', 15);
    // Values below 0.0001 come here: 5e-05 becomes 0.00005, whose fifth decimal then rounds it to
    // 0.0001.
    if (text.contains(u'e'))
        text = QLocale::c().toString(double(value), 'f', 5); // no exponent in an amount box
    return roundDecimalText(text, 4);
}

void AmountCalculator::ResetCalculator(QString &display)
{
    display = QStringLiteral("0");
    Operand1 = Operand2 = CalcResult = 0;
    HaveOperand1 = NewNumber = OpJustPressed = EqualsJustPressed = OpActive = false;
    PendingOp = None;
}

void AmountCalculator::EnterDigit(QString &display, int digit)
{
    const QString d = QString::number(digit);
    if (!OpSinceEquals)
        OpActive = false; // a digit after "=" starts afresh
    if (NewNumber) {
        display = d;
        NewNumber = false;
    } else if (display == QLatin1String("0")) {
        display = d;
    } else {
        display += d;
    }
    OpJustPressed = false;
    EqualsJustPressed = false;
}

void AmountCalculator::Operator(QString &display, int tag)
{
    // Set before the display is read, so the next digit replaces even a text that does not read as
    // a number.
    NewNumber = true;
    OpActive = true;
    OpSinceEquals = true;
    if (!HaveOperand1) {
        Operand1 = value(display);
        HaveOperand1 = true;
    } else if (!OpJustPressed) {
        Operand2 = value(display);
        switch (PendingOp) {
        case Add: CalcResult = Operand1 + Operand2; break;
        case Subtract: CalcResult = Operand1 - Operand2; break;
        case Multiply: CalcResult = Operand1 * Operand2; break;
        case Divide:
            if (Operand2 == 0) {
                // Operand1 stays as it was. With OpJustPressed set, another operator key only
                // changes the pending operation and does not try to read the message as a number.
                display = DivideByZero;
                OpJustPressed = true;
                PendingOp = tag;
                return;
            }
            CalcResult = Operand1 / Operand2;
            break;
        default:
            OpJustPressed = true;
            PendingOp = tag;
            return;
        }
        display = numberText(CalcResult);
        // The chain goes on with the unrounded result: 1 ÷ 3 × 3 = gives 1, though 0.3333 is shown
        // in between.
        Operand1 = CalcResult;
    }
    OpJustPressed = true;
    PendingOp = tag;
}

void AmountCalculator::Equals(QString &display)
{
    if (OpActive) {
        // A repeated "=" keeps the second operand: 2 + 3 = gives 5, and the next "=" gives 8.
        if (!EqualsJustPressed)
            Operand2 = value(display);
        switch (PendingOp) {
        case Add: CalcResult = Operand1 + Operand2; display = numberText(CalcResult); break;
        case Subtract: CalcResult = Operand1 - Operand2; display = numberText(CalcResult); break;
        case Multiply: CalcResult = Operand1 * Operand2; display = numberText(CalcResult); break;
        case Divide:
            if (Operand2 == 0) {
                display = QStringLiteral("0");
            } else {
                CalcResult = Operand1 / Operand2;
                display = numberText(CalcResult);
            }
            break;
        default: break;
        }
        EqualsJustPressed = true;
        Operand1 = CalcResult;
        OpJustPressed = false;
    }
    NewNumber = true;
    HaveOperand1 = false;
    OpSinceEquals = false;
}

void AmountCalculator::Backspace(QString &display)
{
    EqualsJustPressed = false;
    // A single digit gives way to 0, since value() refuses an empty text.
    if (display.size() == 1) {
        if (value(display) != 0)
            display = QStringLiteral("0");
    } else {
        display.chop(1);
    }
    OpJustPressed = false;
}

void AmountCalculator::DecimalPoint(QString &display)
{
    EqualsJustPressed = false;
    if (!display.contains(u'.'))
        display += u'.';
}

bool amountKeyAccepted(const QString &text, QChar key)
{
    const bool backspace = key == u'\b';
    const bool accepted = backspace || key == u' ' || key == u'.' || (key >= u'0' && key <= u'9');
    if (!accepted)
        return false;
    if (key == u'.' && text.contains(u'.'))
        return false;
    // With 12.34 in the field, 5 - 2 - 1 is 2, so only Backspace still passes.
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0 && text.size() - dot - 1 == 2 && !backspace)
        return false;
    return true;
}

} // namespace dovra
