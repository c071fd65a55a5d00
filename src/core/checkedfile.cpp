#include "core/checkedfile.h"

#include "core/autobackup.h"
#include "core/rollup.h"
#include "db/database.h"
#include "db/query.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    QSaveFile note(notePath(dataFile));
    if (stamp.isEmpty() || !note.open(QIODevice::WriteOnly)) {
        QFile::remove(notePath(dataFile));
        return;
    }
    note.write(stamp);
    if (!note.commit())
        QFile::remove(notePath(dataFile));
}

QString endWithCheckedFile(Database &db, const ProgramSettings &settings, const QString &dataFile, const QDateTime &now)
{
    bool rolledUp = false;
    try {
        Query query(db);
        RollupBalances(query);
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
    QFile note(notePath(dataFile));
    if (!note.open(QIODevice::ReadOnly))
        return false;
    const QByteArray noted = note.read(512);
    const QByteArray stamp = stampOf(dataFile);
    return !stamp.isEmpty() && noted == stamp;
}

} // namespace dovra
