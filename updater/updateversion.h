#pragma once

#include <QList>
#include <QString>

namespace dovra::updater::UpdateVersion {

// Version texts as the update host serves them: whole numbers joined by dots ("13", "12.1"),
// blanks and line breaks around them ignored. The main program compares its "12" with the
// host's answer character by character (so "9" seems newer than "12" there); the updater, which
// decides what replaces the program, compares the numbers: "9" < "12" < "12.1" < "13", leading
// zeros and trailing ".0" parts change nothing ("12.0" is "12"). Anything else is no version.

// The numbers of `text`; empty when it is no version.
QList<quint32> parse(const QString &text);
bool valid(const QString &text);
// Negative, zero or positive as `a` is older than, the same as or newer than `b` (both valid).
int compare(const QString &a, const QString &b);

} // namespace dovra::updater::UpdateVersion
