// The render path while a large upload is written beside the tracks. Mono WAV tracks are mixed
// in 10 ms blocks paced by absolute deadlines, as the null output does, while a second thread
// writes an upload into the tracks' folder; every render call is timed. Two ways of rendering:
//   readahead: the engine, which mixes from buffers its read-ahead thread fills;
//   direct:    each block reads its frames from the files in the render call (how the engine
//              rendered before it read ahead), mixed the same way.
// The tracks are dropped from the page cache first, so the reads go to the medium. The upload
// is written in 64 KiB pieces with fdatasync every 8 MiB: a stick mounted with "flush" (as the
// desktop mounts removable media) writes as it goes, where here the page cache would otherwise
// absorb it. Prints one JSON line: the longest render call during the upload, the render calls
// longer than a block (10 ms), the silence the read-ahead had to render, the upload's time.
//   bench_audio_upload <readahead|direct> <upload file> <MiB> <track.wav>...
#include "AudioEngine.h"
#include "WavReader.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 Block = 480;

void dropFromCache(const char* path)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The render of the direct way: the files are read in the render call.
class DirectMix
{
public:
    bool open(const std::vector<QString>& paths)
    {
        for (const QString& p : paths) {
            auto reader = std::make_unique<audio::WavReader>(std::make_unique<QFile>(p));
            if (!reader->open() || reader->channels() != 1)
                return false;
            m_readers.push_back(std::move(reader));
        }
        m_scratch.resize(Block);
        return true;
    }
    void render(float* out, qint64 frames)
    {
        std::fill(out, out + 2 * frames, 0.0f);
        for (size_t i = 0; i < m_readers.size(); ++i) {
            const qint64 n = m_readers[i]->read(m_scratch.data(), frames);
            const int side = i % 2 == 0 ? 0 : 1;
            for (qint64 f = 0; f < n; ++f)
                out[2 * f + side] += 0.8f * m_scratch[size_t(f)];
        }
    }

private:
    std::vector<std::unique_ptr<audio::WavReader>> m_readers;
    std::vector<float> m_scratch;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (std::strcmp(argv[1], "readahead") != 0 && std::strcmp(argv[1], "direct") != 0)) {
        std::fprintf(stderr, "usage: %s readahead|direct <upload file> <MiB> <track.wav>...\n", argv[0]);
        return 2;
    }
    const bool readAhead = std::strcmp(argv[1], "readahead") == 0;
    const QString uploadPath = QString::fromLocal8Bit(argv[2]);
    const qint64 uploadBytes = qint64(std::atoll(argv[3])) << 20;
    std::vector<QString> tracks;
    for (int i = 4; i < argc; ++i) {
        dropFromCache(argv[i]);
        tracks.push_back(QString::fromLocal8Bit(argv[i]));
    }
    QFile::remove(uploadPath);

    audio::Engine engine;
    DirectMix direct;
    if (readAhead) {
        const audio::Handle mixer = engine.createMixer(48000, 2);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const audio::Handle s = engine.openFile(tracks[i]);
            audio::SourceInfo info;
            if (!s || !engine.sourceInfo(s, &info) || info.channels != 1) {
                std::fprintf(stderr, "cannot use %s\n", qPrintable(tracks[i]));
                return 1;
            }
            engine.addSource(mixer, s);
            engine.setMatrix(s, {i % 2 == 0 ? 1.0f : 0.0f, i % 2 == 0 ? 0.0f : 1.0f});
            engine.setVolume(s, 0.8f);
        }
        engine.play(mixer);
    } else if (!direct.open(tracks)) {
        std::fprintf(stderr, "cannot read the tracks\n");
        return 1;
    }

    std::atomic<bool> uploading{false};
    std::atomic<bool> finished{false};
    std::atomic<qint64> longestNs{0};
    std::atomic<long> late{0};
    std::thread render([&] {
        std::vector<float> out(size_t(2 * Block));
        const auto start = Clock::now();
        for (qint64 blocks = 1; !finished; ++blocks) {
            const auto t0 = Clock::now();
            if (readAhead)
                engine.render(out.data(), Block);
            else
                direct.render(out.data(), Block);
            const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            if (uploading) {
                qint64 was = longestNs;
                while (ns > was && !longestNs.compare_exchange_weak(was, ns)) {
                }
                if (ns > 10000000)
                    ++late;
            }
            std::this_thread::sleep_until(start + std::chrono::microseconds(blocks * 10000));
        }
    });

    // A second of playback first, then the upload, then half a second more.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    uploading = true;
    const auto uploadStart = Clock::now();
    bool written = false;
    {
        QFile file(uploadPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::vector<char> piece(64 * 1024);
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = char(i * 131 + 7);
            written = true;
            for (qint64 done = 0; written && done < uploadBytes; done += qint64(piece.size())) {
                written = file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
                if (written && (done + qint64(piece.size())) % (8 << 20) == 0) {
                    file.flush();
                    ::fdatasync(file.handle());
                }
            }
            file.flush();
            ::fdatasync(file.handle());
        }
    }
    const double uploadSeconds = std::chrono::duration<double>(Clock::now() - uploadStart).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uploading = false;
    finished = true;
    render.join();
    QFile::remove(uploadPath);
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(uploadPath));
        return 1;
    }
    std::printf("{\"mode\": \"%s\", \"longest_render_ms\": %.3f, \"renders_over_10ms\": %ld, "
                "\"silence_ms\": %.1f, \"upload_s\": %.2f, \"upload_mb_per_s\": %.1f}\n",
                argv[1], double(longestNs.load()) / 1e6, late.load(),
                double(engine.underrunFrames()) * 1000.0 / 48000.0, uploadSeconds,
                double(uploadBytes) / 1e6 / uploadSeconds);
    return 0;
}
