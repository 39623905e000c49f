#pragma once

#include <QtGlobal>

#include <vector>

class QIODevice;

namespace audio {

// Writes interleaved float frames as a WAV file to a seekable, open device: 32-bit float
// (format 3, with a fact chunk) or 16-bit PCM. Samples are clipped to +-1 as a device
// would. The header's sizes are written by begin() as empty and rewritten by
// updateHeader(), so a reader sees every frame up to the last update even when the
// writer never finishes; sizes beyond 4 GiB saturate.
class WavWriter
{
public:
    enum class Sample { Float32, Int16 };

    WavWriter(QIODevice* device, int rate, int channels, Sample sample);

    bool begin();
    bool write(const float* frames, qint64 count);
    bool updateHeader();
    qint64 frames() const { return m_frames; }

private:
    QIODevice* m_dev;
    int m_rate;
    int m_channels;
    Sample m_sample;
    qint64 m_frames = 0;
    qint64 m_headerSize = 0;
    std::vector<char> m_bytes;
};

// Clips one sample to +-1; not-a-number becomes -1 so conversions stay defined.
inline float clipSample(float x)
{
    if (!(x >= -1.0f))
        return -1.0f;
    if (!(x <= 1.0f))
        return 1.0f;
    return x;
}

} // namespace audio
