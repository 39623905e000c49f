/*
 * Plays the engine through the system's default output. Qt's sink lives on a dedicated thread and
 * pulls from a QIODevice that calls the engine's render and converts the result to the device's
 * sample format. start() and stop() hand their work to that thread through m_context and block
 * until it is done, so neither may be called from the output thread itself. Position and activity
 * come back to other threads through atomics.
 */
#include "AudioEngine.h"
#include "Sink.h"
#include "WavWriter.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace audio {

namespace {

constexpr qint64 ChunkFrames = 1024;
// Small, so pause and seek are heard promptly. Qt 6.4's PulseAudio sink stops pulling for
// good when asked for less than about 60 ms; 80 ms gives it a reported buffer of ~60 ms.
constexpr int BufferMs = 80;

// The sink pulls from here. Every request is filled completely, with silence when nothing
// plays, so the sink never runs dry and goes idle.
class PullDevice final : public QIODevice
{
public:
    PullDevice(Engine& engine, bool int16) : m_engine(engine), m_int16(int16)
    {
        m_buf.resize(size_t(ChunkFrames * Engine::OutputChannels));
    }

    bool isSequential() const override { return true; }
    // Reports a huge amount on top of the base class's count, so the device looks as if it has
    // data ready whenever it is asked.
    qint64 bytesAvailable() const override
    {
        return std::numeric_limits<int>::max() + QIODevice::bytesAvailable();
    }

    QAudioSink* sink = nullptr;
    std::atomic<qint64>* processedUs = nullptr;

protected:
    // Rounds the request down to whole frames and renders it in pieces that fit m_buf. With two
    // Int16 channels a frame is 4 bytes, so 10000 bytes are 2500 frames, rendered as 1024, 1024
    // and 452.
    qint64 readData(char* data, qint64 maxlen) override
    {
        // The sink's clock is read here, on the sink's own thread, and published for frames() to
        // read from elsewhere.
        if (sink && processedUs)
            processedUs->store(sink->processedUSecs());
        const int frameBytes = Engine::OutputChannels * (m_int16 ? 2 : 4);
        const qint64 frames = maxlen / frameBytes;
        qint64 done = 0;
        while (done < frames) {
            const qint64 n = std::min(ChunkFrames, frames - done);
            m_engine.render(m_buf.data(), n);
            const qint64 samples = n * Engine::OutputChannels;
            char* out = data + done * frameBytes;
            if (m_int16) {
                auto* p = reinterpret_cast<qint16*>(out);
                // Scaling by 32767 rather than 32768 keeps +1.0 within qint16; -1.0 becomes
                // -32767.
                for (qint64 i = 0; i < samples; ++i)
                    p[i] = qint16(std::lrint(clipSample(m_buf[size_t(i)]) * 32767.0f));
            } else {
                auto* p = reinterpret_cast<float*>(out);
                for (qint64 i = 0; i < samples; ++i)
                    p[i] = clipSample(m_buf[size_t(i)]);
            }
            done += n;
        }
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Engine& m_engine;
    bool m_int16;
    std::vector<float> m_buf;
};

class QtSink final : public Sink
{
public:
    explicit QtSink(Engine& engine) : m_engine(engine) {}
    ~QtSink() override { stop(); }

    bool start() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        m_thread.setObjectName(QStringLiteral("audio-output"));
        m_thread.start();
        // An object can be moved only from the thread it belongs to, so this happens before the
        // output thread takes it over, and stop() moves it back from there.
        m_context.moveToThread(&m_thread);
        bool started = false;
        // The blocking call waits for open(), which is why the lambda may capture the locals by
        // reference.
        QMetaObject::invokeMethod(
            &m_context, [&] { started = open(device); }, Qt::BlockingQueuedConnection);
        if (!started)
            stop();
        return started;
    }

    void stop() override
    {
        // A second call, such as the destructor's after an explicit stop(), ends here. Without
        // this check the blocking call below would wait for a thread that no longer handles
        // events.
        if (!m_thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                // The sink reads from the pull device, so it is stopped and deleted before it.
                if (m_sink)
                    m_sink->stop();
                delete m_sink;
                delete m_pull;
                m_sink = nullptr;
                m_pull = nullptr;
                m_context.moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                                    : nullptr);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        m_active = false;
    }

    qint64 frames() const override
    {
        // Microseconds to frames: 1500000 at 48000 Hz gives 72000. The value changes only when the
        // sink pulls, so it advances in steps.
        return m_processedUs.load() * Engine::OutputRate / 1000000;
    }
    bool active() const override { return m_active.load(); }

private:
    // Runs on the output thread, which owns the sink and the device from here on.
    bool open(const QAudioDevice& device)
    {
        QAudioFormat format;
        format.setSampleRate(Engine::OutputRate);
        format.setChannelCount(Engine::OutputChannels);
        format.setSampleFormat(QAudioFormat::Float);
        // Float avoids a conversion, Int16 is the fallback. Rate and channel count stay the
        // engine's in both cases, as nothing here resamples.
        if (!device.isFormatSupported(format))
            format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return false;
        m_sink = new QAudioSink(device, format);
        // bytesForDuration() takes microseconds, hence the factor 1000. The size has to be set
        // before start() to take effect.
        m_sink->setBufferSize(format.bytesForDuration(BufferMs * 1000));
        // With m_sink as the context object the connection ends when the sink is deleted.
        QObject::connect(m_sink, &QAudioSink::stateChanged, m_sink, [this](QAudio::State s) {
            m_active = s == QAudio::ActiveState;
        });
        m_pull = new PullDevice(m_engine, format.sampleFormat() == QAudioFormat::Int16);
        m_pull->sink = m_sink;
        m_pull->processedUs = &m_processedUs;
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, which would
        // render audio earlier than the sink asks for it. The two pointers are set beforehand
        // because start() may already pull.
        m_pull->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_sink->start(m_pull);
        // Clearing both pointers lets the stop() that start() calls after a failure skip them and
        // just end the thread.
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            delete m_sink;
            delete m_pull;
            m_sink = nullptr;
            m_pull = nullptr;
            return false;
        }
        m_active = m_sink->state() == QAudio::ActiveState;
        return true;
    }

    Engine& m_engine;
    QThread m_thread;
    QObject m_context;
    QAudioSink* m_sink = nullptr;
    PullDevice* m_pull = nullptr;
    std::atomic<qint64> m_processedUs{0};
    std::atomic<bool> m_active{false};
};

} // namespace

std::unique_ptr<Sink> makeQtSink(Engine& engine)
{
    return std::make_unique<QtSink>(engine);
}

} // namespace audio
