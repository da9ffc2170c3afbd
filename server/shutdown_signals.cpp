/*
 * Turns a termination signal into QCoreApplication::quit() called from the event loop, because a
 * signal handler itself may do very little. On Unix the handler writes to a socket pair watched by
 * a notifier; elsewhere it sets a flag that a timer polls. The application object must exist
 * first, as it becomes the parent of the notifier or timer.
 */
#include "shutdown_signals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#else
#include <QTimer>

#include <atomic>
#include <csignal>
#endif

namespace lingora::server {

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe the event loop watches.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals() {
    // Without the pair the handlers are not installed, and the signals keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    // Installed last, so that onSignal() finds an open socket to write to.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

#else

namespace {
std::atomic<bool> stopRequested{false};
void onSignal(int) {
    stopRequested = true;
}
} // namespace

void quitOnTerminationSignals() {
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] {
        if (stopRequested) QCoreApplication::quit();
    });
    // A stop request is noticed within about 200 ms.
    poll->start(200);
}

#endif

} // namespace lingora::server
