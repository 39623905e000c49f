/*
 * Finds the samples in a RIFF WAVE file and turns them into one signed 32-bit value per frame.
 * probe() walks the chunks up to the data chunk, checks the format fields against each other and
 * fills a Layout. The caller then reads whole frames from the data offset and passes them with
 * that Layout to toMonoInt32(), which picks the reader for the sample format and averages the
 * channels. The conversion does no checks of its own, so it relies on the frame size and sample
 * size in the Layout agreeing.
 */
#include "PcmWav.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PcmWav {

namespace {

constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;
// A header with more chunks before its data than this is not a track.
constexpr int maxChunks = 4096;

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

bool readAt(QIODevice &file, qint64 pos, char *into, qint64 size)
{
    // A short read counts as a failure, so callers never use a partly filled buffer.
    return file.seek(pos) && file.read(into, size) == size;
}

qint32 floatToInt32(float value)
{
    // The scale of a signed 32-bit sample, clipped; NaN counts as silence.
    const double scaled = double(value) * 2147483648.0;
    // Only NaN differs from itself. It has to be caught here because it would pass both range
    // tests below and reach the integer conversion.
    if (!(scaled == scaled))
        return 0;
    // Full scale 1.0 becomes 2147483648, one more than a qint32 holds, so it is clipped to
    // 2147483647 before the conversion.
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return qint32(std::lrint(scaled));
}

// Sample readers, one per stored sample format, each giving the signed 32-bit scale.
qint32 fromU8(const char *p)
{
    // Stored 8-bit samples are unsigned with 128 as the middle. Flipping the top bit makes them
    // signed: 0x80 becomes 0, 0xFF becomes 0x7F000000 and 0x00 becomes the most negative value.
    return qint32(quint32(uchar(*p) ^ 0x80) << 24);
}

qint32 fromS16(const char *p)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    // The bytes go into the top half, so the sample's sign bit lands in bit 31 and no sign
    // extension is needed: 0x4000 becomes 0x40000000.
    return qint32(quint32(b[0]) << 16 | quint32(b[1]) << 24);
}

qint32 fromS24(const char *p)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    return qint32(quint32(b[0]) << 8 | quint32(b[1]) << 16 | quint32(b[2]) << 24);
}

qint32 fromS32(const char *p)
{
    return qint32(u32(p));
}

qint32 fromF32(const char *p)
{
    const quint32 bits = u32(p);
    float f;
    // The bits are copied because reading an integer through a float pointer would break the
    // aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return floatToInt32(f);
}

// The mean of each frame's channels; mono and stereo, the common cases, have loops of their own.
template <qint32 (*read)(const char *)>
void mix(const Layout &layout, const char *bytes, qsizetype frames, qint32 *out)
{
    const int channels = layout.channels;
    const int step = layout.bytesPerSample;
    const qsizetype frameBytes = layout.blockAlign;
    if (channels == 1) {
        for (qsizetype i = 0; i < frames; ++i)
            out[i] = read(bytes + i * frameBytes);
    } else if (channels == 2) {
        for (qsizetype i = 0; i < frames; ++i) {
            const char *frame = bytes + i * frameBytes;
            // Summed in 64 bits, as two loud samples of the same sign overflow 32. The division
            // cuts towards zero: 3 and -6 give -1.
            out[i] = qint32((qint64(read(frame)) + read(frame + step)) / 2);
        }
    } else {
        for (qsizetype i = 0; i < frames; ++i) {
            const char *frame = bytes + i * frameBytes;
            qint64 sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += read(frame + c * step);
            out[i] = qint32(sum / channels);
        }
    }
}

} // namespace

Probe probe(QIODevice &file, qint64 fileSize, Layout &layout, QString &problem)
{
    // Starts from defaults so that nothing of an earlier probe survives. After an answer other
    // than Readable the layout may be only partly filled.
    layout = Layout();
    char riff[12];
    if (fileSize < 12 || !readAt(file, 0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return Probe::NotWav;

    bool haveFormat = false;
    quint16 tag = 0;
    quint16 bits = 0;
    // -1 means that no data chunk has been seen yet. An empty data chunk gives 0, which also ends
    // the loop.
    qint64 dataBytes = -1;
    qint64 pos = 12;
    for (int chunk = 0; dataBytes < 0; ++chunk) {
        if (chunk == maxChunks) {
            problem = QStringLiteral("more than %1 chunks before the data").arg(maxChunks);
            return Probe::Malformed;
        }
        char head[8];
        if (pos + 8 > fileSize || !readAt(file, pos, head, 8)) {
            problem = haveFormat ? QStringLiteral("no data chunk") : QStringLiteral("no format chunk");
            return Probe::Malformed;
        }
        const quint32 size = u32(head + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16) {
                problem = QStringLiteral("format chunk of %1 bytes").arg(size);
                return Probe::Malformed;
            }
            char fmt[40] = {};
            // Reads at most the 40 bytes that the extensible format needs; a shorter chunk leaves
            // the rest of the buffer zero.
            const qint64 want = std::min<qint64>(size, sizeof fmt);
            if (body + want > fileSize || !readAt(file, body, fmt, want)) {
                problem = QStringLiteral("format chunk cut short");
                return Probe::Malformed;
            }
            tag = u16(fmt);
            layout.channels = u16(fmt + 2);
            // Capped so that a huge rate cannot turn negative as an int; it is then refused by the
            // rate test below.
            layout.sampleRate = int(std::min<quint32>(u32(fmt + 4), 0x7fffffff));
            layout.blockAlign = u16(fmt + 12);
            bits = u16(fmt + 14);
            if (tag == formatExtensible && size >= 40)
                tag = u16(fmt + 24); // the sub-format GUID starts with the plain format tag
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) {
                problem = QStringLiteral("data before the format chunk");
                return Probe::Malformed;
            }
            layout.dataOffset = body;
            const qint64 available = std::max<qint64>(0, fileSize - body);
            // 0 and 0xFFFFFFFF are what writers leave when they never knew the size.
            dataBytes = (size == 0 || size == 0xFFFFFFFFu) ? available : qint64(size);
            if (dataBytes > available) {
                problem = QStringLiteral("data chunk declares %1 bytes, the file holds %2").arg(dataBytes).arg(available);
                dataBytes = available;
            }
            continue;
        }
        // Chunks are padded to an even length: a 17-byte chunk at 12 has its body at 20, and the
        // next chunk starts at 38. The 64-bit sum cannot wrap, and the position grows by at least
        // 8 each time.
        pos = body + qint64(size) + (size & 1);
    }

    if (layout.channels == 0) {
        problem = QStringLiteral("zero channels");
        return Probe::Malformed;
    }
    if (layout.sampleRate == 0) {
        problem = QStringLiteral("sample rate 0");
        return Probe::Malformed;
    }
    const bool pcm = tag == formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = tag == formatFloat && bits == 32;
    if (!pcm && !flt) {
        problem = QStringLiteral("format %1 with %2-bit samples").arg(tag).arg(bits);
        return Probe::Unsupported;
    }
    layout.isFloat = flt;
    layout.bytesPerSample = bits / 8;
    // Keeps every channel's read inside its frame; stereo at 24 bits must have frames of 6 bytes.
    // With the zero-channel test above it also ensures that the division below is never by zero.
    if (layout.blockAlign != layout.channels * layout.bytesPerSample) {
        problem = QStringLiteral("frames of %1 bytes for %2 channels of %3 bits")
                      .arg(layout.blockAlign)
                      .arg(layout.channels)
                      .arg(bits);
        return Probe::Malformed;
    }
    if (layout.sampleRate != 48000) {
        problem = QStringLiteral("sample rate %1").arg(layout.sampleRate);
        return Probe::Unsupported;
    }
    // The division drops an incomplete last frame: 1003 bytes in frames of 4 give 250 frames.
    layout.frameCount = dataBytes / layout.blockAlign;
    return Probe::Readable;
}

void toMonoInt32(const Layout &layout, const char *bytes, qsizetype frames, qint32 *out)
{
    // Float is tested first because it shares the size of 4 bytes with 32-bit integers, which the
    // default case below takes.
    if (layout.isFloat)
        return mix<fromF32>(layout, bytes, frames, out);
    switch (layout.bytesPerSample) {
    case 1:
        return mix<fromU8>(layout, bytes, frames, out);
    case 2:
        return mix<fromS16>(layout, bytes, frames, out);
    case 3:
        return mix<fromS24>(layout, bytes, frames, out);
    default:
        return mix<fromS32>(layout, bytes, frames, out);
    }
}

} // namespace PcmWav
