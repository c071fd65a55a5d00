#pragma once

#include "core/programsettings.h"

#include <QStringList>

class QWidget;

namespace dovra::updater {

// The settings the updater works with. `update --settings FILE` (as the main program starts it)
// reads FILE; started alone it reads the DovraBook2012.ini of the data folder the main program
// would use from `programFolder`. `arguments` include the program's name, as
// QCoreApplication::arguments() gives them.
ProgramSettings settingsFor(const QStringList &arguments, const QString &programFolder);

// SIGTERM, SIGHUP and SIGINT (the session ending, a kill, Ctrl+C) close `window` the way 退出
// does: a download under way stops and its file goes. A later call moves them to another window.
void closeOnEndSignals(QWidget *window);

} // namespace dovra::updater
