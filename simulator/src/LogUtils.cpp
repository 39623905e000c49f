#include "LogUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {
constexpr int kKeptLogFiles = 100;

LogUtils *_instance = nullptr;
QtMessageHandler _originalHandler = nullptr;

// HTTP workers, the WebSocket thread, the player and the creation thread all log: one lock
// keeps each line whole and the lines in the order they were stamped.
QMutex logLock;
// A message logged while this thread writes a line (a file warning, say) must not wait
// for the lock this thread holds.
thread_local bool writingLine = false;

QFile *openLogFile(const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        delete file;
        return nullptr;
    }
    return file;
}
} // namespace

bool LogUtils::initLogging()
{
    if (_instance)
        return false;
    _instance = new LogUtils(nullptr);
    // Developer builds (run from a "Qt_..." build folder) keep the console output.
    if (QCoreApplication::applicationDirPath().contains(QLatin1String("Qt_"))) {
        _originalHandler = qInstallMessageHandler(myMessageHandler);
    } else {
        qInstallMessageHandler(myMessageHandler);
        _originalHandler = nullptr;
    }
    return true;
}

LogUtils::LogUtils(QObject *parent)
    : QObject(parent)
{
    m_logFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  + QStringLiteral("/logs");
    QDir folder(m_logFolder);
    if (!folder.exists())
        folder.mkpath(QStringLiteral("."));
    deleteOldLogs();
    initLogFileName();
}

void LogUtils::deleteOldLogs()
{
    const QFileInfoList files = QDir(m_logFolder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    const qsizetype excess = files.size() - kKeptLogFiles;
    for (qsizetype i = 0; i < excess; ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}

void LogUtils::initLogFileName()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_logFilePath = m_logFolder
                    + QStringLiteral("/%1_%2.txt").arg(now.toString(QStringLiteral("yyyy-MM-dd")),
                                                      now.toString(QStringLiteral("hh-mm-ss")));
}

QString LogUtils::getLogFilePath() const
{
    return m_logFilePath;
}

void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (LogUtils *logs = _instance; logs && !writingLine) {
        // Formatted before the lock: only the stamp and the write are ordered.
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        QMutexLocker lock(&logLock);
        writingLine = true;
        // Opened on the first message and kept open for the run, unbuffered: each line goes to
        // the system in one write, so a crash loses nothing that was logged. A file that cannot
        // be opened silences the log for the rest of the run.
        static QFile *file = openLogFile(logs->getLogFilePath());
        if (file) {
            // The stamp has whole seconds: formatted once per second.
            static qint64 stampedSecond = -1;
            static QByteArray stamp;
            const qint64 second = QDateTime::currentSecsSinceEpoch();
            if (second != stampedSecond) {
                stampedSecond = second;
                stamp = QDateTime::fromSecsSinceEpoch(second)
                            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                            .toLocal8Bit();
            }
            QByteArray line;
            line.reserve(stamp.size() + text.size() + 4);
            line.append(stamp).append(" > ", 3).append(text).append('\n');
            file->write(line);
        }
        writingLine = false;
    }
    if (_originalHandler)
        _originalHandler(type, context, message);
}
