#pragma once

#include <QString>

namespace dovra {

class Database;

// What a data file may hold besides the household's data: the tables, indexes and views this
// program makes (data/schema.sql and the layout upgrades, plus the indexes older versions made),
// compared by their definitions with comments and spacing left out. Nothing else may change how
// the engine stores or reads a row.

// Throws DbError when the file holds a trigger: this program makes none, and one could undo or
// change every save while the page says it was saved.
void refuseForeignTriggers(Database &db);

// Puts back any of the program's views that is missing or defined otherwise, in one transaction.
// Gives whether anything was written.
bool rebuildOwnViews(Database &db);

// Gives what in the open file is not as this program makes it — "触发器“x”", "数据表“s_user”" —
// or an empty text when every table, index and view is one of ours and the file has every table
// its layout version needs.
QString foreignSchemaObject(Database &db);

// The definition as compared: comments removed, runs of spaces and line breaks made one space,
// none beside brackets and commas. Text in quotes is kept as it stands.
QString normalizedSql(const QString &sql);

} // namespace dovra
