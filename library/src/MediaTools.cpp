/*
 * Runs the media tools that lie beside the program and keeps unfinished output away from its final
 * name. runTool finds the tool and runProgram starts it, blocking the calling thread until it ends
 * or its wait runs out. For a tool that writes a file, a StagedOutput provides a temporary folder
 * beside the destination, runToolInto has the tool write there and checks the result, and the
 * caller then calls commit to move it into place.
 */
#include "MediaTools.h"

#include "UtilsLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcUtils, "utils")

namespace MediaTools {

namespace {

// The last lines of a tool's error output: enough to say why, without its whole progress log.
QString tail(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    // The cut is made in bytes, so the text may begin in the middle of a line.
    return QString::fromUtf8(trimmed.size() > 600 ? trimmed.right(600) : trimmed);
}

} // namespace

// Must run before Qt Multimedia loads its backend, because the variable is read then. A value
// already set in the environment wins; an empty one counts as unset.
void preferFfmpegBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

QString toolPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// waitMs applies to the start and to the run separately, and a stopped program gets up to 5 more
// seconds to go away, so a call can last longer than waitMs. ok is set only after a normal exit
// with code 0.
Result runProgram(const QString &program, const QStringList &arguments, int waitMs)
{
    Result result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(waitMs)) {
        qCWarning(lcUtils) << "Could not start" << program << process.errorString();
        return result;
    }
    // A tool that asks a question (an existing output, say) reads the end of its input: no.
    process.closeWriteChannel();
    if (!process.waitForFinished(waitMs)) {
        qCWarning(lcUtils) << "Stopped" << program << "after its wait of" << waitMs << "ms";
        process.kill();
        // Lets the killed process end before its error output is read and before the QProcess is
        // destroyed.
        process.waitForFinished(5000);
        result.errors = process.readAllStandardError();
        return result;
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    // Tested before the exit code, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) {
        qCWarning(lcUtils) << program << "crashed:" << tail(result.errors);
        return result;
    }
    if (process.exitCode() != 0) {
        qCWarning(lcUtils) << program << "ended with code" << process.exitCode() << tail(result.errors);
        return result;
    }
    result.ok = true;
    return result;
}

// Looks only in the program's own folder, never in PATH.
Result runTool(const QString &tool, const QStringList &arguments, int waitMs)
{
    const QString program = toolPath(tool);
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable()) {
        qCCritical(lcUtils) << "Tool not found beside the program:" << program;
        return Result();
    }
    return runProgram(program, arguments, waitMs);
}

// The temporary folder lies in the destination's own folder so that both are normally on one file
// system, which rename needs to move the file in one step. m_dir is built from m_destination, so
// m_destination must be declared first in the class.
StagedOutput::StagedOutput(const QString &destination)
    : m_destination(QFileInfo(destination).absoluteFilePath()),
      m_dir(std::make_unique<QTemporaryDir>(QFileInfo(m_destination).absolutePath()
                                            + QStringLiteral("/.staging-XXXXXX")))
{
    if (!m_dir->isValid())
        qCWarning(lcUtils) << "No temporary folder beside" << m_destination << m_dir->errorString();
}

StagedOutput::StagedOutput(StagedOutput &&) noexcept = default;
StagedOutput &StagedOutput::operator=(StagedOutput &&) noexcept = default;
// Destroying m_dir deletes the temporary folder with whatever was not committed.
StagedOutput::~StagedOutput() = default;

bool StagedOutput::isValid() const
{
    // m_dir is null after this object has been moved from.
    return m_dir && m_dir->isValid();
}

QString StagedOutput::path() const
{
    // The destination's file name is kept because ffmpeg chooses the output format by the
    // extension.
    return isValid() ? m_dir->filePath(QFileInfo(m_destination).fileName()) : QString();
}

bool StagedOutput::hasContent() const
{
    const QFileInfo info(path());
    return isValid() && info.isFile() && info.size() > 0;
}

// A successful commit takes the staged file away, so a second call returns false.
bool StagedOutput::commit(bool replace)
{
    if (!hasContent())
        return false;
    if (replace) {
        // rename(2) swaps the name in one step: readers see the old file or the new one.
        if (std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(m_destination).constData()) == 0)
            return true;
        qCWarning(lcUtils) << "Could not move" << path() << "to" << m_destination << std::strerror(errno);
        return false;
    }
    // QFile::rename never replaces an existing file.
    QFile file(path());
    if (file.rename(m_destination))
        return true;
    qCWarning(lcUtils) << "Could not move" << path() << "to" << m_destination << file.errorString();
    return false;
}

// Succeeds only if the tool ended well and left a file that is not empty. Without a staging folder
// the tool is not started and *result stays as the caller passed it.
bool runToolInto(const QString &tool, const QStringList &arguments, StagedOutput &output, Result *result, int waitMs)
{
    if (!output.isValid())
        return false;
    Result run = runTool(tool, arguments, waitMs);
    bool ok = run.ok;
    if (ok && !output.hasContent()) {
        qCWarning(lcUtils) << tool << "wrote no output for" << output.destination();
        ok = false;
    }
    // Removes a partial file so that a later commit finds nothing to move.
    if (!ok)
        QFile::remove(output.path());
    run.ok = ok;
    if (result)
        *result = run;
    return ok;
}

// The S makes adelay count in samples instead of milliseconds: 24000S is half a second at 48 kHz.
// The result stays staged until the caller commits it.
bool delayAudio(const QString &input, qint64 delaySamples, int sampleRate, StagedOutput &output)
{
    return runToolInto(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-af"),
                        QStringLiteral("adelay=%1S").arg(delaySamples), QStringLiteral("-ar"),
                        QString::number(sampleRate), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le"), output.path()},
                       output);
}

} // namespace MediaTools
