#pragma once

#include "app/pages.h"
#include "db/query.h"
#include "ui/skindata.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TForm1;
}

namespace dovra {

class Page;
class LinkLabel;

// Day names for the clock, Sunday first; each ends with one space.
extern const QString WeekdayNames[7];

// The clock text: "2026年12月13日  09:05:07  星期天 ".
QString clockText(const QDateTime &when);

// What a start page number opens; no value when the text is not an integer.
std::optional<PageId> startPageFor(const QString &startPage);

// The main window: title strip, banner, navigation column, status line and the page panel.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void FormShow();

    // Frees the current page and hosts a new one. Returns the page, or nullptr when it failed.
    Page *OpenPage(PageId id);
    void FreePages();
    void RollupBalances();
    void LoadSkin();
    void ResetNavLabels();

    // Handlers of the window and its links.
    void Timer1Timer();
    void Label1Click();
    void Label2Click();
    void Label3Click();
    void Label4Click();
    void Label5Click();
    void Label6Click();
    void Label8Click();
    void Label9Click();
    void Label10Click();
    void Label11Click();
    void Label12Click();
    void Label13Click();
    void Label15Click();
    void Label16Click();
    void Label18Click();
    void Label19Click();
    void Label20Click();
    void Label22Click();
    void Label23Click();
    void Label24Click();
    void Label26Click();
    void Label28Click();

    // The page shown now, if any.
    Page *currentPage() const;
    QWidget *PnlShow() const;
    SkinData &skinData() { return SkinData1; }

    QTimer Timer1;
    Query ADOQuery4; // the roll-up

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The link steps shared by the navigation handlers.
    void openFromNav(LinkLabel *label, PageId id, bool rollupFirst = false, bool quiet = false);
    void openFromBanner(PageId id, bool rollupFirst = false);
    void markNavLabel(LinkLabel *label);
    Page *hostPage(PageId id, bool quiet);
    void openUrl(const QString &url);

    std::unique_ptr<Ui::TForm1> ui;
    SkinData SkinData1;
    QPoint m_dragOrigin;
    bool m_shown = false;
};

} // namespace dovra
