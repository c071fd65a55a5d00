#include "core/datafile.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QFile>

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

void createDataFile(const QString &path, const QString &password, bool withStarter)
{
    Database db;
    db.create(path, password);
    try {
        db.beginTransaction();
        db.execScript(schemaScript());
        if (withStarter)
            db.execScript(starterScript());
        db.commit();
    } catch (...) {
        db.close();
        QFile::remove(path);
        throw;
    }
}

} // namespace dovra
