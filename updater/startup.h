#pragma once

#include "core/programsettings.h"

#include <QStringList>

namespace dovra::updater {

// The settings the updater works with. `update --settings FILE` (as the main program starts it)
// reads FILE; started alone it reads the DovraBook2012.ini of the data folder the main program
// would use from `programFolder`. `arguments` include the program's name, as
// QCoreApplication::arguments() gives them.
ProgramSettings settingsFor(const QStringList &arguments, const QString &programFolder);

} // namespace dovra::updater
