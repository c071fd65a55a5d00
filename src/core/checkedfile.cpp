#include "core/checkedfile.h"

#include "core/autobackup.h"
#include "core/ownfile.h"
#include "core/keptsums.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/query.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovra {

namespace {

QString notePath(const QString &dataFile)
{
    const QFileInfo info(dataFile);
    return info.absoluteDir().filePath(QStringLiteral(".%1.checked").arg(info.fileName()));
}

// What identifies the file as it is now; empty when it cannot be read.
QByteArray stampOf(const QString &dataFile)
{
    const int fd = ::open(QFile::encodeName(dataFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray first(4096, '\0');
    const bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, first.data(), first.size(), 0) == first.size();
    ::close(fd);
    if (!ok)
        return {};
    // "2": whole and rolled up; "1" (whole only) was written before the end rolled up.
    return QByteArrayLiteral("2 ") + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_ino)) + ' '
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
           + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + ' '
           + QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex();
}

} // namespace

void rememberCheckedFile(const QString &dataFile)
{
    const QByteArray stamp = stampOf(dataFile);
    const QString note = notePath(dataFile);
    // Written new under a scratch name and renamed over the note: a link or anything else left
    // under the note's name is replaced, never written through.
    const QString scratch = QStringLiteral("%1.%2.tmp").arg(note, QUuid::createUuid().toString(QUuid::Id128).left(12));
    const int fd = stamp.isEmpty() ? -1 : createOwnFile(scratch);
    bool written = fd >= 0 && ::write(fd, stamp.constData(), size_t(stamp.size())) == stamp.size();
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (!written || std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(note).constData()) != 0) {
        if (fd >= 0)
            QFile::remove(scratch);
        QFile::remove(note);
    }
}

QString endWithCheckedFile(Database &db, const ProgramSettings &settings, const QString &dataFile, const QDateTime &now)
{
    bool rolledUp = false;
    try {
        Query query(db);
        RollupBalances(query);
        RecountCategoryTotals(query);
        KeptSums::rebuild(query.database());
        rolledUp = true;
    } catch (const std::exception &) {
        // Left to the next start, which reports it.
    }
    const QString backup = AutoBackup::write(db, settings, now);
    if (backup.isEmpty())
        return backup;
    db.close();
    if (rolledUp)
        rememberCheckedFile(dataFile);
    else
        QFile::remove(notePath(dataFile));
    return backup;
}

bool checkedAsLeft(const QString &dataFile)
{
    // Only a plain file of ours counts as the note; a pipe under its name is not waited on.
    const int fd = openOwnFileForReading(notePath(dataFile));
    if (fd < 0)
        return false;
    QByteArray noted(512, '\0');
    const ssize_t n = ::read(fd, noted.data(), size_t(noted.size()));
    ::close(fd);
    noted.truncate(n > 0 ? qsizetype(n) : 0);
    const QByteArray stamp = stampOf(dataFile);
    return !stamp.isEmpty() && noted == stamp;
}

} // namespace dovra
