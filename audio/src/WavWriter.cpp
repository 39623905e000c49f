/*
 * Writes interleaved float frames as a float or 16-bit PCM WAV file. begin() puts down a header
 * for zero frames, write() appends samples and counts them, and updateHeader() rewrites the header
 * from that count. The sizes in the file are therefore as old as the last updateHeader(), which
 * callers must run once more after the final write(). The device must be seekable and outlive the
 * writer.
 */
#include "WavWriter.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace audio {

namespace {

void put16(char* p, quint16 v) { qToLittleEndian(v, p); }
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }

// WAV sizes are 32-bit; a larger one is pinned at the maximum instead of wrapping to a small
// number.
quint32 saturate(qint64 v) { return v > 0xFFFFFFFFLL ? 0xFFFFFFFFu : quint32(v); }

} // namespace

WavWriter::WavWriter(QIODevice* device, int rate, int channels, Sample sample)
    : m_dev(device), m_rate(rate), m_channels(channels), m_sample(sample)
{
    // Float: RIFF + 18-byte fmt + fact + data heads. PCM: the classic 44 bytes.
    m_headerSize = sample == Sample::Float32 ? 58 : 44;
}

bool WavWriter::begin()
{
    m_frames = 0;
    return m_dev->seek(0) && updateHeader();
}

bool WavWriter::updateHeader()
{
    const bool isFloat = m_sample == Sample::Float32;
    const int bytesPerSample = isFloat ? 4 : 2;
    const int blockAlign = m_channels * bytesPerSample;
    const qint64 dataBytes = m_frames * blockAlign;

    char h[58] = {};
    char* p = h;
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 100 stereo float frames are 800 bytes,
    // giving 58 - 8 + 800 = 850.
    put32(p + 4, saturate(m_headerSize - 8 + dataBytes));
    std::memcpy(p + 8, "WAVE", 4);
    p += 12;
    std::memcpy(p, "fmt ", 4);
    put32(p + 4, isFloat ? 18 : 16);
    put16(p + 8, isFloat ? 3 : 1);
    put16(p + 10, quint16(m_channels));
    put32(p + 12, quint32(m_rate));
    put32(p + 16, quint32(m_rate * blockAlign));
    put16(p + 20, quint16(blockAlign));
    put16(p + 22, quint16(bytesPerSample * 8));
    p += 24;
    if (isFloat) {
        put16(p, 0); // cbSize
        p += 2;
        std::memcpy(p, "fact", 4);
        put32(p + 4, 4);
        put32(p + 8, saturate(m_frames));
        p += 12;
    }
    std::memcpy(p, "data", 4);
    put32(p + 4, saturate(dataBytes));

    const qint64 end = m_headerSize + dataBytes;
    if (!m_dev->seek(0) || m_dev->write(h, m_headerSize) != m_headerSize)
        return false;
    // Back to the end of the counted samples, so the next write() appends instead of overwriting
    // the start.
    return m_dev->seek(end);
}

bool WavWriter::write(const float* frames, qint64 count)
{
    const qint64 samples = count * m_channels;
    if (m_sample == Sample::Float32) {
        m_bytes.resize(size_t(samples * 4));
        char* out = m_bytes.data();
        for (qint64 i = 0; i < samples; ++i) {
            const float v = clipSample(frames[i]);
            std::memcpy(out + 4 * i, &v, 4);
        }
    } else {
        m_bytes.resize(size_t(samples * 2));
        char* out = m_bytes.data();
        for (qint64 i = 0; i < samples; ++i)
            put16(out + 2 * i, quint16(qint16(std::lrint(clipSample(frames[i]) * 32767.0f))));
    }
    if (m_dev->write(m_bytes.data(), qint64(m_bytes.size())) != qint64(m_bytes.size()))
        return false;
    // Counted only after a complete write, so the header never includes a block that failed.
    m_frames += count;
    return true;
}

} // namespace audio
