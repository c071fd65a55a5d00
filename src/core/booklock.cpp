#include "core/booklock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovra {

namespace {
QString userName()
{
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Why a file could not be made or written, in the user's words (the C library speaks English).
QString reason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入这个文件夹的权限");
    case EROFS:
        return QStringLiteral("文件夹在只读的磁盘上");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间已满");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    default:
        return QStringLiteral("系统错误代码 %1").arg(error);
    }
}

// A lock file holds four short lines; more is not read.
constexpr int LockTextLimit = 4096;

QByteArray readAll(int fd)
{
    QByteArray data;
    char buf[1024];
    for (ssize_t n; data.size() < LockTextLimit && (n = ::pread(fd, buf, sizeof buf, data.size())) > 0;)
        data.append(buf, n);
    return data.left(LockTextLimit);
}

// A host or user name as a message may show it: no control or layout characters, at most a
// short line.
QString shownName(const QString &text)
{
    constexpr int Longest = 40;
    QString out;
    for (const QChar c : text) {
        if (out.size() > Longest)
            break;
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph || c.isSurrogate())
            continue;
        out += c;
    }
    out = out.trimmed();
    if (out.size() > Longest)
        out = out.left(Longest) + QStringLiteral("…");
    return out;
}

BookLock::Holder parse(const QByteArray &data)
{
    BookLock::Holder h;
    for (const QByteArray &line : data.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "host")
            h.host = value;
        else if (key == "pid")
            h.pid = value.toLongLong();
        else if (key == "user")
            h.user = value;
        else if (key == "since")
            h.since = QDateTime::fromString(value, Qt::ISODate);
    }
    return h;
}
} // namespace

QString BookLock::bookPath(const QString &dataFile)
{
    const QFileInfo info(dataFile);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? info.absoluteFilePath() : real;
}

QString BookLock::lockPath(const QString &dataFile)
{
    return bookPath(dataFile) + QStringLiteral(".lock");
}

QString BookLock::thisHost()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

namespace {
// What stands under the lock file's name when it is not a file this program may use, in words
// a message can take ("一个链接"); empty for a plain file.
QString shapeOf(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("一个链接");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("一个目录");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("一个管道");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("一个特殊文件");
    if (st.st_nlink > 1)
        return QStringLiteral("另一个文件的硬链接");
    return {};
}

QString ownerName(uid_t uid)
{
    if (const passwd *pw = ::getpwuid(uid); pw && pw->pw_name)
        return shownName(QString::fromLocal8Bit(pw->pw_name));
    return QString::number(uid);
}
} // namespace

BookLock::Result BookLock::acquire(const QString &dataFile, const QDateTime &now)
{
    release();
    m_holder = Holder();
    m_error.clear();
    const QString path = lockPath(dataFile);
    const QString shownPath = QDir::toNativeSeparators(path);
    const QByteArray native = QFile::encodeName(path);
    const auto notOurs = [&](const QString &shape) {
        m_error = QStringLiteral("无法打开账本：“%1”是%2，不是本软件的锁文件，请检查后删除。").arg(shownPath, shape);
        return Result::Failed;
    };
    const auto foreign = [&](uid_t owner) {
        m_error = QStringLiteral("账本的锁文件“%1”属于用户“%2”，本程序不能使用它：可能那个用户正在使用这个账本。"
                                 "如果确实没有人在用，请删除这个锁文件后再打开。")
                      .arg(shownPath, ownerName(owner));
        return Result::Failed;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Never through a link (it could name the book itself), never waiting on a pipe.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            struct stat there {};
            if (::lstat(native.constData(), &there) == 0) {
                if (const QString shape = shapeOf(there); !shape.isEmpty())
                    return notOurs(shape);
                if (there.st_uid != ::geteuid())
                    return foreign(there.st_uid);
                if (error == EACCES || error == EPERM) {
                    // The file is there and ours, but its permissions were taken away.
                    m_error = QStringLiteral("账本的锁文件“%1”不允许本程序读写（它的权限被改过），请检查后删除它再打开。").arg(shownPath);
                    return Result::Failed;
                }
            }
            m_error = QStringLiteral("无法建立账本的锁文件“%1”：%2").arg(shownPath, reason(error));
            return Result::Failed;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            m_error = QStringLiteral("无法建立账本的锁文件“%1”：%2").arg(shownPath, reason(errno));
            ::close(fd);
            return Result::Failed;
        }
        // A pipe or a device opens without waiting; only a plain file of our own is a lock.
        if (const QString shape = shapeOf(opened); !shape.isEmpty()) {
            ::close(fd);
            return notOurs(shape);
        }
        if (opened.st_uid != ::geteuid()) {
            ::close(fd);
            return foreign(opened.st_uid);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A running program holds it.
            m_holder = parse(readAll(fd));
            ::close(fd);
            return m_holder.host.isEmpty() || m_holder.host == thisHost() ? Result::HeldHere : Result::HeldElsewhere;
        }
        // The file may have been removed by its holder between our open and our lock.
        struct stat named {};
        if (::lstat(native.constData(), &named) != 0 || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const QByteArray left = readAll(fd);
        const Holder before = parse(left);
        if (!left.isEmpty() && before.host.isEmpty()) {
            // Text of something else: it is not ours to cut.
            ::close(fd);
            return notOurs(QStringLiteral("一个内容不明的文件"));
        }
        if (!before.host.isEmpty() && before.host != thisHost()) {
            // Advisory locks do not reach across hosts: that program may still be running.
            m_holder = before;
            ::close(fd);
            return Result::HeldElsewhere;
        }
        // Ours now (free, or left by a program of this host that is gone).
        const QByteArray text = QStringLiteral("host=%1\npid=%2\nuser=%3\nsince=%4\n")
                                    .arg(thisHost())
                                    .arg(::getpid())
                                    .arg(userName(), now.toString(Qt::ISODate))
                                    .toUtf8();
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
            m_error = QStringLiteral("无法写入账本的锁文件“%1”：%2").arg(shownPath, reason(errno));
            ::close(fd);
            return Result::Failed;
        }
        ::fsync(fd);
        m_fd = fd;
        m_path = path;
        return Result::Taken;
    }
    m_error = QStringLiteral("无法锁定账本“%1”，请稍后再试。").arg(QDir::toNativeSeparators(dataFile));
    return Result::Failed;
}

void BookLock::release()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_path).constData()); // while still locked: nobody takes a file on its way out
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

QString BookLock::refusal(const QString &dataFile, const QDateTime &now) const
{
    QString text = QStringLiteral("账本“%1”已经在%2上的另一个程序（进程 %3）里打开，不能同时打开两次。")
                       .arg(QDir::toNativeSeparators(dataFile), shownName(m_holder.host.isEmpty() ? thisHost() : m_holder.host))
                       .arg(m_holder.pid);
    if (!m_holder.host.isEmpty() && m_holder.host != thisHost() && m_holder.since.isValid()) {
        const qint64 minutes = std::max<qint64>(0, m_holder.since.secsTo(now) / 60);
        text += minutes < 60 ? QStringLiteral("它是 %1 分钟前打开的；").arg(minutes)
                             : QStringLiteral("它是 %1 小时前打开的；").arg(minutes / 60);
        text += QStringLiteral("如果那台电脑上的程序已经不在运行，请删除锁文件“%1”后再打开。")
                    .arg(QDir::toNativeSeparators(lockPath(dataFile)));
    }
    return text;
}

} // namespace dovra
