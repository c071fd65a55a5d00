#include "system/systempage.h"
#include "system/passphrasedialog.h"
#include "core/recurring.h"

#include "core/autobackup.h"
#include "core/backup.h"
#include "core/bookkey.h"
#include "core/clock.h"
#include "core/datamodule.h"
#include "core/ledger.h"
#include "core/passwords.h"
#include "core/programsettings.h"
#include "db/database.h"
#include "db/transaction.h"
#include "ui/busycursor.h"
#include "ui/filedialogs.h"
#include "ui/floatingboxcloser.h"
#include "ui/guard.h"
#include "ui/messageboxes.h"
#include "ui/programexit.h"
#include "ui_systempage.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QUuid>
#include <stdexcept>

namespace dovra {

namespace {

// The key of a backup that does not open with the book's: the program's key (a backup made
// before the passphrase was set), else the passphrase it was made under, asked for until it
// opens or the user gives up.
std::optional<BookKey> keyOfOlderBackup(const QString &backup, const BookKey &current)
{
    const BookKey programKey(programSettings().databasePassword);
    if (current.isPassphrase()) {
        try {
            checkReadable(backup, programKey);
            return programKey;
        } catch (const BackupError &) {
        }
    }
    QString text = QStringLiteral("备份“%1”不能用现在的账本密码打开。如果它是在设置或修改账本密码之前做的，请输入做备份时的账本密码：")
                       .arg(QDir::toNativeSeparators(backup));
    while (const auto typed = MessageBoxes::secret(text, QStringLiteral("做备份时的账本密码"))) {
        const BookKey key = BookKey::passphrase(*typed);
        try {
            BusyCursor busy;
            checkReadable(backup, key);
            return key;
        } catch (const BackupError &) {
            text = QStringLiteral("这个账本密码打不开备份“%1”（或者它不是本软件的数据库备份）。请再输入一次：").arg(QDir::toNativeSeparators(backup));
        }
    }
    return std::nullopt;
}
const QString MembersSql = QStringLiteral("select id,sys_name as 用户名 ,sys_pwd as 密码 from s_user");
constexpr int NameColumn = 1;
constexpr int PasswordColumn = 2;
const QString BackupFilter = QStringLiteral("bak (.bak)");
const QString RestoreFilter = QStringLiteral("*.bak (*.bak)");

#ifdef Q_OS_WIN
const QString UpdaterName = QStringLiteral("update.exe");
#else
const QString UpdaterName = QStringLiteral("update");
#endif

} // namespace

Tf_system::Tf_system(QWidget *parent)
    : Page(parent)
    , ui(std::make_unique<Ui::SystemPage>())
    , db(x_Data->ADOConnection1)
    , ADOQuery23(db)
{
    ui->setupUi(this);
    ui->GroupBox2->hide();
    makeFloatingBox(ui->GroupBox2);
    // Escape or a click beside it is 取消; 清空所有数据 itself belongs to the box.
    new FloatingBoxCloser(ui->GroupBox2, {ui->Button2});
    QFont bold = ui->Label2->font();
    bold.setBold(true);
    ui->Label2->setFont(bold);
    QPalette red = ui->Label2->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui->Label2->setPalette(red);
    QFont large = ui->Button53->font();
    large.setPixelSize(16);
    for (QPushButton *b : {ui->Button53, ui->Button55, ui->Button2, ui->Button51})
        b->setFont(large);

    FooterGrid *grid = ui->DBGridEh16;
    grid->setModel(&ADOQuery23);
    grid->setEditable(true);
    grid->setCurrentRowHighlight(true);
    grid->setRowHeight(25);
    grid->setMaskedColumn(PasswordColumn);
    grid->view()->horizontalHeader()->setStretchLastSection(true);
    grid->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(ui->Button46, &QPushButton::clicked, this, guarded(this, &Tf_system::Button46Click));
    connect(ui->Button47, &QPushButton::clicked, this, guarded(this, &Tf_system::Button47Click));
    connect(ui->Button48, &QPushButton::clicked, this, guarded(this, &Tf_system::Button48Click));
    connect(ui->Button1, &QPushButton::clicked, this, guarded(this, &Tf_system::Button1Click));
    connect(ui->Button53, &QPushButton::clicked, this, guarded(this, &Tf_system::Button53Click));
    connect(ui->Button55, &QPushButton::clicked, this, guarded(this, &Tf_system::Button55Click));
    connect(ui->Button56, &QPushButton::clicked, this, guarded(this, &Tf_system::Button56Click));
    connect(ui->Button2, &QPushButton::clicked, this, guarded(this, &Tf_system::Button2Click));
    connect(ui->Button3, &QPushButton::clicked, this, guarded(this, &Tf_system::Button3Click));
    connect(ui->Button4, &QPushButton::clicked, this, guarded(this, &Tf_system::Button4Click));
    connect(ui->Button51, &QPushButton::clicked, this, guarded(this, &Tf_system::Button51Click));
    connect(&ADOQuery23, &BatchModel::valueChanged, this,
            [this](int row, int column) { runGuarded([=, this] { passwordTyped(row, column); }); });
    connect(&ADOQuery23, &BatchModel::refused, this,
            [](int, int, const QString &message) { MessageBoxes::error(message); }, Qt::QueuedConnection);
}

Tf_system::~Tf_system()
{
    if (m_versionReply) {
        m_versionReply->disconnect(this);
        QApplication::restoreOverrideCursor();
    }
}

void Tf_system::FormCreate()
{
    keepEditsOf(ADOQuery23, [this] { return saveMembers(); });
    try {
        openMembers();
    } catch (const DbError &) {
        // The list stays empty; every other function of the page still works.
    }
}

void Tf_system::openMembers()
{
    ADOQuery23.open(MembersSql, QStringLiteral("s_user"));
    FooterGrid *grid = ui->DBGridEh16;
    grid->setColumnHidden(0, true);
    grid->setColumnWidth(NameColumn, 250);
}

void Tf_system::FormShow()
{
    bool ok = false;
    const int page = x_Data->StartPage.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' 不是有效的整数值").arg(x_Data->StartPage).toStdString());
    QRadioButton *const buttons[] = {ui->r_1, ui->r_2, ui->r_3, ui->r_4, ui->r_5};
    buttons[page >= 2 && page <= 5 ? page - 1 : 0]->setChecked(true);
}

void Tf_system::passwordTyped(int row, int column)
{
    if (column != PasswordColumn || m_hashing)
        return;
    // Only a hash is kept, in the list as in the file; nothing typed means no password.
    const QString typed = ADOQuery23.value(row, QStringLiteral("sys_pwd")).toString();
    if (typed.isEmpty())
        return;
    const QScopedValueRollback hashing(m_hashing, true);
    const BusyCursor busy;
    ADOQuery23.setValue(row, QStringLiteral("sys_pwd"), PasswordHash::make(typed));
}

void Tf_system::Button46Click()
{
    const int row = ADOQuery23.appendRow();
    FooterGrid *grid = ui->DBGridEh16;
    grid->setCurrentRow(row);
    grid->view()->setCurrentIndex(ADOQuery23.index(row, NameColumn));
    grid->view()->setFocus();
}

void Tf_system::Button47Click()
{
    const int row = ui->DBGridEh16->currentRow();
    if (row < 0)
        return;
    const QVariant id = ADOQuery23.keyValue(row);
    if (!id.isValid()) {
        // A row added and not saved yet is no member: it simply goes.
        ADOQuery23.removeRowAt(row);
        return;
    }
    // The entries may go to another member instead.
    std::vector<MessageBoxes::Target> others;
    {
        Query q(db);
        q.setSql(QStringLiteral("select id, sys_name from s_user where id <> :id order by id"));
        q.bind(QStringLiteral("id"), id);
        q.open();
        for (int r = 0; r < q.rowCount(); ++r)
            others.push_back({q.value(r, QStringLiteral("id")).toLongLong(), q.value(r, QStringLiteral("sys_name")).toString()});
    }
    qint64 moveTo = 0;
    const Ledger::Result r = Ledger(db).deleteMember(
        id.toLongLong(),
        [&] {
            return confirmDelete(QStringLiteral("删除该用户，会删除该用户下所有记账信息！"),
                                 QStringLiteral("select count(*) as n from s_shouru where s_userid = :id"), id.toLongLong(),
                                 QStringLiteral("用户"), others, moveTo)
                && settlePendingEdits(); // the list is read again after the delete
        },
        [&] { return moveTo; });
    switch (r.refusal) {
    case Ledger::Refusal::None:
        break;
    case Ledger::Refusal::DefaultMember:
        MessageBoxes::notice(QStringLiteral("系统默认用户不能删除！"));
        return;
    case Ledger::Refusal::UsedBySchedule:
        MessageBoxes::error(scheduleUseRefusal(ScheduleUse::Member, r.subject));
        return;
    case Ledger::Refusal::MoveTarget:
        MessageBoxes::error(QStringLiteral("对不起，要移到的用户已不存在，没有删除。"));
        return;
    default:
        return; // 取消
    }
    openMembers();
}

void Tf_system::Button48Click()
{
    if (!MessageBoxes::question(QStringLiteral("是否确定保存数据？")))
        return; // not now: the edits stay
    saveMembers();
}

bool Tf_system::saveMembers()
{
    // A name nobody can log in with, or one that two members share, is refused before anything
    // is written; the edits stay for the user to mend.
    // The login matches the name as typed, spaces included.
    if (const auto bad = ADOQuery23.firstBadName(QStringLiteral("sys_name"), false); bad.row >= 0) {
        MessageBoxes::error(bad.blank ? QStringLiteral("第 %1 行的用户名为空，请填写用户名。").arg(bad.row + 1)
                                      : QStringLiteral("用户名“%1”重复，请换一个用户名。")
                                            .arg(ADOQuery23.value(bad.row, QStringLiteral("sys_name")).toString()));
        return false;
    }
    try {
        Ledger(db).saveMembers(ADOQuery23); // rolled back before any message below
    } catch (const ValueRefused &e) {
        MessageBoxes::error(e.message()); // a name too long: says which
        return false;
    } catch (const std::exception &) {
        MessageBoxes::notice(QStringLiteral("对不起，操作异常"));
        return false;
    }
    openMembers();
    tellSaved();
    return true;
}

void Tf_system::Button1Click()
{
    QRadioButton *const buttons[] = {ui->r_1, ui->r_2, ui->r_3, ui->r_4, ui->r_5};
    int page = 1;
    for (int i = 0; i < 5; ++i) {
        if (buttons[i]->isChecked())
            page = i + 1;
    }
    Query ADOQuery4(db);
    ADOQuery4.setSql(QStringLiteral("update sys_sys set skinx=:page"));
    ADOQuery4.bind(QStringLiteral("page"), QString::number(page));
    ADOQuery4.exec();
    MessageBoxes::notice(QStringLiteral("设置成功，重新打开软件！"));
}

void Tf_system::Button53Click()
{
    const FileDialogs::Choice choice = FileDialogs::getSaveFile(QStringLiteral("数据库备份"), {BackupFilter});
    if (choice.fileName.isEmpty())
        return;
    // ".bak" always goes on (a.bak becomes a.bak.bak); the dialog only looked at the typed name.
    const QString target = choice.fileName + QStringLiteral(".bak");
    if (QFileInfo::exists(target) && !MessageBoxes::question(QStringLiteral("文件已存在，是否替换？")))
        return;
    try {
        BusyCursor busy;
        writeBackup(db, currentBookKey(), target);
    } catch (const BackupError &e) {
        MessageBoxes::error(e.message());
        return;
    }
    FileDialogs::remember(target);
    MessageBoxes::notice(QStringLiteral("数据库备份成功!"));
}

void Tf_system::Button56Click()
{
    Tf_passphrase dialog(this);
    dialog.exec();
}

void Tf_system::Button55Click()
{
    const FileDialogs::Choice choice =
        FileDialogs::getOpenFile(QStringLiteral("数据库还原"), {RestoreFilter}, AutoBackup::folder(programSettings()));
    if (choice.fileName.isEmpty())
        return;
    if (!MessageBoxes::question(QStringLiteral("还原数据后将覆盖现有数据，是否确定还原数据库？")))
        return;
    const BookKey key = currentBookKey();
    const QString dataFile = programSettings().dataFile();
    // A backup made under another key (before the passphrase was set or changed) is written
    // under the book's key first, into a scratch copy beside the book.
    QString converted;
    const auto dropConverted = qScopeGuard([&converted] {
        if (!converted.isEmpty())
            QFile::remove(converted);
    });
    try {
        std::optional<BookKey> itsKey;
        try {
            checkReadable(choice.fileName, key);
            itsKey = key;
        } catch (const BackupError &) {
            itsKey = keyOfOlderBackup(choice.fileName, key);
            if (!itsKey)
                throw;
        }
        BusyCursor busy;
        checkBackup(choice.fileName, *itsKey);
        QString source = choice.fileName;
        if (!(*itsKey == key)) {
            converted = QFileInfo(dataFile).absoluteDir().filePath(
                QStringLiteral(".%1.%2.tmp").arg(QFileInfo(dataFile).fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
            try {
                copyUnderKey(choice.fileName, *itsKey, converted, key);
            } catch (const std::exception &) {
                throw BackupError(QStringLiteral("无法把备份改写为现在的账本密码（磁盘空间可能不足，或者不允许写入），数据没有还原，现有数据没有改变。"));
            }
            source = converted;
        }
        safetyBackup(QStringLiteral("还原"), choice.fileName); // the backup chosen stays
        // Nothing may hold the data file while it is replaced: the program ends right after.
        db.close();
        try {
            replaceDataFile(source, dataFile);
        } catch (const BackupError &) {
            db.open(dataFile, key); // the old data file is still there: go on with it
            throw;
        }
    } catch (const BackupError &e) {
        MessageBoxes::error(e.message());
        return;
    }
    MessageBoxes::notice(QStringLiteral("数据库还原成功，请重新登打开软件!"));
    endProgram();
}

void Tf_system::safetyBackup(const QString &what, const QString &spare)
{
    try {
        AutoBackup::write(db, programSettings(), Clock::now(), spare);
    } catch (const BackupError &e) {
        throw BackupError(QStringLiteral("%1之前的自动备份没有做成，为了数据安全，没有%1。%2").arg(what, e.message()));
    }
}

void Tf_system::Button2Click()
{
    // Everything that goes is named: the schedules and the imported bills' records go too.
    if (MessageBoxes::riskyQuestion(QStringLiteral("你是否确定删除所有记账信息，删除后将无法恢复？\n"
                                                   "将删除全部收支、转账和借入借出记录，周期记账及其记账记录，"
                                                   "以及导入账单的记录（账单可以重新导入）；成员、类别和账户保留。"))) {
        ui->GroupBox2->show();
        ui->GroupBox2->raise();
    }
}

void Tf_system::Button4Click()
{
    ui->GroupBox2->hide();
}

void Tf_system::Button3Click()
{
    try {
        safetyBackup(QStringLiteral("清空"));
    } catch (const BackupError &e) {
        MessageBoxes::error(e.message());
        return;
    }
    Ledger(db).clearBooks();
    MessageBoxes::notice(QStringLiteral("操作成功，请重新打开软件！"));
    endProgram();
}

void Tf_system::Button51Click()
{
    if (m_versionReply)
        return; // still waiting for the last answer
    // The updater could not replace a copy the system installed: no need to ask the host.
    if (!folderWritable(programFolder())) {
        MessageBoxes::notice(QStringLiteral("此副本由系统安装，请用系统的软件包工具升级。"));
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(programSettings().versionUrl)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    request.setTransferTimeout(programSettings().webTimeoutSeconds * 1000);
    m_versionReply = m_network->get(request);
    // The window stays usable while the server thinks; the answer comes back here.
    connect(m_versionReply, &QNetworkReply::finished, this, [this] { runGuarded([this] { versionAnswered(); }); });
    ui->Button51->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void Tf_system::versionAnswered()
{
    QNetworkReply *reply = m_versionReply;
    m_versionReply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    QApplication::restoreOverrideCursor();
    ui->Button51->setEnabled(true);
    if (reply->error() != QNetworkReply::NoError) {
        MessageBoxes::notice(QStringLiteral("无法连接到服务器"));
        return;
    }
    const QString answer = QString::fromUtf8(reply->readAll());
    // Compared character by character: "9" is newer than "12", and so is "12" with a line break.
    if (!(Version < answer)) {
        MessageBoxes::notice(QStringLiteral("当前版本已经是最新版，无需更新"));
        return;
    }
    const QString updater = QDir(programFolder()).filePath(UpdaterName);
    // The updater reads the host and key from the settings this run uses, wherever the data is.
    if (!startProgram(updater, {QStringLiteral("--settings"), programSettings().iniFile()})) {
        MessageBoxes::error(QStringLiteral("无法启动升级程序“%1”，请检查它是否在程序的文件夹中。")
                                .arg(QDir::toNativeSeparators(updater)));
        return;
    }
    endProgram();
}

} // namespace dovra
