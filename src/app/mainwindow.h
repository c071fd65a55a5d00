#pragma once

#include "app/pages.h"
#include "core/recurring.h"
#include "db/query.h"
#include "ui/skindata.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QList>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace Ui {
class TForm1;
}

namespace dovra {

class Page;
class StartupWork;
class LinkLabel;
class Tf_login;

// Day names for the clock, Sunday first; each ends with one space.
extern const QString WeekdayNames[7];

// The clock text: "2026年12月13日  09:05:07  星期天 ".
QString clockText(const QDateTime &when);

// What a start page number opens; no value when the text is not an integer.
std::optional<PageId> startPageFor(const QString &startPage);

// Loads the program's skin and turns it on; tells the user when it cannot be read.
void loadProgramSkin(SkinData &skin);

// The main window: title strip, banner, navigation column, status line and the page panel.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    // The roll-up and the check of the file the start leaves to a thread, on the book now open.
    void startWorkOnBook(bool asLeftSkipsCheck);
    void FormShow();
    // How the program starts: the login window on its own, and the window, with its start page,
    // once a member has logged in (showing the window first runs the same login over it). A
    // login window given is the one used, already on screen, its member list still to be filled.
    void showAfterLogin(Tf_login *shown = nullptr);
    // The skin loaded before this window was built, for the login window; LoadSkin then takes it
    // instead of loading it again.
    void useLoadedSkin(SkinData &loaded);
    // What opening the file leaves to do, made before this window was built and started unless
    // it was done already (StartupWork::finishAsLeft); FormCreate then makes none of its own.
    void useStartupWork(std::unique_ptr<StartupWork> work);
    // Waits for what opening the data file left to do while the login window was up; false when
    // it failed (or FormCreate never started it because the file could not be opened).
    bool waitForStartup();

    // Frees the current page and hosts a new one. Returns the page, or nullptr when it failed.
    Page *OpenPage(PageId id);
    void FreePages();
    void LoadSkin();
    void ResetNavLabels();

    // Handlers of the window and its links.
    void Timer1Timer();  // every second: the clock in the status line
    void Label1Click();  // close picture: end the program
    void Label2Click();  // minimise picture
    void Label3Click();  // 桌面: roll-up, then the desktop
    void Label4Click();  // 日记本
    void Label5Click();  // 万年历
    void Label6Click();  // 打印\导出
    void Label8Click();  // the site in the status line: open it in the browser
    void Label9Click();  // 支 出
    void Label10Click(); // 收 入
    void Label11Click(); // 账 户: roll-up, then the accounts page
    void Label12Click(); // 收入类别
    void Label13Click(); // 支出类别
    void Label15Click(); // 借入管理
    void Label16Click(); // 帐户转账
    void Label18Click(); // 流水报表
    void Label19Click(); // 分类报表
    void Label20Click(); // 人员报表
    void Label22Click(); // 预算管理
    void Label23Click(); // 建议反馈: the feedback page in the browser
    void Label24Click(); // 系统设置
    void Label26Click(); // 借出管理
    void Label28Click(); // 帮助: the keys of the program, and the manual online
    void Label29Click(); // 周期记账
    void Label30Click(); // 撤销 (Ctrl+Z): take back the book's last change, its label asked about first
    void Label31Click(); // 重做 (Ctrl+Y): make the change taken back last again

    // Handles the recurring entries due up to today: books the automatic ones (the desktop tells
    // how many) and asks about the rest in one dialog. Runs after the login and when the day
    // changes while the program runs.
    void handleDueEntries();

    // The desktop session is ending: closes any open dialog and the window the normal way, the
    // current page's edits saved without a question.
    void endSession();

    // Builds the expense page (支出) ahead, hidden, a moment after another page has been shown,
    // so that opening it only fills it with the book's data. The program turns it on; tests that
    // look through the window's widgets leave it off unless they test it.
    void setSparePages(bool on);

    // The page shown now, if any.
    Page *currentPage() const;
    // The keyboard goes into the page shown: its first field or button in the Tab order.
    void focusIntoPage();
    // What the status line says of the member logged in, or a notice such as "已保存".
    QString statusText() const;
    QWidget *PnlShow() const;
    SkinData &skinData() { return SkinData1; }

    QTimer Timer1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<std::pair<QString, QString>> m_keyList; // 帮助's list: keys and what they do
    // The link steps shared by the navigation handlers.
    void openFromNav(LinkLabel *label, PageId id, bool quiet = false);
    void openFromBanner(PageId id);
    void markNavLabel(LinkLabel *label);
    Page *hostPage(PageId id, bool quiet);
    // Settles the current page's unsaved edits; false when the user chose to stay.
    bool leaveCurrentPage();
    void showUser();
    // Books the automatic recurring entries due today; keeps those to ask about for askAboutDue.
    void bookDueEntries();
    void askAboutDue();
    // The desktop, when shown, reads its figures and coming-week line again.
    void readDesktopAgain();
    void showNotice(const QString &text);
    // 撤销 and 重做 as the book's history allows, each naming its change in its tip.
    void showUndoState();
    // Ctrl+S: the page's pending edits saved as its 保存 would.
    void savePage();
    void undoOrRedo(bool undo);
    void openUrl(const QString &url);
    void paintOffscreenSoon();
    // Builds one missing spare page; the timer comes back for the next.
    void buildSparePage();
    // The spare page of this kind, taken out of the spares; nullptr when there is none.
    Page *takeSparePage(PageId id);
    bool isSparePage(const QObject *object) const;

    std::unique_ptr<Ui::TForm1> ui;
    SkinData SkinData1;
    QPoint m_dragOrigin;
    bool m_shown = false;
    bool m_skinGiven = false;
    QPointer<Tf_login> m_shownLogin; // the login window main() put up before this window
    QLabel *l_user = nullptr; // 当前用户：… in the status line
    QString m_member, m_loginMember;
    QTimer m_noticeTimer;
    std::unique_ptr<StartupWork> m_startup; // the check and roll-up the login waits for
    QDate m_day;                  // the day recurring entries were last handled; invalid before the login
    bool m_handlingDue = false;   // the due entries' dialog is open, or about to be
    // Due entries left for the next start ("下次启动时再问"): not asked about again at midnight.
    QSet<QPair<qint64, int>> m_postponed;
    QVector<Occurrence> m_asking; // due entries waiting for the dialog
    QString m_recurringNote;      // 已自动记账 N 笔（周期记账）, for the desktop
    bool m_sparePages = false;
    std::vector<std::pair<PageId, QPointer<Page>>> m_spares; // built, hidden, in the page panel
    QTimer m_spareTimer;
};

} // namespace dovra
