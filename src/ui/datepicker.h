#pragma once

#include <QDateEdit>

namespace dovra {

// A date field 'YYYY-MM-DD' with a calendar drop-down. userDateChanged fires only for the user's
// own changes; setting the date from code stays silent.
class DatePicker : public QDateEdit
{
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    void setDateQuietly(QDate date);

Q_SIGNALS:
    void userDateChanged(QDate date);

private:
    bool m_quiet = false;
};

} // namespace dovra
