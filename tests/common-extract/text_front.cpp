// The extraction front: worked examples, document shapes, failure paths.
#include "ChordNames.h"
#include "Extract.h"
#include "ExtractContext.h"
#include "ExtractTool.h"
#include "MidiReader.h"
#include "SongInfo.h"
#include "text_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

const char *kHelloLyrics =
    R"({"data":[{"text":"Hello ","end_tick":2000,"syl":[{"charat":3,"tick":2000},{"charat":5,"tick":2500},)"
    R"({"charat":127,"tick":3000}]},{"text":"world","end_tick":3000,"syl":[{"charat":5,"tick":3000},)"
    R"({"charat":127,"tick":4000}]}]})";

TEST(ExtractFront, WorkedExampleHelloFormat0)
{
    ExtractTool tool(x2Fixture("k_hello_f0.mid"));
    ASSERT_TRUE(tool.ready);
    EXPECT_JSON_EQ(tool.getParsedJsonText(0), kHelloLyrics);
    EXPECT_JSON_EQ(tool.getParsedJsonChords(0), R"({"data":[]})");
    // Offset -500 moves every time down by 500.
    EXPECT_JSON_EQ(tool.getParsedJsonText(-500),
                   R"({"data":[{"text":"Hello ","end_tick":1500,"syl":[{"charat":3,"tick":1500},)"
                   R"({"charat":5,"tick":2000},{"charat":127,"tick":2500}]},{"text":"world","end_tick":2500,)"
                   R"("syl":[{"charat":5,"tick":2500},{"charat":127,"tick":3500}]}]})");
    // Two bars of 4/4: the positions list holds the beats and the bar of the song.
    EXPECT_EQ(tool.result().barsBeats.size(), 8);
}

TEST(ExtractFront, MergedFormat1GivesTheSameDocuments)
{
    ExtractTool f0(x2Fixture("k_hello_f0.mid"));
    ExtractTool f1(x2Fixture("k_hello_f1.mid"));
    ASSERT_TRUE(f1.ready);
    EXPECT_JSON_EQ(f1.getParsedJsonText(0), kHelloLyrics);
    EXPECT_EQ(compact(f1.toJson()), compact(f0.toJson()));
}

TEST(ExtractFront, ContainersGiveTheSongOfTheirStream)
{
    // (".qkx" is no extension of the map: such a file is refused before its magic is read.)
    for (const char *name : {"qk/hello.qk3", "qk/hello.qk4", "qk/hello.qk5"}) {
        ExtractTool tool(x3Fixture(name));
        ASSERT_TRUE(tool.ready) << name;
        EXPECT_JSON_EQ(tool.getParsedJsonText(0), kHelloLyrics);
    }
}

TEST(ExtractFront, RawDocumentsAndToJson)
{
    ExtractTool tool(x2Fixture("k_hello_f0.mid"));
    EXPECT_JSON_EQ(tool.getRawJsonText(),
                   R"({"text":[{"text":"Hello ","tick":2000},{"text":"world","tick":3000}],)"
                   R"("syl":[{"offset":3,"row":0,"tick":2000},{"offset":5,"row":0,"tick":2500},)"
                   R"({"offset":127,"row":0,"tick":3000},{"offset":5,"row":1,"tick":3000},)"
                   R"({"offset":127,"row":1,"tick":4000}]})");
    EXPECT_JSON_EQ(tool.getRawJsonChords(), R"({"chord":[]})");
    const QJsonObject all = tool.toJson();
    EXPECT_EQ(all.keys(), (QStringList{"chord", "syl", "text"}));
    const QList<GenericSyl> syl = tool.getGenericSyl(1, 10);
    ASSERT_EQ(syl.size(), 2);
    EXPECT_EQ(syl[0].position, 5);
    EXPECT_EQ(syl[0].time, 3010);
    EXPECT_TRUE(tool.getGenericSyl(7, 0).isEmpty());
}

TEST(ExtractFront, WorkedExampleTextChords)
{
    ExtractTool tool(x2Fixture("text_chords.mid"));
    ASSERT_TRUE(tool.ready);
    // "G..." of more than 14 bytes is no chord.
    EXPECT_JSON_EQ(tool.getParsedJsonChords(0),
                   R"({"data":[{"chord":"Am7","tick":0},{"chord":"C","tick":1000},{"chord":"Dm","tick":2000}]})");
    EXPECT_JSON_EQ(tool.getParsedJsonText(0), R"({"data":[]})");
}

TEST(ExtractFront, SyllableShiftOnlyWhenSyllablesExceedTwicePerRow)
{
    // "ab" + " cd": 3 syllables for 1 row: position 4 moves past the blank to 5.
    ExtractTool on(x2Fixture("shift_on.mid"));
    EXPECT_JSON_EQ(on.getParsedJsonText(0),
                   R"({"data":[{"text":"ab cd","end_tick":500,"syl":[{"charat":2,"tick":500},)"
                   R"({"charat":5,"tick":1000},{"charat":127,"tick":2000}]}]})");
    // "ab cd" as one syllable: 2 syllables for 1 row, positions left as stored.
    ExtractTool off(x2Fixture("shift_off.mid"));
    EXPECT_JSON_EQ(off.getParsedJsonText(0),
                   R"({"data":[{"text":"ab cd","end_tick":500,"syl":[{"charat":4,"tick":500},)"
                   R"({"charat":127,"tick":2000}]}]})");
}

TEST(ExtractFront, AccentedLyricsInUtf8AndLatin1GiveTheSameDocument)
{
    // Positions count characters, not bytes; Latin-1 rows decode as ISO 8859-15.
    const char *expected =
        R"({"data":[{"text":"Perché così è","end_tick":500,"syl":[{"charat":3,"tick":500},)"
        R"({"charat":6,"tick":1000},{"charat":11,"tick":1500},{"charat":13,"tick":2000},)"
        R"({"charat":127,"tick":2500}]},{"text":"più","end_tick":2500,"syl":[{"charat":3,"tick":2500},)"
        R"({"charat":127,"tick":4000}]}]})";
    ExtractTool utf8(x2Fixture("utf8_lyrics.mid"));
    ExtractTool latin1(x2Fixture("latin1_lyrics.mid"));
    ASSERT_TRUE(utf8.ready);
    ASSERT_TRUE(latin1.ready);
    EXPECT_JSON_EQ(utf8.getParsedJsonText(0), expected);
    EXPECT_JSON_EQ(latin1.getParsedJsonText(0), expected);
}

TEST(ExtractFront, FullRowIsNotCutInsideACharacter)
{
    // 40 bytes then a two-byte character: only its first byte would fit in the
    // row, so the character is left out whole; "x" still fits after it.
    ExtractTool tool(x2Fixture("utf8_cut.mid"));
    ASSERT_TRUE(tool.ready);
    const QJsonArray data = tool.getParsedJsonText(0)["data"].toArray();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0]["text"].toString(), QString(40, 'a') + "x");
}

// Times of the syllables of a song whose rows hold one syllable each.
std::vector<int> syllableTimes(const char *name)
{
    ExtractTool tool(x2Fixture(name));
    EXPECT_TRUE(tool.ready) << name;
    std::vector<int> ms;
    for (const QJsonValue row : tool.getParsedJsonText(0)["data"].toArray())
        for (const QJsonValue syl : row.toObject()["syl"].toArray())
            if (syl.toObject()["charat"].toInt() != 127)
                ms.push_back(syl.toObject()["tick"].toInt());
    return ms;
}

TEST(ExtractFront, SyllableTimesFollowEveryTempoAndMeterChange)
{
    // Times by hand: 120 bpm makes a 4/4 bar 2000 ms, a 3/4 bar 1500 ms and a
    // 2/4 bar 1000 ms; a tempo takes effect at the start of its bar.
    struct Case {
        const char *file;
        std::vector<int> ms;
    } cases[] = {
        // One 2/4 bar at bar 2, written into each of the 8 tracks: bar b >= 3
        // starts at 2000 b - 1000. Lyrics at bars 1, 3, 4+1, 10+2, 20, 33+3, 45+1, 60.
        {"meter_repeated.mid", {2000, 5000, 7500, 20000, 39000, 66500, 89500, 119000}},
        {"meter_once.mid", {2000, 5000, 7500, 20000, 39000, 66500, 89500, 119000}},
        // Bars 1 to 20 alternate 3/4 and 4/4, each change in all 8 tracks (more
        // signature events than the table holds); 60 bpm (4000 ms bars) from bar 25.
        // Lyrics at bars 5, 15, 21, 25+1, 30+2.
        {"meters_repeated.mid", {9000, 26500, 37000, 46000, 67000}},
        {"meters_once.mid", {9000, 26500, 37000, 46000, 67000}},
        // 100 bpm (2400 ms bars), bars 2 to 4 at 90 (the later of two changes in
        // bar 2; 2666.67 ms bars), from bar 5 at 140 (1714.29 ms bars).
        // Lyrics at bars 1, 3+1, 6+1, 8.
        {"tempo_two_in_one_bar.mid", {2400, 8133, 14942, 17942}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(syllableTimes(c.file), c.ms) << c.file;
}

struct FailureCase {
    const char *name;
    bool ready;
};

TEST(ExtractFront, KindsAndFailures)
{
    const FailureCase cases[] = {
        {"missing.mid", false},   // "File ... does not exists"
        {"notes.txt", false},     // "Cannot get info from file ..."
        {"garbage.mid", false},   // neither a MIDI file nor a container
        {"clip.mov", false},      // video: not read, not ready
        {"sys_f1.mid", false},    // the normaliser refuses it
        {"rows501.mid", false},   // a 501st row fails the run
        {"syl2501.mid", false},
        {"chords1001.mid", false},
        {"silence.wav", true},    // audio: ready, no text
        {"rows500.mid", true},    // tables may fill completely
        {"syl2500.mid", true},
        {"chords1000.mid", true},
    };
    for (const auto &c : cases) {
        ExtractTool tool(x2Fixture(c.name));
        EXPECT_EQ(tool.ready, c.ready) << c.name;
        if (!c.ready) {
            // Nothing partial is left behind.
            EXPECT_TRUE(tool.result().rows.isEmpty()) << c.name;
            EXPECT_TRUE(tool.result().syllables.isEmpty()) << c.name;
            EXPECT_TRUE(tool.result().chords.isEmpty()) << c.name;
            EXPECT_TRUE(tool.result().barsBeats.isEmpty()) << c.name;
            EXPECT_JSON_EQ(tool.getParsedJsonText(0), R"({"data":[]})");
        }
    }
    ExtractTool wav(x2Fixture("silence.wav"));
    EXPECT_JSON_EQ(wav.getParsedJsonText(0), R"({"data":[]})");
    EXPECT_JSON_EQ(wav.getParsedJsonChords(0), R"({"data":[]})");

    ExtractTool rows(x2Fixture("rows500.mid"));
    EXPECT_EQ(rows.result().rows.size(), 500);
    ExtractTool chords(x2Fixture("chords1000.mid"));
    EXPECT_EQ(chords.result().chords.size(), 1000);
}

// Messages of the front's category, as the installed handler receives them.
struct FrontLog {
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (type == QtWarningMsg && QByteArray(context.category) == "extract.tool")
            lines().append(msg);
    }
    FrontLog()
    {
        lines().clear();
        previous = qInstallMessageHandler(&FrontLog::handler);
    }
    ~FrontLog() { qInstallMessageHandler(previous); }
    QtMessageHandler previous = nullptr;
};

TEST(ExtractFront, RefusalWarningsCarryTheFilledTextQuoted)
{
    const QString missing = x2Fixture("missing.mid");
    const QString notes = x2Fixture("notes.txt");
    FrontLog log;
    ExtractTool a(missing);
    ExtractTool b(notes);
    EXPECT_EQ(FrontLog::lines(), (QStringList{"\"File " + missing + " does not exists\"",
                                              "\"Cannot get info from file " + notes + "\""}));
}

TEST(ExtractFront, FailedNormalisationIsNotReadyAndSaysWhy)
{
    ExtractTool tool(x2Fixture("sys_f1.mid"));
    EXPECT_FALSE(tool.ready);
    EXPECT_EQ(tool.loadingError(), 6);
    ExtractTool rows(x2Fixture("rows501.mid"));
    EXPECT_EQ(rows.loadingError(), 11);
}

TEST(ExtractFront, OversizedMidiIsRefusedBeforeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile big(dir.filePath("big.mid"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QFile hello(x2Fixture("k_hello_f0.mid"));
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    big.write(hello.readAll());
    big.write(QByteArray(MAX_MIDI_INPUT_BYTES, '\0'));
    big.close();
    ExtractTool tool(big.fileName());
    EXPECT_FALSE(tool.ready);
}

TEST(ExtractFront, BytesConstructorAnalysesTheNamedKind)
{
    QFile f(x2Fixture("k_hello_f0.mid"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ExtractTool midi(bytes, 1);
    ASSERT_TRUE(midi.ready);
    EXPECT_JSON_EQ(midi.getParsedJsonText(0), kHelloLyrics);
    ExtractTool other(bytes, 4); // "Unhandled extract type 4"
    EXPECT_FALSE(other.ready);
    // MP3 bytes are read as the text reader's buffer.
    QByteArray mp3("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    mp3 += "LYRICSBEGIN[00:05.20]Hello world\n000123LYRICS200";
    ExtractTool text(mp3, 2);
    ASSERT_TRUE(text.ready);
    EXPECT_JSON_EQ(text.getParsedJsonText(0), R"({"data":[{"text":"Hello world","end_tick":5200,"syl":[]}]})");
    ExtractTool empty(QByteArray(), 1);
    EXPECT_FALSE(empty.ready);
}

TEST(ExtractFront, ResultFromJsonIsEmpty)
{
    const ExtractResult r = ExtractResult::fromJson();
    EXPECT_TRUE(r.rows.isEmpty() && r.syllables.isEmpty() && r.chords.isEmpty() && r.markers.isEmpty()
                && r.barsBeats.isEmpty());
}

} // namespace

namespace {

QString writeTemp(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

TEST(ExtractFront, WorkedExampleMp3TimedLyrics)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty ID3v2 tag, the timed lyrics block, padding to more than 128 bytes.
    QByteArray mp3("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    mp3 += "LYRICSBEGIN[00:05.20]Hello world\n[00:07.00]Second row\n000123LYRICS200";
    mp3 += QByteArray(200, '\0');
    ExtractTool tool(writeTemp(dir, "song.mp3", mp3));
    ASSERT_TRUE(tool.ready);
    EXPECT_JSON_EQ(tool.getParsedJsonText(0),
                   R"({"data":[{"text":"Hello world","end_tick":5200,"syl":[]},)"
                   R"({"text":"Second row","end_tick":7000,"syl":[]}]})");
    EXPECT_JSON_EQ(tool.getParsedJsonText(-200),
                   R"({"data":[{"text":"Hello world","end_tick":5000,"syl":[]},)"
                   R"({"text":"Second row","end_tick":6800,"syl":[]}]})");
    EXPECT_JSON_EQ(tool.getParsedJsonChords(0), R"({"data":[]})");
}

TEST(ExtractFront, AccessLayerReadsTheTablesOfARun)
{
    SONG_INFO info{};
    s_StreamData stream;
    s_FileParams fileParams;
    auto tables = std::make_unique<s_SongTables>();
    s_OutStream out;
    DBSTRUCT settings;
    std::vector<uint8_t> output(EXTRACT_OUTPUT_BUFFER);
    auto ctx = std::make_unique<ExtractContext>();
    initStreamRecords(stream, &info, fileParams, *tables, out, settings, output.data(), EXTRACT_OUTPUT_BUFFER);
    ctx->hooks = &extractHooks();
    QFile f(x2Fixture("k_hello_f0.mid"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_GT(Extract::NormalizeMidiSequence(*ctx, stream, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                             int32_t(bytes.size()), 0, 4),
              0);
    EXPECT_EQ(Extract::GetMidiTpqn(stream), 480);
    ASSERT_EQ(Extract::GetNumTextLines(stream), 2);
    EXPECT_STREQ(Extract::GetTextLineStructItem(stream, 1).text, "world");
    ASSERT_EQ(Extract::GetNumSylEvent(stream), 5);
    EXPECT_EQ(Extract::GetSylEventStructItem(stream, 1).tick, 2400);
    EXPECT_EQ(Extract::GetNumChordEvent(stream), 0);
    EXPECT_EQ(Extract::GetNumMarkers(stream), 0);
    ASSERT_EQ(Extract::GetNumBarsBeats(*ctx), 8);
    EXPECT_EQ(Extract::GetBarBeatStructItem(*ctx, 3).bar, 1);
    EXPECT_EQ(Extract::TempoTrascorsoDaiTick(*ctx, stream, 960), 1000);
    EXPECT_EQ(Extract::mapFileExtToFrmBaseType.value("KAR"), 1u);

    char chord[CHORD_NAME_BUFFER] = "C#m/G#";
    Extract::TransposeAndTraslateChord(chord, -2, 0);
    EXPECT_STREQ(chord, "Sim/Solb");
}

} // namespace
