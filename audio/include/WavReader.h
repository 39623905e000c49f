#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

namespace audio {

// Reads RIFF/WAVE audio from a random-access device as interleaved float frames.
// Accepts PCM (8-bit unsigned, 16/24/32-bit signed), IEEE float (32/64-bit) and the
// extensible form of both. Every chunk and size is bounded by the device's size; a data
// chunk that claims more than the device holds reads up to its end. Reads are buffered
// (a read-ahead of about 16 K frames) so a short render block costs no system call.
class WavReader
{
public:
    enum class Status { Ok, FormatError, IoError };

    // Takes ownership of the device; it is opened read-only when it is not open yet.
    explicit WavReader(std::unique_ptr<QIODevice> device);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Parses the header. False with status() FormatError for anything this reader refuses,
    // IoError when the device cannot be opened or read.
    bool open();
    Status status() const { return m_status; }

    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }
    int bitsPerSample() const { return m_bits; }
    bool isFloat() const { return m_float; }

    // The next frame read() answers. seek() beyond frames() fails and changes nothing.
    qint64 position() const { return m_pos; }
    bool seek(qint64 frame);

    // Decodes up to `frames` frames into `out` (frames x channels floats). Answers the frames
    // decoded: fewer at the end, and fewer (and failed() true) when the device fails to
    // deliver bytes that the header promised.
    qint64 read(float* out, qint64 frames);
    bool failed() const { return m_failed; }

    static constexpr int MaxChannels = 32;

private:
    bool parseHeader();
    bool fill(qint64 frame);
    void decode(const uchar* in, float* out, qint64 samples) const;

    std::unique_ptr<QIODevice> m_dev;
    Status m_status = Status::Ok;
    int m_rate = 0;
    int m_channels = 0;
    int m_bits = 0;
    bool m_float = false;
    int m_blockAlign = 0;
    qint64 m_dataOffset = 0;
    qint64 m_frames = 0;
    qint64 m_pos = 0;
    bool m_failed = false;

    std::vector<uchar> m_buf;
    qint64 m_bufFirst = 0;  // first frame held in m_buf
    qint64 m_bufFrames = 0; // frames held in m_buf
    qint64 m_readAhead = 0; // frames per device read
};

} // namespace audio
