/*
 * Turns the text, lyric, marker, chord and controller events of a MIDI stream into the rows,
 * syllables, chords and markers of the stream's song tables. Characters gather in
 * ctx._bufferMevText, with _ptrTextLine as its fill level, until addNewLiricsRow moves them into
 * the row table. Each event that adds visible text also adds a syllable that holds the position
 * reached in the row and the current tick. Where a full table fails the run, _decodeEndWork turns
 * negative, and callers test it before they go on writing. At the end, midiEndOfTrack closes the
 * row still open and midiEndOfRun counts the chord still being built.
 */
#include "MidiText.h"

#include "ExtractLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr int ROW_CAPACITY = TEXTLINE_MAX_VISIBLE; // 41 bytes of text per row
// Each name field keeps one byte for its terminating zero; the slots are cleared before a name is
// copied in.
constexpr int CHORD_MAX = CHORD_NAME_CHARS - 1;     // 15
constexpr int MARKER_MAX = MARKER_NAME_CHARS - 1;   // 15

// Requires songTables to be set, as the pointer is dereferenced without a test.
s_SongTables &tablesOf(s_StreamData &stream) { return *stream.songTables; }

// Works on bytes: both bytes of a two-byte UTF-8 letter count as visible, while the blank and
// control codes do not.
bool isVisible(uint8_t c) { return c >= 0x21; }

// Keeps the first failure: later limits within the same event must not hide it.
void failRun(ExtractContext &ctx, int32_t status)
{
    // A negative value means the run has already failed, and that status is kept.
    if (ctx._decodeEndWork >= 0)
        ctx._decodeEndWork = status;
}

// Adds one syllable at the end of the table. With the table full it fails the run and returns
// false, leaving the count unchanged.
bool appendSyl(ExtractContext &ctx, s_SongTables &t, uint8_t pos, int row, int32_t tick)
{
    if (t.sylCount < 0 || t.sylCount >= MAX_SYLS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many text syls");
        failRun(ctx, ST_TOO_MANY_SYLS);
        return false;
    }
    SYL_EV &s = t.syls[t.sylCount++];
    s.pos = pos;
    s.row = int16_t(row);
    s.tick = tick;
    return true;
}

bool rowHasVisible(const ExtractContext &ctx)
{
    // The fill level is capped here because this may run before the clamp in addNewLiricsRow.
    for (int i = 0; i < std::min(ctx._ptrTextLine, ROW_CAPACITY); ++i)
        if (isVisible(uint8_t(ctx._bufferMevText[i])))
            return true;
    return false;
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
int utf8SequenceLength(uint8_t c)
{
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences begin at 0xC2.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    // Lead bytes above 0xF4 would give values past U+10FFFF.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// When the row ends in the first bytes of a UTF-8 sequence that can no longer be
// completed (the row is full), those bytes are taken off so no character is split.
void trimIncompleteTail(ExtractContext &ctx)
{
    int start = ctx._ptrTextLine;
    // Steps back over at most four continuation bytes, which is enough to reach the lead byte of
    // any valid sequence.
    while (start > 0 && start > ctx._ptrTextLine - 4) {
        const uint8_t c = uint8_t(ctx._bufferMevText[start - 1]);
        if ((c & 0xC0) != 0x80)
            break;
        --start;
    }
    if (start == 0)
        return;
    const int lead = start - 1;
    const int need = utf8SequenceLength(uint8_t(ctx._bufferMevText[lead]));
    // For a 41-byte row ending in E2 82, lead is 39 and need is 3, but only 2 bytes are there, so
    // the row shrinks to 39 bytes. A complete last character is left alone.
    if (need > 1 && ctx._ptrTextLine - lead < need) {
        ctx._ptrTextLine = lead;
        ctx._bufferMevText[lead] = '\0';
    }
}

int visibleCount(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        if (isVisible(uint8_t(p[i])))
            ++v;
    return v;
}

// Puts the characters of one event into the row; they form one syllable.
void addTextToRow(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len)
{
    s_SongTables &t = tablesOf(stream);
    // The fill level indexes the buffer below, so it is forced into range first.
    ctx._ptrTextLine = std::clamp(ctx._ptrTextLine, 0, ROW_CAPACITY);
    int added = 0;
    for (int i = 0; i < len; ++i) {
        uint8_t c = data[i];
        if (c == 0)
            break;
        // The double quote is a single byte that cannot occur inside a UTF-8 sequence, so the swap
        // cannot damage a character.
        if (c == '"')
            c = '\'';
        // The row is full: it is broken at its last blank and the word after that blank opens the
        // next row. With the blank at index 35, bytes 36 to 40 move, the closed row keeps 35
        // bytes, and the new character lands at index 5.
        if (ctx._ptrTextLine >= ROW_CAPACITY) {
            int blank = -1;
            // The search stops at index 1, since breaking at a blank in index 0 would leave an
            // empty row to close.
            for (int k = ROW_CAPACITY - 1; k >= 1; --k)
                if (ctx._bufferMevText[k] == ' ') {
                    blank = k;
                    break;
                }
            if (blank < 0) {
                // A full row without a blank keeps its text; the rest is dropped.
                if ((c & 0xC0) == 0x80)
                    trimIncompleteTail(ctx);
                return;
            }
            char moved[TEXTLINE_CHARS] = {};
            // Zero when the blank is the last byte; the new row then starts empty.
            const int movedLen = ctx._ptrTextLine - (blank + 1);
            std::memcpy(moved, ctx._bufferMevText + blank + 1, size_t(movedLen));
            ctx._ptrTextLine = blank;
            // The closed row ends at its last stored syllable rather than now, because the current
            // event carries on into the new row.
            const int32_t endTick = t.sylCount > 0 ? t.syls[t.sylCount - 1].tick : t.currentTick;
            addNewLiricsRow(ctx, stream, endTick);
            // A failed close returns before the buffer is reset, so nothing may be moved into it.
            if (ctx._decodeEndWork < 0)
                return;
            std::memcpy(ctx._bufferMevText, moved, size_t(movedLen));
            ctx._ptrTextLine = movedLen;
            // Closing the row set _cntSyl to zero, so the visible bytes carried over are counted
            // afresh, including those from earlier events.
            added = visibleCount(moved, movedLen);
        }
        ctx._bufferMevText[ctx._ptrTextLine++] = char(c);
        if (isVisible(c))
            ++added;
    }
    // An event of blanks alone stays in the row but makes no syllable.
    if (added > 0) {
        ctx._cntSyl += added;
        // The position is the running count of visible bytes in the row, cut to 7 bits: "Hel"
        // followed by "lo" gives 3, then 5.
        appendSyl(ctx, t, uint8_t(ctx._cntSyl & 0x7F), t.textLineCount, t.currentTick);
    }
}

// The prefix must be given in capitals, as only the text is converted.
bool startsWithNoCase(const char *text, int length, const char *prefix)
{
    const int n = int(std::strlen(prefix));
    if (length < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (std::toupper(uint8_t(text[i])) != prefix[i])
            return false;
    return true;
}

// An index past the end gives false, so callers can probe positions without checking the length
// themselves.
bool digitAt(const char *text, int length, int i)
{
    return i < length && text[i] >= '0' && text[i] <= '9';
}

bool containsText(const char *haystack, const char *needle) { return std::strstr(haystack, needle) != nullptr; }

// Controllers 98 and 100 carry chords only when no other chord source is active and a text or
// lyric event has been seen. midiXfChordEvent sets _YamahaChord, which shuts this path off.
bool chordConditions(const ExtractContext &ctx, s_StreamData &stream)
{
    const DBSTRUCT *db = stream.settings;
    const bool channelFree = !db || db->layer[0][0].program == 255;
    return channelFree && ctx._chordDetect && !ctx._SysExChord && !ctx._YamahaChord && ctx._lyricsPresent;
}

// Controller chord being built in the next chord slot: counted when its name is a note.
void finishControllerChord(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = tablesOf(stream);
    // A negative _ptrChordLine means that no chord is being built.
    if (ctx._ptrChordLine < 0)
        return;
    ctx._ptrChordLine = -1;
    if (t.chordCount < 0 || t.chordCount >= MAX_CHORDS)
        return;
    const char first = t.chords[t.chordCount].name[0];
    // Counting is what turns the slot into a stored chord. A name not starting with A to G stays
    // uncounted, and the next chord reuses its slot.
    if (first >= 'A' && first <= 'G')
        countChordEvent(ctx, stream);
}

// Indexed by root or bass number; entry 0 is a filler, since xfChordName refuses root 0 and skips
// bass 0.
const char *const _yamahaChordNoteList[8] = {"", "C", "D", "E", "F", "G", "A", "B"};
// Indexed by chord type. xfChordName reads up to index 33, so the last entry is not appended to a
// name.
const char *const _yamahaChordTypeList[35] = {
    "Maj", "Maj6", "Maj7", "Maj7(#11)", "Maj(9)", "Maj7(9)", "Maj6(9)", "aug", "min", "min6",
    "min7", "min7b5", "min(9)", "min7(9)", "min7(11)", "minMaj7", "minMaj7(9)", "dim", "dim7", "7",
    "7sus4", "7b5", "7(9)", "7(#11)", "7(13)", "7(b9)", "7(b13)", "7(#9)", "Maj7aug", "7aug",
    "8", "5", "sus4", "sus2", "cc"};

// Nibble 2 gives a flat and 4 a sharp; other values add no sign.
const char *accidental(uint8_t highNibble)
{
    return highNibble == 2 ? "b" : highNibble == 4 ? "#" : "";
}

} // namespace

// Returns the number of leading bytes that form whole, valid characters, which equals n when the
// entire text is valid.
int utf8ValidPrefix(const uint8_t *p, int n)
{
    int i = 0;
    while (i < n) {
        const uint8_t c = p[i];
        const int len = utf8SequenceLength(c);
        // A sequence cut off by the end of the text counts as invalid, which also keeps the reads
        // below within n.
        if (len == 0 || i + len > n)
            return i;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
        // Overlong three- and four-byte forms, surrogates and values above U+10FFFF.
        if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F)
            || (c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] > 0x8F))
            return i;
        i += len;
    }
    return n;
}

// Returns how many of n bytes to keep so that at most max remain and valid UTF-8 is not split
// inside a character.
int utf8CutLength(const uint8_t *p, int n, int max)
{
    if (n <= max)
        return n;
    // Text that is not valid UTF-8 is taken as one byte per character and cut exactly at max.
    if (utf8ValidPrefix(p, n) != n)
        return max;
    int cut = max;
    // p[cut] is the first byte dropped. With max 15 and a two-byte letter at 14 and 15, p[15] is a
    // continuation byte, so the cut moves to 14 and the letter is dropped whole.
    while (cut > 0 && (p[cut] & 0xC0) == 0x80)
        --cut;
    return cut;
}

// Recognises rows such as "Ch 1", "MIDI 1" or "Canale 3" in any case; addNewLiricsRow discards
// them instead of storing them as lyrics.
bool isChannelLabel(const char *text, int length)
{
    if (!text)
        return false;
    // A negative length counts as zero, and a zero byte inside the text ends it early.
    length = int(strnlen(text, size_t(std::max(length, 0))));
    if (startsWithNoCase(text, length, "CH") && length > 2 && (text[2] == ' ' || digitAt(text, length, 2)))
        return true;
    // The digit may follow the word directly or after one other character, so both "MIDI1" and
    // "MIDI 1" match.
    if (startsWithNoCase(text, length, "MIDI") && (digitAt(text, length, 4) || digitAt(text, length, 5)))
        return true;
    if (startsWithNoCase(text, length, "CANALE") && (digitAt(text, length, 6) || digitAt(text, length, 7)))
        return true;
    return false;
}

// Moves only the count: the slot at the old chordCount must already hold the name and tick, as it
// does for chords built by the controllers.
bool countChordEvent(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = tablesOf(stream);
    if (t.chordCount < 0 || t.chordCount >= MAX_CHORDS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many chords");
        failRun(ctx, ST_TOO_MANY_CHORDS);
        return false;
    }
    ++t.chordCount;
    return true;
}

// Raises only the row count; the row's text and tick are not touched here.
bool countTextRowEvent(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = tablesOf(stream);
    if (t.textLineCount < 0 || t.textLineCount >= MAX_TEXT_ROWS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many text rows");
        failRun(ctx, ST_TOO_MANY_ROWS);
        return false;
    }
    ++t.textLineCount;
    return true;
}

// Raises only the syllable count, unlike appendSyl, which also fills the slot.
bool countSylEvent(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables &t = tablesOf(stream);
    if (t.sylCount < 0 || t.sylCount >= MAX_SYLS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many text syls");
        failRun(ctx, ST_TOO_MANY_SYLS);
        return false;
    }
    ++t.sylCount;
    return true;
}

// Stores a complete chord at the current tick. The name is cut to 15 bytes on a character
// boundary, and an empty name is stored too.
bool storeChord(ExtractContext &ctx, s_StreamData &stream, const char *name, int length)
{
    s_SongTables &t = tablesOf(stream);
    if (t.chordCount < 0 || t.chordCount >= MAX_CHORDS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many chords");
        failRun(ctx, ST_TOO_MANY_CHORDS);
        return false;
    }
    CHORD_EV &c = t.chords[t.chordCount];
    std::memset(c.name, 0, sizeof c.name);
    length = int(strnlen(name, size_t(std::max(length, 0))));
    const int n = utf8CutLength(reinterpret_cast<const uint8_t *>(name), length, CHORD_MAX);
    std::memcpy(c.name, name, size_t(n));
    c.tick = t.currentTick;
    ++t.chordCount;
    return true;
}

// Closes the row in the buffer: adds its end syllable, stores the text under the current row
// number and resets the buffer. A negative endTick means the current tick. On failure it returns
// before the reset.
void addNewLiricsRow(ExtractContext &ctx, s_StreamData &stream, int32_t endTick)
{
    s_SongTables &t = tablesOf(stream);
    const int row = t.textLineCount;
    // The end syllable goes in before the row is stored, so a row with visible text always has a
    // syllable to take its start tick from.
    if (rowHasVisible(ctx)
        && !appendSyl(ctx, t, SYL_END_OF_ROW, row, endTick >= 0 ? endTick : t.currentTick))
        return;
    ctx._ptrTextLine = std::clamp(ctx._ptrTextLine, 0, ROW_CAPACITY);
    ctx._bufferMevText[ctx._ptrTextLine] = '\0';

    if (ctx._ptrTextLine == 0) {
        // Nothing was written since the last close (a song ending right after a
        // closed row, say): no empty row is stored.
    } else if (isChannelLabel(ctx._bufferMevText, ctx._ptrTextLine)) {
        // Removes the label's syllables, including the end of row just added. The row count stays
        // put, so the next row takes over the same number.
        while (t.sylCount > 0 && t.syls[t.sylCount - 1].row == row)
            --t.sylCount;
    } else {
        int first = -1;
        // Syllables of the open row lie together at the end of the table, so walking back to the
        // first other row finds its earliest one.
        for (int i = t.sylCount - 1; i >= 0 && t.syls[i].row == row; --i)
            first = i;
        // A row of blanks has no syllable of its own and borrows the tick of the last one before
        // it. With no syllable in the table at all, the row is dropped.
        if (first < 0 && t.sylCount > 0)
            first = t.sylCount - 1;
        if (first >= 0) {
            if (row < 0 || row >= MAX_TEXT_ROWS) {
                EXTRACT_LOG(LOG_CRITICAL, "Too many text rows");
                failRun(ctx, ST_TOO_MANY_ROWS);
                return;
            }
            TEXTLINE_EV &line = t.textLines[row];
            std::memset(line.text, 0, sizeof line.text);
            std::memcpy(line.text, ctx._bufferMevText, size_t(ctx._ptrTextLine));
            line.tick = t.syls[first].tick;
            ++t.textLineCount;
        }
    }
    std::memset(ctx._bufferMevText, 0, sizeof ctx._bufferMevText);
    ctx._ptrTextLine = 0;
    ctx._cntSyl = 0;
}

// Builds a chord name from three bytes: root, type and bass, where root and bass hold the note in
// the low nibble and the accidental in the high one. 0x23, 19, 0x32 gives "Eb7/D". The out buffer
// needs CHORD_NAME_CHARS bytes.
bool xfChordName(const uint8_t *b, char *out)
{
    out[0] = '\0';
    const uint8_t root = b[0] & 0x0F;
    if (root == 0 || root > 7)
        return false;
    char name[64] = {};
    std::strcat(name, _yamahaChordNoteList[root]);
    std::strcat(name, accidental(b[0] >> 4));
    // A type above 33 adds nothing, leaving the root and its accidental.
    if (b[1] <= 33)
        std::strcat(name, _yamahaChordTypeList[b[1]]);
    const uint8_t bass = b[2] & 0x0F;
    // 0x7F means no bass note, and a bass on the root's own letter is not written.
    if (b[2] != 0x7F && bass != 0 && bass != root && bass <= 7) {
        std::strcat(name, "/");
        std::strcat(name, _yamahaChordNoteList[bass]);
        std::strcat(name, accidental(b[2] >> 4));
    }
    // out was emptied at the start and is filled only after this check, so a refused name leaves
    // it empty.
    if (std::strlen(name) > size_t(CHORD_MAX))
        return false;
    std::strcpy(out, name);
    return true;
}

void takeHighlightPosition(ExtractContext &ctx, s_StreamData &stream, uint8_t value)
{
    s_SongTables &t = tablesOf(stream);
    // 127 stores no position; it arms the function, and values that come before it are ignored.
    if (value == 127) {
        t.cc31Armed = 1;
        return;
    }
    if (!t.cc31Armed)
        return;
    if (value < ctx._cc31LastValue)
        return;
    // A repeated value counts only when another row has been stored since the last one.
    if (value == ctx._cc31LastValue && t.textLineCount == ctx._cc31LastRows)
        return;
    // Positions refer to the latest stored row, which is -1 while there is none.
    const int row = t.textLineCount - 1;
    if (row != ctx._cc31LastClosedRow) {
        // A new row began: the previous syllable ends its row. The row is noted
        // even when no syllable exists yet, so that the next value of the same
        // row does not take the first one for an end of row.
        ctx._cc31LastClosedRow = row;
        if (t.sylCount > 0)
            t.syls[t.sylCount - 1].pos = SYL_END_OF_ROW;
    }
    if (!appendSyl(ctx, t, value, row, t.currentTick))
        return;
    ctx._cc31LastValue = value;
    ctx._cc31LastRows = t.textLineCount;
}

// Until an event starting with '@' arrives, short texts starting with A to G are chords; after it,
// text is karaoke lyrics. The '@' event itself is only a switch.
void midiTextEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len)
{
    if (ctx._isSysExMode || !data || len < 0)
        return;
    s_SongTables &t = tablesOf(stream);
    ctx._lyricsPresent = true;
    if (!ctx._atHeaderSeen) {
        if (len > 0 && data[0] == '@') {
            ctx._atHeaderSeen = true;
            return;
        }
        // Chords written as text before the karaoke header.
        if (len == 0 || len > 14 || data[0] < 'A' || data[0] > 'G')
            return;
        char name[32] = {};
        int n = 0;
        // Stops at 30 characters, so the zero-filled array stays terminated for the string
        // functions below.
        for (int i = 0; i < len && n < 30 && data[i] != 0; ++i) {
            const char c = char(data[i]);
            if (c == '\n' || c == '\r' || c == ' ' || c == '_')
                continue;
            name[n++] = c;
        }
        // Shortens "Amin7" to "Am7". The ranges overlap, hence memmove, and the extra byte carries
        // the terminating zero.
        if (char *m = std::strstr(name, "min"))
            std::memmove(m + 1, m + 3, std::strlen(m + 3) + 1);
        // Drops the ordinal ending: "C7th" becomes "C7".
        if (char *th = std::strstr(name, "th"))
            std::memmove(th, th + 2, std::strlen(th + 2) + 1);
        // A slash with no bass after it is no part of the name.
        if (char *slash = std::strrchr(name, '/'); slash && slash > name && slash[1] == '\0')
            *slash = '\0';
        name[CHORD_MAX] = '\0';
        EXTRACT_LOG(LOG_DEBUG, "ZOR Chords  %s", name);
        storeChord(ctx, stream, name, int(std::strlen(name)));
        return;
    }
    // Further '@' lines after the header are not lyrics.
    if (len == 0 || data[0] == '@')
        return;
    // A leading slash or backslash starts a new row, so the old one is closed first and the sign
    // itself is not stored.
    if (data[0] == '/' || data[0] == '\\') {
        addNewLiricsRow(ctx, stream);
        if (ctx._decodeEndWork < 0)
            return;
        ++data;
        --len;
    }
    (void)t;
    addTextToRow(ctx, stream, data, len);
}

void midiLyricEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len)
{
    if (ctx._isSysExMode || !data || len < 0)
        return;
    s_SongTables &t = tablesOf(stream);
    // Only the first lyric event can choose the '%' and '<' form here, and the choice then holds
    // for later events.
    const bool first = !ctx._lyricEventSeen;
    ctx._lyricEventSeen = true;
    ctx._lyricsPresent = true;
    if (first && len > 0 && (data[0] == '%' || data[0] == '<'))
        ctx._soltonText = true;

    if (ctx._soltonText) {
        if (len < 2)
            return;
        if (data[0] == '%') {
            storeChord(ctx, stream, reinterpret_cast<const char *>(data + 1), len - 1);
        } else if (data[0] == '<') {
            // In this form one event is a whole row, cut to the row capacity without splitting a
            // character.
            const int n = utf8CutLength(data + 1, len - 1, ROW_CAPACITY);
            std::memset(ctx._bufferMevText, 0, sizeof ctx._bufferMevText);
            int w = 0;
            for (int i = 0; i < n && data[1 + i] != 0; ++i)
                ctx._bufferMevText[w++] = data[1 + i] == '"' ? '\'' : char(data[1 + i]);
            // Filling the buffer directly bypasses addTextToRow, so the row's only syllable is the
            // end of row that closing it adds.
            ctx._ptrTextLine = w;
            ctx._cntSyl = w;
            addNewLiricsRow(ctx, stream);
        }
        return;
    }

    if (len == 0)
        return;
    auto isRowEnd = [](uint8_t c) { return c == '\n' || c == '\r' || c == '|'; };
    if (isRowEnd(data[0])) {
        addNewLiricsRow(ctx, stream);
        // The rest of the event opens the new row rather than being lost.
        ++data;
        --len;
        if (len == 0 || ctx._decodeEndWork < 0)
            return;
    }
    // The closing character is kept out of the row. For "\r\n" the first byte closes the row and
    // the second finds an empty buffer, so no blank row appears.
    const bool closes = isRowEnd(data[len - 1]);
    addTextToRow(ctx, stream, data, closes ? len - 1 : len);
    if (ctx._decodeEndWork < 0)
        return;
    // A row of 40 or more bytes that ends in a blank is closed now, at a word boundary, before it
    // would need wrapping. The length test comes first and keeps the index valid.
    const bool longRow = ctx._ptrTextLine >= 40 && ctx._bufferMevText[ctx._ptrTextLine - 1] == ' ';
    if (closes || longRow)
        addNewLiricsRow(ctx, stream);
    (void)t;
}

void midiMarkerEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len)
{
    if (!data || len < 0)
        return;
    s_SongTables &t = tablesOf(stream);
    // Ordinary markers replace the private ones: the first to arrive restarts the count at zero.
    if (ctx._privMarkersActive) {
        t.markerCount = 0;
        ctx._privMarkersActive = false;
    }
    int slot = t.markerCount;
    if (slot >= MAX_MARKERS_COUNTED) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many markers");
        // Using the spare slot lets the verse, chorus and ending checks below still run for
        // markers that no longer fit. The table therefore needs one entry more than
        // MAX_MARKERS_COUNTED.
        slot = MAX_MARKERS_COUNTED; // the spare slot after the last, not counted
    }
    MARKER_EV &m = t.markers[slot];
    std::memset(m.name, 0, sizeof m.name);
    const int n = utf8CutLength(data, int(strnlen(reinterpret_cast<const char *>(data), size_t(len))), MARKER_MAX);
    std::memcpy(m.name, data, size_t(n));
    m.bar = uint16_t(ctx._bar);
    m.tick = t.currentTick;
    if (slot < MAX_MARKERS_COUNTED)
        ++t.markerCount;

    char lower[MARKER_NAME_CHARS] = {};
    for (int i = 0; i < n; ++i)
        lower[i] = char(std::tolower(uint8_t(m.name[i])));
    // Converts ticks to milliseconds with the first tempo only: 960 ticks at 480 per quarter and
    // 120 bpm give 1000. The product is 64-bit because 60000 times the tick soon passes 32 bits,
    // and a zero divisor gives 0.
    const int64_t divisor = int64_t(ctx._workTpqn) * int64_t(t.tempo[0].bpm);
    const int64_t ms = divisor > 0 ? int64_t(t.currentTick) * 60000 / divisor : 0;

    if (t.previewTick == 0 && ms > 0) {
        // The preview point is set by the marker following the chorus one, going back 7000000 /
        // _usPerTick ticks from it; with 1000 per tick that is 7000 ticks.
        if (ctx._chorusSeen)
            t.previewTick = t.currentTick - 7000000 / std::max<int32_t>(1, ctx._usPerTick);
        else if (containsText(lower, "chorus"))
            ctx._chorusSeen = true;
    }
    // The chorus tick is taken only from a chorus marker that comes after a verse marker, and a
    // tick already set is not replaced.
    if (!ctx._verseSeen) {
        if (containsText(lower, "verse")) {
            ctx._verseSeen = true;
            ctx._firstVerseMs = int32_t(ms);
        }
    } else if (ctx._chorusState == 0) {
        if (containsText(lower, "chorus") && t.chorusTick == 0) {
            t.chorusTick = t.currentTick;
            ctx._chorusState = 1;
        }
    } else {
        ctx._chorusState = 0;
    }
    // Both words are tested because "finale" does not contain "fine". The end is placed four bars
    // earlier: a marker in bar 60 gives 56.
    if (containsText(lower, "finale") || containsText(lower, "fine"))
        t.endBar = int16_t(ctx._bar - 4);
}

// Takes a marker whose bar number is in bytes 1 and 2, high byte first, with the name from byte 3;
// 01 04 gives bar 260. The marker is written to the table but not yet counted: midiNewBar does
// that.
void midiPrivateMarkerEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data, int len)
{
    if (!data || len < 3)
        return;
    s_SongTables &t = tablesOf(stream);
    if (ctx._privMarkerCount >= MAX_MARKERS_COUNTED) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many markers");
        return;
    }
    const int bar = (data[1] << 8) | data[2];
    MARKER_EV &m = t.markers[ctx._privMarkerCount];
    std::memset(m.name, 0, sizeof m.name);
    const uint8_t *name = data + 3;
    const int nameLen = int(strnlen(reinterpret_cast<const char *>(name), size_t(len - 3)));
    std::memcpy(m.name, name, size_t(utf8CutLength(name, nameLen, MARKER_MAX)));
    m.bar = uint16_t(bar);
    m.tick = int32_t(int64_t(ctx._workTpqn) * ctx._denominator * bar);
    ctx._privMarkers[ctx._privMarkerCount] = m;
    ++ctx._privMarkerCount;
    ctx._privMarkersActive = true;
}

// Counts private markers as their bars are reached. The loop takes several markers of one bar
// together and stops at the first later bar, so table order matters.
void midiNewBar(ExtractContext &ctx, s_StreamData &stream)
{
    if (!ctx._privMarkersActive || ctx._bar > 999)
        return;
    s_SongTables &t = tablesOf(stream);
    while (t.markerCount < ctx._privMarkerCount && t.markerCount < MAX_MARKERS_COUNTED
           && t.markers[t.markerCount].bar <= ctx._bar)
        ++t.markerCount;
}

void midiXfChordEvent(ExtractContext &ctx, s_StreamData &stream, const uint8_t *data7)
{
    if (!data7 || !ctx._chordDetect || ctx._SysExChord)
        return;
    // Set even if the name is then refused, so the controller chords stay off from here on.
    ctx._YamahaChord = true;
    // The three chord bytes are data7[3] to data7[5], so the caller must supply at least six
    // bytes.
    char name[CHORD_NAME_CHARS];
    if (xfChordName(data7 + 3, name))
        storeChord(ctx, stream, name, int(std::strlen(name)));
}

void midiController31(ExtractContext &ctx, s_StreamData &stream, uint8_t value)
{
    s_SongTables &t = tablesOf(stream);
    const DBSTRUCT *db = stream.settings;
    if ((db && db->layer[0][0].program != 255) || t.privateTextSeen)
        return;
    // Noted even when the value is then ignored for not being armed or for going backwards.
    t.cc31Seen = 1;
    takeHighlightPosition(ctx, stream, value);
}

// Value 1 ends the chord being built and opens the next. True means the controller was taken as
// chord data, also when the table turned out to be full.
bool midiController98(ExtractContext &ctx, s_StreamData &stream, uint8_t value)
{
    if (!chordConditions(ctx, stream) || value != 1)
        return false;
    // Must come before the slot is chosen, since it may raise chordCount: a chord built in slot 4
    // is counted, and the new one starts in slot 5.
    finishControllerChord(ctx, stream);
    s_SongTables &t = tablesOf(stream);
    if (ctx._decodeEndWork < 0)
        return true;
    if (t.chordCount < 0 || t.chordCount >= MAX_CHORDS) {
        EXTRACT_LOG(LOG_CRITICAL, "Too many chords");
        failRun(ctx, ST_TOO_MANY_CHORDS);
        return true;
    }
    CHORD_EV &c = t.chords[t.chordCount];
    std::memset(c.name, 0, sizeof c.name);
    c.tick = t.currentTick;
    ctx._ptrChordLine = 0;
    return true;
}

// Each value is one printable ASCII character of the name opened by controller 98.
bool midiController100(ExtractContext &ctx, s_StreamData &stream, uint8_t value)
{
    if (!chordConditions(ctx, stream) || ctx._ptrChordLine < 0 || value < 0x20 || value > 0x7E)
        return false;
    s_SongTables &t = tablesOf(stream);
    // Characters beyond the 15th are swallowed but still reported as taken; the slot's last byte
    // stays zero.
    if (ctx._ptrChordLine < CHORD_MAX && t.chordCount >= 0 && t.chordCount < MAX_CHORDS)
        t.chords[t.chordCount].name[ctx._ptrChordLine++] = char(value);
    return true;
}

void midiEndOfTrack(ExtractContext &ctx, s_StreamData &stream)
{
    // The last row often has no row end after it, so it is stored here.
    if (ctx._lyricsPresent)
        addNewLiricsRow(ctx, stream);
}

void midiEndOfRun(ExtractContext &ctx, s_StreamData &stream)
{
    // A controller chord is normally counted when the next one starts, and the last has no
    // successor.
    if (ctx._lyricsPresent)
        finishControllerChord(ctx, stream);
}
