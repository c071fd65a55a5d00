#pragma once

#include <QWidget>

namespace dovra {

// A page hosted by the main window's page panel. Creation work happens in FormCreate, after the
// object exists, so an error there leaves the page as far as it got; FormShow runs when shown.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    virtual void FormCreate() {}
    virtual void FormShow() {}

    // The white band across the top of a list page.
    static void makeWhiteBand(QWidget *band);
    // A box shown over the page's layout: opaque, its title inside the frame, a soft shadow.
    static void makeFloatingBox(QWidget *box);

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace dovra
