// Compressed song containers: unpacking as each container kind, the header's
// song information, and the whole extraction of the container.
#include "ExtractTool.h"
#include "QkContainer.h"
#include "SongInfo.h"

#include "fuzz_quiet.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSilenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::unique_ptr<uint8_t[]> out(new uint8_t[CONVERT_OUT_BUFFER_SIZE]);
    uint8_t header[QK_HEADER_BUFFER];
    uint32_t decoded = 0;
    // Big decoded sizes cost time, not coverage: the kind is taken from the
    // first byte so every path is reached from any input.
    const int kind = size ? FILETYPE_QK3 + data[0] % 3 : FILETYPE_QK3;
    unpackQkContainer(data, size, kind, header, out.get(), size_t(CONVERT_OUT_BUFFER_SIZE), decoded);

    SONG_INFO info;
    std::memset(&info, 0, sizeof info);
    getMidiSongInfo(data, int32_t(size < 2048 ? size : 2048), info);

    if (size >= 4 && std::memcmp(data, "_QK", 3) == 0) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        ExtractTool tool(bytes, KIND_MIDI);
        if (tool.ready)
            tool.toJson();
    }
    return 0;
}
