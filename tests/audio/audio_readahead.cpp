// Reading ahead: a track whose reads stall (a gate that holds the reader until the test opens
// it) is played through the file output and through the render seam. A stall shorter than the
// buffer is not heard and the output keeps its pace; a longer one is silence in place, after
// which the track goes on at its place on the timeline; a seek waits for its audio, boundedly.
#include "audio_fixture.h"

#include "WavWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace audiotest;
using audio::Engine;
using audio::Handle;

namespace {

// Shared by the test and its device: reads past `at` wait while the gate is shut.
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    qint64 at = 0;
    bool shut = true;
    bool held = false; // a read waits at the gate

    void open()
    {
        {
            std::lock_guard g(lock);
            shut = false;
        }
        changed.notify_all();
    }
    void shutAt(qint64 byte)
    {
        std::lock_guard g(lock);
        at = byte;
        shut = true;
        held = false;
    }
    bool waitHeld(int timeoutMs)
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return held; });
    }
    bool isHeld()
    {
        std::lock_guard g(lock);
        return held;
    }
};

// A WAV file behind the gate: a medium that stops answering for a while.
class GatedFile final : public QIODevice
{
public:
    GatedFile(const QString& path, std::shared_ptr<Gate> gate) : m_file(path), m_gate(std::move(gate)) {}

    bool open(OpenMode mode) override { return m_file.open(QIODevice::ReadOnly) && QIODevice::open(mode); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        const qint64 from = pos();
        {
            std::unique_lock g(m_gate->lock);
            if (m_gate->shut && from + maxlen > m_gate->at) {
                m_gate->held = true;
                m_gate->changed.notify_all();
                m_gate->changed.wait(g, [this] { return !m_gate->shut; });
                m_gate->held = false;
            }
        }
        if (!m_file.seek(from))
            return -1;
        return m_file.read(data, maxlen);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    std::shared_ptr<Gate> m_gate;
};

// Opens the gate however the test ends, so the read-ahead is never left waiting at a join.
struct OpenAtEnd
{
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
};

constexpr qint64 DataOffset = 44; // the writer's header
constexpr qint64 Second = 48000;

// A mono 16-bit sweep whose every sample differs from its neighbours' and none is 0 for
// long, so a misplaced or missing block shows; written in process (ThreadSanitizer cannot
// follow a child process).
QString writeSweep(const QString& path, double seconds)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    audio::WavWriter w(&f, 48000, 1, audio::WavWriter::Sample::Int16);
    w.begin();
    std::vector<float> x(size_t(seconds * Second));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / Second;
        x[i] = float(0.3 * std::sin(2 * M_PI * (150 + 40 * t) * t + 0.7));
    }
    w.write(x.data(), qint64(x.size()));
    w.updateHeader();
    return path;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The engine's warnings, for the underrun's log line.
QMutex g_logLock;
QStringList g_log;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_logLock);
    g_log << text;
}

} // namespace

TEST(ReadAhead, AStallWithinTheBufferIsNotHeardAndTheOutputKeepsItsPace)
{
    QTemporaryDir dir;
    const QString track = writeSweep(dir.path() + "/track.wav", 6.0);
    const std::vector<float> source = decodeFile(track);
    const QString out = dir.path() + "/out.wav";
    qputenv("ORVEX_AUDIO_OUTPUT", ("file:" + out).toUtf8());

    auto gate = std::make_shared<Gate>();
    OpenAtEnd opener{gate};
    // The reader stalls at 1.5 s into the track, before anything plays.
    gate->shutAt(DataOffset + 2 * (3 * Second / 2));
    qint64 start = 0;
    {
        Engine engine;
        ASSERT_TRUE(engine.init());
        ASSERT_EQ(engine.outputKind(), "file");
        const Handle src = engine.openDevice(std::make_unique<GatedFile>(track, gate));
        ASSERT_NE(src, 0u);
        const Handle mixer = engine.createMixer(48000, 2);
        ASSERT_TRUE(engine.addSource(mixer, src) && engine.setMatrix(src, {1.0f, 1.0f}));
        ASSERT_TRUE(gate->waitHeld(20000));
        const qint64 ahead = engine.bufferedFrames(src);
        ASSERT_GT(ahead, Second);
        start = engine.outputFrames();
        ASSERT_TRUE(engine.play(mixer));

        // Half a second of output while the reader is held: the render does not wait for it,
        // and what it plays comes out of the buffer.
        ASSERT_TRUE(waitUntil([&] { return engine.mixPosition(mixer) >= Second / 2; }));
        EXPECT_TRUE(gate->isHeld());
        EXPECT_LE(engine.bufferedFrames(src), ahead - Second / 2);
        EXPECT_EQ(engine.underrunFrames(), 0);

        gate->open();
        ASSERT_TRUE(waitUntil([&] { return engine.mixPosition(mixer) >= 3 * Second; }));
        ASSERT_TRUE(engine.pause(mixer));
        EXPECT_EQ(engine.underrunFrames(), 0);
        EXPECT_EQ(engine.sourcePosition(src), engine.mixPosition(mixer));
        engine.shutdown();
    }

    // The output holds the track from its first frame on, every frame in its place.
    const std::vector<float> mix = decodeFile(out);
    qint64 onset = start;
    while (onset < qint64(mix.size() / 2) && mix[size_t(2 * onset)] == 0.0f)
        ++onset;
    ASSERT_LE(onset + 3 * Second, qint64(mix.size() / 2));
    for (qint64 i = 0; i < 3 * Second; ++i) {
        ASSERT_EQ(mix[size_t(2 * (onset + i))], source[size_t(i)]) << "frame " << i;
        ASSERT_EQ(mix[size_t(2 * (onset + i) + 1)], source[size_t(i)]) << "frame " << i;
    }
}

TEST(ReadAhead, AStallLongerThanTheBufferIsSilenceInPlaceAndIsCounted)
{
    QTemporaryDir dir;
    const QString track = writeSweep(dir.path() + "/track.wav", 6.0);
    const std::vector<float> source = decodeFile(track);
    auto gate = std::make_shared<Gate>();
    OpenAtEnd opener{gate};
    gate->shutAt(DataOffset + 2 * Second);

    {
        QMutexLocker lock(&g_logLock);
        g_log.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    Engine engine;
    const Handle src = engine.openDevice(std::make_unique<GatedFile>(track, gate));
    const Handle mixer = engine.createMixer(48000, 2);
    ASSERT_TRUE(engine.addSource(mixer, src) && engine.setMatrix(src, {1.0f, 0.0f}));
    ASSERT_TRUE(gate->waitHeld(20000));
    const qint64 ahead = engine.bufferedFrames(src);
    ASSERT_GT(ahead, 0);
    ASSERT_LT(ahead, Second);
    ASSERT_TRUE(engine.play(mixer));

    // Through the seam, block by block: past the buffered audio, then half a second more.
    const qint64 dryUntil = ahead + Second / 2;
    std::vector<float> out(size_t(4 * Second * 2));
    qint64 done = 0;
    for (; done < dryUntil; done += 480)
        engine.render(out.data() + 2 * done, 480);
    EXPECT_EQ(engine.underrunFrames(), done - ahead);
    EXPECT_EQ(engine.sourcePosition(src), done);
    EXPECT_EQ(engine.mixPosition(mixer), done);

    gate->open();
    ASSERT_TRUE(engine.settle());
    const qint64 resumed = done;
    for (; done < 4 * Second; done += 480)
        engine.render(out.data() + 2 * done, 480);
    qInstallMessageHandler(previous);
    EXPECT_EQ(engine.underrunFrames(), resumed - ahead);
    EXPECT_EQ(engine.sourcePosition(src), 4 * Second);
    EXPECT_EQ(engine.mixPosition(mixer), 4 * Second);

    // The buffered audio, silence where the buffer was dry, then the track where it now is.
    for (qint64 i = 0; i < 4 * Second; ++i) {
        const float expected = i >= ahead && i < resumed ? 0.0f : source[size_t(i)];
        ASSERT_EQ(out[size_t(2 * i)], expected) << "frame " << i;
    }
    QMutexLocker lock(&g_logLock);
    const QStringList dry = g_log.filter("Audio read-ahead ran dry");
    ASSERT_EQ(dry.size(), 1) << g_log.join('\n').toStdString();
    EXPECT_TRUE(dry.at(0).contains(QString(" %1 ms").arg((resumed - ahead) * 1000 / Second))) << dry.at(0).toStdString();
}

TEST(ReadAhead, AMovedSourceHoldsTheClockUntilItsAudioIsThereForASecondAtMost)
{
    QTemporaryDir dir;
    const QString track = writeSweep(dir.path() + "/track.wav", 12.0);
    const std::vector<float> source = decodeFile(track);
    auto gate = std::make_shared<Gate>();
    OpenAtEnd opener{gate};
    gate->shutAt(DataOffset + 2 * 6 * Second);

    Engine engine;
    const Handle src = engine.openDevice(std::make_unique<GatedFile>(track, gate));
    const Handle mixer = engine.createMixer(48000, 2);
    ASSERT_TRUE(engine.addSource(mixer, src) && engine.setMatrix(src, {1.0f, 0.0f}));
    ASSERT_TRUE(engine.play(mixer));
    render(engine, Second / 2);
    ASSERT_EQ(engine.mixPosition(mixer), Second / 2);

    // Moved to 7 s, behind the stalled part: silent, and the clock waits with the source.
    ASSERT_TRUE(engine.setSourcePosition(src, 7 * Second));
    ASSERT_TRUE(gate->waitHeld(20000));
    std::vector<float> block(480 * 2);
    for (int i = 0; i < 20; ++i) {
        engine.render(block.data(), 480);
        EXPECT_EQ(peak(block, 0, 0, 480), 0.0);
    }
    EXPECT_EQ(engine.mixPosition(mixer), Second / 2);
    EXPECT_EQ(engine.sourcePosition(src), 7 * Second);
    EXPECT_EQ(engine.underrunFrames(), 0);

    // Once the audio is there it starts exactly at the new position.
    gate->open();
    std::vector<float> out = render(engine, Second / 2);
    EXPECT_EQ(engine.mixPosition(mixer), Second);
    for (qint64 i = 0; i < Second / 2; ++i)
        ASSERT_EQ(out[size_t(2 * i)], source[size_t(7 * Second + i)]) << "frame " << i;
    EXPECT_EQ(engine.underrunFrames(), 0);

    // A source that stays stalled does not hold the mix for good: the clock starts again
    // within a second of output, and the missing audio is counted.
    gate->shutAt(DataOffset + 2 * 9 * Second);
    ASSERT_TRUE(engine.setSourcePosition(src, 10 * Second));
    ASSERT_TRUE(gate->waitHeld(20000));
    qint64 waited = 0;
    while (engine.mixPosition(mixer) == Second && waited < 2 * Second) {
        engine.render(block.data(), 480);
        waited += 480;
    }
    EXPECT_GT(waited, 0);
    EXPECT_LE(waited, Second + 480);
    EXPECT_GT(engine.mixPosition(mixer), Second);
    EXPECT_GT(engine.underrunFrames(), 0);
    gate->open();
}
