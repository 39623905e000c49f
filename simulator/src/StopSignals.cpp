/*
 * Turns SIGINT and SIGTERM into an ordinary call from the event loop. A handler may do only
 * async-signal-safe work, so it writes the signal's number into a pipe, where a socket notifier
 * reads it and runs the callback. install() needs the application object to exist.
 */
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
std::atomic<int> s_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

void onStopSignal(int signal)
{
    // fetch_add() returns the old count: the first signal gets 0 and goes on, a second ends the
    // process with status 130 for SIGINT or 143 for SIGTERM.
    if (s_received.fetch_add(1) > 0) {
        static const char message[] = "orvex-virtual: a second signal during the stop: ending at once\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(128 + signal);
    }
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

namespace StopSignals {

bool install(std::function<void(int signal)> onSignal)
{
    if (s_pipe[0] >= 0)
        return false;
    // Made before the handlers that write into it, and non-blocking so a write cannot hold them
    // up.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qDebug() << "Cannot watch for stop signals:" << qt_error_string(errno);
        return false;
    }
    auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onSignal] {
        char number = 0;
        if (::read(s_pipe[0], &number, 1) != 1)
            return;
        // One stop: later signals end the process in the handler itself.
        notifier->setEnabled(false);
        onSignal(int(number));
    });

    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signal : {SIGINT, SIGTERM}) {
        // If one signal fails the other stays handled, though the result is false.
        if (::sigaction(signal, &action, nullptr) != 0) {
            qDebug() << "Cannot handle" << name(signal) << qt_error_string(errno);
            installed = false;
        }
    }
    return installed;
}

const char *name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "signal";
    }
}

} // namespace StopSignals
