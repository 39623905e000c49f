#pragma once

// For test programs that other processes drive: every Qt message to a file ("category: text",
// one line each, written under a mutex since many threads log), and SIGTERM/SIGINT handed to
// the event loop.

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace process_support {

inline QFile *&logFile()
{
    static QFile *file = nullptr;
    return file;
}

inline QMutex &logLock()
{
    static QMutex lock;
    return lock;
}

inline void writeLogLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Formatted before the lock: only the write is serialised.
    const QByteArray line = QStringLiteral("%1: %2\n")
                                .arg(QString::fromLatin1(context.category ? context.category : "default"), message)
                                .toUtf8();
    QMutexLocker locker(&logLock());
    logFile()->write(line);
    logFile()->flush();
}

inline void logMessagesTo(const QString &path)
{
    logFile() = new QFile(path);
    logFile()->open(QIODevice::WriteOnly | QIODevice::Append);
    qInstallMessageHandler(writeLogLine);
}

inline int *signalPipe()
{
    static int fds[2] = {-1, -1};
    return fds;
}

inline void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe()[1], &byte, 1);
}

// Runs the handler once, on the event loop, at the first SIGTERM or SIGINT.
inline QSocketNotifier *onTermination(QObject *parent, std::function<void()> handler)
{
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe());
    auto *notifier = new QSocketNotifier(signalPipe()[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, handler] {
        notifier->setEnabled(false);
        handler();
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    return notifier;
}

} // namespace process_support
