/*
 * Generates small audio files and inspects them by running the ffmpeg and ffprobe programs as
 * child processes. sine and silence choose a source and pass it to render, which adds the length
 * and output options and calls ffmpeg; probe reads a property back, and both paths end in run. A
 * namespace-scope constant also selects the MediaTools backend as a side effect of its
 * initialisation.
 */
#include "audio_fixtures.h"

#include "MediaTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace AudioFixtures {

namespace {

// A test binary run by hand decodes as it does under ctest.
[[maybe_unused]] const bool ffmpegBackend = (MediaTools::preferFfmpegBackend(), true);

// Blocks for at most two minutes. A program that fails to start, times out, crashes or exits with
// a nonzero code sets ok to false; exitStatus is tested too because the exit code means nothing
// after a crash. The pointer is always written, so it must not be null.
QByteArray run(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

bool ffmpeg(const QStringList &arguments)
{
    bool ok = false;
    // The -y flag lets a fixture be rendered over an existing file without ffmpeg asking.
    run(QStringLiteral(ORVEX_TEST_FFMPEG), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments,
        &ok);
    return ok;
}

bool render(const QString &path, const QString &source, double seconds, const QStringList &output)
{
    // ffmpeg does not create missing directories itself.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Order matters, since ffmpeg applies options to the file that follows them: lavfi belongs to
    // the source, while -t and the codec belong to the output. Without -t the generated sources
    // would never end. Fixed notation writes 1.5 as "1.500000" and never uses an exponent.
    return ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                              QStringLiteral("-t"), QString::number(seconds, 'f', 6)}
                  + output + QStringList{path});
}

bool sine(const QString &path, double seconds, int sampleRate, const QString &codec)
{
    return render(path, QStringLiteral("sine=frequency=440:sample_rate=%1").arg(sampleRate), seconds,
                  {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), codec});
}

bool silence(const QString &path, double seconds, int sampleRate, const QString &codec)
{
    return render(path, QStringLiteral("anullsrc=r=%1:cl=mono").arg(sampleRate), seconds,
                  {QStringLiteral("-c:a"), codec});
}

// Only "duration" is read from the container; any other entry, such as sample_rate, is asked of
// the streams and gives one line per stream. Failure returns a null string.
QString probe(const QString &path, const QString &entry)
{
    const bool format = entry == QStringLiteral("duration");
    bool ok = false;
    const QByteArray out = run(QStringLiteral(ORVEX_TEST_FFPROBE),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                (format ? QStringLiteral("format=") : QStringLiteral("stream=")) + entry,
                                QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1:nokey=1"), path},
                               &ok);
    return ok ? QString::fromUtf8(out).trimmed() : QString();
}

double duration(const QString &path)
{
    // A failed probe or a non-numeric answer becomes 0.0.
    return probe(path, QStringLiteral("duration")).toDouble();
}

// Hashes the whole file, headers included, as 32 hex digits. An unreadable file gives an empty
// array, whereas an empty file still has a digest.
QByteArray md5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace AudioFixtures
