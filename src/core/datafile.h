#pragma once

#include <QString>

namespace dovra {

class Database;

// The layout of a data file and the content of a new household, as SQL scripts.
QString schemaScript();
QString starterScript();

// Creates a new encrypted data file at path: the layout, and the starter content unless
// withStarter is false. Refuses to overwrite an existing file (DbError).
void createDataFile(const QString &path, const QString &password, bool withStarter = true);

} // namespace dovra
