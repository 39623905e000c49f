// libFuzzer target: arbitrary bytes as a WAV file from memory. Opens them, decodes every
// frame, seeks to positions taken from the input and renders them through a mixer.
// A refusal is an answer; a crash, a leak or undefined behaviour is a finding.
#include "AudioEngine.h"
#include "WavReader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Seek targets come from the input's last bytes.
    quint64 seed = 0;
    std::memcpy(&seed, data + (size >= 8 ? size - 8 : 0), std::min<std::size_t>(size, 8));

    {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        audio::WavReader reader(std::move(buffer));
        if (reader.open()) {
            std::vector<float> out(size_t(256 * reader.channels()));
            while (reader.read(out.data(), 256) > 0) {
            }
            const qint64 span = reader.frames() + 2;
            for (int i = 0; i < 4; ++i) {
                if (reader.seek(qint64((seed >> (16 * i)) & 0xFFFF) % span))
                    reader.read(out.data(), 256);
            }
        }
    }

    static audio::Engine engine;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    const audio::Handle source = engine.openDevice(std::move(buffer));
    if (source) {
        const audio::Handle mixer = engine.createMixer(48000, 2);
        engine.addSource(mixer, source);
        audio::SourceInfo info;
        engine.sourceInfo(source, &info);
        engine.setSourcePosition(source, qint64(seed % quint64(info.frames + 2)));
        engine.play(mixer);
        engine.settle();
        std::vector<float> out(480 * 2);
        engine.render(out.data(), 480);
        engine.render(out.data(), 480);
        engine.free(mixer);
    }
    return 0;
}
