/*
 * Checks the song details read from MIDI files, containers and MP3 files, and the text helpers
 * behind them. Small builders assemble MIDI bytes in memory, the SongInfoFiles fixture writes them
 * or a copied fixture file to a temporary directory, and GetSongInfoFromFile reads them back by
 * path. The file name matters as much as the bytes, because the extension takes part in the type
 * and the base name is the fallback title. The SongInfoText tests call the decoding, marker and
 * type functions directly, without files.
 */
#include "SongInfo.h"

#include "containers_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <string>

namespace {

using Bytes = std::string;

// Big-endian, high byte first, as MIDI files store numbers: 480 becomes 01 E0.
Bytes be16(int v) { return Bytes{char(v >> 8), char(v)}; }
Bytes be32(uint32_t v) { return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Builds a meta event with a delta time of 0. The length is written as a single byte, so data must
// stay at 127 bytes or less; a larger value would read as the start of a longer number.
Bytes meta(int type, const Bytes &data) { return Bytes{'\0', char(0xFF), char(type), char(data.size())} + data; }
// Wraps the events in a format 0 file with one track at 480 ticks per quarter and appends End of
// Track. The events start at offset 22: 14 bytes of file header plus 8 of track header. With no
// events the file is 26 bytes long.
Bytes smf(const Bytes &events)
{
    const Bytes track = events + meta(0x2F, "");
    return "MThd" + be32(6) + be16(0) + be16(1) + be16(480) + "MTrk" + be32(uint32_t(track.size())) + track;
}

// The maker's second-text-line message carrying the artist.
Bytes artistMsg()
{
    const Bytes text = "(  Bob Singer )   ";
    // The length byte counts everything behind it: 5 message bytes, 18 of text, the closing 0 and
    // F7, together 25. The brackets and blanks in the text are there to be stripped by the reader.
    return Bytes{char(0xF0), char(5 + text.size() + 2), 0x00, 0x20, 0x24, 0x00, 0x05} + text + Bytes{'\0', char(0xF7)};
}

class SongInfoFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The file is closed when f goes out of scope, so its bytes are on disk before the caller
    // opens the path. Writing the same name again replaces the contents.
    QString write(const QString &name, const Bytes &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    // Takes a separate name because the extension influences the result, so one fixture can be
    // tried under another one.
    QString copyFixture(const std::string &rel, const QString &name)
    {
        const auto b = readFixture(rel);
        return write(name, Bytes(reinterpret_cast<const char *>(b.data.get()), b.size));
    }
    // Returns the record even when the call fails, so a caller can still look at its fields.
    SONG_INFO info(const QString &path, bool expected = true)
    {
        SONG_INFO i;
        EXPECT_EQ(GetSongInfoFromFile(i, path), expected) << path.toStdString();
        return i;
    }
};

TEST_F(SongInfoFiles, KindsComeFromTheExtensionAndTheBytes)
{
    const Bytes midi = smf("");
    struct Case { const char *name; Bytes bytes; bool ok; uint32_t type; };
    // The rows with an x in front of the extension carry 0x8000 on top of the plain type, as with
    // 0x1 and 0x8001. A refused file can still have a type: short.mid keeps 0x1, while text.mid
    // ends with 0. Callers must therefore go by the return value.
    const Case cases[] = {
        {"Song.Mid", midi, true, 0x1},
        {"song.MID", midi, true, 0x1},
        {"song.kar", midi, true, 0x1},
        {"song.xmid", midi, true, 0x8001},
        {"clip.mov", Bytes(100, 'x'), true, 0x208},
        {"clip.mp4", Bytes(10, 'x'), true, 0x108},
        {"clip.MKV", "", true, 0x308},
        {"sound.wav", "", true, 0x4},
        {"sound.flac", "x", true, 0x4},
        {"show.mtv", "x", true, 0x20},
        {"notes.txt", "hello", false, 0x0},
        {"noext", midi, false, 0x0},
        {"short.mid", midi.substr(0, 21), false, 0x1},   // shorter than 22 bytes
        {"text.mid", Bytes(64, 'a'), false, 0x0},        // neither MIDI nor a container
        {"song.mp3", "ID3" + Bytes(200, '\0'), true, 0x2},
        {"song.xmp3", Bytes{char(0xFF), char(0xFB)} + Bytes(200, '\0'), true, 0x8002},
        {"zeros.mp3", Bytes(200, '\0'), true, 0x2},
        {"low.mp3", Bytes{char(0xFF), char(0xE0)} + Bytes(200, '\0'), false, 0x0},
        {"small.mp3", "ID3" + Bytes(100, '\0'), false, 0x2},  // shorter than 128 bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SONG_INFO i;
        EXPECT_EQ(GetSongInfoFromFile(i, write(c.name, c.bytes)), c.ok);
        EXPECT_EQ(i.type, c.type);
    }
    SONG_INFO i;
    EXPECT_FALSE(GetSongInfoFromFile(i, dir.filePath("missing.mid")));
    // The bytes overrule the .mp3 extension here, and the type has to be 0 afterwards.
    EXPECT_FALSE(GetSongInfoFromFile(i, copyFixture("mp3/riff_named.mp3", "riff_named.mp3")));
    EXPECT_EQ(i.type, 0u);

    // Pins the table sizes, so adding a type or an extension means updating these numbers too.
    EXPECT_EQ(mapFileExtToFrmBaseType.size(), 21);
    EXPECT_EQ(mapFrmFullTypeToFrmDesc.size(), 22);
    EXPECT_EQ(mapFrmFullTypeToFrmDesc.value(0x8401), "xQK5");
}

TEST_F(SongInfoFiles, DefaultsAndTempo)
{
    // Only the last extension is removed for the fallback title, so the dot inside the name
    // survives.
    SONG_INFO i = info(write("My Song.v2.mid", smf("")));
    EXPECT_STREQ(i.title, "My Song.v2");
    EXPECT_STREQ(i.artist, "<UNKNOWN>");
    EXPECT_STREQ(i.genre, "<UNKNOWN>");
    EXPECT_STREQ(i.composer, "<UNKNOWN>");
    EXPECT_STREQ(i.key, "- - -");
    EXPECT_EQ(i.bpm, 1) << "no tempo event";
    EXPECT_EQ(i.length, 0);

    // The three bytes 07 A1 20 are 500000 microseconds per quarter, and 60000000 / 500000 gives
    // 120.
    i = info(write("t.mid", smf(meta(0x51, Bytes{0x07, char(0xA1), 0x20}))));
    EXPECT_EQ(i.bpm, 120);
    // 0F 42 40 is 1000000 microseconds, hence 60. The zero tempo before it would otherwise mean a
    // division by zero.
    i = info(write("t0.mid", smf(meta(0x51, Bytes(3, '\0')) + meta(0x51, Bytes{0x0F, 0x42, 0x40}))));
    EXPECT_EQ(i.bpm, 60) << "a tempo of 0 is passed over";
    i = info(write("m.mid", smf(meta(0x06, "Verse"))));
    EXPECT_EQ(i.markerFlag, 1);
}

TEST_F(SongInfoFiles, TitleNeedsTheMakersTag)
{
    struct Case { const char *name; Bytes events; const char *title; };
    // A track name counts as the title only once the maker's tag has been seen: the tag has to
    // come before the name and in capitals. A 4Bh event opens the way as well, and a text starting
    // with "@T" gives the title by itself.
    const Case cases[] = {
        {"plain.mid", meta(0x03, "Track Title"), "plain"},
        {"kelvara_first.mid", meta(0x02, "(c) kelvara music") + meta(0x03, "Track Title"), "plain"},
        {"kelvara_after.mid", meta(0x03, "Track Title") + meta(0x02, "KELVARA"), "kelvara_after"},
        {"kelvara_tag.mid", meta(0x02, "KELVARA") + meta(0x03, "Track Title"), "Track Title"},
        {"at_title.mid", meta(0x01, "@T   Song Name"), "Song Name"},
        {"tag_then_track.mid", meta(0x4B, "\x02" "Ann") + meta(0x03, "Track Title"), "Track Title"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SONG_INFO i = info(write(c.name, smf(c.events)));
        // "plain" is a marker meaning that the title must be the file's own base name. The
        // temporary byte array lives until the comparison is finished.
        EXPECT_STREQ(i.title, std::strcmp(c.title, "plain") ? c.title : QFileInfo(c.name).completeBaseName().toUtf8().constData());
    }
}

TEST_F(SongInfoFiles, MakerTagsMessagesAndKeys)
{
    // The length 8 covers all bytes after it, F7 included. The last two data bytes, 0 and 3, give
    // the key "-3".
    const Bytes keyMsg = Bytes{char(0xF0), 8, 0x00, 0x20, 0x24, 0x00, 0x3F, 0x00, 0x03, char(0xF7)};
    // The first data byte of a 4Bh event selects the field and the rest is its text. The literals
    // are split because a hex escape would swallow following hex digits, as in "\x05" "98". The
    // single 0 bytes are delta times, which only meta() adds by itself.
    const Bytes events = Bytes{0} + artistMsg() + Bytes{0} + keyMsg + meta(0x4B, "\x01" "Pop") + meta(0x4B, "\x03" "Carl")
        + meta(0x4B, "\x04" "245 s") + meta(0x4B, "\x05" "98") + meta(0x4B, "\x02" "Tag Artist");
    SONG_INFO i = info(write("maker.mid", smf(events)));
    // The artist from the message stands, although a 4Bh artist tag follows later in the track.
    EXPECT_STREQ(i.artist, "Bob Singer");
    EXPECT_STREQ(i.genre, "Pop");
    EXPECT_STREQ(i.composer, "Carl");
    // The text is "245 s"; the number is taken and the unit behind it dropped.
    EXPECT_EQ(i.length, 245);
    EXPECT_EQ(i.bpm, 98);
    EXPECT_STREQ(i.key, "-3") << "key shift message: minus the second byte when the first is 0";

    i = info(write("keysig.mid", smf(keyMsg + meta(0x59, Bytes{char(-3), 1}))));
    EXPECT_STREQ(i.key, "Cm") << "a key signature replaces the message's key";

    struct K { int key; int minor; const char *name; };
    // The first number counts sharps, or flats when negative, and the second selects minor. Three
    // flats in minor give "Cm", and the extremes -7 and 7 are covered.
    for (const K k : {K{-3, 1, "Cm"}, K{2, 0, "D"}, K{0, 1, "Am"}, K{-7, 0, "Cb"}, K{7, 1, "A#m"}, K{-1, 1, "Dm"}}) {
        char out[8] = {};
        getKeyString(out, k.key, k.minor);
        EXPECT_STREQ(out, k.name) << k.key << " " << k.minor;
    }
}

TEST_F(SongInfoFiles, ShortAndTruncatedEventsStayWithinTheBytes)
{
    // Meta 4Bh of length 0 or 1, and events running past the 2048 bytes read.
    const Bytes events = meta(0x4B, "") + meta(0x4B, "\x02") + Bytes{0, char(0xFF), 0x03, char(0x81), 0x00} + Bytes(4000, 'x');
    SONG_INFO i = info(write("len0.mid", smf(events)));
    EXPECT_STREQ(i.artist, "<UNKNOWN>");
    EXPECT_EQ(std::string(i.title), std::string(128, 'x')) << "the empty tag still marks the maker's file";

    // a title event near the end of the bytes read is cut at them
    Bytes pad = meta(0x01, Bytes(120, 'p'));
    Bytes body;
    // Each pad takes 120 + 4 = 124 bytes, so the loop stops after 16 of them, at 1984.
    while (body.size() < 1950)
        body += pad;
    // With the padding above this is 22 + 1984 + 4 + 2 = 2012, which leaves 36 characters before
    // byte 2048.
    const size_t at = 22 + body.size() + 4 + 2; // file offset of the title text
    body += Bytes{0, char(0xFF), 0x01, 0x7F} + "@T" + Bytes(125, 'T');
    i = info(write("cut.mid", smf(body)));
    EXPECT_EQ(std::strlen(i.title), 2048 - at);

    // every prefix of a file with each kind of event
    const Bytes all = smf(artistMsg() + meta(0x51, Bytes{0x07, char(0xA1), 0x20}) + meta(0x4B, "\x02" "Ann")
                          + meta(0x03, "T") + meta(0x59, Bytes{2, 0}));
    // Nothing is asserted; each call just has to return. The heap block is exactly n bytes long,
    // so a read beyond the prefix leaves the allocation, where a memory checker can notice it.
    for (size_t n = 0; n <= all.size(); ++n) {
        auto buf = std::make_unique<uint8_t[]>(n ? n : 1);
        std::memcpy(buf.get(), all.data(), n);
        SONG_INFO s{};
        getMidiSongInfo(buf.get(), int32_t(n), s);
    }
}

TEST_F(SongInfoFiles, ContainerHeaders)
{
    struct Case { const char *file; uint32_t type; const char *key; };
    const Case cases[] = {
        {"qk/hello.qk3", 0x101, "0"},
        {"qk/hello.qkx", 0x8101, "0"},   // copied as hello_qkx.qk3
        {"qk/hello.qk4", 0x201, "2"},
        {"qk/hello.qk5", 0x401, "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QString name = QFileInfo(QString::fromStdString(c.file)).fileName();
        // Gives hello.qkx the same extension as hello.qk3, so the different type 0x8101 must come
        // from the bytes.
        name.replace(".qkx", "_qkx.qk3");
        const SONG_INFO i = info(copyFixture(c.file, name));
        EXPECT_EQ(i.type, c.type);
        EXPECT_STREQ(i.title, "Hello Song");
        EXPECT_STREQ(i.artist, "Bob Artist");
        EXPECT_STREQ(i.composer, "Ann Composer");
        EXPECT_STREQ(i.genre, "Pop");
        EXPECT_EQ(i.bpm, 120);
        EXPECT_EQ(i.markerFlag, 1);
        EXPECT_STREQ(i.key, c.key);
    }
    // a container cut inside its header: fields that are missing stay empty
    SONG_INFO i = info(copyFixture("qk/short100.qk3", "short100.qk3"));
    EXPECT_EQ(i.type, 0x101u);
    EXPECT_STREQ(i.title, "short100");
}

TEST_F(SongInfoFiles, Id3Tags)
{
    SONG_INFO i = info(copyFixture("mp3/timed.mp3", "timed.mp3"));
    EXPECT_STREQ(i.title, "Timed Song");
    EXPECT_STREQ(i.artist, "Ann Singer");
    EXPECT_STREQ(i.genre, "<UNKNOWN>") << "the ID3v1 tag is read only without ID3v2 text";

    i = info(copyFixture("mp3/id3v1_only_5000.mp3", "v1.mp3"));
    EXPECT_STREQ(i.title, "Only Title");
    EXPECT_STREQ(i.artist, "Only Artist");
    EXPECT_STREQ(i.genre, "Rock");

    // frames of size 0 and 1 give empty texts; TLEN in ms becomes seconds
    auto frame = [](const char *id, const Bytes &body, uint32_t size) {
        return Bytes(id) + Bytes{char(size >> 21 & 0x7F), char(size >> 14 & 0x7F), char(size >> 7 & 0x7F), char(size & 0x7F)}
            + Bytes(2, '\0') + body;
    };
    // The leading 0 of each body is the text encoding and counts in the size: "245678" has 6
    // characters, so TLEN gets 7.
    const Bytes frames = frame("TIT2", "", 0) + frame("TPE1", Bytes(1, '\0'), 1) + frame("TLEN", Bytes(1, '\0') + "245678", 7)
        + frame("TBPM", Bytes(1, '\0') + "128", 4) + frame("TCON", Bytes(1, '\0') + "Jazz", 5)
        + frame("TKEY", Bytes(1, '\0') + "Ebm", 4) + frame("TCOM", Bytes(1, '\0') + "Caf\xE9 Owner", 11);
    // Two 7-bit groups hold the tag size, enough for 16383 bytes; these frames take 102.
    const Bytes tag = "ID3" + Bytes{3, 0, 0} + Bytes{0, 0, char(frames.size() >> 7), char(frames.size() & 0x7F)} + frames;
    // Tag and header make only 112 bytes, so the zeros also lift the file over the 128-byte
    // minimum. TLEN's 245678 ms end up as 245 whole seconds.
    i = info(write("frames.mp3", tag + Bytes(300, '\0')));
    EXPECT_STREQ(i.title, "frames");
    EXPECT_STREQ(i.artist, "<UNKNOWN>");
    EXPECT_EQ(i.length, 245);
    EXPECT_EQ(i.bpm, 128);
    EXPECT_STREQ(i.genre, "Jazz");
    EXPECT_STREQ(i.key, "Ebm");
    EXPECT_STREQ(i.composer, "Caf\xC3\xA9 Owner") << "Latin-1 bytes decode as ISO 8859-15";

    // a frame claiming more than the bytes read copies only what exists
    const Bytes big = "ID3" + Bytes{3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F} + frame("TIT2", Bytes(1, '\0') + "Long", 0x0FFFFFFF);
    // The file offers 4 + 200 = 204 characters for the title, and 127 of them are kept.
    i = info(write("big.mp3", big + Bytes(200, 'z')));
    EXPECT_EQ(std::strlen(i.title), 127u);
}

TEST(SongInfoText, DecodeChars)
{
    EXPECT_EQ(decodeChars("Caff\xC3\xA8", 6), QString::fromUtf8("Caff\xC3\xA8"));
    // E8 followed by a blank is not valid UTF-8, so the text is read as ISO 8859-15, where A4 is
    // the euro sign.
    EXPECT_EQ(decodeChars("Caff\xE8 \xA4", 7), QString::fromUtf8("Caff\xC3\xA8 \xE2\x82\xAC"));
    EXPECT_EQ(decodeChars("\xEF\xBB\xBFok", 5), QString("ok"));
    // The byte order marks select the encoding and are not part of the result. In the next check a
    // leading zero byte ends the text at once.
    EXPECT_EQ(decodeChars("\xFF\xFEh\0i\0", 6), QString("hi"));
    EXPECT_TRUE(decodeChars("\0abc", 4).isEmpty());
    EXPECT_TRUE(decodeChars("", 0).isEmpty());
}

TEST(SongInfoText, MarkersAsText)
{
    QList<MARKER_EV> markers;
    MARKER_EV a{}, b{};
    std::strcpy(a.name, "Verse");
    // Ticks count hundredths of a second here: 6150 is 61.50 s, written as 01:01.50.
    a.tick = 6150;
    std::strcpy(b.name, "Chorus \xE8");
    b.tick = 12000;
    markers << a << b;
    QByteArray text;
    EXPECT_EQ(ConvMarkersFromEventsToDataStr(markers, text), 2);
    EXPECT_EQ(text, QByteArray("[01:01.50]Verse\r\n[02:00.00]Chorus \xE8\r\n"));

    QList<MARKER_EV> back;
    // The line without a time is skipped, and so is the last one, which lacks its line end.
    const QByteArray utf8 = "[01:01.50]Verse\r\n[02:00.00]Chorus \xC3\xA8\r\nnot a marker\r\n[03:00.00]Lost";
    EXPECT_EQ(ConvMarkersFromDataStrToEvents(utf8, back), 2);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].tick, 6150);
    // 61.5 s gives bar 62, so the fraction is not simply cut off, while 120 s gives exactly 120.
    EXPECT_EQ(back[0].bar, 62);
    EXPECT_STREQ(back[0].name, "Verse");
    EXPECT_EQ(back[1].tick, 12000);
    EXPECT_EQ(back[1].bar, 120);
    // UTF-8 input comes back as a single byte, the same form the first half started from.
    EXPECT_STREQ(back[1].name, "Chorus \xE8");
    // back still holds two markers, so the result also shows that the list is emptied first. Names
    // are cut to 15 characters.
    EXPECT_EQ(ConvMarkersFromDataStrToEvents("[00:00.00]A very long marker name\r\n", back), 1);
    EXPECT_STREQ(back[0].name, "A very long mar");
}

TEST(SongInfoText, FileTypeOfBytes)
{
    struct Case { const char *bytes; size_t n; int kind; int sub; };
    const Case cases[] = {
        {"MThd\0\0\0\6\0\1", 10, 1, 1}, {"MThd", 4, 1, 0}, {"_QK3", 4, 2, 0}, {"_QKX", 4, 2, 0},
        {"_QK4", 4, 3, 0}, {"_QK5", 4, 4, 0}, {"ID3", 3, 5, 0}, {"_QK", 3, 0, 0}, {"RIFF", 4, 0, 0},
    };
    for (const auto &c : cases) {
        // Starts at 99 so that a sub value of 0 is known to have been written. For "MThd" it is
        // the low byte of the format, found at index 9, and 0 when the data ends earlier.
        uint8_t sub = 99;
        EXPECT_EQ(getFileType(reinterpret_cast<const uint8_t *>(c.bytes), c.n, sub), c.kind) << c.bytes;
        EXPECT_EQ(sub, c.sub) << c.bytes;
    }
}

} // namespace
