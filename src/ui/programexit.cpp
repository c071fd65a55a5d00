#include "ui/programexit.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dovra {

namespace {
bool g_ending = false;
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void endProgram()
{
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

void setEndProgramHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

void resetProgramEnding()
{
    g_ending = false;
}

} // namespace dovra
