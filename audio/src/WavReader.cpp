/*
 * Reads RIFF/WAVE files of PCM or float samples and delivers interleaved floats. open() must
 * succeed first: it walks the chunks, records the format and the place of the samples, and sizes
 * the buffer. read() then serves frames from that buffer, has fill() reload it from the device on
 * a miss, and passes the raw bytes to decode(). seek() just moves the position. After a short
 * device read m_failed stays set, and the source ends once the buffered frames are used up.
 */
#include "WavReader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

constexpr quint16 TagPcm = 1;
constexpr quint16 TagFloat = 3;
constexpr quint16 TagExtensible = 0xFFFE;
// The 14 bytes that follow the format tag in the sub-format GUID of an extensible header.
constexpr uchar GuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr qint64 ReadAheadFrames = 16384;
constexpr qint64 MaxBufferBytes = 1 << 20;

// A device may return fewer bytes than asked, so this loops; an error or the end of the data
// before n bytes gives false.
bool readExactly(QIODevice* dev, void* to, qint64 n)
{
    char* p = static_cast<char*>(to);
    while (n > 0) {
        const qint64 got = dev->read(p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= got;
    }
    return true;
}

// NaN and infinities become silence. The clamp keeps large finite doubles within float's range,
// since converting a value outside it is undefined.
float fromDouble(double d)
{
    if (!std::isfinite(d))
        return 0.0f;
    return float(std::clamp(d, -1.0e30, 1.0e30));
}

} // namespace

WavReader::WavReader(std::unique_ptr<QIODevice> device) : m_dev(std::move(device)) {}

WavReader::~WavReader() = default;

bool WavReader::open()
{
    if (!m_dev) {
        m_status = Status::IoError;
        return false;
    }
    if (!m_dev->isOpen() && !m_dev->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_status = Status::IoError;
        return false;
    }
    // Parsing and refilling both seek, which a sequential device can't do.
    if (m_dev->isSequential() || !m_dev->isReadable()) {
        m_status = Status::IoError;
        return false;
    }
    // parseHeader() sets IoError itself when a read fails inside the chunk walk; a false with the
    // status still Ok means the contents were refused.
    if (!parseHeader()) {
        if (m_status == Status::Ok)
            m_status = Status::FormatError;
        return false;
    }
    // The byte limit takes over once a frame exceeds 64 bytes (1048576 / 16384). Stereo 16-bit has
    // 4-byte frames and gets the full 16384 frames, 65536 bytes.
    m_readAhead = std::max<qint64>(1, std::min(ReadAheadFrames, MaxBufferBytes / m_blockAlign));
    m_buf.resize(size_t(m_readAhead * m_blockAlign));
    return true;
}

// Walks the chunks from byte 12 and succeeds at the first "data" chunk, so anything after it is
// not looked at. "fmt " must come earlier, exactly once.
bool WavReader::parseHeader()
{
    const qint64 size = m_dev->size();
    uchar riff[12];
    if (size < 12 || !m_dev->seek(0) || !readExactly(m_dev.get(), riff, 12))
        return false;
    // RF64 and big-endian RIFX are refused along with everything else that is not RIFF/WAVE.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    bool haveFmt = false;
    qint64 pos = 12;
    while (pos + 8 <= size) {
        uchar head[8];
        if (!m_dev->seek(pos) || !readExactly(m_dev.get(), head, 8)) {
            m_status = Status::IoError;
            return false;
        }
        const quint32 chunkSize = qFromLittleEndian<quint32>(head + 4);
        const qint64 body = pos + 8;

        if (std::memcmp(head, "fmt ", 4) == 0) {
            // 1024 is also the size of the local array below, so the upper limit protects that
            // read.
            if (haveFmt || chunkSize < 16 || chunkSize > 1024 || body + chunkSize > size)
                return false;
            uchar fmt[1024];
            if (!readExactly(m_dev.get(), fmt, chunkSize)) {
                m_status = Status::IoError;
                return false;
            }
            quint16 tag = qFromLittleEndian<quint16>(fmt);
            const int channels = qFromLittleEndian<quint16>(fmt + 2);
            const quint32 rate = qFromLittleEndian<quint32>(fmt + 4);
            const int blockAlign = qFromLittleEndian<quint16>(fmt + 12);
            const int bits = qFromLittleEndian<quint16>(fmt + 14);
            if (tag == TagExtensible) {
                // cbSize (22), valid bits, channel mask, then the sub-format GUID.
                if (chunkSize < 40 || qFromLittleEndian<quint16>(fmt + 16) < 22)
                    return false;
                const uchar* guid = fmt + 24;
                if (std::memcmp(guid + 2, GuidTail, sizeof GuidTail) != 0)
                    return false;
                tag = qFromLittleEndian<quint16>(guid);
            }
            if (tag == TagPcm) {
                if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                    return false;
                m_float = false;
            } else if (tag == TagFloat) {
                if (bits != 32 && bits != 64)
                    return false;
                m_float = true;
            } else {
                return false;
            }
            // Requires tightly packed samples: two 24-bit channels must give a blockAlign of 6,
            // and 8 is refused. decode() steps through the bytes on that assumption. With at least
            // one channel and 8 bits, m_blockAlign can't be zero in the later divisions.
            if (channels < 1 || channels > MaxChannels || rate == 0 || rate > 1000000
                || blockAlign != channels * bits / 8)
                return false;
            m_channels = channels;
            m_rate = int(rate);
            m_bits = bits;
            m_blockAlign = blockAlign;
            haveFmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFmt)
                return false;
            // A size past the end of the file (0xFFFFFFFF among them) reads what exists;
            // a trailing partial frame is ignored.
            const qint64 available = size - body;
            const qint64 bytes = std::min<qint64>(chunkSize, available);
            m_dataOffset = body;
            // With 4-byte frames, 1003 bytes give 250 frames and the last 3 bytes are left out.
            m_frames = bytes / m_blockAlign;
            m_pos = 0;
            return true;
        } else if (body + chunkSize > size) {
            // Any other chunk (LIST, fact, bext, JUNK, unknown) must fit in the file.
            return false;
        }
        // Chunks start at even offsets and the pad byte isn't part of the stored size: a body at
        // 20 with size 5 puts the next chunk at 26. The 64-bit sum can't wrap for a large
        // chunkSize.
        pos = body + qint64(chunkSize) + (chunkSize & 1);
    }
    return false;
}

// The end itself is a valid target, after which read() returns 0. The buffer is kept, so a seek
// within it costs no device access.
bool WavReader::seek(qint64 frame)
{
    if (frame < 0 || frame > m_frames)
        return false;
    m_pos = frame;
    return true;
}

// Loads the buffer from frame onwards; read() calls it only with a frame below m_frames. A short
// result still counts: with 4-byte frames, 10002 bytes make 2500 usable frames, and m_failed stops
// later refills.
bool WavReader::fill(qint64 frame)
{
    const qint64 want = std::min(m_readAhead, m_frames - frame);
    const qint64 bytes = want * m_blockAlign;
    qint64 got = 0;
    if (m_dev->seek(m_dataOffset + frame * m_blockAlign)) {
        char* p = reinterpret_cast<char*>(m_buf.data());
        while (got < bytes) {
            const qint64 n = m_dev->read(p + got, bytes - got);
            if (n <= 0)
                break;
            got += n;
        }
    }
    m_bufFirst = frame;
    m_bufFrames = got / m_blockAlign;
    if (got < bytes)
        m_failed = true; // the file shrank or the medium went away: the source ends here
    return m_bufFrames > 0;
}

// Returns fewer frames than asked only at the end or after a failure. With frames 0 to 16383
// buffered and the position at 16000, a request for 1000 decodes 384, refills at 16384 and decodes
// the other 616.
qint64 WavReader::read(float* out, qint64 frames)
{
    frames = std::min(frames, m_frames - m_pos);
    qint64 done = 0;
    while (done < frames) {
        if (m_pos < m_bufFirst || m_pos >= m_bufFirst + m_bufFrames) {
            if (m_failed || !fill(m_pos))
                break;
        }
        const qint64 n = std::min(frames - done, m_bufFirst + m_bufFrames - m_pos);
        decode(m_buf.data() + (m_pos - m_bufFirst) * m_blockAlign, out + done * m_channels,
               n * m_channels);
        m_pos += n;
        done += n;
    }
    return done;
}

void WavReader::decode(const uchar* in, float* out, qint64 samples) const
{
    if (m_float) {
        if (m_bits == 32) {
            for (qint64 i = 0; i < samples; ++i) {
                float f;
                // memcpy because the sample may not be aligned for a float.
                std::memcpy(&f, in + 4 * i, 4);
                out[i] = std::isfinite(f) ? f : 0.0f;
            }
        } else {
            for (qint64 i = 0; i < samples; ++i) {
                double d;
                std::memcpy(&d, in + 8 * i, 8);
                out[i] = fromDouble(d);
            }
        }
        return;
    }
    switch (m_bits) {
    case 8:
        // 8-bit WAV samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0.0 and 255
        // becomes about 0.992.
        for (qint64 i = 0; i < samples; ++i)
            out[i] = float(int(in[i]) - 128) * (1.0f / 128.0f);
        break;
    case 16:
        for (qint64 i = 0; i < samples; ++i) {
            const qint16 v = qint16(quint16(in[2 * i]) | quint16(in[2 * i + 1]) << 8);
            out[i] = float(v) * (1.0f / 32768.0f);
        }
        break;
    case 24:
        for (qint64 i = 0; i < samples; ++i) {
            const uchar* p = in + 3 * i;
            // The three bytes go into the top of the word so that the shift back down extends the
            // sign: FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
            const quint32 u = quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24;
            out[i] = float(qint32(u) >> 8) * (1.0f / 8388608.0f);
        }
        break;
    // Just 32-bit PCM gets here, as parseHeader() refuses other sizes. A float holds 24
    // significant bits, so the largest values round to 1.0.
    default:
        for (qint64 i = 0; i < samples; ++i) {
            const qint32 v = qint32(qFromLittleEndian<quint32>(in + 4 * i));
            out[i] = float(v) * (1.0f / 2147483648.0f);
        }
        break;
    }
}

} // namespace audio
