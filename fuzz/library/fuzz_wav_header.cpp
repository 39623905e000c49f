// The WAV header reader on arbitrary bytes: whatever the header says, a readable answer must
// describe whole frames inside the bytes, and converting them must stay inside them too.

#include "PcmWav.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    PcmWav::Layout layout;
    QString problem;
    if (PcmWav::probe(file, bytes.size(), layout, problem) != PcmWav::Probe::Readable)
        return 0;
    if (layout.channels < 1 || layout.blockAlign != layout.channels * layout.bytesPerSample || layout.frameCount < 0
        || layout.dataOffset + layout.frameCount * layout.blockAlign > bytes.size())
        __builtin_trap();
    const qint64 frames = std::min<qint64>(layout.frameCount, 4096);
    std::vector<qint32> out(size_t(frames) + 1);
    PcmWav::toMonoInt32(layout, bytes.constData() + layout.dataOffset, frames, out.data());
    return 0;
}
