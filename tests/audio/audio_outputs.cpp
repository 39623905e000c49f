// The outputs, each in a helper process: the file output (read while it grows, after a
// clean exit and after kill -9) and the Qt output under a private PulseAudio null sink,
// with and without a daemon.
#include "audio_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace audiotest;

namespace {

class Outputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tone = ffmpegTone(dir.path(), "tone.wav", "0.5*sin(2*PI*1000*t)", 60.0);
    }

    QProcessEnvironment env(const QString& output) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ORVEX_AUDIO_OUTPUT", output);
        return e;
    }

    // Reads lines from the helper until one starts with `prefix`.
    static QString waitLine(QProcess& p, const QString& prefix, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            if (p.state() == QProcess::NotRunning && !p.canReadLine())
                break;
            p.waitForReadyRead(200);
        }
        return QString();
    }

    static double soxSeconds(const QString& path)
    {
        const RunResult r = run("soxi", {"-D", path});
        return r.code == 0 ? r.out.trimmed().toDouble() : -1.0;
    }

    QTemporaryDir dir;
    QString tone;
};

} // namespace

TEST_F(Outputs, FileOutputIsReadableWhileItGrowsAndAfterKill9)
{
    const QString out = dir.path() + "/out.wav";
    QProcess helper;
    helper.setProcessEnvironment(env("file:" + out));
    helper.start(AUDIO_OUTPUT_HELPER, {tone, "0"});
    ASSERT_EQ(waitLine(helper, "output"), "output file rate 48000");
    QElapsedTimer since;
    since.start();
    QThread::msleep(2600);

    // While it grows: soxi sees a 48 kHz stereo float file, sox reads the tone in it.
    const RunResult info = run("soxi", {out});
    EXPECT_EQ(info.code, 0) << info.out.constData();
    EXPECT_TRUE(info.out.contains("Sample Rate    : 48000")) << info.out.constData();
    EXPECT_TRUE(info.out.contains("Channels       : 2"));
    EXPECT_TRUE(info.out.contains("Floating Point")) << info.out.constData();
    const RunResult stat = run("sox", {out, "-n", "trim", "0.5", "1", "remix", "1", "stat"});
    EXPECT_EQ(stat.code, 0) << stat.out.constData();
    EXPECT_TRUE(QRegularExpression("Maximum amplitude:\\s+0\\.(49|50)").match(stat.out).hasMatch())
        << stat.out.constData();
    EXPECT_GE(soxSeconds(out), 1.0);

    QThread::msleep(1000);
    const double ran = since.elapsed() / 1000.0;
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished(5000);
    // At most the last second is lost (allowing for scheduling around the rewrite).
    const double kept = soxSeconds(out);
    EXPECT_GE(kept, ran - 1.3) << "ran " << ran;
    EXPECT_LE(kept, ran + 0.5);
}

TEST_F(Outputs, FileOutputIsFinishedAtExit)
{
    const QString out = dir.path() + "/clean.wav";
    QProcess helper;
    helper.setProcessEnvironment(env("file:" + out));
    helper.start(AUDIO_OUTPUT_HELPER, {tone, "1.5"});
    const QString line = waitLine(helper, "end");
    helper.waitForFinished(10000);
    EXPECT_EQ(helper.exitCode(), 0);
    const QStringList parts = line.split(' ');
    ASSERT_EQ(parts.size(), 7) << line.toStdString();
    const qint64 mixed = parts[2].toLongLong();
    EXPECT_NEAR(double(mixed), 1.5 * 48000, 0.25 * 48000);
    // Every rendered frame is in the file, silence from init on included.
    const RunResult samples = run("soxi", {"-s", out});
    EXPECT_GE(samples.out.trimmed().toLongLong(), mixed);
    EXPECT_NEAR(samples.out.trimmed().toDouble(), 1.5 * 48000, 0.3 * 48000);
}

TEST_F(Outputs, AFileThatCannotBeWrittenFallsBackToNull)
{
    QProcess helper;
    helper.setProcessEnvironment(env("file:" + dir.path() + "/no/such/folder/out.wav"));
    helper.start(AUDIO_OUTPUT_HELPER, {tone, "0.5"});
    EXPECT_EQ(waitLine(helper, "output"), "output null rate 48000");
    const QString line = waitLine(helper, "end");
    helper.waitForFinished(10000);
    EXPECT_GT(line.section(' ', 2, 2).toLongLong(), 9600) << line.toStdString();
}

TEST_F(Outputs, QtOutputPlaysIntoAPulseAudioNullSinkAndFallsBackWithoutIt)
{
    QTemporaryDir runtime;
    QTemporaryDir home;
    QProcessEnvironment e = env("qt");
    e.insert("XDG_RUNTIME_DIR", runtime.path());
    e.insert("HOME", home.path());
    e.remove("PULSE_SERVER");

    // No daemon: the Qt output cannot open, logs it and falls back to null; playback moves.
    {
        QProcess helper;
        helper.setProcessEnvironment(e);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(AUDIO_OUTPUT_HELPER, {tone, "1"});
        const QString first = waitLine(helper, "output");
        EXPECT_EQ(first, "output null rate 48000");
        const QString line = waitLine(helper, "end");
        helper.waitForFinished(10000);
        EXPECT_GT(line.section(' ', 2, 2).toLongLong(), 24000) << line.toStdString();
    }
    {
        // The log line, separately (merged output above interleaves it unpredictably).
        const RunResult r = run(AUDIO_OUTPUT_HELPER, {tone, "0.2"}, 20000, e);
        EXPECT_TRUE(r.out.contains("Can't initialize device")) << r.out.constData();
    }

    // A private daemon with a null sink.
    QProcess daemon;
    daemon.setProcessEnvironment(e);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start("pulseaudio", {"--daemonize=no", "-n", "--exit-idle-time=-1",
                                "--load=module-null-sink sink_name=null",
                                "--load=module-native-protocol-unix"});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    // Stopped by its PID however the test ends.
    struct Stop
    {
        QProcess& p;
        ~Stop()
        {
            ::kill(pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(5000)) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(5000);
            }
        }
    } stop{daemon};
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(runtime.path() + "/pulse/native") && t.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(runtime.path() + "/pulse/native")) << daemon.readAll().constData();

    // The null sink starts in a long latency period (about 2 s) before it follows a new
    // stream's pace; measure 2 s once it runs.
    QProcess helper;
    helper.setProcessEnvironment(e);
    helper.start(AUDIO_OUTPUT_HELPER, {tone, "8"});
    EXPECT_EQ(waitLine(helper, "output"), "output qt rate 48000");
    QStringList ticks;
    for (QString line; !(line = waitLine(helper, "mix")).isEmpty();)
        ticks << line;
    helper.waitForFinished(10000);
    ASSERT_EQ(helper.state(), QProcess::NotRunning);
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().constData();
    ASSERT_GE(ticks.size(), 7) << ticks.join('\n').toStdString();
    auto field = [&](int tick, int index) { return ticks[tick].split(' ')[index].toDouble(); };
    const int last = int(ticks.size()) - 1;
    const int before = last - 2;
    // About 2 s pulled and played; the sink is active.
    EXPECT_NEAR(field(last, 1) - field(before, 1), 96000, 15000) << ticks.join('\n').toStdString();
    EXPECT_NEAR(field(last, 3) - field(before, 3), 96000, 15000) << ticks.join('\n').toStdString();
    EXPECT_EQ(ticks[last].split(' ')[5], "1");
}
