#pragma once

#include <QString>
#include <QStringList>

namespace dovra {

class Database;

// The layout of a data file and the content of a new household, as SQL scripts.
QString schemaScript();
QString starterScript();
// The tables the layout creates; a data file without one of them is damaged.
QStringList schemaTables();

// Creates a new encrypted data file at path (mode 0600): the layout, and the starter content unless
// withStarter is false. Refuses to overwrite an existing file (FileExistsError), even one made at
// the same moment by another process, and an empty password (DbError); leaves nothing behind when
// it fails.
void createDataFile(const QString &path, const QString &password, bool withStarter = true);

} // namespace dovra
