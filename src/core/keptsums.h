#pragma once

#include <QDate>
#include <QString>

namespace dovra {

class Database;

// The sums the reports add up, kept in the book so that a report over years reads a few
// thousand sums instead of every entry: s_sum_day (each day's total per kind: 流水报表) and
// s_sum_month (each month's total per sub-category and member: 分类报表, 人员报表), over exactly
// the entries s_z_all lists (a sub-category with a parent, a member and an account that exist).
//
// The connection's own triggers note which days and months an entry change touches; the sums of
// those are counted again from the entries before the transaction commits (and before a report
// reads them), so they are exact after every change whichever code made it. A change of
// categories, members or accounts counts them all again, and so does a commit of another
// connection to the file (another program, the tests' own connection): PRAGMA data_version tells.
// A file not exactly as a normal end left it is counted whole at the first settle; a normal end
// counts them whole before its backup.
namespace KeptSums {

// Creates the connection's triggers and notes; again after every open. `asLeft`: the file is
// exactly as a normal end left it (its sums exact).
void install(Database &db, bool asLeft);
// Counts the sums of what changed since the last time; nothing when nothing did.
void settle(Database &db);
// Counts every sum again from the entries.
void rebuild(Database &db);

// A report's range split where the kept month sums can serve: the whole months inside it
// (firstMonth…lastMonth as 'YYYY-MM', empty when none) and the days left at either edge, read from
// the entries (each pair empty when none).
struct Split
{
    QString firstMonth, lastMonth;
    QString headFrom, headTo, tailFrom, tailTo;
};
Split split(const QDate &from, const QDate &to);

} // namespace KeptSums

} // namespace dovra
