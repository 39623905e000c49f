/*
 * Builds library projects and scenes with synthetic audio, drives a player through queued calls
 * and measures what it wrote to a WAV file. SetUp creates the engine and then the player; commands
 * only post events, so nothing happens until pump() or a wait function runs the event loop.
 * Meanwhile record() stores each state update from whichever thread emitted it, under m_pubLock.
 * The measuring functions need finishOutput() first: it destroys player and engine, which
 * completes the file, and all but soxStat() read the samples it loads into m_output.
 */
#include "PlayerHarness.h"

#include "WavReader.h"
#include "WavWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

QString toneExpr(int hz)
{
    return QStringLiteral("0.25*sin(2*PI*%1*t)").arg(hz);
}

// The frequency steps fall on whole seconds, where both tones have completed whole cycles, so
// there is no click: at t = 3 the tone goes from 400 to 500 Hz, after 1200 and 1500 cycles.
QString positionCodedExpr()
{
    return QStringLiteral("0.25*sin(2*PI*(200+100*floor(t))*t)");
}

// Silence gets a finite floor instead of minus infinity, so differences and comparisons stay
// usable. An amplitude of 0.25 gives about -12 dB.
double toDb(double linear)
{
    return linear > 0 ? 20.0 * std::log10(linear) : -400.0;
}

// The result -1 covers a program that did not start, ran out of time or crashed. The timeout
// applies to starting and to finishing separately, and out is left untouched when either wait
// fails.
int runTool(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeTrack(const QString &path, const TrackFixture &track)
{
    QDir().mkpath(QFileInfo(path).path());
    if (track.inProcessHz > 0 || track.inProcessCoded) {
        QFile file(path);
        // The frame count is cut to a whole number before the channels multiply it, so the buffer
        // always ends on a complete frame.
        std::vector<float> x(size_t(track.seconds * track.rate) * size_t(track.channels));
        for (size_t i = 0; i < x.size(); ++i) {
            // Integer division turns the sample index into a frame index, so all channels of a
            // frame carry the same value.
            const double t = double(i / size_t(track.channels)) / track.rate;
            // The coded tone wins when both in-process settings are given.
            const double hz = track.inProcessCoded ? 200 + 100 * std::floor(t) : track.inProcessHz;
            x[i] = 0.25f * float(std::sin(2 * M_PI * hz * t));
        }
        audio::WavWriter writer(&file, track.rate, track.channels, audio::WavWriter::Sample::Int16);
        // The order matters: the file must be open before the header is begun, and the header is
        // updated once the samples are written. The first failure skips the rest.
        const bool ok = file.open(QIODevice::WriteOnly) && writer.begin()
            && writer.write(x.data(), qint64(x.size()) / track.channels) && writer.updateHeader();
        EXPECT_TRUE(ok) << path.toStdString();
        return ok;
    }
    QByteArray out;
    const int code = runTool(QStringLiteral("ffmpeg"),
                             {"-y", "-v", "error", "-f", "lavfi", "-i",
                              QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(track.expr).arg(track.rate).arg(track.seconds),
                              "-ac", QString::number(track.channels), "-c:a", "pcm_s16le", path},
                             &out);
    EXPECT_EQ(code, 0) << out.constData();
    return code == 0;
}

void PlayerTest::SetUp()
{
    LibraryFixture::SetUp();
    registerLibraryMetaTypes();
    // Never the machine's speakers: every test names its output.
    qputenv("ORVEX_AUDIO_OUTPUT", outputSetting());
    m_clock.start();
    // The engine comes after the environment variable that names its output, and after the clock
    // that record() reads.
    m_engine = std::make_unique<audio::Engine>();
    makePlayer();
}

QByteArray PlayerTest::outputSetting() const
{
    return ("file:" + outputPath()).toUtf8();
}

// Can be called again within a test: the new player is built before the old one is destroyed, and
// the recorded publications carry on in the same list.
void PlayerTest::makePlayer()
{
    m_player = std::make_unique<PlayerMock>(*m_engine);
    // The timing threads record too: they reach the player by its own pointer, never through
    // m_player, which the test may reset meanwhile.
    PlayerMock *player = m_player.get();
    // A direct connection runs record() on the emitting thread at the moment of emission; a queued
    // one would store the wrong thread and a later state.
    QObject::connect(player, &OPlayerInterface::updated, player, [this, player] { record(player); },
                     Qt::DirectConnection);
}

void PlayerTest::TearDown()
{
    // The player holds a reference to the engine, so it has to go first.
    m_player.reset();
    m_engine.reset();
}

void PlayerTest::record(const PlayerMock *player)
{
    Publication p;
    p.ms = m_clock.elapsed();
    p.frame = m_engine->outputFrames();
    p.thread = QThread::currentThread();
    p.data = player->getPlayerData();
    // Locked only for the append, so the player's state is never read with this lock held. Two
    // threads may therefore append in a slightly different order than their times.
    QMutexLocker lock(&m_pubLock);
    m_pubs.append(p);
}

QList<Publication> PlayerTest::publications() const
{
    QMutexLocker lock(&m_pubLock);
    return m_pubs;
}

// Take this before issuing a command and pass it as from to waitForPublication(), so that older
// publications cannot match.
qsizetype PlayerTest::publicationCount() const
{
    QMutexLocker lock(&m_pubLock);
    return m_pubs.size();
}

quint32 PlayerTest::makeProject(const QString &name, int lengthSeconds, const QList<TrackFixture> &tracks,
                                QList<quint32> *trackIds)
{
    OProject project = OProject::addProject(name, 0);
    EXPECT_NE(project.getId(), 0u);
    for (const TrackFixture &fixture : tracks) {
        OTrack track;
        track.setName(QStringLiteral("track"));
        track.setStereoPos(fixture.stereoPos);
        track.setVolume(fixture.volume);
        track.setMute(fixture.mute);
        track.setSolo(fixture.solo);
        // Rounded up to whole seconds: a 2.5 s fixture gets length 3.
        track.setLength(quint32(std::ceil(fixture.seconds)));
        const quint32 id = project.addTrackToProject(track);
        EXPECT_NE(id, 0u);
        if (trackIds)
            trackIds->append(id);
        // An empty expr suppresses the file even for in-process tones, so those fixtures must keep
        // a non-empty one.
        if (!fixture.expr.isEmpty())
            writeTrack(OTrack(id).getPath(), fixture);
    }
    // Independent of the tracks, so a project can be shorter or longer than its audio.
    project.setLength(quint32(lengthSeconds));
    EXPECT_TRUE(project.saveToDB());
    return project.getId();
}

quint32 PlayerTest::makeScene(const QString &name, const QList<SlotFixture> &slotList)
{
    OScene scene = OScene::addScene(name);
    EXPECT_NE(scene.getId(), 0u);
    for (qsizetype i = 0; i < slotList.size(); ++i) {
        // addSlot() hands back the scene's whole slot list, with the new slot expected last, at
        // index i.
        const QList<OSlot> list = scene.addSlot(QStringLiteral("slot %1").arg(i));
        EXPECT_EQ(list.size(), i + 1);
        OSlot slot = list.at(i);
        const SlotFixture &fixture = slotList.at(i);
        if (fixture.project != 0)
            slot.setProject(OProject(fixture.project));
        else
            slot.setMetronome(OMetronome(QStringLiteral("4/4"), float(fixture.bpm)));
        slot.setLength(fixture.length);
        slot.setTransition(fixture.transition);
        EXPECT_TRUE(slot.saveToDB());
    }
    return scene.getId();
}

// The overload is found by name and argument types at run time, which needs the meta types
// registered in SetUp. Success means only that the call was found and queued.
void PlayerTest::play(quint32 projectId, qint32 millis)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), "play", Qt::QueuedConnection,
                                          Q_ARG(OProject, OProject(projectId)), Q_ARG(qint32, millis)));
}

void PlayerTest::playScene(quint32 sceneId, qint32 index, qint32 millis)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), "play", Qt::QueuedConnection,
                                          Q_ARG(OScene, OScene(sceneId)), Q_ARG(qint32, index), Q_ARG(qint32, millis)));
}

void PlayerTest::resume()
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), "play", Qt::QueuedConnection, Q_ARG(qint32, 0)));
}

void PlayerTest::pause()
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), &OPlayerInterface::pause, Qt::QueuedConnection));
}

void PlayerTest::stop()
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), &OPlayerInterface::stop, Qt::QueuedConnection));
}

void PlayerTest::seek(qint32 millis, qint32 index)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(m_player.get(), "seek", Qt::QueuedConnection, Q_ARG(qint32, millis),
                                          Q_ARG(qint32, index)));
}

void PlayerTest::pump(int ms)
{
    QEventLoop loop;
    // A precise timer, because Qt's default coarse one may be off by about 5 percent.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool PlayerTest::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events, even with a timeout of 0.
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

bool PlayerTest::waitForPublication(qsizetype from, const std::function<bool(const Publication &)> &match,
                                    int timeoutMs)
{
    return waitFor(
        [&] {
            // Each round scans a fresh copy, so match runs without the lock. The entry at from
            // itself counts.
            const QList<Publication> pubs = publications();
            for (qsizetype i = from; i < pubs.size(); ++i)
                if (match(pubs.at(i)))
                    return true;
            return false;
        },
        timeoutMs);
}

void PlayerTest::finishOutput()
{
    // Safe to repeat in TearDown, since resetting an empty pointer does nothing.
    m_player.reset();
    m_engine.reset();
    audio::WavReader reader(std::make_unique<QFile>(outputPath()));
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.channels(), 2);
    m_output.resize(size_t(reader.frames() * 2));
    ASSERT_EQ(reader.read(m_output.data(), reader.frames()), reader.frames());
}

SoxStat PlayerTest::soxStat(qint64 firstFrame, qint64 frames, int channel) const
{
    QByteArray out;
    // The s suffix makes sox count samples instead of seconds, and remix numbers channels from 1,
    // hence channel + 1. The statistics arrive on stderr, which runTool() merges into out.
    const int code = runTool(QStringLiteral("sox"),
                             {outputPath(), "-n", "trim", QStringLiteral("%1s").arg(firstFrame),
                              QStringLiteral("%1s").arg(frames), "remix", QString::number(channel + 1), "stat"},
                             &out);
    EXPECT_EQ(code, 0) << out.constData();
    SoxStat stat;
    // The label must match sox's text including its inner spaces; a missing one yields -1.
    auto value = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?[0-9.eE+-]+)").arg(QLatin1String(name)));
        const auto m = re.match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    stat.rms = value("RMS     amplitude");
    stat.max = value("Maximum amplitude");
    stat.freq = value("Rough   frequency");
    return stat;
}

qint64 PlayerTest::onset(qint64 from, double level) const
{
    for (qint64 i = std::max<qint64>(0, from); i < outputFrames(); ++i)
        if (std::fabs(m_output[size_t(2 * i)]) > level || std::fabs(m_output[size_t(2 * i + 1)]) > level)
            return i;
    return -1;
}

// A tone crosses zero twice per cycle: 880 crossings in 48000 frames give 440 Hz. Zero counts as
// positive, and the scan starts at frame 1 at the earliest because it looks one frame back. The
// result assumes output at 48 kHz.
double PlayerTest::crossingFrequency(qint64 first, qint64 frames, int channel) const
{
    const qint64 end = std::min(outputFrames(), first + frames);
    int crossings = 0;
    for (qint64 i = std::max<qint64>(1, first); i < end; ++i)
        if ((m_output[size_t(2 * (i - 1) + channel)] < 0) != (m_output[size_t(2 * i + channel)] < 0))
            ++crossings;
    return end > first ? crossings / 2.0 / (double(end - first) / 48000.0) : 0.0;
}

double PlayerTest::peak(qint64 first, qint64 frames) const
{
    double m = 0;
    // The range is clipped to the output, so one wholly outside it gives 0.
    const qint64 end = std::min(outputFrames(), first + frames);
    for (qint64 i = std::max<qint64>(0, first); i < end; ++i)
        m = std::max({m, double(std::fabs(m_output[size_t(2 * i)])), double(std::fabs(m_output[size_t(2 * i + 1)]))});
    return m;
}
