#include "format/readlimits.h"

#include <QFileInfo>

namespace dovra {

QString readRefusal(const QString &path, const QString &what)
{
    return QStringLiteral("无法导入“%1”：%2").arg(QFileInfo(path).fileName(), what);
}

QString megabytesText(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace dovra
