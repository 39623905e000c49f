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
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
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
        QMutexLocker lock(&logLock);
        writingLine = true;
        // Opened on the first message and kept open for the run; a file that cannot be
        // opened silences the log for the rest of the run.
        static QFile *file = openLogFile(logs->getLogFilePath());
        if (file) {
            const QDateTime now = QDateTime::currentDateTime();
            const QString line = QStringLiteral("%1 %2 > %3\n")
                                     .arg(now.toString(QStringLiteral("yyyy-MM-dd")),
                                          now.toString(QStringLiteral("hh:mm:ss")),
                                          qFormatLogMessage(type, context, message));
            file->write(line.toLocal8Bit());
            file->flush();
        }
        writingLine = false;
    }
    if (_originalHandler)
        _originalHandler(type, context, message);
}
