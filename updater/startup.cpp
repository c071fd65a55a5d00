#include "startup.h"

#include <QCommandLineParser>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dovra::updater {

ProgramSettings settingsFor(const QStringList &arguments, const QString &programFolder)
{
    QCommandLineParser parser;
    const QCommandLineOption settings(QStringLiteral("settings"), QStringLiteral("DovraBook2012.ini"), QStringLiteral("file"));
    parser.addOption(settings);
    parser.parse(arguments); // anything else on the line is ignored
    if (parser.isSet(settings))
        return ProgramSettings::loadFile(parser.value(settings));
    return ProgramSettings::load(ProgramSettings::dataFolder(QString(), programFolder));
}

namespace {
// The handler only writes a byte into this pipe; the event loop reads it.
int endPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(endPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void closeOnEndSignals(QWidget *window)
{
    static QPointer<QSocketNotifier> notifier;
    if (endPipe[0] < 0) {
        if (::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // the signals then end the program as they would anyway
        struct sigaction action {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(signal, &action, nullptr);
    }
    delete notifier;
    notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char bytes[16];
        while (::read(endPipe[0], bytes, sizeof bytes) > 0) {
        }
        window->close();
    });
}

} // namespace dovra::updater
