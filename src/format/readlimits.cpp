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

qint64 heldSize(const QString &text)
{
    // The string itself, and for one of its own its heap block (header, characters, the
    // allocator's share).
    return qint64(sizeof(QString)) + (text.isDetached() && !text.isEmpty() ? 32 + 2 * text.size() : 0);
}

qint64 heldSize(const QStringList &fields)
{
    qint64 size = 32;
    for (const QString &f : fields)
        size += heldSize(f);
    return size;
}

} // namespace dovra
