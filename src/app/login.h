#pragma once

#include "db/query.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QEventLoop;

namespace Ui {
class Tf_login;
}

namespace dovra {

class StartupWork;

// Set when the user gave up the login.
extern bool LoginCancelled;

// The login window: pick a member, type the password, optionally remember both.
class Tf_login : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_login(QWidget *parent = nullptr);
    ~Tf_login() override;

    // Puts the window on screen, modal, before the data file can be read (its key is still being
    // derived), and returns once it has been painted; FormCreate fills it later.
    void showBeforeFilled();
    // Fills the member list and the remembered login. When the data file cannot be read it tells
    // the user, ends the program and returns false.
    bool FormCreate();
    // What must be done to the data file before the pages may use it: 确定 waits for it, and
    // when it fails the user is told and the program ends.
    void setStartupWork(StartupWork *work);
    void DoLogin();     // 确定 (Image2) or Enter: check the password and log in
    void Image3Click(); // 取消: cancel the login
    void Label2Click(); // 忘记账本密码？: the passphrase from the recovery code
    // For a book with a passphrase: what is to be done once 确定 has opened it (the start's own
    // work on the file, which could not begin before).
    void setOnBookOpened(std::function<void()> opened) { m_onBookOpened = std::move(opened); }
    // How long 确定 waits after so many wrong logins of a book with a passphrase (seconds).
    static int delayAfterFailures(int failures);

    bool loggedIn() const { return m_loggedIn; }
    // The member chosen in the list.
    QString memberName() const;

    Query ADOQuery1;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FormClose();
    void startupFailed();
    void storeLogin(qint64 memberId, const QString &storedPassword, const QString &typed);
    bool openBook();
    void refuse();
    void showPassphraseField();

    bool m_passphraseMode = false;
    int m_failures = 0;
    std::function<void()> m_onBookOpened;

    std::unique_ptr<Ui::Tf_login> ui;
    bool m_loggedIn = false;
    bool m_closing = false;
    QPointer<StartupWork> m_startup;
    QEventLoop *m_untilPainted = nullptr; // showBeforeFilled's wait
};

} // namespace dovra
