#pragma once

#include <QString>
#include <sys/types.h>

namespace dovra {

// Files the program makes for itself beside others (scratch copies, notes, the lock) are made
// new, by this program: a folder others may write (a shared folder) can hold anything under any
// name, and a link or a pipe put there must never be written through or waited on.

// Makes `path` as a new, empty file open for writing: never through a link, never over anything
// already there. Gives the descriptor, or -1 with errno set (EEXIST when something is there).
int createOwnFile(const QString &path, mode_t mode = 0600);

// Whether `path` still names the file open as `fd` (a plain file, not a link, not renamed away
// and replaced by something else).
bool namesOpenFile(const QString &path, int fd);

// Opens an existing plain file of this user for reading, without following a link or waiting on
// a pipe; -1 for anything else.
int openOwnFileForReading(const QString &path);

} // namespace dovra
