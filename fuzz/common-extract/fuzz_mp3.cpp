// MP3 text blocks, ID3 song information and the frame check over any bytes,
// then the front's documents of the same buffer.
#include "ExtractContext.h"
#include "ExtractTool.h"
#include "Mp3Reader.h"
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
    {
        // kept between runs: the reader clears what it uses, and fresh
        // 200 KB tables per run would cost more than the reading
        static ExtractContext ctx;
        static const std::unique_ptr<s_SongTables> tables = std::make_unique<s_SongTables>();
        s_StreamData stream;
        stream.songTables = tables.get();
        // a non-zero tail lets the "lyrics in the tail" form be reached too
        const int32_t tail = size ? int32_t(data[size - 1] % 4) * int32_t(size / 4) : 0;
        mp3_text_find_type(ctx, stream, data, int32_t(size), tail);
    }
    MP3_CONTROL control;
    _nomalizeMp3(data, uint32_t(size), control);

    SONG_INFO info;
    std::memset(&info, 0, sizeof info);
    getMp3SongInfo(data, int32_t(size), info);

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ExtractTool tool(bytes, KIND_MP3);
    if (tool.ready) {
        tool.getParsedJsonText(100);
        tool.getParsedJsonChords(-100);
        tool.toJson();
    }
    return 0;
}
