/*
 * Stops exceptions at the handler's edge, since Qt does not support throwing them through its
 * event loop.
 */
#include "ui/guard.h"

#include "ui/messageboxes.h"

#include <QString>
#include <exception>

namespace dovra {

bool runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        MessageBoxes::defaultError(QString::fromUtf8(e.what()));
    } catch (...) {
        MessageBoxes::defaultError(QStringLiteral("未知错误"));
    }
    return false;
}

} // namespace dovra
