#pragma once

#include <QStringList>

namespace dovra {

class Database;

// The data file's layout version (PRAGMA user_version). Files made before versions were kept
// read 0; each step below brings a file one version further.
inline constexpr int SchemaVersion = 8;

// The tables the upgrades add (beyond schemaTables(), which every data file has).
QStringList upgradeTables();

// The statements of the steps from version `from` to version `to`, in order.
QStringList upgradeStatements(int from = 0, int to = SchemaVersion);

// The version of the open file.
int schemaVersionOf(Database &db);

// Brings an older file to SchemaVersion, all steps in one transaction (a failure leaves the file
// as it was). A file written by a newer program is refused with DbError and left unchanged.
void upgradeSchema(Database &db);

} // namespace dovra
