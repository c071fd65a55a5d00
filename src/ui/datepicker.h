#pragma once

#include <QDateEdit>

namespace dovra {

// A date field 'YYYY-MM-DD' with a calendar drop-down. userDateChanged fires only for the user's
// own changes; setting the date from code stays silent.
//
// A whole date typed from the start of the box (everything selected, or the cursor before the
// year) is taken as typed — 2025-11-30, 2025/11/30, 2025.11.30 or 20251130 — once it is complete,
// on Enter, or when the box loses focus; a text that is no date, or a date outside the box's
// range, is refused with a message naming the field and the box keeps its date. Typing four
// digits over the selected year changes the year alone. A date pasted replaces the whole date. Typing inside the month or the day
// edits that part as usual.
class DatePicker : public QDateEdit
{
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    void setDateQuietly(QDate date);

    // An optional date can be emptied (Delete or Backspace over the whole date, or an empty
    // entry); isNull() tells. A required one keeps its date.
    void setOptional(bool optional);
    bool isOptional() const { return m_optional; }
    bool isNull() const;
    void setNullQuietly();

    // The field's name in refusals: set here, else its caption label's text, else "日期".
    void setFieldName(const QString &name) { m_fieldName = name; }
    QString fieldName() const;

    // Ends a date being typed: true when nothing was being typed or the date was taken, false
    // when it was refused (the message follows once the event in progress is done).
    bool finishTyping();
    // Whether the user changed the date (picked, typed, stepped, cleared) since it was last set
    // from code.
    bool isUserChanged() const { return m_userChanged; }

    // The refusal of a typed text, or nothing when `date` is the date it means; `typed` is taken
    // as a whole date (or, with `yearOf` valid, four digits as the year of that date).
    static QString refusal(const QString &typed, QDate min, QDate max, const QString &field, QDate *date,
                           QDate yearOf = QDate());

Q_SIGNALS:
    void userDateChanged(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    bool startsTyping() const;
    void showTyped();
    void showDate();
    void cancelTyping();
    void clearByUser();

    bool m_quiet = false;
    bool m_optional = false;
    bool m_typing = false;
    bool m_yearOnly = false; // typing began over the year alone
    bool m_userChanged = false;
    QString m_typed;
    QString m_fieldName;
    QDate m_lastDate;  // the date last announced
    QDate m_firstDate; // the earliest real date (an optional box has one day before it for "none")
};

} // namespace dovra
