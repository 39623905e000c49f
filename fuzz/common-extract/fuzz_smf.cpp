// Standard MIDI files through the whole extraction: format merge, normaliser,
// text/chord/marker collectors and the JSON documents; plus the song
// information reader over the same bytes.
#include "ExtractTool.h"
#include "SongInfo.h"

#include "fuzz_quiet.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSilenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ExtractTool tool(bytes, KIND_MIDI);
    if (tool.ready) {
        tool.getParsedJsonText(-500);
        tool.getParsedJsonChords(0);
        tool.toJson();
    }
    SONG_INFO info;
    std::memset(&info, 0, sizeof info);
    getMidiSongInfo(data, int32_t(size < 2048 ? size : 2048), info);
    return 0;
}
