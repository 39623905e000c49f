/*
 * Runs child processes and judges them only by their output, the log in their home and a file of
 * JSON events. A test makes a BlackBoxHome, takes a port from freePort, starts a Program with the
 * home's environment, then polls logLines or readEvents. Declare the home before its programs:
 * they are then stopped before its directory is removed.
 */
#pragma once

// Running the prompter and the fake device as programs, each in a fresh temporary home, as a
// user would. PROMPTER_EXE and FAKE_DEVICE_EXE are the built programs.

#include "test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

struct Program
{
    // The handlers connected in start capture this, so a Program must keep its address. It can be
    // neither copied nor moved.
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out, err;

    void start(const QString &exe, const QStringList &args, const QProcessEnvironment &env)
    {
        process->setProcessEnvironment(env);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this] { out += process->readAllStandardOutput(); });
        QObject::connect(process.get(), &QProcess::readyReadStandardError, [this] { err += process->readAllStandardError(); });
        process->start(exe, args);
    }
    bool waitStarted() { return process->waitForStarted(10000); }
    // Ends the program and collects what it wrote.
    void stop()
    {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        // Takes what the handlers have not read yet. Reading empties the buffer, so nothing is
        // added twice and a second stop is harmless.
        out += process->readAllStandardOutput();
        err += process->readAllStandardError();
    }
    ~Program() { stop(); }
};

// A fresh home for one black-box run: HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME below it.
struct BlackBoxHome
{
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QProcessEnvironment env(bool keepBus = true) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/.config"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/.cache"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        // Without the bus address a client may still look for a bus socket in XDG_RUNTIME_DIR, so
        // that moves too.
        if (!keepBus) {
            e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        }
        return e;
    }
    QString logPath() const { return dir.path() + QStringLiteral("/Documents/app_logs.txt"); }
    QStringList logLines() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // Only the piece after the final newline goes; blank lines stay. "\n\n00000000\n" splits
        // into four pieces and gives three lines.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

// Port 0 lets the system choose. The listener closes on return, so the port is free but not
// reserved.
inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The fake device's event log, one JSON object a line.
inline QList<QJsonObject> readEvents(const QString &path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // A line still being written parses to an empty object, which ofType passes over.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

inline QList<QJsonObject> ofType(const QList<QJsonObject> &events, const char *type)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : events)
        if (e.value(QLatin1String("event")).toString() == QLatin1String(type))
            out << e;
    return out;
}

// Starts the fake device program; answers once it listens.
inline bool startFake(Program &fake, const BlackBoxHome &home, const QStringList &args)
{
    fake.start(QStringLiteral(FAKE_DEVICE_EXE), args, home.env());
    // A started process may not have bound its port yet, so the printed line decides.
    return fake.waitStarted() && waitUntil([&] { return fake.out.contains("fake-device: WebSocket on"); }, 10000);
}
