/*
 * Creates and opens files in folders where others may also write. Once a file is open, checks are
 * made on its descriptor rather than its name, since a name can come to mean another file between
 * two calls. The functions share no state, and a descriptor they return is the caller's to close.
 */
#include "core/ownfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovra {

int createOwnFile(const QString &path, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 && ::fchmod(fd, mode) != 0) { // the umask may have taken more
        // Closing and unlinking may overwrite errno, so the error from fchmod is kept for the
        // caller.
        const int error = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        errno = error;
        return -1;
    }
    return fd;
}

bool namesOpenFile(const QString &path, int fd)
{
    struct stat opened {}, named {};
    // lstat does not follow a link, so a link to the very same file still fails the S_ISREG test.
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 && S_ISREG(named.st_mode)
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int openOwnFileForReading(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // Reading waits like any file's again.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace dovra
