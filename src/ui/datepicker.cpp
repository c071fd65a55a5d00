#include "ui/datepicker.h"

#include "core/clock.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace dovra {

namespace {
const QDate FirstDate(1900, 1, 1);
const QDate LastDate(2199, 12, 31);
const QString Format = QStringLiteral("yyyy-MM-dd");

bool isDateCharacter(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = event->text();
    return t.size() == 1 && (t[0].isDigit() || t[0] == u'-' || t[0] == u'/' || t[0] == u'.');
}

// Shown once the key or focus change in progress is done: a modal box inside it would come back
// into the editor being closed.
void refuseLater(const QString &message)
{
    QTimer::singleShot(0, qApp, [message] { MessageBoxes::error(message); });
}
} // namespace

DatePicker::DatePicker(QWidget *parent)
    : QDateEdit(parent)
    , m_firstDate(FirstDate)
{
    setDisplayFormat(Format);
    setCalendarPopup(true);
    setMinimumDate(FirstDate);
    setMaximumDate(LastDate);
    if (QCalendarWidget *cal = calendarWidget()) {
        cal->setGridVisible(true);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setMinimumSize(280, 200); // six weeks of days stay whole under the skin's fonts
        // Picking the day already shown is still a pick (a new row's today, an empty cell's today).
        connect(cal, &QCalendarWidget::clicked, this, [this](QDate d) {
            if (d == date() && !m_quiet) {
                m_userChanged = true;
                Q_EMIT userDateChanged(d);
            }
        });
    }
    m_lastDate = date();
    connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
        // Enter makes the box announce its date again even when nothing changed.
        const bool same = d == m_lastDate;
        m_lastDate = d;
        if (m_quiet || same)
            return;
        m_userChanged = true;
        Q_EMIT userDateChanged(d);
    });
}

void DatePicker::setDateQuietly(QDate date)
{
    cancelTyping();
    m_quiet = true;
    setDate(date);
    m_quiet = false;
    m_userChanged = false;
}

void DatePicker::setOptional(bool optional)
{
    m_optional = optional;
    // "No date" is the day before the first real one, shown as a blank.
    setMinimumDate(optional ? m_firstDate.addDays(-1) : m_firstDate);
    setSpecialValueText(optional ? QStringLiteral(" ") : QString());
}

bool DatePicker::isNull() const
{
    return m_optional && date() < m_firstDate;
}

void DatePicker::setNullQuietly()
{
    if (m_optional)
        setDateQuietly(minimumDate());
}

QString DatePicker::fieldName() const
{
    if (!m_fieldName.isEmpty())
        return m_fieldName;
    if (parentWidget()) {
        for (const QLabel *label : parentWidget()->findChildren<QLabel *>()) {
            if (label->buddy() == this) {
                QString text = label->text();
                text.remove(u'&');
                text.remove(QRegularExpression(QStringLiteral("[:：\\s]+$")));
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return accessibleName().isEmpty() ? QStringLiteral("日期") : accessibleName();
}

QString DatePicker::refusal(const QString &typed, QDate min, QDate max, const QString &field, QDate *date, QDate yearOf)
{
    static const QRegularExpression separated(QStringLiteral("^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})$"));
    static const QRegularExpression digits(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
    QDate d;
    if (const auto m = separated.match(typed); m.hasMatch())
        d = QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    else if (const auto m = digits.match(typed); m.hasMatch())
        d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if (yearOf.isValid() && year.match(typed).hasMatch()) {
        const int y = typed.toInt();
        const int day = std::min(yearOf.day(), QDate(y, yearOf.month(), 1).daysInMonth()); // 29 February
        d = QDate(y, yearOf.month(), day);
    }
    if (!d.isValid())
        return QStringLiteral("对不起，%1“%2”不是正确的日期，请按 2025-11-30 这样输入。").arg(field, typed);
    if (d < min || d > max)
        return QStringLiteral("对不起，%1“%2”超出了可以输入的范围（%3 至 %4）。")
            .arg(field, typed, min.toString(Format), max.toString(Format));
    if (date)
        *date = d;
    return QString();
}

bool DatePicker::finishTyping()
{
    if (!m_typing)
        return true;
    const QString typed = m_typed;
    const bool yearOnly = m_yearOnly;
    m_typing = false;
    m_typed.clear();
    if (typed.isEmpty()) {
        if (m_optional && !isNull())
            clearByUser();
        else
            showDate(); // nothing typed: the date stays
        return true;
    }
    QDate d;
    const QString why = refusal(typed, m_firstDate, maximumDate(), fieldName(), &d,
                                yearOnly && !isNull() ? date() : QDate());
    if (!why.isEmpty()) {
        showDate();
        refuseLater(why);
        return false;
    }
    if (d == date())
        showDate();
    else
        setDate(d); // the user's change: userDateChanged
    return true;
}

bool DatePicker::startsTyping() const
{
    const QLineEdit *edit = lineEdit();
    if (edit->hasSelectedText())
        return edit->selectionStart() == 0;
    return edit->cursorPosition() == 0 || isNull();
}

void DatePicker::showTyped()
{
    lineEdit()->setText(m_typed);
    lineEdit()->setCursorPosition(int(m_typed.size()));
}

void DatePicker::showDate()
{
    lineEdit()->setText(isNull() ? specialValueText() : textFromDateTime(dateTime()));
}

void DatePicker::cancelTyping()
{
    if (!m_typing)
        return;
    m_typing = false;
    m_typed.clear();
    showDate();
}

void DatePicker::clearByUser()
{
    setDate(minimumDate()); // shown blank; the user's change
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // A pasted date replaces the whole date, like one typed over it.
    if (event->matches(QKeySequence::Paste)) {
        m_typing = true;
        m_yearOnly = false;
        m_typed = QGuiApplication::clipboard()->text().trimmed();
        finishTyping();
        event->accept();
        return;
    }
    if (m_typing) {
        if (isDateCharacter(event)) {
            m_typed += event->text();
            showTyped();
            // A whole date with its separators is complete: taken at once, as a picked one.
            if (m_typed.size() == 10)
                finishTyping();
            event->accept();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Backspace:
            m_typed.chop(1);
            showTyped();
            event->accept();
            return;
        case Qt::Key_Escape:
            cancelTyping();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!finishTyping()) {
                event->accept();
                return;
            }
            break;
        default:
            if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)
                return; // a modifier on its own changes nothing yet
            if (!finishTyping()) {
                event->accept();
                return;
            }
            break;
        }
        QDateEdit::keyPressEvent(event);
        return;
    }
    if (isDateCharacter(event) && startsTyping()) {
        m_typing = true;
        const QLineEdit *edit = lineEdit();
        // Four digits typed over the selected year (as Tab selects it) change the year alone.
        m_yearOnly = edit->hasSelectedText() && edit->selectionStart() == 0 && edit->selectedText().size() == 4;
        m_typed = event->text();
        showTyped();
        event->accept();
        return;
    }
    if (m_optional && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        && (lineEdit()->selectedText() == lineEdit()->text() || isNull())) {
        if (!isNull())
            clearByUser();
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DatePicker::focusOutEvent(QFocusEvent *event)
{
    finishTyping();
    QDateEdit::focusOutEvent(event);
}

void DatePicker::mousePressEvent(QMouseEvent *event)
{
    finishTyping();
    // The calendar of an empty optional date opens on today, not on the day before 1900; the
    // date stays empty unless one is picked.
    if (isNull() && calendarPopup()) {
        const bool changed = m_userChanged;
        setDateQuietly(std::clamp(Clock::today(), m_firstDate, maximumDate()));
        m_userChanged = changed;
    }
    QDateEdit::mousePressEvent(event);
}

QValidator::State DatePicker::validate(QString &input, int &pos) const
{
    if (m_typing)
        return QValidator::Intermediate; // ours until it is finished
    return QDateEdit::validate(input, pos);
}

} // namespace dovra
