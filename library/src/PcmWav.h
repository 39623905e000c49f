#pragma once

// The header of a RIFF WAVE file with plain PCM or 32-bit float samples, read so that the wave
// analysis can take the samples straight from the file. The track files of the device are
// such files; anything else is left to the platform's audio decoder.
//
// Uploaded files are untrusted: every size in the header is checked against the file and
// against the others before a sample is read.

#include <QString>
#include <QtGlobal>

class QIODevice;

namespace PcmWav {

struct Layout
{
    bool isFloat = false;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
    int blockAlign = 0;
    qint64 dataOffset = 0;
    // Whole frames only; clipped to what the file holds.
    qint64 frameCount = 0;
};

enum class Probe {
    NotWav,      // not a RIFF WAVE file
    Unsupported, // a WAVE file in a sample format or rate read here only through the decoder
    Malformed,   // a WAVE file whose header cannot be right
    Readable,
};

// Reads the header from the start of `file` (of `fileSize` bytes). `problem` explains an
// Unsupported or Malformed answer, and a clipped data size of a Readable one.
Probe probe(QIODevice &file, qint64 fileSize, Layout &layout, QString &problem);

// Converts `frames` whole frames at `bytes` into values on the signed 32-bit scale, one per
// frame: the mean of the frame's channels. `out` holds at least `frames` values.
void toMonoInt32(const Layout &layout, const char *bytes, qsizetype frames, qint32 *out);

} // namespace PcmWav
