#pragma once

#include "core/programsettings.h"
#include "db/batchmodel.h"
#include "ui/page.h"

#include <QPointer>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class SystemPage;
}

namespace dovra {

class Database;

// 系统设置: the members who may log in and their passwords, the page shown after login, backup
// and restore of the data file, clearing every booked record, and the check for a new version.
class Tf_system : public Page
{
    Q_OBJECT
public:
    explicit Tf_system(QWidget *parent = nullptr);
    ~Tf_system() override;

    // The program's own version, compared with the update server's answer.
    static inline const QString Version = ProgramSettings::ProgramVersion;

    void FormCreate() override;
    void FormShow() override;
    void Button46Click(); // 增加: append an empty member row
    void Button47Click(); // 删除: remove the current member and the member's entries, after its checks
    void Button48Click(); // 保存: write the member edits after a question (Cancel keeps them)
    void Button1Click();  // 保存设置: store the start page ticked
    void Button53Click(); // 数据库备份: copy the data file to a .bak file
    void Button55Click(); // 数据库还原: put a backup in place of the data file and end the program
    void Button56Click(); // 账本密码…: set, change or take away the book's passphrase
    void Button2Click();  // 清空所有数据: after the question, show the clearing box
    void Button3Click();  // 确认清空: delete every booked record, zero the accounts, end the program
    void Button4Click();  // 取消: hide the clearing box
    void Button51Click(); // 在线升级: ask the update server for its version; hand over to the updater
                          // (a copy the system installed is left to the package tools)


private:
    void openMembers();
    bool saveMembers();
    void passwordTyped(int row, int column);
    void versionAnswered();
    // A copy of the books before they are replaced or cleared; throws BackupError saying what
    // was not done.
    void safetyBackup(const QString &what, const QString &spare = QString());

    std::unique_ptr<Ui::SystemPage> ui;
    Database &db;
    BatchModel ADOQuery23; // the members
    bool m_hashing = false;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_versionReply;
};

} // namespace dovra
