// Concurrency: one thread plays, pauses, seeks, sets volumes and matrices and frees mixers,
// another reads positions and source lists, while the null output renders. Run it under
// ThreadSanitizer (see the README); here it also checks the graph stays coherent.
#include "audio_fixture.h"

#include "WavWriter.h"

#include <QFile>

#include <atomic>
#include <cmath>
#include <chrono>
#include <random>
#include <thread>

using namespace audiotest;
using audio::Engine;
using audio::Handle;

namespace {
// Written in-process: ThreadSanitizer cannot follow QProcess's way of starting children, and
// this test is about concurrency, not formats.
QString sine(const QString& path, double freq, double seconds, audio::WavWriter::Sample sample)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    audio::WavWriter w(&f, 48000, 1, sample);
    w.begin();
    std::vector<float> x(size_t(seconds * 48000));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.2 * std::sin(2 * M_PI * freq * double(i) / 48000));
    w.write(x.data(), qint64(x.size()));
    w.updateHeader();
    return path;
}
} // namespace

TEST(AudioStress, ControlAndReadersRaceTheRenderThread)
{
    QTemporaryDir dir;
    const QString tones[] = {
        sine(dir.path() + "/s1.wav", 300, 2.0, audio::WavWriter::Sample::Int16),
        sine(dir.path() + "/s2.wav", 500, 0.5, audio::WavWriter::Sample::Int16),
        sine(dir.path() + "/s3.wav", 900, 1.0, audio::WavWriter::Sample::Float32),
    };
    // Set before the engine exists, so that init() opens the null output, which the assertion
    // below confirms.
    qputenv("ORVEX_AUDIO_OUTPUT", "null");
    Engine engine;
    ASSERT_TRUE(engine.init());
    ASSERT_EQ(engine.outputKind(), "null");

    // Gives 0 when the variable is unset or not a number; that and a negative value fall back to
    // two seconds.
    const int seconds = qEnvironmentVariableIntValue("ORVEX_STRESS_SECONDS");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 2);
    std::atomic<bool> done{false};
    std::atomic<Handle> current{0};
    std::atomic<long> reads{0};

    std::thread control([&] {
        // The fixed seed repeats the sequence of random numbers, not the run: the clock and the
        // thread timing still decide how far it gets.
        std::mt19937 rng(7);
        std::vector<Handle> live;
        while (std::chrono::steady_clock::now() < until) {
            const Handle m = engine.createMixer(48000, 2);
            for (const QString& t : tones) {
                const Handle s = engine.openFile(t);
                engine.addSource(m, s);
                engine.setMatrix(s, {1.0f, float(rng() % 2)});
            }
            // Published once the sources are attached. The reader keeps using this handle while
            // mixers and sources are freed, so it also asks about handles that are already gone.
            current = m;
            engine.play(m);
            live.push_back(m);
            for (int i = 0; i < 50; ++i) {
                const QList<Handle> list = engine.sources(m);
                // Case 6 can free all three sources before the 50 steps are over; s is then 0, and
                // the calls below run with that handle.
                const Handle s = list.isEmpty() ? 0 : list[int(rng() % list.size())];
                switch (rng() % 7) {
                case 0: engine.pause(m); break;
                case 1: engine.play(m); break;
                case 2: engine.stop(m); break;
                // Up to 119999 frames, about 2.5 s at 48 kHz, while the longest tone has 96000, so
                // some seeks aim past the end.
                case 3: engine.setSourcePosition(s, qint64(rng() % 120000)); break;
                case 4: engine.setVolume(s, float(rng() % 200) / 100.0f); break;
                case 5: engine.setMixPosition(m, qint64(rng() % 100000)); break;
                case 6: engine.free(s); break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
            }
            // The third mixer pushes out the oldest one, so two stay alive between rounds and the
            // one in current is not freed here.
            if (live.size() > 2) {
                engine.free(live.front());
                live.erase(live.begin());
            }
        }
        for (Handle m : live)
            engine.free(m);
        // Set after the last free, so the reader is still querying while the mixers disappear.
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            const Handle m = current;
            engine.mixPosition(m);
            for (Handle s : engine.sources(m)) {
                const qint64 p = engine.sourcePosition(s);
                audio::SourceInfo info;
                // The control thread may free or move the source between these two calls, so a
                // negative position or a failed lookup is skipped, not counted as an error.
                if (p >= 0 && engine.sourceInfo(s, &info)) {
                    EXPECT_LE(p, info.frames);
                }
            }
            ++reads;
        }
    });
    control.join();
    reader.join();
    // Holds only because the control thread frees what is left in live before it ends.
    EXPECT_EQ(engine.mixerCount(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(engine.outputFrames(), 0);
    engine.shutdown();
}
