#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The log files of orvex-virtual: one file per run in "logs" under the user's
// application-data folder, of which the newest 100 files are kept. Every log line of the
// process, from any thread, passes through myMessageHandler once initLogging has run.
class LogUtils : public QObject
{
public:
    // Creates the one LogUtils of the process and installs myMessageHandler; true when this
    // call created it, false when it existed already (then nothing changes).
    static bool initLogging();

    // Sets the log folder (created when missing), trims it and names this run's file.
    explicit LogUtils(QObject *parent = nullptr);

    // Keeps the newest 100 files of the log folder, whatever their names.
    void deleteOldLogs();
    // "<folder>/yyyy-MM-dd_hh-mm-ss.txt" from the current local time; the file itself is
    // created by the first message.
    void initLogFileName();
    QString getLogFilePath() const;

private:
    QString m_logFolder;
    QString m_logFilePath;
};

// The installed Qt message handler: "yyyy-MM-dd hh:mm:ss > <formatted message>" per line,
// flushed at once, then the message goes on to the handler installed before, if kept.
void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
