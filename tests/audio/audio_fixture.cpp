/*
 * Gives the audio tests their inputs and measurements: run() starts a tool and collects its exit
 * code and output, ffmpegTone() uses it to synthesise a file, decodeFile() reads a file back as
 * floats, and render() pulls the mix out of an engine for rmsDb() and peak() to judge. Those two
 * index their samples as stereo pairs, so they fit what render() returns but not the result of
 * decoding a mono file.
 */
#include "audio_fixture.h"

#include "WavReader.h"

#include "../support/qt_application.h"

#include <QFile>
#include <QProcess>

#include <cmath>

namespace audiotest {

RunResult run(const QString& program, const QStringList& args, int timeoutMs,
              const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    RunResult r;
    // A program that does not start leaves r as constructed, with code -1 and no output.
    if (!p.waitForStarted(timeoutMs))
        return r;
    p.waitForFinished(timeoutMs);
    r.out = p.readAll();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString ffmpegTone(const QString& dir, const QString& name, const QString& expr, double seconds,
                   const QStringList& outArgs)
{
    const QString path = dir + "/" + name;
    QStringList args{"-y", "-v", "error", "-f", "lavfi", "-i",
                     QString("aevalsrc=%1:s=48000:d=%2").arg(expr).arg(seconds), "-ac", "1"};
    args << outArgs << path;
    const RunResult r = run("ffmpeg", args);
    EXPECT_EQ(r.code, 0) << r.out.constData();
    return path;
}

std::vector<float> decodeFile(const QString& path, audio::SourceInfo* info)
{
    audio::WavReader reader(std::make_unique<QFile>(path));
    if (!reader.open()) {
        // ASSERT_ macros need a function returning void, so the failure is recorded here and the
        // caller gets an empty vector.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    if (info)
        *info = {reader.rate(), reader.channels(), reader.frames()};
    std::vector<float> out(size_t(reader.frames() * reader.channels()));
    EXPECT_EQ(reader.read(out.data(), reader.frames()), reader.frames());
    return out;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

double rmsDb(const std::vector<float>& stereo, int channel, qint64 first, qint64 count)
{
    double sum = 0;
    for (qint64 i = first; i < first + count; ++i) {
        const double v = stereo[size_t(2 * i + channel)];
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(count));
    // log10(0) is minus infinity, so silence gets a finite level instead.
    return rms > 0 ? 20.0 * std::log10(rms) : -400.0;
}

double peak(const std::vector<float>& stereo, int channel, qint64 first, qint64 count)
{
    double m = 0;
    for (qint64 i = first; i < first + count; ++i)
        m = std::max(m, std::fabs(double(stereo[size_t(2 * i + channel)])));
    return m;
}

std::vector<float> render(audio::Engine& engine, qint64 frames)
{
    std::vector<float> out(size_t(frames * 2));
    // Blocks of 10 ms, as the outputs pull, each with every buffer as full as it gets.
    for (qint64 done = 0; done < frames; done += 480) {
        EXPECT_TRUE(engine.settle());
        // The last block may be short: 12345 frames make 25 blocks of 480 and one of 345, which
        // keeps the write inside the buffer.
        engine.render(out.data() + done * 2, std::min<qint64>(480, frames - done));
    }
    return out;
}

} // namespace audiotest
