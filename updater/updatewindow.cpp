#include "updatewindow.h"

#include "signature.h"
#include "updateversion.h"
#include "ui/fonts.h"

#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <utility>
#endif

namespace dovra::updater {

namespace {
const QString Welcome = QStringLiteral("欢迎使用Dovra家庭记账本软件在线升级工具!!!");
const QString DownloadFailed = QStringLiteral("下载新版本失败（网络中断或服务器出错），程序没有改变。");
const QString Starting = QStringLiteral("开始升级，请不要断开网络。");
const QString UnknownVersion = QStringLiteral("服务器给出的版本号无法识别，升级没有完成。");
const QString NotSigned = QStringLiteral("下载的文件没有通过签名校验，已删除，程序没有改变。");

QString tooLarge(int maxDownloadMB)
{
    return QStringLiteral("新版本文件超过下载上限 %1 MB（设置文件 [Web] MaxDownloadMB），已停止下载，程序没有改变。")
        .arg(maxDownloadMB);
}

// The picture beside the messages: the program's colours, an arrow and the words 在线升级.
QPixmap sidePicture()
{
    QPixmap pixmap(120, 248);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, 248);
    back.setColorAt(0, QColor(0x2f, 0x8f, 0x83));
    back.setColorAt(1, QColor(0x1f, 0x5f, 0x57));
    p.fillRect(pixmap.rect(), back);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPointF(60, 96), 46, 46);
    p.setBrush(QColor(0xf4, 0xc4, 0x4e));
    const QPointF arrow[] = {{60, 126}, {34, 96}, {50, 96}, {50, 66}, {70, 66}, {70, 96}, {86, 96}};
    p.drawPolygon(arrow, 7);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(32, 134, 56, 6));
    QFont f;
    f.setFamilies({QStringLiteral("黑体"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 170, 120, 30), Qt::AlignCenter, QStringLiteral("在线升级"));
    f.setPixelSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 200, 120, 20), Qt::AlignCenter, QStringLiteral("DovraBook2012"));
    return pixmap;
}

// What stands under a name when it is not a plain file ("一个链接"); empty for a plain file or
// for nothing at all.
QString notPlainFile(const QByteArray &native)
{
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("一个链接");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("一个目录");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("一个管道");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("一个特殊文件");
    return {};
}

// Removes the download an earlier run left under `native` (killed, or its machine gone down): a
// plain file that no running updater holds. False when one is still writing it.
bool removeLeftDownload(const QByteArray &native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // nothing there, or nothing of ours
    struct stat st {};
    bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::unlink(native.constData());
    ::close(fd);
    return free;
}

// Whether `path` still names the file open as `fd`.
bool namesFile(const QString &path, int fd)
{
    struct stat opened {}, named {};
    return fd >= 0 && ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}
} // namespace

TForm1::TForm1(const QString &folder, const ProgramSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_folder(folder)
    , m_settings(settings)
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(Caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(496, 283);
    // The faces name their CJK fallbacks, so Chinese text never lands in a Latin face.
    setFont(formFont(13));

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, 153, 283);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(17, 17, 120, 248);
    Image1->setScaledContents(true);
    Image1->setPixmap(sidePicture());

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(153, 0, 343, 283);
    auto *GroupBox1 = new QGroupBox(QStringLiteral("软件升级信息"), Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 343, 224);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(formFont(14, true));
    Memo1->setAccessibleName(QStringLiteral("软件升级信息"));
    Memo1->setPlainText(Welcome);
    auto *box = new QVBoxLayout(GroupBox1);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(Memo1);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QStringLiteral("升级"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(175, 225, 73, 27);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("退出"), Panel1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(256, 225, 81, 27);
    g = new QProgressBar(Panel1);
    g->setObjectName(QStringLiteral("g"));
    g->setGeometry(2, 253, 335, 25);
    g->setRange(0, 100);
    g->setValue(0);
    g->setAccessibleName(QStringLiteral("下载进度"));

    Timer1.setSingleShot(true);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&m_rateCheck, &QTimer::timeout, this, &TForm1::checkRate);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    // A download a killed run left behind goes at once.
    removeLeftDownload(QFile::encodeName(QDir(m_folder).filePath(TempName)));
}

TForm1::~TForm1()
{
    dropDownload();
    if (m_reply)
        m_reply->disconnect(this);
}

int TForm1::UrlKind(const QString &url)
{
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String("http")))
        return 1;
    if (lower.startsWith(QLatin1String("ftp")))
        return 2;
    return 0;
}

QNetworkRequest TForm1::request(const QString &url) const
{
    QNetworkRequest r{QUrl(url)};
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
    r.setRawHeader("Accept", "text/html, */*");
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    r.setTransferTimeout(m_settings.webTimeoutSeconds * 1000);
    return r;
}

void TForm1::appendMemo(const QString &message)
{
    Memo1->setPlainText(Memo1->toPlainText() + QStringLiteral("\n\r\n\r") + message);
    Memo1->moveCursor(QTextCursor::End);
}

void TForm1::BitBtn1Click()
{
    if (m_busy)
        return; // a check or download is under way
    m_busy = true;
    m_reply = m_network->get(request(m_settings.versionUrl));
    limitAnswer(MaxVersionBytes, &TForm1::versionTooLong);
    connect(m_reply, &QNetworkReply::finished, this, &TForm1::versionAnswered);
}

// A short answer (the version, the signature): the network holds at most one byte more than
// `limit`; more, or a larger size announced, is refused at once. A host's error page is no
// answer: it goes the way of any failed request.
void TForm1::limitAnswer(qint64 limit, void (TForm1::*refuse)())
{
    QNetworkReply *reply = m_reply;
    reply->setReadBufferSize(limit + 1);
    const auto check = [this, reply, limit, refuse] {
        if (reply != m_reply)
            return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() <= limit && (!announced.isValid() || announced.toLongLong() <= limit))
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300)
            (this->*refuse)();
        else
            reply->abort(); // finished, with its error
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, check);
    connect(reply, &QNetworkReply::readyRead, this, check);
    // One deadline for the whole answer: a host dripping a byte every few seconds never trips the
    // transfer time-out, which counts from the last byte.
    QTimer::singleShot(m_settings.webTimeoutSeconds * 1000, reply, [this, reply] {
        if (reply == m_reply && reply->isRunning()) {
            m_answerLate = true;
            reply->abort(); // finished, with its error
        }
    });
}

void TForm1::versionTooLong()
{
    appendMemo(Starting);
    giveUp(UnknownVersion);
}

void TForm1::signatureTooLong()
{
    giveUp(NotSigned);
}

void TForm1::versionAnswered()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // Without the host's version no download could pass the signature check.
        giveUp(std::exchange(m_answerLate, false)
                   ? QStringLiteral("服务器在 %1 秒内没有答完版本号，升级没有完成。").arg(m_settings.webTimeoutSeconds)
                   : QStringLiteral("对不起，无法连接到服务器。"));
        return;
    }
    const QByteArray raw = reply->read(MaxVersionBytes + 1);
    // A line end or blanks around the number are the host's way of writing it; anything else in
    // the answer makes it no version.
    const QByteArray answer = raw.trimmed();
    appendMemo(Starting);
    if (raw.size() <= MaxVersionBytes && answer == "99") {
        appendMemo(QStringLiteral("你已是最新版本，无须升级。"));
        m_busy = false;
        return;
    }
    const QString version = QString::fromUtf8(answer).trimmed();
    if (raw.size() > MaxVersionBytes || !UpdateVersion::valid(version)) {
        giveUp(UnknownVersion);
        return;
    }
    // Never back to an older release, nor this one again, however well it is signed.
    if (UpdateVersion::compare(version, ProgramSettings::ProgramVersion) <= 0) {
        giveUp(QStringLiteral("服务器上的版本（%1）不比本程序（%2）新，不能降级，升级没有完成。")
                   .arg(version, ProgramSettings::ProgramVersion));
        return;
    }
    m_version = version;
    StartDownload(m_settings.downloadUrl, QDir(m_folder).filePath(TempName));
}

void TForm1::StartDownload(const QString &url, const QString &file)
{
    switch (UrlKind(url)) {
    case 1:
        DownloadToFile(url, file);
        return;
    case 2:
        m_busy = false; // nothing is done for ftp
        return;
    default: {
        m_busy = false;
        auto *box = new QMessageBox(QMessageBox::Warning, Caption, QStringLiteral("不可识别的地址！"), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box->open();
        return;
    }
    }
}

void TForm1::DownloadToFile(const QString &url, const QString &file)
{
    // Made new beside the program: a download an earlier run left goes first, but nothing is
    // written through anything else found under the name (a link could name any file of the
    // user). Held locked while it is written, so another updater's start leaves it alone. What
    // arrives goes straight to the file, which reads in pieces large enough for that.
    const QByteArray native = QFile::encodeName(file);
    const QString shown = QDir::toNativeSeparators(file);
    if (const QString shape = notPlainFile(native); !shape.isEmpty()) {
        giveUp(QStringLiteral("无法下载：“%1”是%2，不是本程序的下载文件，请检查后删除。升级没有完成。").arg(shown, shape));
        return;
    }
    if (!removeLeftDownload(native)) {
        giveUp(QStringLiteral("另一个升级程序正在下载新版本，升级没有完成。"));
        return;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::unlink(native.constData());
            ::close(fd);
        }
        giveUp(QStringLiteral("无法写入文件“%1”，升级没有完成。").arg(shown));
        return;
    }
    m_tempPath = file;
    m_tempMade = true;
    m_sha256.reset();
    m_received = 0;
    m_receivedAtCheck = 0;
    m_downloadUrl = url;
    m_workBegun = false;
    QNetworkRequest r = request(url);
    r.setRawHeader("Range", "bytes=0-");
    m_reply = m_network->get(r);
    // The body goes to the file as it comes; the network waits while this much is unread.
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &TForm1::downloadStarted);
    connect(m_reply, &QNetworkReply::readyRead, this, &TForm1::takeArrived);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        downloadStarted();
        if (g->maximum() > 0)
            g->setValue(int(qMin<qint64>(received, g->maximum())));
    });
    connect(m_reply, &QNetworkReply::finished, this, &TForm1::downloadFinished);
    // The transfer time-out only ends a silent host; one that trickles is measured here.
    m_rateCheck.start(m_settings.webTimeoutSeconds * 1000);
}

qint64 TForm1::downloadLimit() const
{
    return qint64(m_settings.maxDownloadMB) * 1024 * 1024;
}

void TForm1::downloadStarted()
{
    if (!m_reply)
        return;
    // A size announced beyond the limit is refused before any of the body is read.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > downloadLimit()) {
        giveUp(tooLarge(m_settings.maxDownloadMB));
        return;
    }
    if (m_workBegun)
        return;
    m_workBegun = true;
    // The gauge runs to the announced size; without one it has no end (maximum 0).
    const qint64 size = announced.toLongLong();
    g->setRange(0, size > 0 && size <= INT_MAX ? int(size) : 0);
    g->setValue(0);
}

// Moves what has arrived into the file and the hash; false when the download was given up.
bool TForm1::takeArrived()
{
    if (!m_reply)
        return false;
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(ReadBufferSize);
        // A body without a size, or longer than it said, stops at the limit.
        if (m_received + chunk.size() > downloadLimit()) {
            giveUp(tooLarge(m_settings.maxDownloadMB));
            return false;
        }
        if (m_file.write(chunk) != chunk.size()) {
            giveUp(QStringLiteral("无法写入文件“%1”，升级没有完成。").arg(QDir::toNativeSeparators(m_tempPath)));
            return false;
        }
        m_sha256.addData(chunk);
        m_received += chunk.size();
    }
    return true;
}

void TForm1::checkRate()
{
    const int window = m_settings.webTimeoutSeconds;
    if (m_received - m_receivedAtCheck < MinimumBytesPerSecond * window) {
        giveUp(QStringLiteral("下载速度过慢（%1 秒内平均每秒不到 %2 KB），已停止下载，程序没有改变。")
                   .arg(window)
                   .arg(MinimumBytesPerSecond / 1024));
        return;
    }
    m_receivedAtCheck = m_received;
}

void TForm1::downloadFinished()
{
    m_rateCheck.stop();
    if (!takeArrived())
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    // Kept open (and locked) until it replaces the program or goes.
    const bool written = m_file.flush() && m_file.error() == QFileDevice::NoError;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool whole = !announced.isValid() || announced.toLongLong() == m_received;
    if (reply->error() != QNetworkReply::NoError || (status != 200 && status != 206) || !whole || !written) {
        giveUp(DownloadFailed);
        return;
    }
    if (g->maximum() == 0)
        g->setRange(0, 1);
    g->setValue(g->maximum());
    // The file is checked against its signature before it can replace anything.
    m_reply = m_network->get(request(m_downloadUrl + QStringLiteral(".sig")));
    limitAnswer(MaxSignatureBytes, &TForm1::signatureTooLong);
    connect(m_reply, &QNetworkReply::finished, this, &TForm1::signatureAnswered);
}

void TForm1::signatureAnswered()
{
    m_answerLate = false;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const QByteArray signature = reply->error() == QNetworkReply::NoError ? reply->read(MaxSignatureBytes + 1) : QByteArray();
    // The signature covers the announced version with the file: an older release, signed for
    // its own version, does not pass for a newer one.
    // The hash was taken of what went into the file, on the way.
    if (!Signature::verify(Signature::updateMessage(m_version, m_sha256.result()), signature,
                           QByteArray::fromBase64(m_settings.updateKey.toLatin1()))) {
        giveUp(NotSigned);
        return;
    }
    appendMemo(QStringLiteral("下载完成，正在更新程序。"));
    Timer1.start();
}

void TForm1::Timer1Timer()
{
    Timer1.stop();
    const QString program = QDir(m_folder).filePath(ProgramName);
    // Only the file that was checked, still under its name, becomes the program.
    if (!namesFile(m_tempPath, m_file.handle())) {
        giveUp(QStringLiteral("下载的文件在更新前被换掉了，程序没有改变。"));
        return;
    }
    ::fchmod(m_file.handle(), 0755);
    // One step: the old program stays until the new one is in its place.
    if (!replaceFile(m_tempPath, program)) {
        giveUp(QStringLiteral("无法替换程序文件“%1”（请先关闭家庭理财软件），升级没有完成。")
                   .arg(QDir::toNativeSeparators(program)));
        return;
    }
    m_tempMade = false;
    m_file.close();
    close();
}

void TForm1::giveUp(const QString &message)
{
    dropDownload();
    appendMemo(message);
    m_busy = false;
    // The gauge stops empty: a download without an announced size would go on running.
    g->setRange(0, 1);
    g->setValue(0);
}

// Stops a download under way and removes the file it made, checked or not, unless it has become
// the program: no download stays beside the program to be taken for it.
void TForm1::dropDownload()
{
    m_rateCheck.stop();
    Timer1.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_tempMade) {
        m_tempMade = false;
        // Its name goes only while it is still this file.
        if (namesFile(m_tempPath, m_file.handle()))
            QFile::remove(m_tempPath);
        m_file.close();
    }
}

void TForm1::BitBtn3Click()
{
    close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    dropDownload();
    QWidget::closeEvent(event);
}

} // namespace dovra::updater
