/*
 * Looks a skin up by name in the Qt resources and copies its bytes out.
 */
#include "skin/skinbag.h"

#include <QByteArray>
#include <QFile>
#include <QString>

extern "C" bool GetSkin(const char *name, QByteArray *stream)
{
    if (!name || !stream)
        return false;
    // Skin names are short identifiers; anything else names no skin.
    const QString skin = QString::fromLatin1(name);
    // "blue2" passes, "blue-2" does not; an empty name passes too and is refused below.
    for (QChar c : skin)
        if (!c.isLetterOrNumber())
            return false;
    QFile file(QStringLiteral(":/skinbag/%1.rcc").arg(skin));
    if (skin.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *stream = file.readAll();
    // An empty file counts as no skin.
    return !stream->isEmpty();
}
