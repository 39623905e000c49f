/*
 * Rewrites a MIDI stream event by event and, in the normalising mode, inserts bar, beat and
 * half-beat marks while filling the song tables. Bytes come from sectors the decoder loads; each
 * event adds its delta to a pending time and is then written with that time or dropped, which
 * leaves the time to the next output. Failure travels through the shared _decodeEndWork, 0 while
 * the run goes on, so a byte that was read means nothing until ok() is checked. A request for
 * precount bars makes two runs: the first counts and fills the tables, the second writes.
 */
#include "Normaliser.h"

#include "ExtractLog.h"
#include "MidiReader.h"
#include "PartSettings.h"
#include "SongSettings.h"

#include <algorithm>
#include <cstring>

namespace {

// Below 128, so an accepted length fits the single length byte that writeMeta and writeSysEx put
// out.
constexpr int kMaxEventData = 126;

// Kind of the input from its first bytes (the sub-type is the SMF format).
int32_t fileKindOf(const uint8_t *data, int32_t length, uint8_t &subType)
{
    subType = 0;
    if (length >= 4 && std::memcmp(data, "MThd", 4) == 0) {
        // The format is a big-endian 16-bit field in bytes 8 and 9, so the low byte is enough for
        // formats 0 to 2. Input that stops before byte 9 counts as format 0.
        subType = length > 9 ? data[9] : 0;
        return FILETYPE_SMF;
    }
    if (length >= 4 && (std::memcmp(data, "_QK3", 4) == 0 || std::memcmp(data, "_QKX", 4) == 0))
        return FILETYPE_QK3;
    if (length >= 4 && std::memcmp(data, "_QK4", 4) == 0)
        return FILETYPE_QK4;
    if (length >= 4 && std::memcmp(data, "_QK5", 4) == 0)
        return FILETYPE_QK5;
    if (length >= 3 && std::memcmp(data, "ID3", 3) == 0)
        return FILETYPE_ID3;
    return FILETYPE_NONE;
}

// One normalisation run over the sectors of the decoded stream.
class Run {
public:
    // A counting run may go up to the full _XBUF_CSHARP_SIZE, as it stores nothing. A writing run
    // is also bound by the capacity of the buffer; without a buffer the limit is 0, so the first
    // writeByte reports an overflow instead of storing through the null writePos.
    Run(ExtractContext &ctx, s_StreamData &stream, bool countOnly)
        : ctx(ctx), stream(stream), t(*stream.songTables), fp(*stream.fileParams),
          out(*stream.outStream), countOnly(countOnly)
    {
        limit = _XBUF_CSHARP_SIZE;
        if (!countOnly)
            limit = std::min<int32_t>(limit, std::max<int32_t>(out.buffer ? out.capacity : 0, 0));
        writePos = out.buffer;
    }

    int32_t produced = 0;

    bool ok() const { return ctx._decodeEndWork == 0; }

    // ---- input ------------------------------------------------------------
    uint8_t readByte()
    {
        if (ctx._sectorPos >= ctx._ByteDecoded) {
            if (ctx._isEOF) {
                if (ctx._decodeEndWork == 0)
                    ctx._decodeEndWork = ST_OVERFLOW; // input ran out before the End of Track
                return 0;
            }
            LoadSmf0Sector(ctx, t);
            // A load that brought no bytes counts as the end of the input; otherwise the read
            // below would go past the decoded part.
            if (ctx._sectorPos >= ctx._ByteDecoded) {
                if (ctx._decodeEndWork == 0)
                    ctx._decodeEndWork = ST_OVERFLOW;
                return 0;
            }
        }
        return ctx._appendBuffer[ctx._sectorPos++];
    }

    // Variable-length value of at most four bytes, in 32 bits.
    uint32_t readVarLen()
    {
        // Each byte adds its seven low bits, and a set top bit says that another follows: 81 48
        // gives (1 << 7) | 72 = 200. After four bytes the value is taken as it is, even if the
        // fourth has its top bit set.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = readByte();
            if (!ok())
                return 0;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return v;
        }
        return v;
    }

    // Delta time: up to four bytes of 7 bits; a fifth is accepted only without
    // its top bit. Accumulated and scaled in 32 bits so long gaps keep their time.
    uint32_t readDelta()
    {
        uint8_t b[5] = {};
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            b[i] = readByte();
            if (!ok())
                return 0;
            v = (v << 7) | (b[i] & 0x7F);
            if (!(b[i] & 0x80))
                return scale(v);
        }
        b[4] = readByte();
        if (!ok())
            return 0;
        if (b[4] & 0x80) {
            EXTRACT_LOG(LOG_CRITICAL, ">>>>>>>>>>> Error: in removing: time ");
            ctx._decodeEndWork = ST_BAD_DELTA;
            return 0;
        }
        v = (uint32_t(b[2]) << 14) | (uint32_t(b[3] & 0x7F) << 7) | b[4];
        return scale(v);
    }

    uint32_t scale(uint32_t v) const
    {
        // The product needs 64 bits, since a 28-bit delta times a factor of up to 480 overflows
        // 32. With a division of 96 the factor is 5, so a delta of 96 becomes 480 ticks. The cap
        // is the largest number that four variable-length bytes can hold.
        const uint64_t scaled = uint64_t(v) * uint64_t(std::max(ctx._deltaFactor, 1));
        return uint32_t(std::min<uint64_t>(scaled, 0x0FFFFFFF));
    }

    // ---- output -----------------------------------------------------------
    void writeByte(uint8_t b)
    {
        // At the limit the byte is dropped and the count stands still, so produced cannot pass the
        // end of the buffer.
        if (produced < limit) {
            if (!countOnly)
                writePos[produced] = b;
            ++produced;
            return;
        }
        if (ctx._decodeEndWork >= 0 && !overflowLogged) {
            EXTRACT_LOG(LOG_CRITICAL, ">>>>>>>>>>> Error: overflow");
            overflowLogged = true;
        }
        // A negative status already names an earlier error and is kept.
        if (ctx._decodeEndWork >= 0)
            ctx._decodeEndWork = ST_OVERFLOW;
    }

    void writeDelta(int64_t d)
    {
        if (d < 0)
            d = 0;
        // A larger value would need a fifth byte, for which the array below has no room.
        if (d > 0x0FFFFFFF)
            d = 0x0FFFFFFF;
        const uint32_t v = uint32_t(d);
        if (v < 128) {
            writeByte(uint8_t(v));
        } else if (v < 16384) {
            // For 480 this gives 480 >> 7 = 3, written as 0x83, and then 480 & 0x7F = 0x60.
            writeByte(uint8_t((v >> 7) | 0x80));
            writeByte(uint8_t(v & 0x7F));
        } else {
            // Only the event cut meets such gaps: the standard variable-length form.
            uint8_t bytes[4];
            int n = 0;
            uint32_t x = v;
            // The groups are collected lowest first and sent out in reverse. For 16384 they are
            // 00, 80 and 81, so the output is 81 80 00.
            bytes[n++] = uint8_t(x & 0x7F);
            while ((x >>= 7) != 0)
                bytes[n++] = uint8_t((x & 0x7F) | 0x80);
            while (n > 0)
                writeByte(bytes[--n]);
        }
        // The pending time is now spent. After a mark, advance sets it again to the ticks that lie
        // beyond that mark.
        ctx._pendingDelta = 0;
    }

    void writeEventDelta() { writeDelta(ctx._pendingDelta); }

    // ---- set-up -----------------------------------------------------------
    bool readHeader(int mode)
    {
        // Division in bytes 12-13 of the first sector.
        const uint16_t division = uint16_t((ctx._appendBuffer[12] << 8) | ctx._appendBuffer[13]);
        // A set top bit means SMPTE time instead of ticks per quarter note, and no beat length can
        // be taken from that directly. Zero would cause a division by zero below.
        if (division == 0 || (division & 0x8000)) {
            EXTRACT_LOG(LOG_CRITICAL, "Invalid TPQN");
            ctx._decodeEndWork = ST_BAD_TPQN;
            return false;
        }
        // Divisions that go evenly into 480 are raised to it: 120 gives factor 4, and readDelta
        // multiplies the deltas to match. Others, such as 384 or 960, keep their own division with
        // factor 1.
        if (480 % division == 0) {
            ctx._workTpqn = 480;
            ctx._deltaFactor = 480 / division;
            if (!countOnly) {
                // The division is changed inside the loaded sector, before the loop below copies
                // the header from it, so the output header says 480 (01 E0).
                ctx._appendBuffer[12] = 0x01;
                ctx._appendBuffer[13] = 0xE0;
            }
        } else {
            ctx._workTpqn = division;
            ctx._deltaFactor = 1;
        }
        out.tpqn = int16_t(ctx._workTpqn);

        // 22 bytes are the 14 of the MThd chunk and the 8 that open MTrk. They go through readByte
        // so that the read position ends on the first delta. The last four header bytes are the
        // track length, which _nomalizeSequence fills in once the size is known.
        ctx._headerLength = fp.fileType == FILETYPE_QK4 ? 25 : 22;
        for (int i = 0; i < ctx._headerLength && ok(); ++i)
            writeByte(readByte());
        if (!ok())
            return false;

        ctx._bar = 0;
        ctx._beat = 0;
        ctx._numerator = 4;
        ctx._denominator = 4;
        ctx._beatLength = ctx._workTpqn;
        ctx._halfBeatLength = ctx._workTpqn / 2;
        if (ctx._halfBeatLength < 1)
            ctx._halfBeatLength = 1;
        ctx._ticksSinceMark = 0;
        ctx._pendingDelta = 0;
        ctx._halfBeatMarked = false;
        out.numerator = 4;
        out.denominator = 4;
        // Bar 0 gets no bar mark in the output, so its offset is set here, at the first byte after
        // the header.
        if (mode == MODE_NORMALISE && !countOnly)
            t.barOutputOffset[0] = produced;
        return true;
    }

    // ---- beat machine -------------------------------------------------------
    void appendBarPos(int bar, int beat, int32_t tick)
    {
        // Marks beyond the table size are left out of the table but still written to the output.
        if (ctx._cntBarPos < MAX_BARBEAT_EV)
            ctx._BarPositions[ctx._cntBarPos++] = BARBEAT_EV{int16_t(bar), int16_t(beat), tick};
    }

    // Moves time on and writes each mark that is passed; a long gap gives several. Example with
    // 480 ticks to the beat: the last output was at tick 100 and 500 ticks follow, so 500 are
    // pending and 600 have passed since the mark. The half-beat mark gets 500 + 240 - 600 = 140,
    // the beat mark 240, and 120 remain for the event itself, 500 in all.
    void advance(uint32_t ticks, bool marks)
    {
        const int64_t add = ticks;
        ctx._pendingDelta = int32_t(std::min<int64_t>(ctx._pendingDelta + add, 0x0FFFFFFF));
        ctx._ticksSinceMark = int32_t(std::min<int64_t>(ctx._ticksSinceMark + add, 0x0FFFFFFF));
        t.currentTick = int32_t(std::min<int64_t>(int64_t(t.currentTick) + add, INT32_MAX));
        // The event cut needs only the running times; no marks go into its output.
        if (!marks)
            return;
        while (ok()) {
            // The half-beat is tested first because it comes before the end of the beat. The tick
            // count restarts there, so the rest of the beat is measured as a second half.
            if (!ctx._halfBeatMarked && ctx._ticksSinceMark >= ctx._halfBeatLength) {
                writeDelta(int64_t(ctx._pendingDelta) + ctx._halfBeatLength - ctx._ticksSinceMark);
                writeByte(0xAA);
                writeByte(uint8_t(ctx._beat & 0x7F));
                writeByte(uint8_t(ctx._beat >> 7));
                ctx._halfBeatMarked = true;
                const int32_t past = ctx._ticksSinceMark - ctx._halfBeatLength;
                ctx._pendingDelta = past;
                ctx._ticksSinceMark = past;
                continue;
            }
            int32_t length = ctx._halfBeatMarked ? ctx._halfBeatLength : ctx._beatLength;
            if (ctx._ticksSinceMark < length)
                break;

            // A beat ends.
            partSettingsBeatEnd(ctx, stream);
            // A time signature can leave a numerator or denominator of 0, and such a meter is
            // replaced by 4/4 here. The new beat may be longer than the old one, hence the second
            // test of the ticks passed.
            if (ctx._numerator == 0 || ctx._denominator == 0) {
                ctx._numerator = 4;
                ctx._denominator = 4;
                ctx._beatLength = ctx._workTpqn;
                ctx._halfBeatLength = std::max(ctx._workTpqn / 2, 1);
                length = ctx._halfBeatMarked ? ctx._halfBeatLength : ctx._beatLength;
                if (ctx._ticksSinceMark < length)
                    break;
            }
            writeDelta(int64_t(ctx._pendingDelta) + length - ctx._ticksSinceMark);
            // currentTick already stands at the event, so the ticks beyond the mark are taken off.
            // At tick 600, with 360 passed since the half-beat, the beat falls on 600 + 240 - 360
            // = 480.
            const int32_t markTick = int32_t(int64_t(t.currentTick) + length - ctx._ticksSinceMark);
            ++ctx._beat;
            if (ctx._beat >= ctx._numerator) {
                ctx._beat = 0;
                ++ctx._bar;
                // Checked before the bar tables below are indexed, so no bar above 999 reaches
                // them.
                if (ctx._bar > 999) {
                    EXTRACT_LOG(LOG_CRITICAL, "Too many bars");
                    ctx._decodeEndWork = ST_TOO_MANY_BARS;
                    return;
                }
                writeByte(0xA9);
                // Numbers go out as the seven low bits and then the rest, which keeps both bytes
                // below 0x80. Bar 200 becomes 48 01.
                writeByte(uint8_t(ctx._bar & 0x7F));
                writeByte(uint8_t(ctx._bar >> 7));
                t.barStartTick[ctx._bar] = markTick;
                appendBarPos(ctx._bar, 0, markTick);
                // The offset points just past the bar mark, at the first output of the new bar.
                if (!countOnly)
                    t.barOutputOffset[ctx._bar] = produced;
                if (ctx.hooks && ctx.hooks->newBar)
                    ctx.hooks->newBar(ctx, stream);
            } else {
                writeByte(0xA8);
                writeByte(uint8_t(ctx._beat & 0x7F));
                writeByte(uint8_t(ctx._beat >> 7));
                appendBarPos(ctx._bar, ctx._beat, markTick);
            }
            ctx._halfBeatMarked = false;
            const int32_t past = ctx._ticksSinceMark - length;
            ctx._pendingDelta = past;
            ctx._ticksSinceMark = past;
        }
    }

    // ---- events -------------------------------------------------------------
    void handleTempo(const uint8_t *d, uint32_t len)
    {
        if (len < 3) {
            EXTRACT_LOG(LOG_WARNING, "Tempo event of %u bytes ignored", len);
            return;
        }
        // The 24 bits are microseconds per quarter note: 07 A1 20 is 500000, which gives 120 bpm.
        // The division drops any fraction.
        const uint32_t us = (uint32_t(d[0]) << 16) | (uint32_t(d[1]) << 8) | d[2];
        if (us == 0) {
            EXTRACT_LOG(LOG_WARNING, "Tempo 0 ignored");
            return;
        }
        const uint16_t bpm = uint16_t(60000000u / us);
        const int count = std::min<int>(t.tempoCount, MAX_TEMPO_EV);
        // resetTables leaves 120 bpm in entry 0 with a count of 0, so the first tempo event takes
        // over that entry.
        if (count == 0) {
            t.tempo[0].bar = int16_t(ctx._bar);
            t.tempo[0].bpm = bpm;
            t.tempoCount = 1;
        } else {
            // The table holds one tempo per bar: a later change in the same bar overwrites the
            // bar's entry, and a new bar that repeats the last stored tempo adds none.
            int found = -1;
            for (int i = count - 1; i >= 0; --i)
                if (t.tempo[i].bar == ctx._bar) {
                    found = i;
                    break;
                }
            if (found >= 0) {
                t.tempo[found].bpm = bpm;
            } else if (t.tempo[count - 1].bpm != bpm) {
                if (count < MAX_TEMPO_EV) {
                    t.tempo[count] = TEMPO_EV{int16_t(ctx._bar), bpm};
                    t.tempoCount = uint16_t(count + 1);
                } else {
                    EXTRACT_LOG(LOG_CRITICAL, "No memory: tempo structure");
                    ctx._decodeEndWork = ST_TOO_MANY_BARS;
                    t.tempo[MAX_TEMPO_EV - 1].bpm = bpm;
                }
            }
        }
        // At least 1: later conversions divide by it.
        ctx._usPerTick = std::max<int32_t>(int32_t(us / uint32_t(ctx._workTpqn)), 1);
    }

    void handleTimeSignature(const uint8_t *d, uint32_t len)
    {
        if (len < 2)
            return;
        const int numerator = d[0];
        const int denominator = d[1] < 8 ? (1 << d[1]) : 0; // kept in 8 bits
        // The beat follows the denominator: 6/8 at 480 gives 480 / (8 >> 2) = 240 and a half-beat
        // of 120. Denominators below 4, 0 included, keep the quarter note as the beat.
        int32_t beatLength = ctx._workTpqn;
        if (denominator >= 4)
            beatLength = ctx._workTpqn / (denominator >> 2);
        beatLength = std::max<int32_t>(beatLength, 1);
        // 0x7FFF is far longer than a usual beat, so with ordinary gaps between events the beat
        // ends first and no half-beat mark is written.
        int32_t half = (numerator < 3 || (denominator & 1)) ? 0x7FFF : beatLength / 2;
        half = std::max<int32_t>(half, 1);
        ctx._numerator = numerator;
        ctx._denominator = denominator;
        ctx._beatLength = beatLength;
        ctx._halfBeatLength = half;
        out.numerator = int16_t(numerator);
        out.denominator = int16_t(denominator);
        // The precount is armed by a time signature, since the length of the added bars depends on
        // the meter. It happens once, and neither in a counting run nor in a fast one.
        if (!countOnly && t.precountBars != 0 && !ctx._precountApplied && !ctx._extract_fastRun) {
            ctx._usedPrecount = true;
            EXTRACT_LOG(LOG_DEBUG, " USE PRECOUNT ");
        }
        // A format-1 file often repeats its meter in every track: a repeat of the
        // signature already stored for this bar takes no place in the table.
        const int n = ctx._cntSongTickPerBar;
        const TICKPERBAR_EV *last = n > 0 ? &ctx._SongTickPerBar[n - 1] : nullptr;
        const bool repeat = last && last->bar == ctx._bar && last->beatLength == beatLength
            && last->numerator == numerator;
        if (!repeat && n < MAX_TICKPERBAR_EV)
            ctx._SongTickPerBar[ctx._cntSongTickPerBar++] = TICKPERBAR_EV{beatLength, ctx._bar, numerator};
    }

    // Reads the data of a meta or SysEx event of len bytes into the event buffer
    // (at offset), or skips it when longer than 126 bytes. Answers false when skipped.
    bool readEventData(uint32_t len, int offset)
    {
        // Skipped data still has to be read, otherwise the next delta would be taken from the
        // middle of it.
        if (len > uint32_t(kMaxEventData)) {
            for (uint32_t i = 0; i < len && ok(); ++i)
                readByte();
            return false;
        }
        for (uint32_t i = 0; i < len && ok(); ++i)
            ctx._eventBuffer[offset + int(i)] = readByte();
        ctx._eventLength = offset + int(len);
        return ok();
    }

    void writeMeta(uint8_t type, const uint8_t *d, uint32_t len)
    {
        writeEventDelta();
        writeByte(0xFF);
        writeByte(type);
        writeByte(uint8_t(len));
        for (uint32_t i = 0; i < len; ++i)
            writeByte(d[i]);
    }

    void writeSysEx(const uint8_t *msg)
    {
        // The length comes from the event buffer and not from the input, so a message rewritten
        // there by the analyseSxs hook would go out in its new form.
        const int len = msg[1];
        writeEventDelta();
        writeByte(0xF0);
        writeByte(uint8_t(len));
        for (int i = 0; i < len; ++i)
            writeByte(msg[2 + i]);
    }

    void metaEvent(int mode)
    {
        const uint8_t type = readByte();
        if (!ok())
            return;
        const uint32_t len = readVarLen();
        if (!ok())
            return;
        const bool normalise = mode == MODE_NORMALISE;
        const ExtractHooks *h = ctx.hooks;
        ctx._eventBuffer[0] = 0xFF;
        ctx._eventBuffer[1] = type;
        ctx._eventBuffer[2] = uint8_t(len > 255 ? 255 : len);

        if (type == 0x2F) {
            readEventData(len, 3);
            if (!ok())
                return;
            if (normalise && h && h->endOfTrack)
                h->endOfTrack(ctx, stream);
            writeMeta(0x2F, ctx._eventBuffer + 3, 0);
            // Only a status of 0 becomes ST_DONE, so an overflow while writing the End of Track is
            // still reported.
            if (ctx._decodeEndWork == 0)
                ctx._decodeEndWork = ST_DONE;
            return;
        }
        if (!readEventData(len, 3))
            return;
        if (normalise && type == 0x04)
            return;
        const uint8_t *d = ctx._eventBuffer + 3;

        if (!normalise) {
            cutMeta(type, d, len);
            return;
        }

        // A case that breaks without calling writeMeta drops the event from the output; what
        // remains of it is what a hook or the tables took.
        switch (type) {
        case 0x00:
        case 0x4C:
        case 0x4D:
            break;
        case 0x01:
            if (h && h->textEvent)
                h->textEvent(ctx, stream, d, int(len));
            break;
        case 0x05:
            if (h && h->lyricEvent)
                h->lyricEvent(ctx, stream, d, int(len));
            if (ctx._isSysExMode)
                writeMeta(type, d, len);
            break;
        case 0x06:
            if (ctx._bar <= 999 && h && h->markerEvent)
                h->markerEvent(ctx, stream, d, int(len));
            break;
        case 0x4B:
            if (len >= 1 && d[0] == 6) {
                if (h && h->privateMarkerEvent)
                    h->privateMarkerEvent(ctx, stream, d, int(len));
            } else {
                // Decimal number after the tag byte (at most 20 bytes).
                int32_t v = 0;
                // Digits stop at the first other character, so 31 32 30 after the tag gives 120.
                // Leaving the loop above 100000000 keeps v at 1000000009 or less, which fits 32
                // bits.
                for (uint32_t i = 1; i < len && i <= 20; ++i) {
                    if (d[i] < '0' || d[i] > '9')
                        break;
                    v = v * 10 + (d[i] - '0');
                    if (v > 100000000)
                        break;
                }
                ctx._timeLength = v;
            }
            break;
        case 0x51:
            handleTempo(d, len);
            // These are the conditions under which handleTempo accepts the event, so the output
            // holds no tempo that it ignored.
            if (len >= 3 && (d[0] | d[1] | d[2]) != 0)
                writeMeta(type, d, len);
            break;
        case 0x58:
            handleTimeSignature(d, len);
            break;
        case 0x59:
            if (len >= 2 && h && h->keyString) {
                char key[8] = {};
                // The first byte is signed: 0xFD is -3, which means three flats.
                h->keyString(key, int8_t(d[0]), d[1]);
                key[sizeof key - 1] = 0;
                std::memcpy(t.key, key, sizeof t.key);
            }
            break;
        case 0x7F:
            // Events of exactly this shape go to the hook alone and do not reach the output; other
            // sequencer-specific data is passed on.
            if (len == 7 && d[0] == 0x43 && d[1] == 0x7B && d[2] == 0x01) {
                if (h && h->xfChordEvent)
                    h->xfChordEvent(ctx, stream, d);
            } else {
                writeMeta(type, d, len);
            }
            break;
        default:
            writeMeta(type, d, len);
            break;
        }
    }

    void cutMeta(uint8_t type, const uint8_t *d, uint32_t len)
    {
        const ExtractHooks *h = ctx.hooks;
        switch (type) {
        case 0x01:
            // _atHeaderSeen splits the text events in two. Up to the first one that begins with @
            // they pass, that one only without _keepText; after it they pass only with _keepText.
            // Without the flag, the texts "Song", "@KX" and "la" leave the first two.
            if (!ctx._atHeaderSeen) {
                const bool header = len >= 1 && d[0] == '@';
                if (header)
                    ctx._atHeaderSeen = true;
                if (header && ctx._keepText)
                    return;
                writeMeta(type, d, len);
                return;
            }
            if (!ctx._keepText)
                return;
            if (h && h->textEvent)
                h->textEvent(ctx, stream, d, int(len));
            writeMeta(type, d, len);
            return;
        case 0x05:
            if (!ctx._keepText)
                return;
            if (h && h->lyricEvent)
                h->lyricEvent(ctx, stream, d, int(len));
            writeMeta(type, d, len);
            return;
        case 0x06:
            if (ctx._keepMarkers)
                writeMeta(type, d, len);
            return;
        case 0x4B:
            if (len >= 1 && d[0] == 6 && !ctx._keepMarkers)
                return;
            writeMeta(type, d, len);
            return;
        case 0x51:
            if (len >= 3 && (d[0] | d[1] | d[2]) == 0) {
                EXTRACT_LOG(LOG_WARNING, "Tempo 0 ignored");
                return;
            }
            writeMeta(type, d, len);
            return;
        default:
            writeMeta(type, d, len);
            return;
        }
    }

    void sysexEvent(int mode)
    {
        const uint32_t len = readVarLen();
        if (!ok())
            return;
        ctx._eventBuffer[0] = 0xF0;
        ctx._eventBuffer[1] = uint8_t(len > 255 ? 255 : len);
        if (!readEventData(len, 2))
            return;
        const uint8_t *d = ctx._eventBuffer + 2;
        if (mode != MODE_NORMALISE) {
            bool pass = true;
            // Messages that begin 00 20 24 00 are sorted by their fifth byte: 01 follows the chord
            // flag, 17 and unlisted values follow the text flag, and the listed group passes
            // whatever the flags say. Other SysEx passes too.
            if (len >= 5 && d[0] == 0x00 && d[1] == 0x20 && d[2] == 0x24 && d[3] == 0x00) {
                switch (d[4]) {
                case 0x1E: case 0x1F: case 0x2F: case 0x3F: case 0x4F: case 0x5F: case 0x6F:
                    pass = true;
                    break;
                case 0x01:
                    pass = ctx._chordDetect;
                    break;
                case 0x17:
                    t.privateTextSeen = 1;
                    pass = ctx._keepText;
                    break;
                default:
                    pass = ctx._keepText;
                    break;
                }
            }
            if (pass)
                writeSysEx(ctx._eventBuffer);
            return;
        }
        // Cleared before the hook and again after the write, so a drop asked for during analyseSxs
        // holds for this message only. The hook can also drop it by answering 0; without a hook
        // the message is written.
        ctx._sysexDrop = false;
        int16_t keep = 1;
        if (ctx.hooks && ctx.hooks->analyseSxs)
            keep = ctx.hooks->analyseSxs(ctx, stream, ctx._bar, ctx._port);
        if (keep != 0 && !ctx._sysexDrop && ok())
            writeSysEx(ctx._eventBuffer);
        ctx._sysexDrop = false;
    }

    void channelEvent(int mode, uint8_t status, uint8_t d1)
    {
        const bool container = fp.fileType != FILETYPE_SMF;
        const uint8_t hi = status & 0xF0;
        const uint8_t ch = status & 0x0F;
        // Parts number the channels of both ports: port 1 with channel 9 is 16 + 9 = 25. The mask
        // keeps the index below MAX_PARTS, which has to be a power of two for this.
        const int part = (ctx._port * 16 + ch) & (MAX_PARTS - 1);
        uint8_t d2 = 0;
        // The count must match the input exactly, or the next delta is read from the wrong byte.
        // Program change and channel pressure have one data byte, and so has a container's note
        // off.
        const bool twoBytes = !(hi == 0xC0 || hi == 0xD0) && !(hi == 0x80 && container);
        if (twoBytes) {
            d2 = readByte();
            if (!ok())
                return;
        }
        if (hi == 0x80 && container)
            d2 = 64; // a container's note off carries only the note number
        // event lets a container's A0 message through with the top bit of its first data byte set,
        // so the bit is removed here.
        d1 &= 0x7F;
        d2 &= 0x7F;

        if (mode != MODE_NORMALISE) {
            if (hi == 0xB0) {
                if (d1 == 31) {
                    t.cc31Seen = 1;
                    if (!ctx._keepText)
                        return;
                }
                if (d1 == 6 || d1 == 98 || d1 == 99 || d1 == 100)
                    return;
            }
            // A container's note off grows to the usual form here: 80 3C becomes 80 3C 40.
            writeChannel(status, d1, d2, twoBytes || hi == 0x80);
            return;
        }

        switch (hi) {
        case 0x80:
            partSettingsChannelMessage(ctx, stream, status, d1, d2);
            // A note off without a matching note on must not take the counter below 0.
            if (ctx._noteOn[part] > 0)
                --ctx._noteOn[part];
            t.lastNoteTick = t.currentTick;
            writeChannel(status, d1, d2, true);
            break;
        case 0x90:
            partSettingsChannelMessage(ctx, stream, status, d1, d2);
            t.lastNoteTick = t.currentTick;
            if (d2 > 0) {
                ++ctx._noteOn[part];
                writeChannel(status, d1, d2, true);
            } else {
                if (ctx._noteOn[part] > 0)
                    --ctx._noteOn[part];
                // A note on with velocity 0 means note off and is written as one, 90 3C 00
                // becoming 80 3C 00, so the normalised output has a single form of note off.
                writeChannel(uint8_t(0x80 | ch), d1, 0, true);
            }
            break;
        case 0xA0:
            break; // dropped: A8h-AAh mark beats in the output
        case 0xB0: {
            const ExtractHooks *h = ctx.hooks;
            if (status == 0xB0 && d1 == 31) {
                if (h && h->controller31)
                    h->controller31(ctx, stream, d2);
                if (ctx._keepText)
                    writeChannel(status, d1, d2, true);
                break;
            }
            bool taken = false;
            if (status == 0xB0 && d1 == 98 && h && h->controller98) {
                ctx._nrpnNumber[part] = d2;
                taken = h->controller98(ctx, stream, d2);
            } else if (status == 0xB0 && d1 == 100 && h && h->controller100) {
                taken = h->controller100(ctx, stream, d2);
            }
            // A hook that takes the message keeps it from the part settings, but the controller is
            // still written under its own number. Otherwise partSettingsChannelMessage answers the
            // number to write, which may differ from d1.
            uint8_t cc = d1;
            if (!taken)
                cc = partSettingsChannelMessage(ctx, stream, status, d1, d2);
            writeChannel(status, cc, d2, true);
            break;
        }
        case 0xC0:
        case 0xD0:
            if (hi == 0xC0)
                partSettingsChannelMessage(ctx, stream, status, d1, 0);
            writeChannel(status, d1, 0, false);
            break;
        case 0xE0:
            partSettingsChannelMessage(ctx, stream, status, d1, d2);
            writeChannel(status, d1, d2, true);
            break;
        default:
            break;
        }
    }

    void writeChannel(uint8_t status, uint8_t d1, uint8_t d2, bool two)
    {
        // The status goes out with each message, so running status in the input is expanded: 90 3C
        // 64 followed by 10 3E 64 comes out with a second 90.
        writeEventDelta();
        writeByte(status);
        writeByte(d1);
        if (two)
            writeByte(d2);
    }

    // One event: delta, status, data.
    void event(int mode)
    {
        const uint32_t delta = readDelta();
        if (!ok())
            return;
        uint32_t add = delta;
        // The precount takes two events. The one after the time signature keeps its own time and
        // stores the length of the added bars, a single 4/4 bar at 480 being 4 * 480 = 1920 ticks.
        // The next event is delayed by that amount, and the rest follow it because deltas are
        // relative.
        if (ctx._usedPrecount) {
            const int64_t ticks = int64_t(ctx._numerator) * ctx._beatLength * t.precountBars;
            add = uint32_t(std::min<int64_t>(int64_t(ctx._Offset4Precount) + delta, 0x0FFFFFFF));
            ctx._Offset4Precount = int32_t(std::clamp<int64_t>(ticks, 0, 0x0FFFFFFF));
            ctx._usedPrecount = false;
            ctx._precountApplied = true;
        } else {
            add = uint32_t(std::min<int64_t>(int64_t(ctx._Offset4Precount) + delta, 0x0FFFFFFF));
            ctx._Offset4Precount = 0;
        }
        // Time moves on before the event itself is handled, so a mark that falls on the event's
        // own tick stands before it in the output.
        advance(add, mode == MODE_NORMALISE);
        if (!ok())
            return;

        uint8_t b = readByte();
        if (!ok())
            return;
        uint8_t status;
        uint8_t d1 = 0;
        if (b >= 0x80) {
            status = b;
            if (status == 0xFF) {
                metaEvent(mode);
                return;
            }
            if (status == 0xF0) {
                sysexEvent(mode);
                return;
            }
            if (status == 0xF7) {
                // Escape: skipped by its length.
                const uint32_t len = readVarLen();
                for (uint32_t i = 0; i < len && ok(); ++i)
                    readByte();
                return;
            }
            // F0, F7 and FF are dealt with above and F5 below. The other system messages have no
            // place in a MIDI file, so they end the run.
            if (status >= 0xF1 && status != 0xF5) {
                EXTRACT_LOG(LOG_CRITICAL, ">>>>>>>>>>> Error: in removing ");
                ctx._decodeEndWork = ST_BAD_SYSTEM;
                return;
            }
            // Only channel messages set the running status. Meta, SysEx and port select leave it
            // alone, so a data byte after them still uses the last channel status.
            if (status < 0xF0)
                ctx._runningStatus = status;
            d1 = readByte();
            if (!ok())
                return;
            const bool containerPressure = fp.fileType != FILETYPE_SMF && (status & 0xF0) == 0xA0;
            if ((d1 & 0x80) && !containerPressure) {
                EXTRACT_LOG(LOG_CRITICAL, ">>>>>>>>>>> Error: invalid BYTE");
                ctx._decodeEndWork = ST_BAD_DATA_BYTE;
                return;
            }
        } else {
            if (ctx._runningStatus == 0) {
                EXTRACT_LOG(LOG_CRITICAL, ">>>>>>>>>>> Error: invalid BYTE");
                ctx._decodeEndWork = ST_BAD_DATA_BYTE;
                return;
            }
            status = ctx._runningStatus;
            d1 = b;
        }

        if (status == 0xF5) {
            // Port select: only ports 1 and 2 exist.
            if (d1 == 1 || d1 == 2)
                ctx._port = d1 - 1;
            else
                EXTRACT_LOG(LOG_WARNING, "Port select %u ignored", unsigned(d1));
            writeEventDelta();
            writeByte(0xF5);
            writeByte(d1);
            return;
        }
        channelEvent(mode, status, d1);
    }

    void loop(int mode)
    {
        while (ctx._decodeEndWork == 0)
            event(mode);
    }

private:
    ExtractContext &ctx;
    s_StreamData &stream;
    s_SongTables &t;
    s_FileParams &fp;
    s_OutStream &out;
    bool countOnly;
    int32_t limit = 0;
    uint8_t *writePos = nullptr;
    // Keeps the overflow message to one per run, since writeByte can be called several more times
    // before the loop sees the status.
    bool overflowLogged = false;
};

void resetTables(s_SongTables &t, s_FileParams &fp)
{
    // Everything but the input, the settings pointer and the precount bars.
    const uint8_t *input = t.input;
    const int32_t inputLength = t.inputLength;
    DBSTRUCT *settings = t.settings;
    // The second run of NormalizeMidiSequence relies on this value, worked out from the tables of
    // the first, so it has to survive the reset.
    const int16_t precountBars = t.precountBars;
    std::memset(&t, 0, sizeof t);
    t.input = input;
    t.inputLength = inputLength;
    t.settings = settings;
    t.precountBars = precountBars;
    std::memset(t.partSet, 255, sizeof t.partSet);
    t.tempo[0].bpm = 120;

    fp.chorusMacro = fp.chorusLevel = fp.reverbMacro = fp.reverbLevel = 255;
    std::memset(fp.instruments, 255, sizeof fp.instruments);
    fp.portFlags &= uint8_t(~1u);
}

void freeRunBuffers(ExtractContext &ctx, s_SongTables &t)
{
    // t.input points into _inputCopy, so it is cleared together with it. Each way out of a run
    // once the copy has been made comes through here.
    ctx._ConvertOutBuffer.reset();
    ctx._inputCopy.clear();
    ctx._inputCopy.shrink_to_fit();
    t.input = nullptr;
}

} // namespace

int32_t _nomalizeSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                          int32_t length, int mode, bool countOnly)
{
    ctx.resetForRun();
    if (!stream.songTables || !stream.fileParams || !stream.outStream || !stream.settings) {
        ctx._decodeEndWork = ST_DECODER_INIT;
        return 0;
    }
    s_SongTables &t = *stream.songTables;
    s_FileParams &fp = *stream.fileParams;
    s_OutStream &out = *stream.outStream;
    // A null pointer is handled as empty input and ends as ST_EMPTY below.
    if (!data || length < 0)
        length = 0;

    // Too big for any song: refused before anything is copied.
    if (length > MAX_MIDI_INPUT_BYTES) {
        EXTRACT_LOG(LOG_CRITICAL, "Input of %d bytes refused", length);
        ctx._decodeEndWork = ST_DECODER_INIT;
        return 0;
    }

    // 1. Private copy, output head, file kind, scratch buffer.
    ctx._inputCopy.assign(size_t(length) + 100, 0);
    if (length > 0)
        std::memcpy(ctx._inputCopy.data(), data, size_t(length));
    if (!countOnly && out.buffer && out.capacity > 0)
        std::memset(out.buffer, 0, size_t(std::min<int32_t>(2000, out.capacity)));
    t.input = ctx._inputCopy.data();
    t.inputLength = length;
    fp.fileType = fileKindOf(ctx._inputCopy.data(), length, fp.subType);
    ctx._ConvertOutBuffer.reset(new uint8_t[CONVERT_OUT_BUFFER_SIZE]());
    // The event loop runs only while the status is 0, so ST_DECODING has to have that value.
    ctx._decodeEndWork = ST_DECODING;

    // 4 (before decoding: the container fills its header into the context).
    ctx._mode = mode;
    ctx._countOnly = countOnly;
    ctx._keepText = (mode & MODE_KEEP_TEXT) != 0;
    ctx._keepMarkers = (mode & MODE_KEEP_MARKERS) != 0;
    ctx._chordDetect = (mode & MODE_CHORDS) != 0;
    resetTables(t, fp);

    // 2. Input decoder.
    if (!DecodeFileInit(ctx, stream)) {
        ctx._decodeEndWork = length > 0 ? ST_DECODER_INIT : ST_EMPTY;
        freeRunBuffers(ctx, t);
        return 0;
    }
    if (length == 0) {
        ctx._decodeEndWork = ST_EMPTY;
        freeRunBuffers(ctx, t);
        return 0;
    }

    // 3.
    out.produced = 0;
    t.currentTick = 0;

    // 5. Song settings.
    initDBSTRUCT(*stream.settings);
    // A container's settings are read from the header in the context, so this step must come after
    // DecodeFileInit; those of an SMF are read from the undecoded copy.
    if (fp.fileType == FILETYPE_SMF)
        loadSongSettings_MID(ctx._inputCopy.data(), length, *stream.settings);
    else
        loadSongSettings_QKx(ctx._HeaderQKx, *stream.settings);

    Run run(ctx, stream, countOnly);
    // 6. Division, 7. header.
    if (!run.readHeader(mode)) {
        out.produced = run.produced;
        freeRunBuffers(ctx, t);
        return 0;
    }
    run.loop(mode);

    // The hook is left out after an error, when the tables may cover only part of the song.
    if (mode == MODE_NORMALISE && ctx._decodeEndWork >= 0 && ctx.hooks && ctx.hooks->endOfRun)
        ctx.hooks->endOfRun(ctx, stream);

    // A song that ends inside a bar counts that bar too, so the times of its
    // last bar are not cut back to the end of the bar before.
    const bool barInProgress = mode == MODE_NORMALISE
        && (ctx._beat > 0 || ctx._halfBeatMarked || ctx._ticksSinceMark > 0);
    // Ending two beats into bar index 7 gives 8 bars; ending exactly on the line that opened index
    // 8 gives 8 as well.
    t.bars = int16_t(std::min(ctx._bar + (barInProgress ? 1 : 0), MAX_BARS));
    out.produced = run.produced;
    ctx._totCharDecoded = run.produced;
    // Failure is answered with 0, while out.produced keeps the number of bytes reached.
    if (ctx._decodeEndWork < 0) {
        freeRunBuffers(ctx, t);
        return 0;
    }
    // The length field copied from the input is replaced with the real size, high byte first. With
    // 1000 bytes and a 22-byte header it is 978, written 00 00 03 D2. A counting run has no output
    // to correct.
    if (!countOnly && out.buffer && ctx._headerLength <= run.produced) {
        const uint32_t trackLength = uint32_t(run.produced - ctx._headerLength);
        uint8_t *p = out.buffer + ctx._headerLength - 4;
        p[0] = uint8_t(trackLength >> 24);
        p[1] = uint8_t(trackLength >> 16);
        p[2] = uint8_t(trackLength >> 8);
        p[3] = uint8_t(trackLength);
    }
    // Called while t.input still points to the copy, which the next line releases.
    partSettingsRunEnd(ctx, stream);
    freeRunBuffers(ctx, t);
    return run.produced;
}

int _calculate_MIDI_precount(ExtractContext &, s_StreamData &stream, int off, int bars,
                             int excludedPart)
{
    s_SongTables &t = *stream.songTables;
    t.precountBars = 0;
    if (off || bars <= 0)
        return 1;
    // Looks for the first of the leading bars that has a note and adds as many bars as are missing
    // before it. With bars = 2, a note in bar 0 gives 2, a first note in bar 1 gives 1, and none
    // in either gives 0. noteMap must come from a finished run.
    for (int bar = 0; bar < bars && bar < MAX_BARS; ++bar) {
        for (int part = 0; part < MAX_PARTS; ++part) {
            // Parts 9 and 25 are channel 9 of each port, the General MIDI drum channel, so drums
            // alone do not call for a precount.
            if (part == excludedPart || part == 9 || part == 25)
                continue;
            if (t.noteMap[part][0][bar] & 0x03) {
                t.precountBars = int16_t(bars - bar);
                return 1;
            }
        }
    }
    return 1;
}

int32_t NormalizeMidiSequence(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                              int32_t length, int precountBars, int excludedPart)
{
    if (precountBars <= 0) {
        // The flag keeps handleTimeSignature from arming a precount. The bar count is cleared as
        // well, because resetTables would carry over the value of an earlier song.
        ctx._extract_fastRun = true;
        if (stream.songTables)
            stream.songTables->precountBars = 0;
        return _nomalizeSequence(ctx, stream, data, length, MODE_NORMALISE, false);
    }
    ctx._extract_fastRun = false;
    // If the counting run fails, the writing run is not tried and the failure status stays in the
    // context.
    if (_nomalizeSequence(ctx, stream, data, length, MODE_NORMALISE, true) == 0)
        return 0;
    _calculate_MIDI_precount(ctx, stream, 0, precountBars, excludedPart);
    return _nomalizeSequence(ctx, stream, data, length, MODE_NORMALISE, false);
}

int32_t NormalizeSequenceCutEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data,
                                  int32_t length)
{
    // Mode 0 sets none of the keep or chord bits, so lyrics, markers and the text after the @
    // header are left out.
    return _nomalizeSequence(ctx, stream, data, length, 0, false);
}
