/*
 * Checks how lyrics, syllables and chords are read out of MP3 files, and the helpers that find the
 * first frame and parse time texts. Most tests pass a fixture or a text built in place through
 * readBuffer, which runs the reader on it and copies the filled tables into a Result that can be
 * compared and printed. The input sits in heap blocks of its exact size, so a sanitizer build
 * notices a read past the end. Times from the reader are hundredths of a second, so [00:05.20] is
 * 520.
 */
#include "Mp3Reader.h"

#include "containers_fixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Row { std::string text; int32_t tick; };
// pos is a character position inside the row, with 127 marking the end of the row; row is the
// index into Result::rows.
struct Syl { int pos; int row; int32_t tick; };
struct Chord { std::string name; int32_t tick; };

// The comparisons and the printers below must stay in the namespace of these types, because
// GoogleTest finds them through argument-dependent lookup when it compares and prints vectors of
// them.
bool operator==(const Row &a, const Row &b) { return a.text == b.text && a.tick == b.tick; }
bool operator==(const Syl &a, const Syl &b) { return a.pos == b.pos && a.row == b.row && a.tick == b.tick; }
bool operator==(const Chord &a, const Chord &b) { return a.name == b.name && a.tick == b.tick; }
std::ostream &operator<<(std::ostream &o, const Row &r) { return o << "{" << r.text << "," << r.tick << "}"; }
std::ostream &operator<<(std::ostream &o, const Syl &s) { return o << "{" << s.pos << "," << s.row << "," << s.tick << "}"; }
std::ostream &operator<<(std::ostream &o, const Chord &c) { return o << "{" << c.name << "," << c.tick << "}"; }

struct Result
{
    std::vector<Row> rows;
    std::vector<Syl> syls;
    std::vector<Chord> chords;
    int markers = -1;
    // Kept with the copied lists so that a test can also look at slots beyond the final counts, as
    // the wrapping test does.
    std::unique_ptr<s_SongTables> tables;
};

// Runs the reader on one buffer and copies out as many entries as each count announces. The data
// need to live only during the call, since the texts are copied into strings.
Result readBuffer(const uint8_t *data, size_t size)
{
    Result r;
    ExtractContext ctx;
    r.tables = std::make_unique<s_SongTables>();
    std::memset(r.tables.get(), 0x5A, sizeof(s_SongTables)); // counts must be set by the reader
    s_StreamData stream;
    stream.songTables = r.tables.get();
    EXPECT_EQ(mp3_text_find_type(ctx, stream, data, int32_t(size), 0), 1);
    const s_SongTables &t = *r.tables;
    for (int i = 0; i < t.textLineCount; ++i)
        r.rows.push_back({t.textLines[i].text, t.textLines[i].tick});
    for (int i = 0; i < t.sylCount; ++i)
        r.syls.push_back({t.syls[i].pos, t.syls[i].row, t.syls[i].tick});
    for (int i = 0; i < t.chordCount; ++i)
        r.chords.push_back({t.chords[i].name, t.chords[i].tick});
    r.markers = t.markerCount;
    return r;
}

Result readFile(const std::string &rel)
{
    const auto f = readFixture(rel);
    // readFixture returns an empty block for a file it cannot open, so a missing fixture fails
    // here under its name and not as an empty song.
    EXPECT_GT(f.size, 0u) << rel;
    return readBuffer(f.data.get(), f.size);
}

// The buffer as the front hands it over.
std::unique_ptr<uint8_t[]> frontBuffer(const std::string &rel, bool xVariant, size_t &size)
{
    QFile file(QString::fromStdString(x3Fixture(rel)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray b = mp3ReadBuffer(file, xVariant);
    size = size_t(b.size());
    // Copied out of the QByteArray because that keeps a terminating zero after its data, which
    // would hide a read one byte too far.
    auto out = std::make_unique<uint8_t[]>(size);
    std::memcpy(out.get(), b.constData(), size);
    return out;
}

TEST(Mp3Text, TimedLyricsOfTheWorkedExample)
{
    const char text[] = "LYRICSBEGIN[00:05.20]Hello world\n[00:07.00]Second row\n000123LYRICS200";
    // Leaves out the terminating zero, so the last byte the reader may touch is the final
    // character of the text.
    const size_t n = sizeof text - 1;
    auto buf = std::make_unique<uint8_t[]>(n);
    std::memcpy(buf.get(), text, n);
    const auto r = readBuffer(buf.get(), n);
    EXPECT_EQ(r.rows, (std::vector<Row>{{"Hello world", 520}, {"Second row", 700}}));
    EXPECT_TRUE(r.syls.empty());
    EXPECT_TRUE(r.chords.empty());
    EXPECT_EQ(r.markers, 0);
}

TEST(Mp3Text, TimedBlocksPlainAndScrambledReadAlike)
{
    // Colour entries give the syllables; an entry at a row's start time moves
    // that row a hundredth later and ends the row before (kept on purpose).
    const std::vector<Row> rows{{"Hello world", 520}, {"Second row", 701}};
    // The colour entry at 700 falls on the start of the second row: it becomes the 127 that closes
    // row 0, and row 1 moves from 700 to 701.
    const std::vector<Syl> syls{{5, 0, 550}, {10, 0, 650}, {127, 0, 700}, {6, 1, 750}, {9, 1, 800}, {127, 1, 900}};
    const std::vector<Chord> chords{{"C", 500}, {"G7", 700}, {"Am/E", 6203}};
    for (const char *file : {"mp3/timed.mp3", "mp3/timed_scrambled.mp3"}) {
        SCOPED_TRACE(file);
        const auto r = readFile(file);
        EXPECT_EQ(r.rows, rows);
        EXPECT_EQ(r.syls, syls);
        EXPECT_EQ(r.chords, chords);
    }
    // A '(' whose bytes are not scrambled with our key yields no sensible time
    // and ends cleanly.
    const auto r = readFile("mp3/timed_unscrambled_paren.mp3");
    // 500 is the capacity of the row table, so this only bounds the result and leaves open how
    // many rows come out.
    EXPECT_LE(r.rows.size(), 500u);
    EXPECT_TRUE(r.chords.empty());
}

TEST(Mp3Text, PipedSyltAndPictureFrames)
{
    {
        SCOPED_TRACE("piped: one end-of-row syllable per row, the first at 200");
        const auto r = readFile("mp3/piped.mp3");
        EXPECT_EQ(r.rows, (std::vector<Row>{{"Hello world", 0}, {"Second row", 520}}));
        EXPECT_EQ(r.syls, (std::vector<Syl>{{127, 0, 200}, {127, 1, 540}}));
        EXPECT_TRUE(r.chords.empty());
    }
    {
        SCOPED_TRACE("synchronised lyrics");
        const auto r = readFile("mp3/sylt.mp3");
        EXPECT_EQ(r.rows, (std::vector<Row>{{"Hello world", 0}, {"Second row", 210}}));
        // A row's closing 127 lies one hundredth before its last syllable, 199 after 200 and 349
        // after 350, so the ticks do not simply rise. The last entry names row 2 although only two
        // rows are counted.
        const std::vector<Syl> expected{{3, 0, 100}, {5, 0, 150}, {10, 0, 200}, {127, 0, 199},
                                        {6, 1, 300}, {9, 1, 350}, {127, 1, 349}, {0, 2, 400}};
        EXPECT_EQ(r.syls, expected);
    }
    {
        SCOPED_TRACE("a picture frame is skipped with what it holds");
        const auto r = readFile("mp3/apic_then_lyrics.mp3");
        EXPECT_EQ(r.rows, (std::vector<Row>{{"Hello world", 520}, {"Second row", 700}}));
    }
}

TEST(Mp3Text, ColoursFollowRowsReadOverSeveralCalls)
{
    // 25 rows (read 10 per call) and two colour entries per row, the second on
    // the next row's start: each row but the first starts a hundredth later.
    auto time = [](int h) {
        char t[16];
        // Turns hundredths into a time text: 2450 gives [00:24.50]. That is ten characters and a
        // terminating zero, which fits the array.
        std::snprintf(t, sizeof t, "[%02d:%02d.%02d]", h / 6000, h / 100 % 60, h % 100);
        return std::string(t);
    };
    std::string text = "LYRICSBEGIN";
    for (int i = 0; i < 25; ++i)
        text += time(i * 100) + "row " + std::to_string(i) + "\n";
    text += "000000LYRICS200" + std::string(32, ' ') + "COLORSBEGIN";
    // Row 3, for example, gets position 3 at 350 and its 127 at 400, which is exactly where row 4
    // starts.
    for (int i = 0; i < 25; ++i)
        text += time(i * 100 + 50) + "3\n" + time((i + 1) * 100) + "127\n";
    auto buf = std::make_unique<uint8_t[]>(text.size());
    std::memcpy(buf.get(), text.data(), text.size());
    const auto r = readBuffer(buf.get(), text.size());
    ASSERT_EQ(r.rows.size(), 25u);
    ASSERT_EQ(r.syls.size(), 50u);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        // No colour entry lies at time 0, so the first row keeps its start; row 4 moves from 400
        // to 401.
        EXPECT_EQ(r.rows[size_t(i)], (Row{"row " + std::to_string(i), i * 100 + (i ? 1 : 0)}));
        EXPECT_EQ(r.syls[size_t(2 * i)], (Syl{3, i, i * 100 + 50}));
        EXPECT_EQ(r.syls[size_t(2 * i + 1)], (Syl{127, i, (i + 1) * 100}));
    }
}

TEST(Mp3Text, LongRowsAreCutOnCharacterBoundaries)
{
    // 39 bytes are kept of a row: a UTF-8 row never loses half a character,
    // a Latin-1 row keeps its 39 single-byte characters.
    const std::string utf8Row = "Perch\xC3\xA8 " + std::string(30, 'a') + "\xC3\xA8\xC3\xA8xyz";   // 46 bytes
    const std::string latinRow = "Perch\xE8 " + std::string(40, 'a');
    const std::string chord = "ABCDEFGHIJKLMN\xC3\xA8";                                             // 16 bytes
    const std::string text = "LYRICSBEGIN[00:01.00]" + utf8Row + "\n[00:02.00]" + latinRow
        + "\n000000LYRICS200CHORDSBEGIN[00:01.00]" + chord + "\n";
    auto buf = std::make_unique<uint8_t[]>(text.size());
    std::memcpy(buf.get(), text.data(), text.size());
    const auto r = readBuffer(buf.get(), text.size());
    ASSERT_EQ(r.rows.size(), 2u);
    // Perch, the two-byte letter, the space and 30 times a make 38 bytes. Byte 39 would be the
    // first half of the next letter, so the cut falls before it.
    EXPECT_EQ(r.rows[0].text, utf8Row.substr(0, 38));
    EXPECT_EQ(r.rows[1].text, latinRow.substr(0, 39));
    ASSERT_EQ(r.chords.size(), 1u);
    // A chord name keeps at most 15 bytes. The fifteenth is here the first half of a two-byte
    // letter, so 14 remain.
    EXPECT_EQ(r.chords[0].name, chord.substr(0, 14));
}

TEST(Mp3Text, ChordNamesAndEmptyFiles)
{
    auto r = readFile("mp3/chord20chars.mp3");
    // The 20-character name is cut to 15, and the chord after it is still read correctly.
    EXPECT_EQ(r.chords, (std::vector<Chord>{{"ABCDEFGHIJKLMNO", 100}, {"D", 200}}));
    for (const char *file : {"mp3/noblocks.mp3", "mp3/id3v1_only_5000.mp3", "mp3/riff_named.mp3"}) {
        SCOPED_TRACE(file);
        r = readFile(file);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_TRUE(r.syls.empty());
        EXPECT_TRUE(r.chords.empty());
        EXPECT_EQ(r.markers, 0);
    }
}

TEST(Mp3Text, RowsAndChordsWrapAtTheirCapacity)
{
    // Kept on purpose: the row index runs modulo 500 and the chord index modulo
    // 1000, later entries overwriting earlier ones.
    auto r = readFile("mp3/rows501.mp3");
    // The count is the wrapped index: 501 rows leave 1. Slot 0 then holds the last row, while slot
    // 499 still holds its own.
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0], (Row{"row 500", 50000}));
    EXPECT_EQ(r.tables->textLines[499].text, std::string("row 499"));
    r = readFile("mp3/rows500.mp3");
    // Exactly 500 rows wrap the count to 0, so none are reported although the table is full.
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.tables->textLines[0].text, std::string("row 0"));
    r = readFile("mp3/chords1001.mp3");
    ASSERT_EQ(r.chords.size(), 1u);
    EXPECT_EQ(r.chords[0], (Chord{"C1000", 100000}));
}

TEST(Mp3Text, FrontBufferCarriesTheTail)
{
    size_t size = 0;
    {
        SCOPED_TRACE("under 1.5 MiB the last 10,000 bytes come twice (kept on purpose)");
        auto buf = frontBuffer("mp3/tail_twice_20000.mp3", false, size);
        // The whole file comes first, then its last 10,000 bytes again, so bytes 10000 to 19999
        // and 20000 to 29999 must match.
        ASSERT_EQ(size, 30000u);
        EXPECT_EQ(0, std::memcmp(buf.get() + 10000, buf.get() + 20000, 10000));
        EXPECT_EQ(readBuffer(buf.get(), size).rows.size(), 2u);
        // With the xVariant flag set the tail is not repeated.
        frontBuffer("mp3/tail_twice_20000.mp3", true, size);
        EXPECT_EQ(size, 20000u);
        // A file shorter than the 10,000-byte tail comes only once.
        frontBuffer("mp3/id3v1_only_5000.mp3", false, size);
        EXPECT_EQ(size, 5000u);
    }
    {
        SCOPED_TRACE("1.6 MiB: lyrics in the tail, a chord block cut at the seam");
        auto buf = frontBuffer("mp3/big_1_6MiB.mp3", false, size);
        // A file this large is not taken whole: the buffer is a head part joined to a tail part,
        // and what lies between them is left out.
        ASSERT_EQ(size, size_t(MP3_READ_HEAD_BYTES + MP3_READ_TAIL_BYTES));
        const auto r = readBuffer(buf.get(), size);
        EXPECT_EQ(r.rows, (std::vector<Row>{{"Hello world", 520}, {"Second row", 700}}));
        EXPECT_TRUE(r.chords.empty());
    }
}

TEST(Mp3Text, EveryPrefixOfABlockEndsCleanly)
{
    // Blocks cut anywhere must never read past the buffer (checked by the
    // sanitizer build) and keep what was complete.
    const auto f = readFixture("mp3/timed_scrambled.mp3");
    // Steps of 97 bytes lead up to 3686; from there on every length is tried.
    for (size_t n = 0; n <= f.size; n += (n < 3600 ? 97 : 1)) {
        // A new block for each length puts its end right behind the prefix. Length 0 still gets
        // one byte, but the reader is told 0.
        auto buf = std::make_unique<uint8_t[]>(n ? n : 1);
        std::memcpy(buf.get(), f.data.get(), n);
        const auto r = readBuffer(buf.get(), n);
        ASSERT_LE(r.rows.size(), 2u) << n;
    }
    const auto s = readFixture("mp3/sylt.mp3");
    for (size_t n = 0; n <= s.size; ++n) {
        auto buf = std::make_unique<uint8_t[]>(n ? n : 1);
        std::memcpy(buf.get(), s.data.get(), n);
        const auto r = readBuffer(buf.get(), n);
        ASSERT_LE(r.rows.size(), 2u) << n;
    }
}

TEST(Mp3Frames, BitrateAndTagRepair)
{
    struct Case { const char *file; int bitrate; int32_t id3Size; };
    const Case cases[] = {
        {"mp3/timed.mp3", 128, -1},
        {"mp3/noblocks.mp3", 128, -1},
        {"mp3/mpeg2_22050.mp3", 0, 0},
        {"mp3/id3_size_off_by_3.mp3", 128, -1},
        {"mp3/riff_named.mp3", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto f = readFixture(c.file);
        MP3_CONTROL control;
        EXPECT_EQ(_nomalizeMp3(f.data.get(), uint32_t(f.size), control), c.bitrate);
        if (c.bitrate) {
            // the data now start at the first frame, right after the tag
            EXPECT_EQ(control.data[0], 0xFF);
            // The size in an ID3v2 tag does not count its own ten-byte header, so the first frame
            // lies at size + 10, or at 0 without a tag.
            EXPECT_EQ(control.data - f.data.get(), control.id3Size ? control.id3Size + 10 : 0);
        }
    }
    // Read again, so that nothing the loop did to its own copy plays a part here.
    const auto off = readFixture("mp3/id3_size_off_by_3.mp3");
    // The first real frame minus the ten header bytes gives the tag's true size, and the size the
    // header declares is three less.
    EXPECT_EQ(id3_header_lenght(off.data.get(), uint32_t(off.size)) + 3,
              int32_t(seekToValidMp3Frame(off.data.get(), uint32_t(off.size)) - off.data.get()) - 10);
}

TEST(Mp3Frames, TimeTexts)
{
    struct Case { const char *text; bool time; bool msec; int value; };
    // Two digits are needed before the separator, so 1:23 is no time. 12.34 passes both checks and
    // reads as 12 minutes 34 seconds, 754 s or 75400. Plain digits and the empty text pass only
    // the second check and give 0.
    const Case cases[] = {
        {"[00:05.20]", true, false, 520},
        {"01:02.03", true, false, 6203},
        {"[12:34]", true, false, 75400},
        {"12.34", true, true, 75400},
        {"1:23", false, false, 0},
        {"ab:cd", false, false, 0},
        {"123456", false, true, 0},
        {"", false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const int n = int(std::strlen(c.text));
        EXPECT_EQ(ismp3Time(c.text, n), c.time);
        EXPECT_EQ(ismp3msecTime(c.text, n), c.msec);
        EXPECT_EQ(getmp3time(c.text, n), c.value);
    }
    // The bytes are big-endian: 0x0001E240 is 123456. Dividing by ten cuts off the rest, so the
    // result is 12345 and not 12346.
    const uint8_t ms[4] = {0x00, 0x01, 0xE2, 0x40}; // 123456 ms
    EXPECT_EQ(getmp3SylTime(ms), 12345);
}

} // namespace
