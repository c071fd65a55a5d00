/*
 * Carries requests from outside the program into its event loop: signals to end it, and a second
 * start asking it to come forward. A signal becomes a byte in a socket pair, read by a notifier
 * that runs the callback. The raise request uses a local socket named after the user and the book;
 * the book lock must be held before listening, because listening removes a socket of that name.
 */
#include "app/sessionend.h"

#include "core/booklock.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dovra {

namespace {
// The handler writes to end 0 and the notifier reads end 1; -1 means not installed yet.
int g_signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    // Only what is safe in a signal handler: one byte to the event loop.
    const char byte = 1;
    // A failed write on a full buffer loses nothing, as the bytes already waiting wake the loop.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}
} // namespace

void installEndSignals(QObject *context, std::function<void()> onSignal)
{
    // A second call keeps the first callback; if no pair can be made, the signals keep their
    // previous action.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        char buf[16];
        // Empties the socket, or the notifier would fire again; several signals close together may
        // thus give one call. The non-blocking end makes the last read fail instead of hang.
        while (::read(g_signalPipe[1], buf, sizeof buf) > 0) {
        }
        onSignal();
    });
    // Handlers go in last, when the pair and notifier are ready for a byte.
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

QString raiseChannelName(const QString &dataFile)
{
    const QString file = BookLock::bookPath(dataFile);
    // Sixteen hex digits keep the name short and free of slashes; user 1000 gets
    // DovraBook2012-1000- followed by them.
    const QByteArray hash = QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("DovraBook2012-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

QLocalServer *listenForRaise(const QString &name, QObject *parent, std::function<void()> onRaise)
{
    auto *server = new QLocalServer(parent);
    server->setSocketOptions(QLocalServer::UserAccessOption); // this user's programs only
    QLocalServer::removeServer(name); // the book lock says nobody else holds this book
    if (!server->listen(name)) {
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRaise = std::move(onRaise)] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onRaise] {
                if (!socket->readAll().contains("raise"))
                    return;
                // Runs before the reply, so the asker reads "raised" only after the callback has
                // returned.
                onRaise();
                socket->write("raised\n");
                socket->flush();
            });
        }
    });
    return server;
}

// Blocks without needing an event loop; the timeout applies to each wait separately, not to the
// whole exchange.
bool askToRaise(const QString &name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("raise\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    // The reply may come in pieces, such as "rai" then "sed\n", so reading goes on to the newline,
    // a timeout or a disconnect.
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer.startsWith("raised");
}

} // namespace dovra
