#pragma once

#include <QString>
#include <functional>

class QObject;
class QLocalServer;

namespace dovra {

// The end of the desktop session (SIGTERM at logout or shutdown, SIGHUP or SIGINT from a
// terminal): `onSignal` runs in the event loop of `context`'s thread, where the program can end
// the normal way. Installed once per program.
void installEndSignals(QObject *context, std::function<void()> onSignal);

// A channel between two programs of this user on the same book: the one that holds the book
// listens, a second start asks it to come to the front.
QString raiseChannelName(const QString &dataFile);
// Listens on `name` (a channel left by a program that died is cleared first); `onRaise` runs for
// each request. The server belongs to `parent`; nullptr when it could not listen.
QLocalServer *listenForRaise(const QString &name, QObject *parent, std::function<void()> onRaise);
// Asks the program listening on `name` to come to the front; true once it said it did.
bool askToRaise(const QString &name, int timeoutMs = 2000);

} // namespace dovra
