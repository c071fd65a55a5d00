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

// Starts another program of ours (the updater) with `arguments` on its own, without waiting for
// it. False when it could not be started (missing, not executable).
bool startProgram(const QString &path, const QStringList &arguments = {});
// Tests replace what starting does; an empty handler restores really starting it.
void setStartProgramHandler(std::function<bool(const QString &, const QStringList &)> handler);

} // namespace dovra
