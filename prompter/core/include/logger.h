#pragma once

#include <QString>

#include <functional>

// The run's log file, "app_logs.txt" in the documents folder. The one instance is made at the
// first log() of the run and empties (or creates) the file; every line is appended as UTF-8 and
// flushed at once, so lines keep their call order and survive a crash.
class Logger
{
public:
    static void log(const QString &message);
    // Where the log file lives (documents folder + "/app_logs.txt").
    static QString filePath();

private:
    Logger();
    static Logger &instance();
    void append(const QString &message);
    struct Impl;
    Impl *d;
};

// Diagnostic lines on standard output, one per line, flushed. Tests may add a sink that sees
// each line too.
void consoleLine(const QString &line);
using ConsoleSink = std::function<void(const QString &)>;
// Replaces the extra sink (empty: none); returns the previous one.
ConsoleSink setConsoleSink(ConsoleSink sink);
// Stops the copy to standard output (benchmarks); the sink still sees the lines.
void setConsoleQuiet(bool quiet);

// Both: the console and the log file.
void consoleAndLog(const QString &line);
