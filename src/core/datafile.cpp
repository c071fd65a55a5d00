#include "core/datafile.h"

#include "db/database.h"
#include "db/dberror.h"

#include <QFile>
#include <QRegularExpression>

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
    static const QStringList tables = [] {
        QStringList names;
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
