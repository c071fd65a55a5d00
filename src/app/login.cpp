#include "app/login.h"

#include "core/bookkey.h"
#include "core/datamodule.h"
#include "core/programsettings.h"
#include "core/ledger.h"
#include "core/passwords.h"
#include "core/startupwork.h"
#include "db/dberror.h"
#include "ui/application.h"
#include "ui/busycursor.h"
#include "ui/guard.h"
#include "ui/keyring.h"
#include "ui/linklabel.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"
#include "ui_login.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

namespace dovra {

bool LoginCancelled = false;

Tf_login::Tf_login(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ADOQuery1(x_Data->ADOConnection1)
    , ui(std::make_unique<Ui::Tf_login>())
{
    ui->setupUi(this);
    // The captions are part of the picture: the fields carry their names for screen readers.
    ui->ComboBox1->setAccessibleName(QStringLiteral("用户名"));
    ui->Edit2->setAccessibleName(QStringLiteral("密码"));
    setObjectName(QStringLiteral("f_login"));
    setFixedSize(468, 263);
    setFont(formFont());
    QFont pwFont(QStringLiteral("MS Sans Serif"));
    pwFont.setPixelSize(13);
    ui->Edit2->setFont(pwFont);
    ui->CheckBox1->setAttribute(Qt::WA_TranslucentBackground);
    ui->Edit2->installEventFilter(this);
    connect(ui->Image2, &LinkLabel::clicked, this, guarded(this, &Tf_login::DoLogin));
    connect(ui->Image3, &LinkLabel::clicked, this, guarded(this, &Tf_login::Image3Click));
    connect(ui->Label2, &LinkLabel::clicked, this, guarded(this, &Tf_login::Label2Click));
    ui->Edit3->setAccessibleName(QStringLiteral("账本密码"));
    ui->Edit3->setFont(pwFont);
    ui->Edit3->installEventFilter(this);
    ui->Label3->setBuddy(ui->Edit3);
    ui->Label2->setAccessibleName(QStringLiteral("忘记账本密码"));
    ui->Label2->setStyleSheet(QStringLiteral("color: #1a6fb0; text-decoration: underline;"));
    ui->Label2->setCursor(Qt::PointingHandCursor);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Tf_login::~Tf_login() = default;

void Tf_login::showBeforeFilled()
{
    setWindowModality(Qt::ApplicationModal); // as exec() would: it is the window to answer
    QEventLoop painted;
    m_untilPainted = &painted;
    // A window system that never paints it must not hold the start up.
    QTimer::singleShot(1000, &painted, &QEventLoop::quit);
    show();
    // What the user does meanwhile waits for the filled window.
    painted.exec(QEventLoop::ExcludeUserInputEvents);
    m_untilPainted = nullptr;
}

void Tf_login::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_untilPainted)
        m_untilPainted->quit(); // once this paint, the fields' included, is done
}

void Tf_login::showPassphraseField()
{
    // One more field under the password; what was below moves down by a row.
    m_passphraseMode = true;
    ui->Label3->show();
    ui->Edit3->show();
    ui->Label2->show();
    ui->CheckBox1->move(ui->CheckBox1->x(), 184);
    ui->CheckBox1->setText(QStringLiteral("记住用户名和密码"));
    ui->Image3->move(ui->Image3->x(), 205);
    ui->Image2->move(ui->Image2->x(), 205);
    // The members are in the book, which only the passphrase opens: the name is typed.
    ui->ComboBox1->setEditable(true);
    ui->ComboBox1->clear();
    ui->ComboBox1->setEditText(QString());
    ui->ComboBox1->lineEdit()->setAccessibleName(QStringLiteral("用户名"));
    setTabOrder(ui->ComboBox1, ui->Edit2);
    setTabOrder(ui->Edit2, ui->Edit3);
    setTabOrder(ui->Edit3, ui->CheckBox1);
    ui->Label1->setText(QStringLiteral("这个账本设置了账本密码：三项都输入后按确定。"));
    // What the keyring keeps comes when it answers (it may ask to be unlocked first).
    Keyring::read(programSettings().dataFile(), this, [this](std::optional<QString> remembered) {
        if (!remembered || !ui->Edit3->text().isEmpty() || x_Data->ADOConnection1.isOpen())
            return;
        ui->Edit3->setText(*remembered);
        ui->CheckBox1->setChecked(true);
    });
    ui->ComboBox1->setFocus();
}

int Tf_login::delayAfterFailures(int failures)
{
    if (failures <= 0)
        return 0;
    return std::min(1 << std::min(failures - 1, 5), 30); // 1, 2, 4, 8, 16, then 30 seconds
}

void Tf_login::refuse()
{
    ++m_failures;
    MessageBoxes::error(QStringLiteral("用户名、密码或账本密码不正确，请重新输入！"));
    ui->Edit2->clear();
    ui->Edit3->clear();
    const int delay = delayAfterFailures(m_failures);
    ui->Image2->setEnabled(false);
    ui->Label1->setText(QStringLiteral("请等 %1 秒后再试。").arg(delay));
    QTimer::singleShot(delay * 1000, Qt::PreciseTimer, this, [this] {
        ui->Image2->setEnabled(true);
        ui->Label1->setText(QStringLiteral("这个账本设置了账本密码：三项都输入后按确定。"));
    });
    ui->ComboBox1->setFocus();
}

// Derives the key from the passphrase typed and opens the book with it (the slow part of a
// passphrase book's login, shown as such).
bool Tf_login::openBook()
{
    if (x_Data->ADOConnection1.isOpen())
        return true;
    const QString said = ui->Label1->text();
    ui->Label1->setText(QStringLiteral("正在用账本密码打开账本，请稍候……"));
    ui->Label1->repaint();
    Tx_Data::Passphrase opened;
    {
        BusyCursor busy;
        opened = x_Data->openWithPassphrase(ui->Edit3->text());
    }
    ui->Label1->setText(said);
    switch (opened) {
    case Tx_Data::Passphrase::Opened:
        if (m_onBookOpened)
            m_onBookOpened();
        return true;
    case Tx_Data::Passphrase::Wrong:
        refuse();
        return false;
    case Tx_Data::Passphrase::Failed:
        m_closing = true;
        hide();
        MessageBoxes::defaultError(x_Data->OpenError);
        endProgram();
        QDialog::reject();
        return false;
    }
    return false;
}

void Tf_login::Label2Click()
{
    const QString book = programSettings().dataFile();
    QString text = QStringLiteral("请输入设置账本密码时记下的恢复码（大小写和短横都可以不管）：");
    while (const auto code = MessageBoxes::secret(text, QStringLiteral("恢复码"))) {
        std::optional<QString> phrase;
        {
            BusyCursor busy;
            phrase = recoverPassphrase(book, *code);
        }
        if (phrase) {
            ui->Edit3->setText(*phrase);
            MessageBoxes::notice(QStringLiteral("恢复码正确，账本密码已经填好。登录后请在【系统设置】的“账本密码…”中设一个新的账本密码并记住它。"));
            ui->Edit2->setFocus();
            return;
        }
        text = QStringLiteral("这个恢复码打不开这个账本。请核对后再输入一次：");
    }
}

bool Tf_login::FormCreate()
{
    if (x_Data->needsPassphrase()) {
        showPassphraseField();
        return true;
    }
    // Members and the settings row: a file that lacks either cannot be logged into, so the program
    // ends here instead of going on without a login.
    try {
        ADOQuery1.setSql(QStringLiteral("Select * from s_user"));
        ADOQuery1.open();
        const ResultSet &users = ADOQuery1.result();
        for (int i = 0; i < users.rowCount(); ++i)
            ui->ComboBox1->addItem(variantText(users.value(i, QStringLiteral("sys_name"))));
        ui->ComboBox1->setCurrentIndex(ui->ComboBox1->count() > 0 ? 0 : -1);

        ADOQuery1.setSql(QStringLiteral("Select * from sys_sys where id=1"));
        ADOQuery1.open();
        if (ADOQuery1.isEmpty())
            throw DbError(QStringLiteral("没有系统设置"));
        if (ADOQuery1.fieldText(QStringLiteral("isji")) == QLatin1String("1")) {
            ui->CheckBox1->setChecked(true);
            const QString user = ADOQuery1.fieldText(QStringLiteral("isuser"));
            ui->ComboBox1->setCurrentIndex(ui->ComboBox1->findText(user, Qt::MatchFixedString));
            // A value this user's key cannot open leaves the box empty; what was typed before the
            // window was filled stays.
            if (ui->Edit2->text().isEmpty())
                ui->Edit2->setText(
                    ProtectedPassword::unprotect(ADOQuery1.fieldText(QStringLiteral("ispwd"))).value_or(QString()));
        }
    } catch (const std::exception &) {
        m_closing = true;
        hide();
        MessageBoxes::notice(QStringLiteral("数据库文件\"fmy.dll\"丢失，请检查文件是否完整！"));
        endProgram();
        return false;
    }
    return true;
}

void Tf_login::setStartupWork(StartupWork *work)
{
    m_startup = work;
    if (!work)
        return;
    const auto check = [this] {
        if (m_startup && m_startup->isFinished() && !m_startup->succeeded())
            startupFailed();
    };
    connect(work, &StartupWork::finished, this, check);
    if (work->isFinished()) // its signal is gone: tell once the window is up
        QMetaObject::invokeMethod(this, check, Qt::QueuedConnection);
}

void Tf_login::startupFailed()
{
    if (m_closing)
        return;
    m_closing = true;
    MessageBoxes::defaultError(m_startup->error());
    endProgram();
    QDialog::reject();
}

void Tf_login::DoLogin()
{
    if (m_closing)
        return;
    if (m_passphraseMode) {
        if (!ui->Image2->isEnabled())
            return; // still waiting after a wrong login
        if (!openBook())
            return;
    }
    if (m_startup && !m_startup->isFinished()) {
        BusyCursor busy;
        m_startup->wait();
    }
    if (m_startup && !m_startup->succeeded()) {
        startupFailed();
        return;
    }
    if (!m_passphraseMode && ui->ComboBox1->currentIndex() < 0)
        return; // no member to check
    ADOQuery1.setSql(QStringLiteral("select * from s_user where sys_name=:name"));
    ADOQuery1.bind(QStringLiteral("name"), ui->ComboBox1->currentText());
    ADOQuery1.open();
    const QString typed = ui->Edit2->text();
    if (m_passphraseMode && (ADOQuery1.isEmpty() || !PasswordHash::verify(typed, ADOQuery1.fieldText(QStringLiteral("sys_pwd"))))) {
        refuse(); // the same words whichever of the three was wrong
        return;
    }
    if (ADOQuery1.isEmpty())
        return;
    const qint64 memberId = ADOQuery1.field(QStringLiteral("id")).toLongLong();
    const QString stored = ADOQuery1.fieldText(QStringLiteral("sys_pwd"));
    if (!PasswordHash::verify(typed, stored)) {
        MessageBoxes::error(QStringLiteral("对不起，密码不正确，请你重新输入！"));
        ui->Edit2->clear();
        ui->Edit2->setFocus();
        return;
    }
    m_loggedIn = true;
    m_closing = true;
    accept();
    storeLogin(memberId, stored, typed);
}

// After a right password; a failure here is reported but the login stands.
void Tf_login::storeLogin(qint64 memberId, const QString &storedPassword, const QString &typed)
{
    const QString member = ui->ComboBox1->currentText();
    const bool remember = ui->CheckBox1->isChecked();
    runGuarded([&] {
        // A member without a password keeps none: an empty value is what the member list shows
        // as "no password".
        if (!PasswordHash::isHash(storedPassword) && !typed.isEmpty()) {
            Ledger(ADOQuery1.database()).storeMemberPassword(memberId, PasswordHash::make(typed));
        }
        if (remember) {
            ADOQuery1.setSql(QStringLiteral("update sys_sys set isuser=:user, ispwd=:pwd, isji=1 where id =1"));
            ADOQuery1.bind(QStringLiteral("user"), member);
            ADOQuery1.bind(QStringLiteral("pwd"), ProtectedPassword::protect(typed));
            ADOQuery1.exec();
        } else {
            ADOQuery1.setSql(QStringLiteral("update sys_sys set  isji=0 where id =1 "));
            ADOQuery1.exec();
        }
    });
    if (m_passphraseMode) {
        // The passphrase only in the desktop's keyring, never in a file.
        const QString book = programSettings().dataFile();
        if (!remember)
            Keyring::forget(book);
        else
            Keyring::remember(book, ui->Edit3->text(), qApp, [](Keyring::Result r) {
                if (r != Keyring::Result::Done)
                    MessageBoxes::notice(Keyring::NoKeyringText);
            });
    }
}

QString Tf_login::memberName() const
{
    return ui->ComboBox1->currentText();
}

void Tf_login::Image3Click()
{
    LoginCancelled = true;
    m_closing = true;
    endProgram();
    QDialog::reject();
}

void Tf_login::FormClose()
{
    if (!m_closing)
        Image3Click();
}

void Tf_login::reject()
{
    FormClose();
}

void Tf_login::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

bool Tf_login::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui->Edit2 || watched == ui->Edit3) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([this] { DoLogin(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace dovra
