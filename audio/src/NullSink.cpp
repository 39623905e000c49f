/*
 * Drives the engine without an audio device, with an optional recording of what was rendered.
 * start() opens the file and writes a first header before the thread exists. From then on run()
 * alone uses the writer, until stop() has joined the thread and completes the header. The lock
 * guards just the stop flag, and the frame count is atomic so other threads can poll it.
 */
#include "AudioEngine.h"
#include "Sink.h"
#include "WavWriter.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

namespace {

constexpr qint64 BlockFrames = Engine::OutputRate / 100;
// The file's header is rewritten about once a second, so a reader (or a crash) loses at most
// the last second.
constexpr qint64 HeaderEvery = Engine::OutputRate;

class NullSink final : public Sink
{
public:
    NullSink(Engine& engine, const QString& path) : m_engine(engine), m_path(path) {}
    ~NullSink() override { stop(); }

    bool start() override
    {
        if (!m_path.isEmpty()) {
            m_file = std::make_unique<QFile>(m_path);
            if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            m_writer = std::make_unique<WavWriter>(m_file.get(), Engine::OutputRate,
                                                   Engine::OutputChannels,
                                                   WavWriter::Sample::Float32);
            if (!m_writer->begin() || !m_file->flush())
                return false;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        {
            // Setting the flag under the lock keeps the notification from falling between run()'s
            // check of the flag and its sleep, where it would be lost.
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // The join above makes it correct to read m_writerOk and use the writer here without a
        // lock.
        if (m_writer && m_writerOk) {
            m_writer->updateHeader();
            m_file->flush();
        }
        // The writer holds a raw pointer to the file, so it goes first.
        m_writer.reset();
        m_file.reset();
    }

    qint64 frames() const override { return m_frames.load(); }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<float> block(size_t(BlockFrames * Engine::OutputChannels));
        const auto start = Clock::now();
        qint64 frames = 0;
        qint64 lastHeader = 0;
        for (;;) {
            m_engine.render(block.data(), BlockFrames);
            if (m_writer && m_writerOk) {
                m_writerOk = m_writer->write(block.data(), BlockFrames);
                // frames doesn't count this block yet, hence the added BlockFrames. At 48000 Hz
                // the first rewrite comes when 47520 + 480 reaches 48000, after the 100th block.
                if (m_writerOk && frames + BlockFrames - lastHeader >= HeaderEvery) {
                    m_writerOk = m_writer->updateHeader() && m_file->flush();
                    lastHeader = frames + BlockFrames;
                }
                if (!m_writerOk)
                    qWarning() << "Unable to write the audio output file" << m_path;
            }
            frames += BlockFrames;
            m_frames.store(frames);
            // Absolute deadlines: a late wake-up shortens the next wait, so no drift builds up.
            const auto deadline =
                start + std::chrono::nanoseconds(frames * 1000000000LL / Engine::OutputRate);
            std::unique_lock lock(m_lock);
            // Returns true only for a stop request; a timeout gives false and the next block
            // follows. A deadline already passed doesn't sleep, so late blocks are caught up back
            // to back.
            if (m_wake.wait_until(lock, deadline, [this] { return m_stopping; }))
                break;
        }
    }

    Engine& m_engine;
    QString m_path;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<WavWriter> m_writer;
    bool m_writerOk = true;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<qint64> m_frames{0};
};

} // namespace

std::unique_ptr<Sink> makeNullSink(Engine& engine, const QString& filePath)
{
    return std::make_unique<NullSink>(engine, filePath);
}

} // namespace audio
