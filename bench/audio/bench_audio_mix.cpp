// Mixes mono tracks to a stereo 32-bit float WAV through the render seam (10 ms blocks, the
// path the outputs pull) and the WAV writer: odd tracks left, even tracks right, each at
// gain 0.8. Prints the CPU time (user + sys) used, the read-ahead thread's decoding included.
// Rendering runs far faster than real time, so it lets the read-ahead fill the buffers once
// per second of audio (they hold four).
//   bench_audio_mix <out.wav> <track1.wav> ... <trackN.wav>
#include "AudioEngine.h"
#include "WavWriter.h"

#include <QFile>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s out.wav track.wav...\n", argv[0]);
        return 2;
    }
    const double start = cpuSeconds();
    audio::Engine engine;
    const audio::Handle mixer = engine.createMixer(48000, 2);
    qint64 longest = 0;
    for (int i = 2; i < argc; ++i) {
        const audio::Handle s = engine.openFile(QString::fromLocal8Bit(argv[i]));
        audio::SourceInfo info;
        if (!s || !engine.sourceInfo(s, &info) || info.channels != 1) {
            std::fprintf(stderr, "cannot use %s: %s\n", argv[i], audio::errorText(engine.lastError()));
            return 1;
        }
        longest = std::max(longest, info.frames);
        const bool left = (i - 2) % 2 == 0;
        engine.addSource(mixer, s);
        engine.setMatrix(s, {left ? 1.0f : 0.0f, left ? 0.0f : 1.0f});
        engine.setVolume(s, 0.8f);
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    audio::WavWriter writer(&file, 48000, 2, audio::WavWriter::Sample::Float32);
    writer.begin();
    engine.play(mixer);
    constexpr qint64 Block = 480;
    std::vector<float> block(Block * 2);
    for (qint64 done = 0; done < longest; done += Block) {
        if (done % 48000 == 0)
            engine.settle();
        const qint64 n = std::min(Block, longest - done);
        engine.render(block.data(), n);
        writer.write(block.data(), n);
    }
    writer.updateHeader();
    file.close();
    std::printf("{\"cpu_seconds\": %.3f, \"frames\": %lld}\n", cpuSeconds() - start, longest);
    return 0;
}
