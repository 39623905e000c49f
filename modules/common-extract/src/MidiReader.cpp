/*
 * Prepares a song for playback as a single-track MIDI stream and hands it out in fixed-size
 * sectors. DecodeFileInit picks the route by file type: container types go through a hook,
 * multi-track files are merged by prepareStreamMidiType1, and single-track files are used as they
 * are. The first two routes must leave the song table describing the converted data, which
 * LoadSmf0Sector then copies sector by sector. Output pointer, capacity, tick counters and stream
 * position all live in ExtractContext, so DecodeFileInit must run before further sectors are
 * loaded.
 */
#include "MidiReader.h"

#include "ExtractHooks.h"
#include "ExtractLog.h"

#include <algorithm>
#include <cstring>

namespace {

// A zero delta time followed by the End of Track meta event FF 2F 00.
constexpr uint8_t kEndOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};
// The 14-byte MThd chunk plus the 8-byte name and length of the one MTrk chunk.
constexpr uint32_t kMergedHeader = 22;

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Bytes past the track's last byte read as absent: the track ends there.
bool inTrack(const MergeTrack &t, uint32_t pos) { return pos <= t.last; }

} // namespace

// ---- byte helpers -----------------------------------------------------------

uint32_t m_putc(ExtractContext &ctx, uint8_t byte)
{
    // When the buffer is full the byte is dropped. The result is the running count, so a caller
    // notices a drop only by comparing counts.
    if (ctx._outCount < ctx._outCapacity) {
        *ctx._ptrOutBuf++ = byte;
        ++ctx._outCount;
    }
    return ctx._outCount;
}

uint32_t WriteVarLen(ExtractContext &ctx, uint32_t value)
{
    // Standard variable-length form; values beyond 28 bits are kept to 28 bits.
    value &= 0x0FFFFFFF;
    // Groups of seven bits are gathered lowest first and written in reverse. 200 gives 0x48, then
    // 0x81, and goes out as 0x81 0x48. Four bytes suffice for 28 bits.
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = uint8_t(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = uint8_t((value & 0x7F) | 0x80);
    while (n > 0)
        m_putc(ctx, bytes[--n]);
    return ctx._outCount;
}

uint32_t closeTrkSmf1(ExtractContext &ctx)
{
    for (uint8_t b : kEndOfTrack)
        m_putc(ctx, b);
    return 4;
}

uint8_t f_fgetch(const uint8_t *data, uint32_t length, uint32_t &position)
{
    // The position moves on even past the end, where 0 is returned, unlike fReadVarLen, which
    // stops at length.
    const uint8_t b = position < length ? data[position] : 0;
    ++position;
    return b;
}

uint32_t fReadVarLen(const uint8_t *data, uint32_t length, uint32_t &position)
{
    uint32_t value = 0;
    // Reads four bytes at most, so a damaged number cannot run on. 0x81 0x48 gives (1 << 7) + 0x48
    // = 200; input that ends early yields the bits read so far.
    for (int i = 0; i < 4; ++i) {
        if (position >= length)
            break;
        const uint8_t b = data[position++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return value;
}

// ---- merge ------------------------------------------------------------------

int demuxEnvtSmfTyep1(ExtractContext &ctx)
{
    // Returns the number of bytes stored, -1 when the output is full, or 0 when a data byte
    // appears with no status to apply to it. Each track's pos must stand on an event and its tick
    // hold that event's absolute time.
    const uint8_t *file = ctx._ff_mf1;
    uint32_t written = 0;
    auto put = [&](uint8_t b) {
        if (ctx._outCount < ctx._outCapacity) {
            m_putc(ctx, b);
            ++written;
        }
    };
    auto putVar = [&](uint32_t v) {
        const uint32_t before = ctx._outCount;
        WriteVarLen(ctx, v);
        written += ctx._outCount - before;
    };

    while (ctx._endTracks < ctx._nTracks) {
        // The track with the earliest next event; ties go to the lowest number.
        int sel = -1;
        for (int i = 0; i < ctx._nTracks; ++i) {
            if (ctx._track[i].ended)
                continue;
            if (sel < 0 || ctx._track[i].tick < ctx._track[sel].tick)
                sel = i;
            // Nothing can be earlier than tick 0, so the search can stop.
            if (ctx._track[i].tick == 0)
                break;
        }
        if (sel < 0)
            break;
        MergeTrack &t = ctx._track[sel];
        ctx._nowTick = t.tick;
        // _globalTick is the time of the last event written, so time spent on skipped events
        // carries over. After a write at 96 and an F7 escape at 120, an event at 144 gets a delta
        // of 48.
        ctx._deltaTime = t.tick - ctx._globalTick;

        // The put helpers drop what does not fit, so a full buffer fails the merge when the next
        // event is due.
        if (ctx._outCount >= ctx._outCapacity)
            return -1;

        const uint32_t end = t.last + 1; // one past the track's data
        auto endTrack = [&]() {
            // t.tick already includes the delta before the End of Track event, so silence at the
            // end of a track counts towards the song's length.
            ctx._lastEndTick = std::max(ctx._lastEndTick, t.tick);
            t.ended = 1;
            ++ctx._endTracks;
        };
        // A track with one byte or none left is finished. A zero-length track has last just before
        // pos and ends here.
        if (t.pos >= t.last) {
            endTrack();
            continue;
        }
        uint32_t pos = t.pos;
        const uint8_t first = file[pos++];
        bool wroteEvent = false;

        if (first == 0xF0 || first == 0xF7) {
            t.runningStatus = 0;
            if (!inTrack(t, pos)) { endTrack(); continue; }
            const uint32_t len = fReadVarLen(file, end, pos);
            // The min keeps the subtraction from wrapping if pos is beyond end. Bounds are tested
            // before the first put, so an event cut off by its track's end leaves no partial bytes
            // in the output.
            if (len > end - std::min(pos, end)) { endTrack(); continue; }
            if (first == 0xF0) {
                ctx._n = len;
                putVar(ctx._deltaTime);
                put(0xF0);
                putVar(len);
                for (uint32_t i = 0; i < len; ++i)
                    put(file[pos + i]);
                wroteEvent = true;
            }
            // F7 escapes are skipped by their length.
            pos += len;
        } else if (first == 0xFF) {
            t.runningStatus = 0;
            if (!inTrack(t, pos)) { endTrack(); continue; }
            const uint8_t type = file[pos++];
            // The End of Track events of the source tracks are not copied; convertiMidi1 writes a
            // single one after the merge.
            if (type == 0x2F) {
                endTrack();
                continue;
            }
            if (!inTrack(t, pos)) { endTrack(); continue; }
            const uint32_t len = fReadVarLen(file, end, pos);
            if (len > end - std::min(pos, end)) { endTrack(); continue; }
            ctx._n = len;
            putVar(ctx._deltaTime);
            put(0xFF);
            put(type);
            putVar(len);
            for (uint32_t i = 0; i < len; ++i)
                put(file[pos + i]);
            pos += len;
            wroteEvent = true;
        } else {
            uint8_t status;
            uint8_t d1;
            if (first & 0x80) {
                status = first;
                // Only channel messages set the running status; the system messages below leave it
                // as it was.
                if (status < 0xF0)
                    t.runningStatus = status;
                if (status >= 0xF0) {
                    // A port select keeps its data byte; any other system message a
                    // standard file cannot carry is handed on bare, the normaliser
                    // refuses it.
                    if (status == 0xF5 && !inTrack(t, pos)) { endTrack(); continue; }
                    putVar(ctx._deltaTime);
                    put(status);
                    if (status == 0xF5)
                        put(file[pos++]);
                    // This branch skips the shared ending of the loop, so it updates the position,
                    // the global tick and the next delta itself.
                    t.pos = pos;
                    ctx._globalTick = t.tick;
                    if (!inTrack(t, pos)) { endTrack(); continue; }
                    t.tick += fReadVarLen(file, end, t.pos);
                    continue;
                }
                if (!inTrack(t, pos)) { endTrack(); continue; }
                d1 = file[pos++];
            } else {
                if (t.runningStatus == 0)
                    return 0;
                status = uint8_t(t.runningStatus);
                d1 = first;
            }
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const int nData = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
            if (nData == 2 && !inTrack(t, pos)) { endTrack(); continue; }
            putVar(ctx._deltaTime);
            // The status is written out even where the source relied on running status, because
            // the preceding event in the output may come from another track.
            put(status);
            put(d1);
            if (nData == 2)
                put(file[pos++]);
            wroteEvent = true;
        }

        t.pos = pos;
        // Must happen before the next delta is added to t.tick, since _globalTick has to hold the
        // time of the event just written.
        if (wroteEvent)
            ctx._globalTick = t.tick;
        if (!inTrack(t, t.pos)) {
            endTrack();
            continue;
        }
        t.tick += fReadVarLen(file, end, t.pos);
    }
    return int(written);
}

uint32_t convertiMidi1(ExtractContext &ctx, const uint8_t *file, uint8_t *output,
                       uint32_t fileLength, uint32_t capacity)
{
    ctx._globalTick = 0;
    ctx._prevTrackDataLength = 0;
    ctx._endTracks = 0;
    ctx._nTracks = 0;
    ctx._lastEndTick = 0;
    std::memset(ctx._track, 0, sizeof ctx._track);
    ctx._ff_mf1 = file;
    ctx._fileLength = fileLength;
    ctx._ptrOutBuf = output;
    ctx._outCount = 0;
    ctx._outCapacity = capacity;

    if (!file || !output || fileLength < 22)
        return 0;
    const uint16_t nTracks = uint16_t((file[10] << 8) | file[11]);
    if (nTracks == 0 || nTracks > 32 || (nTracks & 0x8000))
        return 0;

    uint32_t chunk = 14;
    for (int i = 0; i < nTracks;) {
        // The sums are done in 64 bits so that a huge chunk length cannot wrap around and pass the
        // check.
        if (uint64_t(chunk) + 8 > fileLength)
            return 0;
        const uint32_t len = be32(file + chunk + 4);
        if (uint64_t(chunk) + 8 + len > fileLength)
            return 0;
        // i advances only on MTrk chunks, so the header's track count must be matched by real
        // tracks before the file ends.
        if (std::memcmp(file + chunk, "MTrk", 4) != 0) {
            // Chunks of other names are skipped, as standard files allow.
            chunk += 8 + len;
            continue;
        }
        MergeTrack &t = ctx._track[i];
        t.pos = chunk + 8;
        t.last = chunk + 8 + len - 1; // a zero-length track ends at once
        t.ended = 0;
        t.runningStatus = 0;
        t.tick = 0;
        // Reads the first delta, so that the merge starts with pos on an event and tick at its
        // absolute time.
        if (len > 0)
            t.tick = fReadVarLen(file, chunk + 8 + len, t.pos);
        ctx._prevTrackDataLength = len;
        chunk += 8 + len;
        ++i;
    }
    ctx._nTracks = nTracks;

    // Header of the merged file: format 0, one track; division and the first
    // chunk's name copied; the length is filled in by the normaliser.
    static const uint8_t head[12] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (capacity < kMergedHeader + 4)
        return 0;
    std::memcpy(output, head, 12);
    std::memcpy(output + 12, file + 12, 6);
    std::memset(output + 18, 0, 4);
    // Counting starts after the header, which is why kMergedHeader is added again on return.
    ctx._ptrOutBuf = output + kMergedHeader;
    ctx._outCapacity = capacity - kMergedHeader;

    const int written = demuxEnvtSmfTyep1(ctx);
    if (written <= 0)
        return 0;
    // The End of Track keeps the time at which the longest track ended, so the
    // song keeps its last bar.
    WriteVarLen(ctx, ctx._lastEndTick > ctx._globalTick ? ctx._lastEndTick - ctx._globalTick : 0);
    // Starts at 1 because the delta just written takes the place of the zero in kEndOfTrack. If
    // the last event was written at 900 and the longest track ended at 960, that delta is 60.
    for (int i = 1; i < 4; ++i)
        m_putc(ctx, kEndOfTrack[i]);
    return kMergedHeader + ctx._outCount;
}

int prepareStreamMidiType1(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &tables = *stream.songTables;
    if (!ctx._ConvertOutBuffer || !tables.input || tables.inputLength <= 0)
        return 0;
    const uint32_t length = uint32_t(tables.inputLength);
    const uint64_t twice = uint64_t(length) * 2;
    // Merging can lengthen the data by writing out running status, so twice the input is allowed,
    // up to the buffer size: 1000 bytes of input get 2000.
    const uint32_t capacity = uint32_t(std::min<uint64_t>(twice, CONVERT_OUT_BUFFER_SIZE));
    const uint32_t result = convertiMidi1(ctx, tables.input, ctx._ConvertOutBuffer.get(), length, capacity);
    if (result >= 1 && result < uint32_t(_XBUF_CSHARP_SIZE)) {
        // The merge reads the old input while it writes, so the table is switched only afterwards.
        // From here on the input belongs to ctx and is valid only as long as its buffer.
        tables.input = ctx._ConvertOutBuffer.get();
        tables.inputLength = int32_t(result);
        return 1;
    }
    // On failure the table keeps its input pointer but loses its original length, which becomes 0
    // if the merge was refused.
    tables.inputLength = int32_t(result);
    return 0;
}

// ---- sectors ----------------------------------------------------------------

int LoadSmf0Sector(ExtractContext &ctx, s_SongTables &tables)
{
    // Returns 1 once the last sector is loaded, also on repeated calls, and 0 while more data
    // follows.
    if (ctx._isEOF)
        return 1;
    const uint32_t length = tables.inputLength > 0 ? uint32_t(tables.inputLength) : 0;
    std::memset(ctx._appendBuffer, 0, sizeof ctx._appendBuffer);
    if (ctx._streamPos < length && tables.input) {
        const uint32_t n = std::min<uint32_t>(SECTOR_SIZE, length - ctx._streamPos);
        std::memcpy(ctx._appendBuffer, tables.input + ctx._streamPos, n);
    }
    ctx._streamPos += SECTOR_SIZE;
    ctx._ByteDecoded = SECTOR_SIZE;
    ++ctx._cntBD;
    ctx._sectorPos = 0;
    if (uint64_t(ctx._cntBD) * SECTOR_SIZE < length)
        return 0;

    ctx._isEOF = true;
    // The unused tail of the last sector gets an End of Track if it has room for four bytes. For a
    // length of one sector plus 100 bytes, the second call puts it at offset 100 and sets
    // _ByteDecoded to 104.
    uint32_t excess = uint32_t(uint64_t(ctx._cntBD) * SECTOR_SIZE - length);
    if (excess >= 4) {
        std::memcpy(ctx._appendBuffer + (SECTOR_SIZE - excess), kEndOfTrack, 4);
        excess -= 4;
    }
    ctx._ByteDecoded = uint16_t(SECTOR_SIZE - excess);
    return 1;
}

int DecodeFileInit(ExtractContext &ctx, s_StreamData &stream)
{
    ctx._isEOF = false;
    ctx._cntBD = 0;
    ctx._streamPos = 0;
    ctx._sectorPos = 0;
    if (!stream.songTables || !stream.fileParams)
        return 0;
    s_SongTables &tables = *stream.songTables;
    const s_FileParams &fp = *stream.fileParams;

    // The hook has to replace the table's input with converted data; its length is checked before
    // any sector is read from it.
    if (fp.fileType == FILETYPE_QK3 || fp.fileType == FILETYPE_QK4 || fp.fileType == FILETYPE_QK5) {
        if (!ctx.hooks || !ctx.hooks->prepareStreamQKx)
            return 0;
        if (!ctx.hooks->prepareStreamQKx(ctx, stream))
            return 0;
        if (tables.inputLength <= 0 || tables.inputLength > CONVERT_OUT_BUFFER_SIZE)
            return 0;
    } else if (fp.fileType == FILETYPE_SMF) {
        if (fp.subType != 0 && !prepareStreamMidiType1(ctx, stream))
            return 0;
    } else if (tables.inputLength > 0) {
        // Neither a standard MIDI file nor a container: nothing to decode.
        return 0;
    }
    // An unknown type with no input also arrives here and yields a sector holding just an End of
    // Track. The end of the data is recorded in _isEOF, so the return value is not needed.
    LoadSmf0Sector(ctx, tables);
    return 1;
}

// There is nothing to release here, as the decoding state is held in the context and the sector
// counters are reset by DecodeFileInit.
void DecodeFileExit(ExtractContext &) {}
