/*
 * Empties the records of a song and links them by pointers, so that one s_StreamData reaches all
 * of them. Clearing comes first because it would wipe the links and the reverb level. The records
 * and the buffer stay the caller's and must outlive the stream.
 */
#include "ExtractRecords.h"

#include <cstring>

void initStreamRecords(s_StreamData &stream, SONG_INFO *songInfo, s_FileParams &fileParams,
                       s_SongTables &tables, s_OutStream &out, DBSTRUCT &settings,
                       uint8_t *outBuffer, int32_t capacity)
{
    stream = s_StreamData{};
    fileParams = s_FileParams{};
    std::memset(&tables, 0, sizeof tables);
    out = s_OutStream{};
    std::memset(&settings, 0, sizeof settings);

    stream.songInfo = songInfo;
    stream.outBuffer = outBuffer;
    stream.fileParams = &fileParams;
    stream.songTables = &tables;
    stream.outStream = &out;
    stream.settings = &settings;

    fileParams.settings = &settings;
    tables.settings = &settings;
    out.buffer = outBuffer;
    out.capacity = capacity;
    fileParams.reverbLevel = 255;
}
