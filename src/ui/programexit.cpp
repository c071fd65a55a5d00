/*
 * Holds the process-wide ways to end the program, start another one and find the program's folder,
 * each with a replacement that can be set and takes precedence over the real thing.
 */
#include "ui/programexit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

namespace dovra {

namespace {
bool g_ending = false;
// A static inside a function exists from its first use, so it is ready even for code that runs
// before main().
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
std::function<bool(const QString &, const QStringList &)> &starter()
{
    static std::function<bool(const QString &, const QStringList &)> h;
    return h;
}
QString &folderSet()
{
    static QString folder;
    return folder;
}
} // namespace

void endProgram()
{
    // Set first, so a handler already sees programEnding() as true; the queued quit() runs once
    // control is back in the event loop.
    g_ending = true;
    if (handler())
        handler()();
    else if (QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool programEnding()
{
    return g_ending;
}

namespace {
bool g_unattended = false;
}

void setUnattended(bool unattended)
{
    g_unattended = unattended;
}

bool programUnattended()
{
    return g_unattended;
}

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void resetProgramEnding()
{
    g_ending = false;
}

bool startProgram(const QString &path, const QStringList &arguments)
{
    if (starter())
        return starter()(path, arguments);
    // The new process starts in the folder of its own program file, not in ours.
    return QProcess::startDetached(path, arguments, QFileInfo(path).absolutePath());
}

void setStartProgramHandler(std::function<bool(const QString &, const QStringList &)> h)
{
    starter() = std::move(h);
}

QString programFolder()
{
    return folderSet().isEmpty() ? QCoreApplication::applicationDirPath() : folderSet();
}

void setProgramFolder(const QString &folder)
{
    folderSet() = folder;
}

bool folderWritable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

} // namespace dovra
