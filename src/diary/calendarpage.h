#pragma once

#include "ui/page.h"

namespace dovra {

class TChnCalendar;

// 万年历: the perpetual calendar over the whole page, on today.
class Tf_wannianli : public Page
{
    Q_OBJECT
public:
    explicit Tf_wannianli(QWidget *parent = nullptr);
    void FormCreate() override;

private:
    TChnCalendar *ChnCalendar1;
};

} // namespace dovra
