#pragma once

#include <functional>

namespace dovra {

// Ends the program after the current handler (the login window's cancel, a restore, ...).
void endProgram();
// True once endProgram was called.
bool programEnding();
// Tests replace what ending does; an empty handler restores quitting the application.
void setEndProgramHandler(std::function<void()> handler);
void resetProgramEnding();

} // namespace dovra
