/*
 * Writes messages to the console, to a log file or to both. The log file is opened when the logger
 * is first used, and `consoleLine()` also passes each line to an optional sink.
 */
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

struct Logger::Impl
{
    QFile file;
};

// A failure is reported through `consoleLine()` alone, since logging it would ask for the instance
// still being built. The file then stays closed and `append()` drops its messages.
Logger::Logger() : d(new Impl)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(dir);
    d->file.setFileName(dir + QStringLiteral("/app_logs.txt"));
    // Each run starts the file afresh.
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        consoleLine(QStringLiteral("Log file not writable: ") + d->file.fileName());
}

Logger &Logger::instance()
{
    static Logger *logger = new Logger; // lives for the whole run
    return *logger;
}

QString Logger::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/app_logs.txt");
}

void Logger::log(const QString &message)
{
    instance().append(message);
}

void Logger::append(const QString &message)
{
    if (!d->file.isOpen())
        return;
    d->file.write((message + QLatin1Char('\n')).toUtf8());
    // Flushing after each line hands it to the system at once, so it survives a crash of the
    // program.
    d->file.flush();
}

namespace {
ConsoleSink &sink()
{
    static ConsoleSink s;
    return s;
}
bool &quiet()
{
    static bool q = false;
    return q;
}
} // namespace

void consoleLine(const QString &line)
{
    if (!quiet()) {
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    // The sink gets the line without the newline, and gets it even when the console is quiet.
    if (sink())
        sink()(line);
}

// Returns the sink it replaces, so a caller can put that one back later.
ConsoleSink setConsoleSink(ConsoleSink s)
{
    ConsoleSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

void setConsoleQuiet(bool q)
{
    quiet() = q;
}

void consoleAndLog(const QString &line)
{
    consoleLine(line);
    Logger::log(line);
}
