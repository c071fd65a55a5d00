#include "app/mainwindow.h"

#include "core/clock.h"
#include "core/bookkey.h"
#include "core/datamodule.h"
#include "app/login.h"
#include "app/desktop.h"
#include "app/duedialog.h"
#include "core/ledger.h"
#include "core/recurring.h"
#include "db/changelog.h"
#include "db/dberror.h"
#include "core/programsettings.h"
#include "core/startupwork.h"
#include "skin/skinbag.h"
#include "ui/application.h"
#include "ui/guard.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/page.h"
#include "ui/programexit.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QDesktopServices>
#include <QDialog>
#include <QBoxLayout>
#include <QPushButton>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <algorithm>

namespace dovra {

const QString WeekdayNames[7] = {
    QStringLiteral("星期天 "), QStringLiteral("星期一 "), QStringLiteral("星期二 "), QStringLiteral("星期三 "),
    QStringLiteral("星期四 "), QStringLiteral("星期五 "), QStringLiteral("星期六 "),
};

QString clockText(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1年%2月%3日  %4:%5:%6  ")
               .arg(d.year(), 4, 10, QLatin1Char('0'))
               .arg(d.month(), 2, 10, QLatin1Char('0'))
               .arg(d.day(), 2, 10, QLatin1Char('0'))
               .arg(t.hour(), 2, 10, QLatin1Char('0'))
               .arg(t.minute(), 2, 10, QLatin1Char('0'))
               .arg(t.second(), 2, 10, QLatin1Char('0'))
           + WeekdayNames[d.dayOfWeek() % 7];
}

std::optional<PageId> startPageFor(const QString &startPage)
{
    bool ok = false;
    const int n = startPage.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    switch (n) {
    case 2: return PageId::Tf_shouru;
    case 3: return PageId::Tf_zhichu;
    case 4: return PageId::Tf_wannianli;
    case 5: return PageId::Tf_rijiben;
    default: return PageId::Tf_main;
    }
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("DovraBook2012"));
    setWindowIcon(QIcon(QStringLiteral(":/app/images/icon.png")));
    setFixedSize(966, 632);
    SkinData1.setMainForm(this);

    setFont(formFont());
    for (LinkLabel *l : {ui->Label9, ui->Label10, ui->Label11})
        l->setFont(formFont(16, true));
    QFont clockFont(QStringLiteral("MS Sans Serif"));
    clockFont.setPixelSize(12);
    ui->l_time->setFont(clockFont);
    ui->Label8->setText(programSettings().contact);
    ui->Label8->setVisible(false);
    ui->Label8->setToolTip(programSettings().webSite);
    ui->Image1->installEventFilter(this);
    // Who is logged in, between the site and the clock; a save's notice shows there for a while.
    l_user = new QLabel(ui->Panel3);
    l_user->setObjectName(QStringLiteral("l_user"));
    l_user->setGeometry(598, 9, 154, 16);
    l_user->setFont(clockFont);
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(3000);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { showUser(); });

    const std::pair<LinkLabel *, void (TForm1::*)()> links[] = {
        {ui->Label1, &TForm1::Label1Click},   {ui->Label2, &TForm1::Label2Click},
        {ui->Label3, &TForm1::Label3Click},   {ui->Label4, &TForm1::Label4Click},
        {ui->Label5, &TForm1::Label5Click},   {ui->Label6, &TForm1::Label6Click},
        {ui->Label8, &TForm1::Label8Click},   {ui->Label9, &TForm1::Label9Click},
        {ui->Label10, &TForm1::Label10Click}, {ui->Label11, &TForm1::Label11Click},
        {ui->Label12, &TForm1::Label12Click}, {ui->Label13, &TForm1::Label13Click},
        {ui->Label15, &TForm1::Label15Click}, {ui->Label16, &TForm1::Label16Click},
        {ui->Label18, &TForm1::Label18Click}, {ui->Label19, &TForm1::Label19Click},
        {ui->Label20, &TForm1::Label20Click}, {ui->Label22, &TForm1::Label22Click},
        {ui->Label23, &TForm1::Label23Click}, {ui->Label24, &TForm1::Label24Click},
        {ui->Label26, &TForm1::Label26Click}, {ui->Label28, &TForm1::Label28Click},
        {ui->Label29, &TForm1::Label29Click}, {ui->Label30, &TForm1::Label30Click},
        {ui->Label31, &TForm1::Label31Click},
    };
    for (const auto &[label, handler] : links)
        connect(label, &LinkLabel::clicked, this, guarded(this, handler));

    // The pages by keyboard: Tab reaches the links (the arrows move along them, Return opens),
    // and each page has a key, named in its link's tip.
    // (F4 opens a list box's list, F10 and Shift+F10 belong to the desktop: none of them here.)
    const std::pair<LinkLabel *, QKeySequence> pageKeys[] = {
        {ui->Label9, QKeySequence(Qt::Key_F2)},               {ui->Label10, QKeySequence(Qt::Key_F3)},
        {ui->Label11, QKeySequence(Qt::Key_F5)},              {ui->Label16, QKeySequence(Qt::Key_F6)},
        {ui->Label12, QKeySequence(Qt::SHIFT | Qt::Key_F2)},  {ui->Label13, QKeySequence(Qt::SHIFT | Qt::Key_F3)},
        {ui->Label15, QKeySequence(Qt::SHIFT | Qt::Key_F5)},  {ui->Label26, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
        {ui->Label18, QKeySequence(Qt::Key_F7)},              {ui->Label19, QKeySequence(Qt::Key_F8)},
        {ui->Label20, QKeySequence(Qt::Key_F9)},              {ui->Label22, QKeySequence(Qt::Key_F11)},
        {ui->Label29, QKeySequence(Qt::SHIFT | Qt::Key_F7)},  {ui->Label24, QKeySequence(Qt::SHIFT | Qt::Key_F8)},
        {ui->Label3, QKeySequence(Qt::Key_F12)},              {ui->Label4, QKeySequence(Qt::SHIFT | Qt::Key_F9)},
        {ui->Label5, QKeySequence(Qt::SHIFT | Qt::Key_F11)},  {ui->Label6, QKeySequence(Qt::SHIFT | Qt::Key_F12)},
        {ui->Label28, QKeySequence(Qt::Key_F1)},
    };
    for (const auto &[label, keys] : pageKeys) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, label, &LinkLabel::clicked);
        // Reached by its key, a page takes the keyboard: its first field or button has the focus.
        connect(shortcut, &QShortcut::activated, this, [this] { focusIntoPage(); });
        const QString name = label->text().remove(u' ');
        label->setToolTip(QStringLiteral("%1（%2）").arg(name, keys.toString(QKeySequence::NativeText)));
        m_keyList.append({keys.toString(QKeySequence::NativeText), name});
    }
    m_keyList += {
        {QStringLiteral("Ctrl+Z / Ctrl+Y"), QStringLiteral("撤销 / 重做（不在文本框里时）")},
        {QStringLiteral("Ctrl+S"), QStringLiteral("保存本页没保存的修改")},
        {QStringLiteral("Tab / Shift+Tab"), QStringLiteral("到下一个 / 上一个输入框、列表或链接")},
        {QStringLiteral("↑ ↓"), QStringLiteral("在左边的链接之间、列表的行之间移动")},
        {QStringLiteral("Return / 空格"), QStringLiteral("打开有焦点的链接、按下有焦点的按钮")},
        {QStringLiteral("F4"), QStringLiteral("打开下拉框的列表")},
        {QStringLiteral("Esc"), QStringLiteral("关闭弹出的列表、日历或提问（不做改动）")},
    };
    for (LinkLabel *label : {ui->Label30, ui->Label31, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label28, ui->Label9,
                             ui->Label10, ui->Label11, ui->Label16, ui->Label12, ui->Label13, ui->Label15, ui->Label26, ui->Label18,
                             ui->Label19, ui->Label20, ui->Label22, ui->Label29, ui->Label24, ui->Label23})
        label->setFocusPolicy(Qt::StrongFocus);

    // Outside a text box, whose own undo comes first. Ctrl+Y redoes on every desktop.
    auto *undoKeys = new QShortcut(this);
    undoKeys->setKeys(QKeySequence::keyBindings(QKeySequence::Undo));
    connect(undoKeys, &QShortcut::activated, this, guarded(this, &TForm1::Label30Click));
    QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redo << QKeySequence(Qt::CTRL | Qt::Key_Y);
    auto *redoKeys = new QShortcut(this);
    redoKeys->setKeys(redo);
    connect(redoKeys, &QShortcut::activated, this, guarded(this, &TForm1::Label31Click));
    // Ctrl+S saves the page's pending edits where its 保存 would, without the question.
    auto *saveKeys = new QShortcut(QKeySequence::Save, this);
    connect(saveKeys, &QShortcut::activated, this, guarded(this, &TForm1::savePage));
    connect(&LedgerEvents::instance(), &LedgerEvents::changed, this, [this] { showUndoState(); });
    showUndoState();

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, guarded(this, &TForm1::Timer1Timer));
    // Long enough for the page just opened to be painted first.
    m_spareTimer.setSingleShot(true);
    m_spareTimer.setInterval(300);
    connect(&m_spareTimer, &QTimer::timeout, this, &TForm1::buildSparePage);
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    // Steps stop at the first error, which the default error box reports. Nobody has logged in
    // yet, so a failure here ends the program.
    if (!runGuarded([this] {
            LoadSkin();
            x_Data->checkOpened();
            ui->Label8->setVisible(true);
        })) {
        endProgram();
        return;
    }
    // The roll-up, and the reading of every page when the data module left it, run while the
    // login window waits for the password.
    if (!m_startup && !x_Data->needsPassphrase())
        startWorkOnBook(false);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Timer1.start();
}

void TForm1::startWorkOnBook(bool asLeftSkipsCheck)
{
    const ProgramSettings &settings = programSettings();
    m_startup = std::make_unique<StartupWork>(settings.dataFile(), currentBookKey(), x_Data->finishPending());
    // A book with a passphrase is opened by the login: a file as a normal end left it needs no
    // reading of every page then either.
    if (!asLeftSkipsCheck || !StartupWork::finishAsLeft(x_Data->ADOConnection1, settings.dataFile(), x_Data->finishPending()))
        m_startup->start();
}

void TForm1::focusIntoPage()
{
    Page *page = currentPage();
    if (!page || !page->isVisible() || page->isAncestorOf(QApplication::focusWidget()))
        return;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // Let the window appear before the start page is built.
    QTimer::singleShot(0, this, guarded(this, &TForm1::FormShow));
}

void TForm1::showAfterLogin(Tf_login *shown)
{
    m_shown = true;
    m_shownLogin = shown;
    QTimer::singleShot(0, this, guarded(this, &TForm1::FormShow));
}

void TForm1::useStartupWork(std::unique_ptr<StartupWork> work)
{
    m_startup = std::move(work);
}

void TForm1::useLoadedSkin(SkinData &loaded)
{
    m_skinGiven = true;
    SkinData1.takeOver(loaded);
}

void TForm1::FormShow()
{
    // Only a successful login opens the window's pages; every other way out of the login window
    // (cancel, a file it cannot read, an error) ends the program.
    bool loggedIn = false;
    if (!programEnding()) {
        runGuarded([this, &loggedIn] {
            std::optional<Tf_login> own;
            Tf_login *f_login = m_shownLogin;
            if (!f_login) {
                f_login = &own.emplace(this);
                if (SkinData1.active())
                    SkinData1.skinForm(f_login);
            }
            f_login->setStartupWork(m_startup.get());
            f_login->setOnBookOpened([this, f_login] {
                startWorkOnBook(true);
                f_login->setStartupWork(m_startup.get());
            });
            if (!isVisible()) {
                // The login window's first paint starts the window's, offscreen.
                if (f_login->isVisible())
                    paintOffscreenSoon();
                else
                    f_login->installEventFilter(this);
            }
            if (f_login->FormCreate() && !programEnding()) {
                f_login->exec();
                loggedIn = f_login->loggedIn();
                m_loginMember = f_login->memberName();
            }
        });
    }
    if (!loggedIn || LoginCancelled || programEnding()) {
        close();
        endProgram();
        return;
    }
    m_member = m_loginMember;
    showUser();
    show(); // painted once, with the start page
    const auto page = startPageFor(x_Data->StartPage);
    if (page)
        bookDueEntries(); // before the start page, so the desktop shows what was booked
    if (page) {
        OpenPage(*page);
    } else {
        throw std::invalid_argument(QStringLiteral("'%1' 不是有效的整数值").arg(x_Data->StartPage).toStdString());
    }
    ui->Label8->setVisible(true);
    askAboutDue();
}

void TForm1::bookDueEntries()
{
    m_day = Clock::today();
    m_asking.clear();
    int booked = 0;
    try {
        m_asking = dovra::bookDueAutomatically(x_Data->ADOConnection1, m_day, &booked);
    } catch (const DbError &e) {
        // What was booked stays booked; the rest, the failed one included, is listed for the user.
        MessageBoxes::error(e.message());
        try {
            m_asking = dueOccurrences(loadSchedules(x_Data->ADOConnection1), m_day);
        } catch (const DbError &again) {
            MessageBoxes::error(again.message());
        }
    }
    if (booked > 0) {
        m_recurringNote = QStringLiteral("已自动记账 %1 笔（周期记账）").arg(booked);
    }
}

void TForm1::askAboutDue()
{
    if (m_asking.isEmpty() || programEnding())
        return;
    const QVector<Occurrence> asking = std::exchange(m_asking, {});
    m_handlingDue = true;
    DueEntriesDialog dialog(x_Data->ADOConnection1, asking, this);
    if (SkinData1.active())
        SkinData1.skinForm(&dialog);
    dialog.exec();
    m_handlingDue = false;
    // What is still due of what was asked waits for the next start, as the window said.
    try {
        for (const Occurrence &o : dueOccurrences(loadSchedules(x_Data->ADOConnection1), m_day))
            for (const Occurrence &a : asking)
                if (a.schedule == o.schedule && a.n == o.n)
                    m_postponed.insert({o.schedule, o.n});
    } catch (const DbError &) {
        // Asked again at midnight then: nothing is lost.
    }
    if (dialog.booked() > 0) {
        readDesktopAgain(); // its figures include what was just booked
    }
}

void TForm1::handleDueEntries()
{
    if (m_handlingDue)
        return;
    bookDueEntries();
    // Those the user left for the next start are not asked about again until then.
    m_asking.removeIf([this](const Occurrence &o) { return m_postponed.contains({o.schedule, o.n}); });
    // A new day: this month, the coming week and whatever was booked, read again whether or not
    // the note's text changed.
    readDesktopAgain();
    askAboutDue();
}

void TForm1::readDesktopAgain()
{
    if (auto *desktop = qobject_cast<Tf_main *>(currentPage())) {
        desktop->setRecurringNote(m_recurringNote);
        runGuarded([desktop] { desktop->readFigures(); });
    }
}

bool TForm1::waitForStartup()
{
    if (!m_startup)
        return false;
    m_startup->wait();
    return m_startup->succeeded();
}

void loadProgramSkin(SkinData &skin)
{
    QByteArray stream;
    if (GetSkin("x4", &stream) && skin.loadFromStream(stream)) {
        skin.setActive(true);
    } else {
        MessageBoxes::notice(QStringLiteral("调入皮肤文件时发生错误."));
    }
}

void TForm1::LoadSkin()
{
    if (m_skinGiven)
        return; // loaded (or told it could not be) before the window was built
    loadProgramSkin(SkinData1);
}

QWidget *TForm1::PnlShow() const
{
    return ui->PnlShow;
}

Page *TForm1::currentPage() const
{
    const auto pages = ui->PnlShow->findChildren<Page *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (!isSparePage(*it))
            return *it;
    return nullptr;
}

void TForm1::FreePages()
{
    const auto children = ui->PnlShow->children();
    for (QObject *child : children) {
        try {
            if (auto *page = qobject_cast<Page *>(child); page && !isSparePage(page)) {
                page->hide();
                delete page;
            }
        } catch (...) {
            // Go on with the next one.
        }
    }
}

void TForm1::endSession()
{
    setUnattended(true);
    // A dialog open (the login window, a message, a file dialog) is closed first: its exec()
    // returns once this handler is done, and the handler that opened it goes on to its end.
    for (int i = 0; i < 16; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
        if (modal->isVisible())
            break;
    }
    close();
    endProgram();
}

bool TForm1::leaveCurrentPage()
{
    Page *page = currentPage();
    return !page || page->settlePendingEdits();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A page's unsaved edits are settled before the program ends: 取消 keeps it running.
    if (!programEnding() && !leaveCurrentPage()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::showUser()
{
    const QString text = QStringLiteral("当前用户：%1").arg(m_member);
    l_user->setStyleSheet(QString());
    l_user->setToolTip(text);
    l_user->setAccessibleName(text);
    l_user->setText(l_user->fontMetrics().elidedText(text, Qt::ElideRight, l_user->width()));
}

void TForm1::showNotice(const QString &text)
{
    l_user->setStyleSheet(QStringLiteral("color: #1a7f37; font-weight: bold;"));
    l_user->setText(text);
    l_user->setAccessibleName(text);
    m_noticeTimer.start();
}

QString TForm1::statusText() const
{
    return l_user->text();
}

Page *TForm1::hostPage(PageId id, bool quiet)
{
    if (!leaveCurrentPage())
        return currentPage();
    Page *page = nullptr;
    try {
        FreePages();
        page = takeSparePage(id);
        if (!page)
            page = createPage(id);
        if (page->parentWidget() != ui->PnlShow)
            page->setParent(ui->PnlShow);
        connect(page, &Page::notice, this, &TForm1::showNotice);
        page->setGeometry(ui->PnlShow->rect());
        runGuarded([page] { page->FormCreate(); });
        if (auto *desktop = qobject_cast<Tf_main *>(page))
            desktop->setRecurringNote(m_recurringNote);
        page->show();
        if (SkinData1.active())
            SkinData1.skinForm(page);
    } catch (...) {
        if (!quiet)
            MessageBoxes::notice(QStringLiteral("ddd"));
    }
    if (m_sparePages)
        m_spareTimer.start();
    return page;
}

void TForm1::setSparePages(bool on)
{
    m_sparePages = on;
    if (!on) {
        m_spareTimer.stop();
        for (auto &[id, page] : m_spares)
            delete page.data();
        m_spares.clear();
    }
}

// The expense page, where most of a household's entries are typed. Pages kept ahead hold memory:
// keeping the income page too, and a second expense page while the first was shown, raised the
// program's peak from 74 to 82 MB on a household of 10k entries.
constexpr PageId SparePageIds[] = {PageId::Tf_zhichu};

// Only the constructors run ahead: they build and style the widgets and read nothing of the book,
// so a spare page shows what the file holds when it is opened, as a new one would.
void TForm1::buildSparePage()
{
    if (!m_sparePages || programEnding())
        return;
    std::erase_if(m_spares, [](const auto &spare) { return spare.second.isNull(); });
    const Page *shown = currentPage();
    for (const PageId id : SparePageIds) {
        const bool built = std::any_of(m_spares.begin(), m_spares.end(),
                                       [id](const auto &spare) { return spare.first == id; });
        // Not while the page itself is shown: it would only hold memory until the page is left.
        if (built || (shown && shown->objectName() == pageClassName(id)))
            continue;
        try {
            Page *page = createPage(id);
            page->setParent(ui->PnlShow);
            page->hide(); // explicitly: showing the window later must not show it
            page->setGeometry(ui->PnlShow->rect());
            page->ensurePolished(); // the style sheet resolved for every widget now, not at the click
            m_spares.emplace_back(id, page);
        } catch (...) {
            return; // the page is then built when it is opened, where a failure is reported
        }
        m_spareTimer.start(); // one page at a time, so a click waits for one at most
        return;
    }
}

Page *TForm1::takeSparePage(PageId id)
{
    for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
        if (it->first == id && !it->second.isNull()) {
            Page *page = it->second;
            m_spares.erase(it);
            return page;
        }
    }
    return nullptr;
}

bool TForm1::isSparePage(const QObject *object) const
{
    return std::any_of(m_spares.begin(), m_spares.end(),
                       [object](const auto &spare) { return spare.second.data() == object; });
}

Page *TForm1::OpenPage(PageId id)
{
    return hostPage(id, false);
}

void TForm1::ResetNavLabels()
{
    const auto labels = ui->Panel5->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        QFont f = label->font();
        if (label == ui->Label9 || label == ui->Label10 || label == ui->Label11) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(p);
        } else if (f.bold()) {
            f.setBold(false);
            label->setFont(f);
        }
    }
}

void TForm1::markNavLabel(LinkLabel *label)
{
    if (label == ui->Label9 || label == ui->Label10 || label == ui->Label11) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
        label->setPalette(p);
    } else {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
}

// The accounts' totals are what every change keeps (the ledger), not counted again here.
void TForm1::openFromNav(LinkLabel *label, PageId id, bool quiet)
{
    if (!leaveCurrentPage())
        return; // 取消: the page stays with its edits
    hostPage(id, quiet);
    ResetNavLabels();
    markNavLabel(label);
}

void TForm1::openFromBanner(PageId id)
{
    if (!leaveCurrentPage())
        return;
    OpenPage(id);
    ResetNavLabels();
}

void TForm1::Label3Click() { openFromBanner(PageId::Tf_main); }
void TForm1::Label4Click() { openFromBanner(PageId::Tf_rijiben); }
void TForm1::Label5Click() { openFromBanner(PageId::Tf_wannianli); }
void TForm1::Label6Click() { openFromBanner(PageId::Tf_dayin); }

void TForm1::Label9Click() { openFromNav(ui->Label9, PageId::Tf_zhichu, true); }
void TForm1::Label10Click() { openFromNav(ui->Label10, PageId::Tf_shouru); }
void TForm1::Label11Click() { openFromNav(ui->Label11, PageId::Tf_zhanghu); }
void TForm1::Label16Click() { openFromNav(ui->Label16, PageId::Tf_zhuanzhang); }
void TForm1::Label12Click() { openFromNav(ui->Label12, PageId::TF_shouruleibie); }
void TForm1::Label13Click() { openFromNav(ui->Label13, PageId::TF_zhichuleibie); }
void TForm1::Label15Click() { openFromNav(ui->Label15, PageId::Tf_jieru); }
void TForm1::Label26Click() { openFromNav(ui->Label26, PageId::Tf_jiechu); }
void TForm1::Label18Click() { openFromNav(ui->Label18, PageId::Tf_liushuibaobiao, true); }
void TForm1::Label19Click() { openFromNav(ui->Label19, PageId::Tf_fenleibaobiao); }
void TForm1::Label20Click() { openFromNav(ui->Label20, PageId::Tf_renyuanbaobiao); }
void TForm1::Label22Click() { openFromNav(ui->Label22, PageId::Tf_yushuan); }
void TForm1::Label24Click() { openFromNav(ui->Label24, PageId::Tf_system, true); }
void TForm1::Label29Click() { openFromNav(ui->Label29, PageId::Tf_zhouqi); }

void TForm1::savePage()
{
    Page *page = currentPage();
    if (!page)
        return;
    page->finishTyping();
    if (page->hasPendingEdits())
        page->savePendingEdits(); // a refusal has been said by the page; the edits stay
}

void TForm1::Label30Click() { undoOrRedo(true); }
void TForm1::Label31Click() { undoOrRedo(false); }

void TForm1::showUndoState()
{
    std::optional<ChangeLog::Set> last, undone;
    if (x_Data && x_Data->ADOConnection1.isOpen() && x_Data->ADOConnection1.recordsChanges()) {
        try {
            last = ChangeLog::lastDone(x_Data->ADOConnection1);
            undone = ChangeLog::lastUndone(x_Data->ADOConnection1);
        } catch (const DbError &) {
            // A file locked by another program: the links stay as they were until the next change.
            return;
        }
    }
    ui->Label30->setEnabled(last.has_value());
    ui->Label30->setToolTip(last ? QStringLiteral("撤销：%1（Ctrl+Z）").arg(last->label) : QStringLiteral("没有可以撤销的修改"));
    ui->Label31->setEnabled(undone.has_value());
    ui->Label31->setToolTip(undone ? QStringLiteral("重做：%1（Ctrl+Y）").arg(undone->label) : QStringLiteral("没有可以重做的修改"));
}

void TForm1::undoOrRedo(bool undo)
{
    if (!x_Data || !x_Data->ADOConnection1.isOpen() || !currentPage())
        return; // before the login
    Database &db = x_Data->ADOConnection1;
    const QString verb = undo ? QStringLiteral("撤销") : QStringLiteral("重做");
    const auto set = undo ? ChangeLog::lastDone(db) : ChangeLog::lastUndone(db);
    if (!set) {
        showUndoState();
        return;
    }
    // The page's unsaved edits first: they are no change of the book yet.
    if (!leaveCurrentPage())
        return;
    if (!MessageBoxes::question(QStringLiteral("%1：%2？").arg(verb, set->label)))
        return;
    Ledger::Result r;
    try {
        r = undo ? Ledger(db).undo(set->id) : Ledger(db).redo();
    } catch (const DbError &e) {
        MessageBoxes::error(QStringLiteral("%1没有完成，数据没有改变：%2").arg(verb, e.message()));
        return;
    }
    if (r.refusal == Ledger::Refusal::LaterChange) {
        MessageBoxes::error(QStringLiteral("不能%1“%2”：之后的“%3”改过同样的记录。").arg(verb, set->label, r.subject));
        return;
    }
    showUndoState();
    if (!r)
        return;
    // The page shows the book as it is now.
    if (Page *page = currentPage()) {
        for (int i = 0; i <= int(PageId::Tf_zhouqi); ++i) {
            if (pageClassName(PageId(i)) == page->objectName()) {
                hostPage(PageId(i), true);
                break;
            }
        }
    }
}

void TForm1::openUrl(const QString &url)
{
    const QUrl target = QUrl::fromUserInput(url);
    if (target.isValid())
        QDesktopServices::openUrl(target);
}

void TForm1::Label23Click() { openUrl(programSettings().feedbackUrl()); }
void TForm1::Label8Click() { openUrl(programSettings().homeUrl()); }
void TForm1::Label28Click()
{
    // The keys first; the manual (online) from there.
    QDialog box(this);
    box.setObjectName(QStringLiteral("f_help"));
    box.setWindowTitle(QStringLiteral("帮助"));
    QString rows;
    for (const auto &[keys, what] : std::as_const(m_keyList))
        rows += QStringLiteral("<tr><td style=\"padding-right:16px\"><b>%1</b></td><td>%2</td></tr>").arg(keys.toHtmlEscaped(), what.toHtmlEscaped());
    auto *list = new QLabel(QStringLiteral("<p>键盘操作：</p><table>%1</table>").arg(rows), &box);
    list->setObjectName(QStringLiteral("Label1"));
    list->setTextFormat(Qt::RichText);
    auto *manual = new QPushButton(QStringLiteral("在线帮助手册(&M)"), &box);
    auto *close = new QPushButton(QStringLiteral("关闭"), &box);
    close->setDefault(true);
    connect(manual, &QPushButton::clicked, &box, [this] { openUrl(programSettings().helpTarget); });
    connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(manual);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    close->setFocus();
    box.exec();
}

void TForm1::Timer1Timer()
{
    ui->l_time->setText(clockText(Clock::now()));
    // Past midnight the new day's recurring entries are due.
    // Not over another window the user is answering: the next tick after it closes.
    // Out of this tick: a window asked from inside it would stop the clock while it is open.
    if (m_day.isValid() && !m_handlingDue && Clock::today() != m_day && !programEnding()
        && !QApplication::activeModalWidget()) {
        m_handlingDue = true;
        QTimer::singleShot(0, this, [this] {
            m_handlingDue = false;
            runGuarded([this] { handleDueEntries(); });
        });
    }
}

void TForm1::paintOffscreenSoon()
{
    // While the password is typed, the window is painted once offscreen (its style resolved, its
    // pictures loaded, its captions' glyphs drawn), so that 确定 then waits only for the start page.
    // Not at once: a remembered password's 确定, clicked as the window appears, would wait for it.
    QTimer::singleShot(150, this, [this] {
        if (!isVisible() && !programEnding())
            grab();
    });
}

void TForm1::Label1Click()
{
    close();
}

void TForm1::Label2Click()
{
    showMinimized();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && qobject_cast<Tf_login *>(watched)) {
        // The login window is on screen.
        watched->removeEventFilter(this);
        paintOffscreenSoon();
    } else if (watched == ui->Image1) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *e = static_cast<QMouseEvent *>(event);
            m_dragOrigin = e->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->buttons() & Qt::LeftButton)
                move(pos() + e->position().toPoint() - m_dragOrigin);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dovra
