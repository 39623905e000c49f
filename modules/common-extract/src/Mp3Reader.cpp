/*
 * Reads lyrics, syllable positions and chords embedded in an MP3 buffer into the song tables, and
 * checks whether a buffer holds usable MPEG audio frames. Mp3Text first locates the lyrics, colour
 * and chord blocks in that order, each search starting where an earlier one stopped, and then
 * decodes them in alternating passes, because colour entries need the start times of rows already
 * read. Times are in hundredths of a second. The frame check is separate: _nomalizeMp3 steps over
 * the ID3 tag, finds the first frame header and has isMp3ValidType follow the frames from there.
 */
#include "Mp3Reader.h"

#include "ExtractLog.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

const int _MP3_bitrate[16][5] = {
    {0, 0, 0, 0, 0},
    {32, 32, 32, 32, 8},
    {64, 48, 40, 48, 16},
    {96, 56, 48, 56, 24},
    {128, 64, 56, 64, 32},
    {160, 80, 64, 80, 40},
    {192, 96, 80, 96, 48},
    {224, 112, 96, 112, 56},
    {256, 128, 112, 128, 64},
    {288, 160, 128, 144, 80},
    {320, 192, 160, 160, 96},
    {352, 224, 192, 176, 112},
    {384, 256, 224, 192, 128},
    {416, 320, 256, 224, 144},
    {448, 384, 320, 256, 160},
    {0, 0, 0, 0, 0},
};

// The fourth rate and the reserved version give 0, which no check accepts.
const int _MP3_samplerate[4][4] = {
    {11025, 12000, 8000, 0},   // MPEG-2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
};

namespace {

// A zero byte ends a line too, but the -1 that get() returns at the buffer's end does not, so
// callers test for that separately.
bool isLineEnd(int c) { return c == 0 || c == '\n' || c == '\r'; }

int utf8SequenceLength(uint8_t c)
{
    // Gives 0 for continuation bytes and for 0xC0, 0xC1 and 0xF5 upwards, which start no valid
    // sequence.
    return c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
}

// Valid UTF-8, allowing the last sequence to be cut short by the end.
bool isUtf8Prefix(const char *text, int n)
{
    for (int i = 0; i < n;) {
        const int len = utf8SequenceLength(uint8_t(text[i]));
        if (!len)
            return false;
        // The bound on n lets a last character pass when its remaining bytes lie beyond the end.
        for (int k = 1; k < len && i + k < n; ++k)
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// How many of the n bytes of text to keep, at most max: UTF-8 text is cut
// before a character that would not fit whole; other text (one byte per
// character) at max.
int cutOnCharBoundary(const char *text, int n, int max)
{
    int m = n < max ? n : max;
    if (!isUtf8Prefix(text, n))
        return m;
    int start = m;
    while (start > 0 && (uint8_t(text[start - 1]) & 0xC0) == 0x80)
        --start;
    // With max 15 and a three-byte character starting at 13, lead is 13 and 13 + 3 exceeds 15, so
    // 13 bytes are kept. A character already cut short by the end of the text is dropped the same
    // way.
    if (start > 0) {
        const int lead = start - 1; // last byte that starts a character
        if (lead + utf8SequenceLength(uint8_t(text[lead])) > m)
            m = lead;
    }
    return m;
}

// A block's reader: position in the buffer and its scrambling key.
struct Cursor
{
    int64_t pos = 0;
    bool crypt = false;
    uint8_t key = 0;

    // Call it right after reading the '(' so that the key applies from the next byte on.
    void startCrypt()
    {
        crypt = true;
        key = MP3_CRYPT_START;
    }
};

// Progressive match of a tag, restarting at the first character on a mismatch.
struct TagMatch
{
    // Only the pointer is kept, so the tag's text must outlive the matcher.
    const char *tag;
    int len;
    int at = 0;
    explicit TagMatch(const char *t) : tag(t), len(int(std::strlen(t))) {}
    // Returns true on the byte that completes the tag. Going back to the first character is enough
    // because the tags used here do not repeat their first character.
    bool feed(int c)
    {
        if (c == uint8_t(tag[at]))
            ++at;
        else
            at = c == uint8_t(tag[0]) ? 1 : 0;
        if (at == len) {
            at = 0;
            return true;
        }
        return false;
    }
};

// Value of a bracketed time whose characters (after '[', up to and including
// ']') are in t; -1 when the form is wrong. Digits are only tested for being
// at most '9'.
bool parseTime(const char *t, int n, int &value)
{
    // Refuses positions past the text, so a short one fails instead of being read beyond its end.
    auto d = [&](int i) { return i < n && uint8_t(t[i]) <= '9'; };
    auto sep = [&](int i) { return i < n && (t[i] == ':' || t[i] == '.'); };
    if (!(d(0) && d(1) && sep(2) && d(3) && d(4)))
        return false;
    // "01:23]" gives 6000 + 2000 + 300 = 8300 hundredths.
    int v = (t[0] - '0') * 60000 + (t[1] - '0') * 6000 + (t[3] - '0') * 1000 + (t[4] - '0') * 100;
    if (n > 5 && t[5] == ']') {
        value = v;
        return true;
    }
    // With a fraction, "01:23.45]" gives 8345. On any other form value is left untouched.
    if (sep(5) && d(6) && d(7) && n > 8 && t[8] == ']') {
        value = v + (t[6] - '0') * 10 + (t[7] - '0');
        return true;
    }
    return false;
}

// Decodes one buffer, which is borrowed and must outlive the object. Counts are kept in members
// while decoding and copied to the tables at the end of each pass.
class Mp3Text
{
public:
    // A null buffer gets size 0, so every read reports the end.
    Mp3Text(ExtractContext &ctx, s_SongTables &tables, const uint8_t *buffer, int64_t length, int64_t tail)
        : _ctx(ctx), _t(tables), _buf(buffer), _mp3size(buffer ? length : 0), _tail(tail)
    {
    }

    // Finds the blocks, then runs passes until each block found has ended. The order is fixed: the
    // colour search starts at the lyrics' cursor and the chord search at the colours'.
    void run()
    {
        mp3_load_txt();
        if (!_lyricsInTail && !_piped)
            mp3_load_color();
        if (!_sylt)
            mp3_load_chords();
        while (!allEnded()) {
            const int64_t before = progress();
            // Kept to tell a standstill from a pass that only ended a block without moving a
            // cursor.
            const bool ended[3] = {_txtMp3TxtEndDecodec, _txtMp3ColEndDecodec, _txtMp3ChoEndDecodec};
            mp3_refill_text();
            if (progress() == before && ended[0] == _txtMp3TxtEndDecodec && ended[1] == _txtMp3ColEndDecodec
                && ended[2] == _txtMp3ChoEndDecodec) {
                // nothing moved: every block waits on another, which cannot happen
                // with well-formed blocks; stop rather than spin
                _txtMp3TxtEndDecodec = _txtMp3ColEndDecodec = _txtMp3ChoEndDecodec = true;
            }
        }
    }

private:
    ExtractContext &_ctx;
    s_SongTables &_t;
    const uint8_t *_buf;
    const int64_t _mp3size;
    const int64_t _tail;

    // block state
    bool _isId3 = false;
    bool _lyricsFound = false;
    // Set when the tag lies in the last _tail bytes, and also for the piped form; it turns off the
    // colour and chord searches.
    bool _lyricsInTail = false;
    bool _piped = false;
    bool _sylt = false;
    bool _colorsActive = false;
    bool _chordsActive = false;
    // The end flags start out true and are cleared when a block is found.
    bool _txtMp3TxtEndDecodec = true;
    bool _txtMp3ColEndDecodec = true;
    bool _txtMp3ChoEndDecodec = true;

    Cursor _txt;   // lyrics (its scrambling: _cryptTxtValue / _cryptTxtActive)
    Cursor _col;   // colours
    Cursor _cho;   // chords

    // Frame size as stored after the SYLT tag; _syltConsumed is counted against it.
    uint32_t _LenSylt = 0;
    uint32_t _LenPic = 0;
    int64_t _syltConsumed = 0;   // bytes of the SYLT frame read so far

    // Carried from pass to pass: the time is read ahead of the text or entry it belongs to, except
    // in SYLT, where it follows the text.
    int32_t _txtTime = 0;        // current time of the lyrics
    int32_t _colTime = 0;        // time of the next colour entry
    int32_t _choTime = 0;        // time of the next chord
    int32_t _rowStart = 0;       // start time of the next synchronised row
    int _rowCount = 0;
    int _sylCount = 0;
    int _chordCount = 0;
    // Also the index of the next syllable, since each colour entry fills one.
    int _colIndex = 0;

    bool allEnded() const
    {
        return (!_lyricsFound || _txtMp3TxtEndDecodec) && (!_colorsActive || _txtMp3ColEndDecodec)
            && (!_chordsActive || _txtMp3ChoEndDecodec);
    }
    // A pass that reads and stores nothing leaves this sum as it was, which is how run() detects a
    // standstill.
    int64_t progress() const { return _txt.pos + _col.pos + _cho.pos + _rowCount + _colIndex + _chordCount; }

    // Next byte of a block, descrambled; -1 at the end of the buffer.
    int get(Cursor &c)
    {
        if (c.pos < 0 || c.pos >= _mp3size)
            return -1;
        uint8_t b = _buf[c.pos++];
        if (c.crypt) {
            b ^= c.key;
            // The key advances with each byte and wraps at 256, so scrambled bytes must be read
            // one by one; moving pos directly would put the key out of step.
            c.key = uint8_t(c.key + MP3_CRYPT_STEP);
        }
        return b;
    }

    // After '[': reads at most maxChars characters up to ']' and parses them.
    bool readBracketTime(Cursor &c, int maxChars, int &value)
    {
        char t[16];
        int n = 0;
        // The closing ']' is stored as well, since parseTime needs it to accept the time.
        while (n < maxChars && n < int(sizeof t)) {
            const int ch = get(c);
            if (ch < 0)
                return false;
            t[n++] = char(ch);
            if (ch == ']')
                break;
        }
        return parseTime(t, n, value);
    }

    // Searches c for tag over at most limit bytes (all when limit < 0).
    bool findTag(Cursor &c, const char *tag, int64_t limit)
    {
        // On success the cursor stands just after the tag, ready for readFirstTime.
        TagMatch m(tag);
        for (int64_t n = 0; limit < 0 || n < limit; ++n) {
            const int ch = get(c);
            if (ch < 0)
                return false;
            if (m.feed(ch))
                return true;
        }
        return false;
    }

    // After a block's tag: bytes up to '(' (scrambling on, then '[' must follow)
    // or '['; then the first time. allowCrypt false ignores '('.
    bool readFirstTime(Cursor &c, bool allowCrypt, int maxChars, int &value)
    {
        for (;;) {
            const int ch = get(c);
            if (ch < 0)
                return false;
            if (ch == '(' && allowCrypt) {
                // The bracket that follows is already scrambled, so it is read through get() after
                // the key is set. Anything other than '[' at this point means there is no valid
                // time.
                c.startCrypt();
                if (get(c) != '[')
                    return false;
                break;
            }
            if (ch == '[')
                break;
        }
        return readBracketTime(c, maxChars, value);
    }

    // Next bracket within limit characters must hold a time.
    bool nextTime(Cursor &c, int limit, int &value)
    {
        // Only the first bracket counts. If it holds no valid time the search fails, and the
        // callers then end their block.
        for (int n = 0; n < limit; ++n) {
            const int ch = get(c);
            if (ch < 0)
                return false;
            if (ch == '[')
                return readBracketTime(c, 9, value);
        }
        return false;
    }

    void mp3_load_txt()
    {
        // All tags are sought in a single scan, and the first block recognised decides the form of
        // the lyrics.
        TagMatch lyrics("LYRICSBEGIN"), piped("<KZ3SYNCT>"), sylt("SYLT"), apic("APIC");
        Cursor &c = _txt;
        c = Cursor{};
        // SYLT and APIC are ID3 frames, so they are looked for only when the buffer opens with an
        // ID3 tag.
        _isId3 = _mp3size >= 3 && std::memcmp(_buf, "ID3", 3) == 0;
        while (c.pos < _mp3size) {
            const int64_t at = c.pos;
            const int ch = get(c);
            if (lyrics.feed(ch)) {
                _lyricsFound = true;
                _txtMp3TxtEndDecodec = false;
                // at is the index of the tag's last character; "LYRICSBEGIN" has 11, so the tag
                // starts 10 bytes earlier.
                const int64_t tagStart = at - 10;
                _lyricsInTail = _tail > 0 && tagStart >= _mp3size - _tail;
                _ctx._ptrTextLine = 0;
                _t.cc31Seen = _lyricsInTail ? 0 : 1;
                int time = 0;
                // Lyrics in the tail are not scrambled, so '(' has no meaning there. An unreadable
                // first time counts as 0 and does not drop the block.
                if (!readFirstTime(c, !_lyricsInTail, _lyricsInTail ? 7 : 9, time))
                    time = 0;
                _txtTime = time;
                return;
            }
            if (piped.feed(ch)) {
                int b;
                // Skips the header up to the first '|', where the text of the first row starts.
                // Without one the block has ended before it began.
                while ((b = get(c)) >= 0 && b != '|') {
                }
                _txtTime = 0;
                _lyricsFound = _piped = _lyricsInTail = true;
                _txtMp3TxtEndDecodec = b < 0;
                c.crypt = false;
                _t.cc31Seen = 0;
                return;
            }
            if (!_isId3)
                continue;
            if (sylt.feed(ch)) {
                // The four size bytes must be inside the buffer before they are read directly.
                if (c.pos + 4 > _mp3size)
                    return;
                const uint8_t *s = _buf + c.pos;
                _LenSylt = (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
                const int64_t from = c.pos + 4;
                // The four letters can occur by chance, so the bytes after them must look like a
                // frame; otherwise the scan goes on.
                if (syltLooksValid(from)) {
                    // flags (2), encoding, first language byte; then the rest of
                    // the frame header up to and including the descriptor's zero
                    Cursor h{from + 4};
                    int64_t skipped = 0;
                    int b;
                    // Stops at the descriptor's zero byte or, with -1, at the end of the buffer.
                    while ((b = get(h)) > 0)
                        ++skipped;
                    if (b < 0)
                        return;
                    ++skipped;
                    _sylt = _lyricsFound = true;
                    _txtMp3TxtEndDecodec = false;
                    // The frame size leaves out the two flag bytes, so only the encoding and first
                    // language byte are added. With an empty descriptor skipped is 5: two language
                    // bytes, time format, content type and the zero. The sum of 7 is the full
                    // header length.
                    _syltConsumed = 2 + skipped;
                    c.pos = h.pos;
                    _t.cc31Seen = 1;
                    _rowStart = 0;
                    return;
                }
                continue;
            }
            if (apic.feed(ch)) {
                if (c.pos + 4 > _mp3size)
                    return;
                const uint8_t *s = _buf + c.pos;
                _LenPic = (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
                // Jumps over the picture, so that its bytes are not searched for tags; the 4
                // covers the size field itself.
                c.pos += int64_t(_LenPic) + 4;
                if (c.pos >= _mp3size)
                    return;
            }
        }
    }

    // Three zero bytes in the 128 bytes after the size: the frame header's
    // descriptor end and the first two entries.
    bool syltLooksValid(int64_t from) const
    {
        const int64_t end = std::min<int64_t>(from + 128, _mp3size);
        // Skips the flags (2), encoding (1), language (3), time format (1) and content type (1) to
        // reach the descriptor.
        int64_t z = from + 8;
        int64_t limit = end;
        for (int k = 0; k < 3; ++k) {
            while (z < limit && _buf[z] != 0)
                ++z;
            if (z >= limit)
                return false;
            // The next zero must follow within 125 bytes of this one and still lie inside the
            // 128-byte window.
            limit = std::min<int64_t>(z + 125, end);
            ++z;
        }
        return true;
    }

    void mp3_load_color()
    {
        if (!_lyricsFound || _piped || _lyricsInTail || _sylt)
            return;
        // Only the position is taken over: the tag is in plain bytes, and the colour block
        // switches on scrambling for itself.
        _col = Cursor{_txt.pos};
        int time = 0;
        // Either failure leaves _colorsActive false, so run() does not wait for this block.
        if (!findTag(_col, "COLORSBEGIN", -1) || !readFirstTime(_col, true, 9, time))
            return;
        _colTime = time;
        _colorsActive = true;
        _txtMp3ColEndDecodec = false;
    }

    void mp3_load_chords()
    {
        if (_lyricsInTail || _sylt)
            return;
        // Starts after the last block found, or at the beginning of the buffer, since chords can
        // stand without lyrics.
        _cho = Cursor{_colorsActive ? _col.pos : _lyricsFound ? _txt.pos : 0};
        int time = 0;
        // Unlike the colour search, this one gives up after MP3_CHORD_SEARCH bytes.
        if (!findTag(_cho, "CHORDSBEGIN", MP3_CHORD_SEARCH) || !readFirstTime(_cho, true, 9, time))
            return;
        _choTime = time;
        _chordsActive = true;
        _txtMp3ChoEndDecodec = false;
    }

    // ---- rows and syllables -------------------------------------------------
    bool addSyl(int index, uint8_t pos, int row, int32_t tick)
    {
        if (index < 0 || index >= MAX_SYLS)
            return false;
        _t.syls[index] = SYL_EV{pos, int16_t(row), tick};
        return true;
    }

    // The index must be within the table. Longer text is cut, and the cleared field keeps a
    // terminating zero.
    void storeRow(int index, const char *text, int n, int32_t tick)
    {
        TEXTLINE_EV &row = _t.textLines[index];
        std::memset(row.text, 0, sizeof row.text);
        std::memcpy(row.text, text, size_t(std::min(n, TEXTLINE_CHARS - 1)));
        row.tick = tick;
    }

    // Synchronised form: closes the row held in the row buffer.
    void closeSyltRow()
    {
        char *buf = _ctx._bufferMevText;
        int visible = 0;
        for (int i = 0; i < _ctx._ptrTextLine; ++i)
            visible += uint8_t(buf[i]) >= 0x21;
        if (visible > 0) {
            // The row ends one hundredth before the last time read, or at 0 while no time has been
            // read.
            if (addSyl(_sylCount, SYL_END_OF_ROW, _rowCount, _txtTime > 0 ? _txtTime - 1 : 0))
                ++_sylCount;
        }
        storeRow(_rowCount, buf, _ctx._ptrTextLine, _rowStart);
        // Set ahead for the row that follows: a tenth of a second after the last time read.
        _rowStart = _txtTime + 10;
        ++_rowCount;
        _ctx._ptrTextLine = 0;
        _ctx._cntSyl = 0;
        std::memset(buf, 0, sizeof _ctx._bufferMevText);
        // The table is full, and ending here keeps storeRow's index in range. Callers must test
        // the flag before going on.
        if (_rowCount >= MAX_TEXT_ROWS)
            _txtMp3TxtEndDecodec = _txtMp3ColEndDecodec = true;
    }

    // Each SYLT entry is a text, a zero byte and a four-byte time, so the text is in the row
    // buffer before its time is known. Every byte taken is counted against the frame size.
    void refillSylt()
    {
        char *buf = _ctx._bufferMevText;
        // At most 39 entries a pass; the row buffer and counters keep the state for the next one.
        for (int n = 0; n < 39 && !_txtMp3TxtEndDecodec; ++n) {
            int visible = 0;
            int ch;
            while ((ch = get(_txt)) > 0) {
                if (++_syltConsumed >= int64_t(_LenSylt)) {
                    ch = -1; // a text running to the frame's end has no time
                    break;
                }
                if (ch == '\n') {
                    // This entry's own time has not been read yet, so the row closes on the time
                    // of the entry before.
                    closeSyltRow();
                    visible = 0;
                    if (_txtMp3TxtEndDecodec)
                        return;
                    continue;
                }
                // The row is full and is broken at its last blank, as in a word wrap: the word
                // after the blank opens the next row.
                if (_ctx._ptrTextLine >= MP3_SYLT_ROW) {
                    int blank = -1;
                    for (int i = _ctx._ptrTextLine - 1; i > 0; --i)
                        if (buf[i] == ' ') {
                            blank = i;
                            break;
                        }
                    if (blank < 0) {
                        closeSyltRow();
                        visible = 0;
                        if (_txtMp3TxtEndDecodec)
                            return;
                        continue; // the character being read is dropped
                    }
                    char moved[MP3_SYLT_ROW];
                    const int m = _ctx._ptrTextLine - blank - 1;
                    std::memcpy(moved, buf + blank + 1, size_t(m));
                    _ctx._ptrTextLine = blank;
                    buf[blank] = 0;
                    closeSyltRow();
                    if (_txtMp3TxtEndDecodec)
                        return;
                    std::memcpy(buf, moved, size_t(m));
                    _ctx._ptrTextLine = m;
                    // The bytes carried over count as already passed, so visible starts again at
                    // zero for the rest of this entry.
                    _ctx._cntSyl = m;
                    visible = 0;
                }
                buf[_ctx._ptrTextLine++] = char(ch);
                if (ch >= 0x21)
                    ++visible;
            }
            // Either the buffer or the frame ran out in the middle of a text.
            if (ch < 0) {
                _txtMp3TxtEndDecodec = _txtMp3ColEndDecodec = true;
                return;
            }
            ++_syltConsumed; // the text's zero byte
            if (_syltConsumed + 4 > int64_t(_LenSylt) || _txt.pos + 4 > _mp3size) {
                // no room left in the frame for this entry's time
                _txtMp3TxtEndDecodec = _txtMp3ColEndDecodec = true;
                return;
            }
            _ctx._cntSyl += visible;
            // The time is read straight from the buffer, as SYLT data is not scrambled, so the
            // cursor and the frame count are moved on by hand.
            _txtTime = getmp3SylTime(_buf + _txt.pos);
            _txt.pos += 4;
            _syltConsumed += 4;
            // The position is the running count of visible bytes in the row. The index moves only
            // when the syllable was stored, so the count cannot pass the table size.
            if (addSyl(_sylCount, uint8_t(_ctx._cntSyl & 0x7F), _rowCount, _txtTime))
                ++_sylCount;
            if (_syltConsumed >= int64_t(_LenSylt)) {
                _txtMp3TxtEndDecodec = _txtMp3ColEndDecodec = true;
                return;
            }
        }
    }

    // Reads up to ten rows a pass. _txtTime already holds the start of the row about to be read;
    // the time found after its text belongs to the next row.
    void refillLyrics()
    {
        for (int n = 0; n < 10 && !_txtMp3TxtEndDecodec; ++n) {
            const int32_t start = _txtTime;
            char row[MP3_ROW_READ + 1];
            int len = 0;
            bool ended = false;   // LYRICS200 met
            bool eob = false;     // end of buffer
            const char endTag[] = "LYRICS200";
            // A line longer than MP3_ROW_READ stops here, and in the timed form the rest is passed
            // over by the search for the next '['.
            while (len < MP3_ROW_READ) {
                const int ch = get(_txt);
                if (ch < 0) {
                    eob = true;
                    break;
                }
                if (isLineEnd(ch) || (_piped && ch == '|'))
                    break;
                row[len++] = char(ch);
                if (len >= 9 && std::memcmp(row + len - 9, endTag, 9) == 0) {
                    // Takes off the nine characters of the tag and the six before it, which hold
                    // the block's size: "Amen000123LYRICS200" has 19 characters and keeps 4.
                    len = std::max(0, len - 9 - 6);
                    ended = true;
                    break;
                }
            }
            const int keep = cutOnCharBoundary(row, len, MP3_ROW_KEEP);
            const int index = _rowCount;
            storeRow(index, row, keep, start);
            // Wraps to 0 after the last row, which keeps the index valid; later rows then
            // overwrite the first ones.
            _rowCount = (_rowCount + 1) % MAX_TEXT_ROWS;
            if (ended || eob) {
                _txtMp3TxtEndDecodec = true;
            }

            if (_piped && !ended && !eob) {
                // the time in ms up to the next '|', optionally after '['
                char digits[8];
                int nd = 0;
                int ch = get(_txt);
                if (ch == '[')
                    ch = get(_txt);
                bool all = true;
                // Takes at most six characters. If the one after them is not '|', the block ends
                // below.
                while (ch >= 0 && ch != '|' && nd < 6) {
                    digits[nd++] = char(ch);
                    all = all && ch >= '0' && ch <= '9';
                    ch = get(_txt);
                }
                if (ch != '|') {
                    _txtMp3TxtEndDecodec = true;
                } else {
                    // A field that is empty or not all digits leaves the previous time in force.
                    if (all && nd > 0) {
                        int v = 0;
                        for (int i = 0; i < nd; ++i)
                            v = v * 10 + (digits[i] - '0');
                        // Milliseconds to hundredths: "12340" gives 1234.
                        _txtTime = v / 10;
                    }
                    // a second '|' ends the block
                    if (_txt.pos < _mp3size && _buf[_txt.pos] == '|') {
                        // Steps over the second '|' so that the cursor stands after the block.
                        ++_txt.pos;
                        _txtMp3TxtEndDecodec = true;
                    }
                }
            }
            if (_piped || _lyricsInTail) {
                // one end-of-row syllable per row
                if (_piped) {
                    // The first row has no time in front of it, so its end is fixed at 200.
                    if (index == 0)
                        addSyl(0, SYL_END_OF_ROW, 0, 200);
                    // Written one row ahead, because the time just read belongs to the next row.
                    // It is not counted until that row has been read.
                    addSyl(index + 1, SYL_END_OF_ROW, index + 1, _txtTime + 20);
                } else {
                    // No further time is read for tail lyrics, so their rows share the block's
                    // first one.
                    addSyl(index, SYL_END_OF_ROW, index, _txtTime + 20);
                }
                _sylCount = index + 1;
            } else if (!_txtMp3TxtEndDecodec) {
                // timed form: the next row's time
                TagMatch end(endTag);
                bool found = false;
                // Looks at up to 200 bytes for the next '['. The end tag, the end of the buffer or
                // a bracket without a valid time ends the lyrics.
                for (int k = 0; k < 200 && !found; ++k) {
                    const int ch = get(_txt);
                    if (ch < 0 || end.feed(ch))
                        break;
                    if (ch == '[') {
                        int time = 0;
                        if (readBracketTime(_txt, 9, time)) {
                            _txtTime = time;
                            found = true;
                        }
                        break;
                    }
                }
                if (!found)
                    _txtMp3TxtEndDecodec = true;
            }
        }
    }

    // Row of a time: the first row starting later, minus one.
    int rowOfTime(int32_t time) const
    {
        // Relies on rows being in order of time. With starts 100, 300 and 500, time 300 gives row
        // 1, 900 gives 2, and 50 gives -1 as it lies before the first row.
        const int rows = _rowCount;
        for (int r = 0; r < rows; ++r)
            if (_t.textLines[r].tick > time)
                return r - 1;
        return rows - 1;
    }

    // Turns each colour entry, a position of up to three digits and a time, into one syllable. In
    // the timed form these are the only syllables, as refillLyrics adds none there.
    void refillColors()
    {
        for (int n = 0; n < 40 && !_txtMp3ColEndDecodec; ++n) {
            // wait until the rows around this time have been read
            if (!_txtMp3TxtEndDecodec && rowOfTime(_colTime) >= _rowCount - 1)
                return;
            if (_colIndex >= MAX_SYLS) {
                _txtMp3ColEndDecodec = true;
                return;
            }
            int pos = 0;
            int ch = 0;
            for (int d = 0; d < 3; ++d) {
                ch = get(_col);
                if (ch < 0 || isLineEnd(ch) || ch < '0' || ch > '9')
                    break;
                pos = pos * 10 + (ch - '0');
            }
            // Positions grow within a row, so one smaller than the last shows that a new row has
            // begun.
            const uint8_t prev = _colIndex > 0 ? _t.syls[_colIndex - 1].pos : 0;
            // An entry exactly on a row's start could belong to either row. With a start of 500
            // and a previous position of 12, position 3 moves the start to 499 and stays in this
            // row; position 20 moves it to 501 and goes to the row before.
            int row = rowOfTime(_colTime);
            if (row >= 0 && _t.textLines[row].tick == _colTime) {
                if (pos < prev) {
                    // a new row begins with this entry: the row starts a hundredth earlier
                    if (_t.textLines[row].tick > 0)
                        _t.textLines[row].tick -= 1;
                } else {
                    // the entry ends the row before: this row starts a hundredth later
                    _t.textLines[row].tick += 1;
                    row -= 1;
                }
            }
            addSyl(_colIndex, uint8_t(pos & 0xFF), row, _colTime);
            ++_colIndex;
            // Kept equal to the number of entries, so the pass publishes it with the rows.
            _sylCount = _colIndex;
            int time = 0;
            if (ch < 0 || !nextTime(_col, 30, time)) {
                _txtMp3ColEndDecodec = true;
                return;
            }
            _colTime = time;
        }
    }

    void refillChords()
    {
        for (int n = 0; n < 30 && !_txtMp3ChoEndDecodec; ++n) {
            char name[CHORD_NAME_CHARS + 8];
            int len = 0;
            int ch = 0;
            // Stops at a line end or at the field's 15 usable bytes; nextTime passes over what is
            // left of a longer name.
            while (len < CHORD_NAME_CHARS - 1) {
                ch = get(_cho);
                if (ch < 0 || isLineEnd(ch))
                    break;
                name[len++] = char(ch);
            }
            const int keep = cutOnCharBoundary(name, len, CHORD_NAME_CHARS - 1);
            CHORD_EV &c = _t.chords[_chordCount];
            std::memset(c.name, 0, sizeof c.name);
            std::memcpy(c.name, name, size_t(keep));
            // This is the time read before the name; the one that follows belongs to the next
            // chord.
            c.tick = _choTime;
            // Wraps to 0 once the table is full, so later chords overwrite the earliest.
            _chordCount = (_chordCount + 1) % MAX_CHORDS;
            int time = 0;
            if (ch < 0 || !nextTime(_cho, 30, time)) {
                _txtMp3ChoEndDecodec = true;
                return;
            }
            _choTime = time;
        }
    }

    void mp3_refill_text()
    {
        // The timed, tail and piped forms end with the buffer; SYLT keeps its own count and ends
        // itself.
        if (_txt.pos >= _mp3size && !_sylt && !_txtMp3TxtEndDecodec)
            _txtMp3TxtEndDecodec = true;
        // Lyrics go first in each pass, so that the colours find the newest rows.
        if (_lyricsFound && !_txtMp3TxtEndDecodec) {
            if (_sylt)
                refillSylt();
            else
                refillLyrics();
        }
        if (_colorsActive && !_txtMp3ColEndDecodec)
            refillColors();
        if (_chordsActive && !_txtMp3ChoEndDecodec)
            refillChords();
        // Published after each pass, when the entries below these counts have been written.
        _t.chordCount = int16_t(_chordCount);
        _t.textLineCount = int16_t(_rowCount);
        _t.sylCount = int16_t(_sylCount);
    }
};

} // namespace

// Empties the tables and the row buffer. The song tables may be missing here; the buffer is reset
// in either case.
void mp3_text_init(ExtractContext &ctx, s_StreamData &stream)
{
    if (s_SongTables *t = stream.songTables) {
        t->textLineCount = 0;
        t->sylCount = 0;
        t->chordCount = 0;
        t->markerCount = 0;
        t->cc31Seen = 1;
    }
    std::memset(ctx._bufferMevText, 0, sizeof ctx._bufferMevText);
    ctx._ptrTextLine = 0;
    ctx._cntSyl = 0;
}

// Returns 1 whether or not text was found; the result is in the counts of the song tables. They
// are reset first, so a call without usable input leaves them empty.
int mp3_text_find_type(ExtractContext &ctx, s_StreamData &stream, const uint8_t *buffer, int32_t length,
                       int32_t tail)
{
    mp3_text_init(ctx, stream);
    if (!stream.songTables || !buffer || length <= 0)
        return 1;
    Mp3Text reader(ctx, *stream.songTables, buffer, length, tail);
    reader.run();
    return 1;
}

// Returns the head of the file followed by its tail, leaving out what lies between. The two are
// joined without a mark, so offsets in the second part are not file offsets.
QByteArray mp3ReadBuffer(QIODevice &file, bool xVariant)
{
    QByteArray bytes = file.read(MP3_READ_HEAD_BYTES);
    const qint64 size = file.size();
    // In a file shorter than head and tail together, the tail repeats bytes the head already
    // holds.
    if (!xVariant && size >= MP3_READ_TAIL_BYTES && file.seek(size - MP3_READ_TAIL_BYTES))
        bytes += file.read(MP3_READ_TAIL_BYTES);
    return bytes;
}

// ---- frame check --------------------------------------------------------------

int32_t id3_header_lenght(const uint8_t *data, uint32_t length)
{
    // No tag and a tag of size 0 both give 0.
    if (!data || length < 10 || std::memcmp(data, "ID3", 3) != 0)
        return 0;
    // The size has 7 bits in each byte, so 00 00 02 01 is 2 * 128 + 1 = 257. It does not include
    // the ten-byte tag header.
    return int32_t((uint32_t(data[6] & 0x7F) << 21) | (uint32_t(data[7] & 0x7F) << 14)
                   | (uint32_t(data[8] & 0x7F) << 7) | uint32_t(data[9] & 0x7F));
}

namespace {
// Reads three bytes, which the caller must make sure are there.
bool isFrameHeader(const uint8_t *p)
{
    // The sync pattern is eleven set bits: all of the first byte and the top three of the second.
    if (p[0] != 0xFF || p[1] < 0xE0 || p[1] == 0xFF)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    // Refuses the reserved version and layer, and the bitrate indexes 0 and 15, whose table rows
    // hold only zeros.
    return version != 1 && layer != 0 && p[2] >= 0x10 && p[2] <= 0xEF;
}
} // namespace

// Returns a pointer into data, or null when no position has three bytes that look like a header.
const uint8_t *seekToValidMp3Frame(const uint8_t *data, uint32_t length)
{
    if (!data)
        return nullptr;
    for (uint32_t i = 0; i + 3 <= length; ++i)
        if (isFrameHeader(data + i))
            return data + i;
    return nullptr;
}

// Tests up to 11 frame headers and returns the bitrate of the first accepted one, or 0 when none
// is accepted or more than five are refused.
int isMp3ValidType(const uint8_t *data, uint32_t length)
{
    int result = 0;
    int errors = 0;
    uint32_t pos = 0;
    for (int frame = 0; frame < 11; ++frame) {
        if (pos >= length)
            break;
        const uint8_t *h = seekToValidMp3Frame(data + pos, length - pos);
        if (!h)
            break;
        // Moves to the header actually found, which can lie beyond the position expected.
        pos = uint32_t(h - data);
        const int version = (h[1] >> 3) & 3;
        const int layer = (h[1] >> 1) & 3;   // 3 = I, 2 = II, 1 = III
        // The layer bits count downwards, so for MPEG-1 Layer I (3) becomes column 0 and Layer III
        // (1) column 2.
        const int column = version == 3 ? 3 - layer : (layer == 3 ? 3 : 4);
        const int bitrate = _MP3_bitrate[h[2] >> 4][column];
        const int rate = _MP3_samplerate[version][(h[2] >> 2) & 3];
        // The header check covers three bytes, so the fourth may lie past the end; it then counts
        // as 0, which is not mono.
        const bool mono = ((h + 3 < data + length ? h[3] : 0) >> 6) == 3;
        const char *why = nullptr;
        // This also refuses rate 0, so the division below is reached only with a real rate.
        if (rate != 32000 && rate != 44100 && rate != 48000)
            why = "rate";
        else if (bitrate < 32)
            why = "bitrate";
        else if (layer == 2 && (mono ? bitrate > 192 : !(bitrate > 95 || bitrate == 64)))
            why = "layer2";
        if (!why) {
            if (!result)
                result = bitrate;
            // Length of the frame, leading to the next header: 128 kbit/s at 44100 Hz in Layer III
            // gives 417 bytes, plus one when the padding bit is set.
            pos += uint32_t(144000LL * bitrate / rate) + ((h[2] >> 1) & 1);
            continue;
        }
        ++errors;
        // Logged only for the last of the 11 tries, which keeps a bad buffer from filling the log.
        if (frame == 10) {
            if (why[0] == 'r')
                EXTRACT_LOG(LOG_INFO, "mp3.c :: Sampling!=44100 && Sampling !=48000, Sampling = %d", rate);
            else if (why[0] == 'b')
                EXTRACT_LOG(LOG_INFO, "mp3.c :: bitRate < 32");
            else
                EXTRACT_LOG(LOG_INFO, "mp3.c :: bitRate no good for LAYER_II");
        }
        // A refused header gives no usable length, so the search resumes 64 bytes further on.
        pos += 64;
    }
    return errors <= 5 ? result : 0;
}

// Fills control with the start of the audio and the tag size, and returns the bitrate, or 0 when
// the data is not accepted. Until a frame is found, control.data stays at the start of the buffer.
int _nomalizeMp3(const uint8_t *data, uint32_t length, MP3_CONTROL &control)
{
    control.data = data;
    control.length = length;
    if (!data || length == 0) {
        control.id3Size = 0;
        return 0;
    }
    int64_t tag = id3_header_lenght(data, length);
    // With -10 the sum tag + 10 is 0, so a buffer without a tag is searched from its first byte.
    if (tag == 0)
        tag = -10;
    // The tag claims to reach beyond the buffer, so there is no audio here to search.
    if (tag + 10 > int64_t(length)) {
        control.id3Size = 0;
        return 0;
    }
    const uint32_t from = uint32_t(tag + 10);
    const uint8_t *frame = seekToValidMp3Frame(data + from, length - from);
    if (!frame) {
        control.id3Size = tag < 0 ? 0 : int32_t(tag);
        return 0;
    }
    if (frame != data + from) {
        EXTRACT_LOG(LOG_WARNING, "mp3.c :: ID3 Error len detected and changed");
        // Recomputes the size from where the frame really is: a frame at 2058 gives 2048. Without
        // a tag, a frame at 4 gives -6, which is stored as 0 below.
        tag = int64_t(frame - data) - 10;
    }
    control.data = frame;
    control.id3Size = tag < 0 ? 0 : int32_t(tag);
    const uint32_t left = uint32_t(data + length - frame);
    // Checks no more than the first 65536 bytes of audio.
    return isMp3ValidType(frame, std::min<uint32_t>(left, 65536));
}

// ---- time texts -----------------------------------------------------------------

bool ismp3Time(const char *text, int length)
{
    if (!text)
        return false;
    if (length > 0 && text[0] == '[') {
        ++text;
        --length;
    }
    auto d = [&](int i) { return i < length && uint8_t(text[i]) <= '9'; };
    return d(0) && d(1) && length > 2 && (text[2] == ':' || text[2] == '.') && d(3) && d(4);
}

bool ismp3msecTime(const char *text, int length)
{
    if (!text)
        return false;
    if (length > 0 && text[0] == '[') {
        ++text;
        --length;
    }
    // Checks at most the first six characters and stops at a zero byte, so an empty text passes.
    for (int i = 0; i < 6 && i < length && text[i]; ++i)
        if (uint8_t(text[i]) > '9')
            return false;
    return true;
}

// Gives the time in hundredths, or 0 when the text holds none. The text needs no closing bracket.
int getmp3time(const char *text, int length)
{
    if (!text || length <= 0)
        return 0;
    if (text[0] == '[') {
        ++text;
        --length;
    }
    char t[9] = {};
    const int n = std::min(length, 8);
    std::memcpy(t, text, size_t(n));
    // a time without its closing bracket: close it after the seconds or hundredths
    int value = 0;
    // Tries the long form first: "01:23.45" gets a ']' at index 8 and gives 8345.
    if (n >= 8 && (t[5] == ':' || t[5] == '.')) {
        t[8] = ']';
        if (parseTime(t, 9, value))
            return value;
    }
    char s[6] = {};
    // Falls back to minutes and seconds: the first five characters and a bracket, so "01:23" gives
    // 8300.
    std::memcpy(s, t, 5);
    s[5] = ']';
    return parseTime(s, 6, value) ? value : 0;
}

// Needs four readable bytes, high byte first, in milliseconds: 00 00 30 39 is 12345 and gives
// 1234.
int getmp3SylTime(const uint8_t *bytes)
{
    const uint32_t ms = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return int(ms / 10);
}
