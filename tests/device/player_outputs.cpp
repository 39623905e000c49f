// The player on the Qt output: into a private PulseAudio daemon's null sink that the test starts
// and stops by its PID, and, in a process of its own, with no sound server at all. The first is
// the only test of this executable that opens a Qt audio device in its own process: Qt keeps its
// connection to the sound server for the life of the process.

#include "PlayerHarness.h"

#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

class PlayerQtOutput : public PlayerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid() && m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("PULSE_SERVER");
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start("pulseaudio", {"--daemonize=no", "-n", "--exit-idle-time=-1",
                                      "--load=module-null-sink sink_name=null", "--load=module-native-protocol-unix"});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        const QString socket = m_runtime.path() + "/pulse/native";
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(socket) && t.elapsed() < 10000)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(socket)) << m_daemon.readAll().constData();
        PlayerTest::SetUp();
    }
    void TearDown() override
    {
        PlayerTest::TearDown();
        if (m_daemon.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_daemon.processId()), SIGTERM);
            if (!m_daemon.waitForFinished(5000)) {
                ::kill(pid_t(m_daemon.processId()), SIGKILL);
                m_daemon.waitForFinished(5000);
            }
        }
        qputenv("HOME", m_savedHome);
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }
    QByteArray outputSetting() const override { return "qt"; }

    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    QProcess m_daemon;
    QByteArray m_savedHome;
    QByteArray m_savedRuntime;
};

TEST_F(PlayerQtOutput, PlaysToTheEndAndPublishesItsProgress)
{
    EXPECT_EQ(m_engine->outputKind(), QStringLiteral("qt"));
    EXPECT_TRUE(m_log.matching(QStringLiteral("Can't initialize device")).isEmpty());
    EXPECT_EQ(m_log.matching(QStringLiteral("Audio device freq")),
              QStringList{QStringLiteral("default|debug|Audio device freq 48000")});

    // The null sink reads a new stream fast for about 2 s before it follows its pace.
    pump(2500);
    const quint32 project = makeProject("qt", 3, {{.expr = toneExpr(440), .seconds = 3}});
    const qint64 before = outputFrame();
    play(project);
    ASSERT_TRUE(waitForPublication(1, [](const Publication &p) { return p.data.status == Status::STOP; }, 8000));
    const QList<Publication> pubs = publications();
    qint32 last = -1;
    int passes = 0;
    for (const Publication &p : pubs) {
        if (p.data.status != Status::PLAYING)
            continue;
        EXPECT_GE(p.data.progress, last);
        last = p.data.progress;
        ++passes;
    }
    EXPECT_GE(passes, 6);
    EXPECT_GT(last, 2400);
    EXPECT_EQ(pubs.at(pubs.size() - 2).data.status, Status::EOS);
    // The sink played about the project's length meanwhile.
    EXPECT_NEAR(double(outputFrame() - before) / 48000.0, 3.5, 0.6);
    EXPECT_TRUE(m_engine->outputActive());
}

// Without a device the engine falls back to the null output, and the playback still moves.
using PlayerNoDevice = PlayerTest;

TEST_F(PlayerNoDevice, APlaybackStillRunsToItsEnd)
{
    const quint32 project = makeProject("headless", 2, {{.expr = toneExpr(440), .seconds = 2}});
    QTemporaryDir runtime, home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVEX_AUDIO_OUTPUT", "qt");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("HOME", home.path());
    env.remove("PULSE_SERVER");
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(PLAYER_OUTPUT_HELPER, {dataDir(), QString::number(project), "10"});
    ASSERT_TRUE(helper.waitForFinished(20000));
    EXPECT_EQ(helper.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(helper.readAll()).split('\n', Qt::SkipEmptyParts);
    const std::string all = lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Can't initialize device")) << all;
    EXPECT_TRUE(lines.contains("Audio device freq 48000")) << all;
    EXPECT_TRUE(lines.contains("output null")) << all;
    const QStringList pubs = lines.filter(QRegularExpression("^pub "));
    ASSERT_GE(pubs.size(), 4) << all;
    EXPECT_TRUE(pubs.contains(QStringLiteral("pub %1 0 2000").arg(int(Status::EOS)))) << all;
    EXPECT_EQ(pubs.last(), QStringLiteral("pub %1 0 0").arg(int(Status::STOP))) << all;
    int highest = 0;
    for (const QString &p : pubs)
        if (p.startsWith(QStringLiteral("pub %1 ").arg(int(Status::PLAYING))))
            highest = std::max(highest, p.section(' ', 2, 2).toInt());
    EXPECT_GT(highest, 1400) << all;
}

} // namespace
