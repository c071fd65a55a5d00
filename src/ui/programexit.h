#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace dovra {

// Ends the program after the current handler (the login window's cancel, a restore, ...).
void endProgram();
// True once endProgram was called.
bool programEnding();
// Tests replace what ending does; an empty handler restores quitting the application.
void setEndProgramHandler(std::function<void()> handler);
void resetProgramEnding();

// Nobody is there to answer (the desktop session is ending): pending edits are saved without a
// question and message boxes are not shown.
void setUnattended(bool unattended);
bool programUnattended();

// Starts another program of ours (the updater) with `arguments` on its own, without waiting for
// it. False when it could not be started (missing, not executable).
bool startProgram(const QString &path, const QStringList &arguments = {});
// Tests replace what starting does; an empty handler restores really starting it.
void setStartProgramHandler(std::function<bool(const QString &, const QStringList &)> handler);

// The folder this program runs from, where the updater lies beside it. Tests point it elsewhere;
// an empty folder restores the real one.
QString programFolder();
void setProgramFolder(const QString &folder);
// True when this user may put files into `folder`, as the updater does when it swaps the program.
// A copy the system installed (the .deb, under /usr) is not writable and is updated by the
// system's package tools instead.
bool folderWritable(const QString &folder);

} // namespace dovra
