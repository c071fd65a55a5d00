/*
 * Reads the built-in SQL scripts and builds a new data file from them. The file is filled in one
 * transaction under a scratch name, closed, and only then given its real name by a step that fails
 * if the name is taken. The table names are taken from the layout script itself, so the two cannot
 * drift apart.
 */
#include "core/datafile.h"

#include "core/schemaupgrade.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace dovra {

namespace {
QString readResource(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("缺少内置文件：%1").arg(name));
    return QString::fromUtf8(f.readAll());
}
} // namespace

QString schemaScript()
{
    return readResource(QStringLiteral(":/data/schema.sql"));
}

QString starterScript()
{
    return readResource(QStringLiteral(":/data/starter.sql"));
}

QStringList schemaTables()
{
    // Worked out on the first call and kept; if reading the script throws, the next call tries
    // again.
    static const QStringList tables = [] {
        QStringList names;
        // Takes the word right after TABLE, so the script must not write IF NOT EXISTS there: "IF"
        // would be listed as a table.
        static const QRegularExpression create(QStringLiteral("CREATE\\s+TABLE\\s+(\\w+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        for (auto it = create.globalMatch(schemaScript()); it.hasNext();)
            names << it.next().captured(1);
        return names;
    }();
    return tables;
}

void createDataFile(const QString &path, const QString &password, bool withStarter)
{
    const QFileInfo target(path);
    if (target.exists())
        throw FileExistsError(QStringLiteral("文件已存在：%1").arg(path));
    if (password.isEmpty())
        throw DbError(QStringLiteral("数据库密码不能为空"));

    // Built whole under a name of its own in the same folder, then linked into place: a file that
    // appears at path meanwhile (another run) is never replaced, and nobody sees half a file.
    const QDir dir = target.absoluteDir();
    Database db;
    QString temp;
    for (int attempt = 0;; ++attempt) {
        temp = dir.filePath(QStringLiteral(".%1.new-%2")
                                .arg(target.fileName())
                                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        try {
            db.create(temp, password);
            break;
        } catch (const FileExistsError &) {
            // Attempts 0 to 8 give nine random names; a ninth clash goes to the caller.
            if (attempt >= 8)
                throw;
        }
    }
    const QByteArray tempName = QFile::encodeName(temp);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    // Closes the database before unlinking; also runs after success, when a renamed scratch file
    // is already gone and unlink merely fails.
    const auto removeTemp = [&] {
        db.close();
        ::unlink(tempName.constData());
        ::unlink(QByteArray(tempName + "-journal").constData());
    };
    try {
        db.beginTransaction();
        db.execScript(schemaScript());
        if (withStarter)
            db.execScript(starterScript());
        upgradeSchema(db); // a new file has the latest layout
        db.commit();
        db.close();
        int rc = ::link(tempName.constData(), finalName.constData());
        // EEXIST skips the rename and keeps errno for the test below; RENAME_NOREPLACE reports a
        // taken name the same way.
        if (rc != 0 && errno != EEXIST) // a file system without hard links
            rc = ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, finalName.constData(), RENAME_NOREPLACE);
        if (rc != 0) {
            if (errno == EEXIST)
                throw FileExistsError(QStringLiteral("文件已存在：%1").arg(path));
            throw DbError(QStringLiteral("无法创建数据文件：%1").arg(path));
        }
    } catch (...) {
        removeTemp();
        throw;
    }
    removeTemp(); // the file stays under its real name
    // Flushes the folder so that the new name survives a power cut; the file is complete by now,
    // so a failure here is not reported.
    const int dirFd = ::open(QFile::encodeName(dir.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace dovra
