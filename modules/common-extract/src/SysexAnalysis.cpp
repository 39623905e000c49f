/*
 * Reads one SysEx event from the context's event buffer and turns it into chords, lyric rows,
 * highlight positions, part flags or an entry of the SysEx table. AnalyseSxs is the way in: maker
 * messages end in makerMessage, while others may set a chord or part and still reach the table.
 * Lyric lines are loaded first and get their ticks from later show messages. The context carries
 * this state between calls, so events must come in song order.
 */
#include "SysexAnalysis.h"

#include "ExtractLog.h"
#include "MidiText.h"
#include "PartSettings.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t kMakerHeader[4] = {0x00, 0x20, 0x24, 0x00};

// Text from offset 7 of a maker message up to its F7h (or the message end).
int makerDataEnd(const uint8_t *msg, int len)
{
    int end = 7;
    // A missing F7h is allowed: the text then ends at len. A message without data gives 7, so
    // loops starting at 7 do nothing.
    while (end < len && msg[end] != 0xF7)
        ++end;
    return end;
}

// Lyrics first collected from text events give way to the SysEx text lines.
void restartForSysexText(ExtractContext &ctx, s_SongTables &t)
{
    // The counters are reset only while text-event lyrics are present. Clearing the flag below
    // keeps the next SysEx line from wiping rows already stored.
    if (ctx._lyricsPresent) {
        t.chordCount = 0;
        t.textLineCount = 0;
        t.sylCount = 0;
        t.cc31Seen = 0;
        t.privateTextSeen = 0;
    }
    ctx._isSysExMode = true;
    ctx._lyricsPresent = false;
}

// The first chord format to appear wins: _YamahaChord blocks this one, and the _SysExChord set
// here makes AnalyseSxs pass over the other from then on.
int16_t makerChord(ExtractContext &ctx, s_StreamData &stream, const uint8_t *msg, int len)
{
    const int16_t keep = ctx._chordDetect ? 1 : 0;
    if (ctx._YamahaChord)
        return keep;
    char name[16] = {};
    int n = 0;
    const int end = makerDataEnd(msg, len);
    for (int i = 7; i < end && n < 10; ++i)
        if (msg[i] >= 0x20)
            name[n++] = char(msg[i]);
    const char *start = name;
    if (stream.fileParams && stream.fileParams->fileType != FILETYPE_SMF) {
        // Containers write "x<name>|...": the first character and the tail go.
        if (char *bar = std::strchr(name, '|'))
            *bar = '\0';
        // "xAm7|C" is cut to "xAm7" at the bar and becomes "Am7" here. An empty name stays as it
        // is, so start never passes the terminator.
        if (*start)
            ++start;
    }
    storeChord(ctx, stream, start, int(std::strlen(start)));
    ctx._SysExChord = true;
    return keep;
}

int16_t makerTextLine(ExtractContext &ctx, s_StreamData &stream, const uint8_t *msg, int len, int k)
{
    s_SongTables &t = *stream.songTables;
    const int16_t keep = ctx._keepText ? 1 : 0;
    if (k == 0) {
        std::memset(ctx._sysTextValid, 0, sizeof ctx._sysTextValid);
        ctx._sysTextOffset = 0;
        ctx._sysPtrCnt = 0;
    }
    // This must run before the slot is worked out, since it can set textLineCount back to 0.
    restartForSysexText(ctx, t);

    uint8_t text[128] = {};
    int n = 0;
    const int end = makerDataEnd(msg, len);
    for (int i = 7; i < end && n < int(sizeof text); ++i)
        if (msg[i] != '\n')
            text[n++] = msg[i];
    n = utf8CutLength(text, n, TEXTLINE_MAX_VISIBLE);

    // A slot beyond the rows table is not written, but the line still counts:
    // showing it is a row that does not fit, which fails the run.
    const int slot = t.textLineCount + ctx._sysTextOffset;
    TEXTLINE_EV *line = slot >= 0 && slot < MAX_TEXT_ROWS ? &t.textLines[slot] : nullptr;
    if (line) {
        std::memset(line->text, 0, sizeof line->text);
        std::memcpy(line->text, text, size_t(n));
    }
    // A channel label is marked with FFh and does not move the offset, so the next line takes over
    // its row. With textLineCount 10 and a label as the second of three lines, the slots are 10,
    // 11 and 11.
    if (isChannelLabel(reinterpret_cast<const char *>(text), n)) {
        if (line)
            line->text[0] = char(0xFF);
        ctx._sysTextValid[k] = false;
    } else {
        ctx._sysTextValid[k] = true;
        ++ctx._sysTextOffset;
    }
    return keep;
}

int16_t makerShow(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = *stream.songTables;
    const int16_t keep = ctx._keepText ? 1 : 0;
    if (ctx._sysPtrCnt >= 0 && ctx._sysPtrCnt <= 3 && ctx._sysTextValid[ctx._sysPtrCnt]) {
        restartForSysexText(ctx, t);
        if (t.textLineCount >= 0 && t.textLineCount < MAX_TEXT_ROWS)
            t.textLines[t.textLineCount].tick = t.currentTick;
        countTextRowEvent(ctx, stream);
        ctx._cc31LastValue = 0;
    }
    // The counter moves on even when the line was a label, so the number of show messages stays in
    // step with the line numbers.
    ++ctx._sysPtrCnt;
    return keep;
}

int16_t makerMessage(ExtractContext &ctx, s_StreamData &stream, const uint8_t *msg, int len)
{
    const int16_t keep = ctx._keepText ? 1 : 0;
    switch (msg[6]) {
    case 0x01:
        return makerChord(ctx, stream, msg, len);
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
        return makerTextLine(ctx, stream, msg, len, msg[6] - 4);
    case 0x08:
        return makerShow(ctx, stream);
    case 0x17:
        if (stream.songTables->cc31Seen)
            return 0;
        stream.songTables->privateTextSeen = 1;
        if (len > 7)
            takeHighlightPosition(ctx, stream, msg[7]);
        return keep;
    case 0x03:
    case 0x09:
    case 0x0F:
        return keep;
    default:
        return 0;
    }
}

void storeInSysexTable(s_SongTables &t, const uint8_t *msg, int len, int bar, int port)
{
    const int count = std::clamp<int>(t.sysexCount, 0, SYSEX_TABLE_ENTRIES - 1);
    uint8_t *entry = t.sysexTable + count * SYSEX_TABLE_ENTRY_BYTES;
    std::memset(entry, 0, SYSEX_TABLE_ENTRY_BYTES);
    const int16_t b = int16_t(bar), p = int16_t(port);
    std::memcpy(entry, &b, 2);
    std::memcpy(entry + 2, &p, 2);
    const int n = std::min({int(msg[1]) + 2, 99, len});
    std::memcpy(entry + 4, msg, size_t(n));
    if (t.sysexCount < 99)
        ++t.sysexCount;
}

} // namespace

int16_t AnalyseSxs(ExtractContext &ctx, s_StreamData &stream, int bar, int port)
{
    uint8_t *msg = ctx._eventBuffer;
    const int len = std::clamp(ctx._eventLength, 0, int(sizeof ctx._eventBuffer));
    if (len < 2 || msg[0] != 0xF0 || !stream.songTables)
        return 1;
    s_SongTables &t = *stream.songTables;

    if (len >= 7 && std::memcmp(msg + 2, kMakerHeader, 4) == 0)
        return makerMessage(ctx, stream, msg, len);

    if (len >= 9 && msg[2] == 0x43 && msg[3] == 0x7E && msg[4] == 0x02 && !ctx._SysExChord
        && ctx._chordDetect) {
        ctx._YamahaChord = true;
        char name[CHORD_NAME_CHARS];
        if (xfChordName(msg + 5, name))
            storeChord(ctx, stream, name, int(std::strlen(name)));
    }

    const bool gs = len >= 10 && msg[2] == 0x41 && (msg[3] == 0x00 || msg[3] == 0x10) && msg[4] == 0x42
                    && msg[5] == 0x12 && msg[6] == 0x40;
    if (gs) {
        const uint8_t param = msg[8], value = msg[9];
        bool revChoTaken = false;
        // Reverb and chorus live in the GS system block 40 01 xx.
        if (msg[7] == 0x01)
            revChoTaken = substituteRevCho(ctx, stream, msg, 0, len) != 0;
        if ((msg[7] & 0xF0) == 0x10) {
            const int block = msg[7] & 0x0F;
            if (param == 0x15 && value != 0) {
                // The block stands for the channel last given to it by parameter 02h, so that
                // message has to come earlier to count. On port 1 with block 0 mapped to 9, the
                // part is 1 * 16 + 9 = 25.
                const int part = port * 16 + ctx._gsRxChannelMap[block];
                if (part >= 0 && part < MAX_PARTS && stream.settings)
                    for (int layer = 0; layer < MAX_LAYERS; ++layer)
                        stream.settings->layer[part][layer].flags |= DBL_DRUM;
            } else if (param == 0x02) {
                ctx._gsRxChannelMap[block] = value & 0x0F;
            }
        }
        // What substituteRevCho has taken stays out of the table, unless the parameter is 15h.
        if (revChoTaken && param != 0x15)
            return 1;
    }

    // 61h is 97, which with the two leading bytes makes 99, the most that one entry takes. Longer
    // messages are left out, not cut.
    if (msg[1] <= 0x61)
        storeInSysexTable(t, msg, len, bar, port);
    return 1;
}
