/*
 * Turns SIGINT and SIGTERM into an ordinary event: the handler writes a byte to one end of a
 * socket pair, and a notifier on the other end calls exit(0) from the event loop.
 */
#include "stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = { -1, -1 };

void OnStopSignal(int)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

bool WatchStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const auto got = ::read(SignalPipe[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    // Installed last, so the handler cannot run before the socket pair it writes to exists.
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0
        && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void IgnoreBrokenConnections()
{
    // Such a write then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
}
