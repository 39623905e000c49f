// Text rows, syllables, chords and markers of MIDI songs, and the SysEx analysis.
#include "ExtractContext.h"
#include "ExtractHooks.h"
#include "ExtractTool.h"
#include "MidiText.h"
#include "Normaliser.h"
#include "SongInfo.h"
#include "SongSettings.h"
#include "SysexAnalysis.h"
#include "text_fixture.h"

#include <QFile>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The records of one extraction, prepared as the front prepares them.
struct SongRun {
    SONG_INFO info{};
    s_StreamData stream;
    s_FileParams fileParams;
    s_SongTables tables;
    s_OutStream out;
    DBSTRUCT settings;
    std::vector<uint8_t> output = std::vector<uint8_t>(EXTRACT_OUTPUT_BUFFER);
    ExtractContext ctx;

    SongRun()
    {
        initStreamRecords(stream, &info, fileParams, tables, out, settings, output.data(), EXTRACT_OUTPUT_BUFFER);
        ctx.hooks = &extractHooks();
        initDBSTRUCT(settings);
        fileParams.fileType = FILETYPE_SMF;
        ctx._chordDetect = true;
        ctx._keepText = true;
    }

    int32_t normalise(const char *fixture)
    {
        QFile f(x2Fixture(fixture));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << fixture;
        const QByteArray bytes = f.readAll();
        return NormalizeMidiSequence(ctx, stream, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     int32_t(bytes.size()), 0, 4);
    }

    // Hands one SysEx message to the analysis as the normaliser does.
    int16_t sysex(std::initializer_list<int> bytes, int bar = 0, int port = 0)
    {
        std::memset(ctx._eventBuffer, 0, sizeof ctx._eventBuffer);
        int n = 0;
        for (int b : bytes)
            ctx._eventBuffer[n++] = uint8_t(b);
        ctx._eventLength = n;
        return AnalyseSxs(ctx, stream, bar, port);
    }
};

QJsonObject rawOf(const char *fixture)
{
    ExtractTool tool(x2Fixture(fixture));
    EXPECT_TRUE(tool.ready) << fixture;
    return tool.toJson();
}

struct RawCase {
    const char *fixture;
    const char *json;
};

TEST(MidiText, CollectedRowsSyllablesAndChords)
{
    const RawCase cases[] = {
        // Plain lyrics: LF, CR and '|' close rows (the mark is not stored); a row of
        // 41 characters without a blank keeps them and drops the rest of the event
        // without a syllable; a leading line feed closes the row and opens the next.
        {"lyric_plain.mid",
         R"({"chord":[],"text":[{"text":"Hello","tick":0},{"text":"second","tick":500},{"text":"third","tick":1000},)"
         R"({"text":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAABBBBBBBBBBB","tick":1250},{"text":"last","tick":1750}],)"
         R"("syl":[{"offset":3,"row":0,"tick":0},{"offset":5,"row":0,"tick":250},{"offset":127,"row":0,"tick":250},)"
         R"({"offset":3,"row":1,"tick":500},{"offset":6,"row":1,"tick":750},{"offset":127,"row":1,"tick":750},)"
         R"({"offset":5,"row":2,"tick":1000},{"offset":127,"row":2,"tick":1000},{"offset":30,"row":3,"tick":1250},)"
         R"({"offset":127,"row":3,"tick":1750},{"offset":4,"row":4,"tick":1750},{"offset":127,"row":4,"tick":4000}]})"},
        // Row-and-controller form: controller 31 values 127, 3, 7, 7, 5 add 3 and 7; '%' is a chord.
        {"lyric_cc31.mid",
         R"({"chord":[{"chord":"Am7","tick":2000}],"text":[{"text":"Hello world","tick":0},)"
         R"({"text":"Second row","tick":2500}],"syl":[{"offset":127,"row":0,"tick":0},{"offset":3,"row":0,"tick":1000},)"
         R"({"offset":7,"row":0,"tick":1500},{"offset":127,"row":1,"tick":2500}]})"},
        // XF chords; a root of 8 is no note; accidentals from the high nibbles.
        {"xf_chords.mid",
         R"({"chord":[{"chord":"CMaj","tick":0},{"chord":"Gmin/E","tick":1000},{"chord":"F7","tick":2000},)"
         R"({"chord":"F#min7/Cb","tick":3000}],"text":[],"syl":[]})"},
        // Maker text lines 1 and 2 shown by two of three show messages; a maker chord;
        // the syllable message after a controller 31 is dropped.
        {"sysex_text.mid",
         R"({"chord":[{"chord":"Am7","tick":1000}],"text":[{"text":"Hello world","tick":500},)"
         R"({"text":"Second line","tick":1500}],"syl":[]})"},
        // Maker syllable positions: 127 arms, 5 and 10 follow on the shown row.
        {"sysex_syl.mid",
         R"({"chord":[],"text":[{"text":"Hello world","tick":500}],)"
         R"("syl":[{"offset":5,"row":0,"tick":1000},{"offset":10,"row":0,"tick":1500}]})"},
        // Channel 1 has a program from the settings message: controller 31 is ignored.
        {"settings_1f.mid",
         R"({"chord":[],"text":[{"text":"Hello","tick":0}],"syl":[{"offset":127,"row":0,"tick":0}]})"},
        // "ch 10 drums" names a channel: no row, its syllables gone.
        {"channel_label.mid",
         R"({"chord":[],"text":[{"text":"Real row","tick":1000}],"syl":[{"offset":4,"row":0,"tick":1000},)"
         R"({"offset":8,"row":0,"tick":1500},{"offset":127,"row":0,"tick":4000}]})"},
        // Chords spelt with controllers 98/100; "z" is no note name and is not counted;
        // the chord still open at the end is.
        {"cc_chords.mid",
         R"({"chord":[{"chord":"Am","tick":500},{"chord":"D","tick":1500}],"text":[{"text":"La la","tick":0}],)"
         R"("syl":[{"offset":4,"row":0,"tick":0},{"offset":127,"row":0,"tick":4000}]})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compact(rawOf(c.fixture)), compact(jsonOf(c.json))) << c.fixture;
    // Only the first lyric event decides the form, whatever text events came before.
    EXPECT_EQ(compact(rawOf("lyric_cc31_after_text.mid")), compact(rawOf("lyric_cc31.mid")));
}

TEST(MidiText, ChannelLabels)
{
    const std::pair<const char *, bool> cases[] = {
        {"CH 10 drums", true}, {"ch1", true}, {"Chorus", false}, {"MIDI 3", true}, {"midi 3", true},
        {"midi  3", false}, {"Canale 5", true}, {"CANALE10", true}, {"canale", false}, {"CH", false},
    };
    for (const auto &[text, label] : cases)
        EXPECT_EQ(isChannelLabel(text, int(std::strlen(text))), label) << text;
}

TEST(MidiText, Utf8CutLength)
{
    const uint8_t utf8[] = {'a', 'b', 0xC3, 0xA9, 'c'};
    EXPECT_EQ(utf8CutLength(utf8, 5, 3), 2);   // would split the é
    EXPECT_EQ(utf8CutLength(utf8, 5, 4), 4);
    const uint8_t latin1[] = {'a', 'b', 0xE9, 'c', 'd'};
    EXPECT_EQ(utf8CutLength(latin1, 5, 3), 3); // not UTF-8: bytes are characters
    EXPECT_EQ(utf8ValidPrefix(latin1, 5), 2);
}

TEST(MidiText, MarkersChorusPreviewAndEnd)
{
    auto run = std::make_unique<SongRun>();
    ASSERT_GT(run->normalise("markers.mid"), 0);
    const s_SongTables &t = run->tables;
    ASSERT_EQ(t.markerCount, 6);
    const char *names[] = {"Intro", "Verse 1", "Chorus", "Verse 2", "Chorus", "Finale"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(t.markers[i].name, names[i]);
        EXPECT_EQ(t.markers[i].bar, i);
        EXPECT_EQ(t.markers[i].tick, i * 1920);
    }
    EXPECT_EQ(t.chorusTick, 2 * 1920);               // the first Chorus after a Verse
    EXPECT_EQ(t.previewTick, 3 * 1920 - 7000000 / (500000 / 480)); // 7 s before the marker after it
    EXPECT_EQ(t.endBar, 1);                          // "Finale" in bar 5, less 4
}

TEST(MidiText, MarkersBeyondTheTableAreNotCounted)
{
    auto run = std::make_unique<SongRun>();
    ASSERT_GT(run->normalise("markers171.mid"), 0); // decoding goes on
    EXPECT_EQ(run->tables.markerCount, 169);
    EXPECT_STREQ(run->tables.markers[168].name, "M168");
    EXPECT_STREQ(run->tables.markers[169].name, "M170"); // the spare slot, last written
}

TEST(MidiText, TinyTempoDoesNotBreakThePreview)
{
    // 256 us per quarter at 480 ticks: under one microsecond per tick.
    auto run = std::make_unique<SongRun>();
    ASSERT_GT(run->normalise("tempo_256us_with_chorus_markers.mid"), 0);
    EXPECT_EQ(run->tables.previewTick, 2 * 1920 - 7000000);
}

TEST(MidiText, PrivateMarkersShowAsTheirBarsPass)
{
    ExtractTool only(x2Fixture("private_only.mid"));
    ASSERT_TRUE(only.ready);
    ASSERT_EQ(only.result().markers.size(), 2);
    EXPECT_STREQ(only.result().markers[0].name, "Intro");
    EXPECT_EQ(only.result().markers[0].bar, 1);
    EXPECT_EQ(only.result().markers[0].tick, 1920);
    EXPECT_STREQ(only.result().markers[1].name, "Refrain");
    EXPECT_EQ(only.result().markers[1].tick, 3 * 1920);
    // A marker event replaces the private markers.
    ExtractTool mixed(x2Fixture("private_markers.mid"));
    ASSERT_EQ(mixed.result().markers.size(), 1);
    EXPECT_STREQ(mixed.result().markers[0].name, "Late");
    EXPECT_EQ(mixed.result().markers[0].bar, 5);
}

TEST(MidiText, ReusedContextStartsEachSongAfresh)
{
    // The SysEx text state and the GS map of one song must not reach the next.
    auto fresh = std::make_unique<SongRun>();
    ASSERT_GT(fresh->normalise("k_hello_f0.mid"), 0);
    auto reused = std::make_unique<SongRun>();
    ASSERT_GT(reused->normalise("sysex_text.mid"), 0);
    reused->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x05, 0x00, 0xF7});
    ASSERT_GT(reused->normalise("k_hello_f0.mid"), 0);
    EXPECT_FALSE(reused->ctx._isSysExMode);
    EXPECT_EQ(reused->ctx._gsRxChannelMap[1], 0);
    EXPECT_EQ(reused->tables.textLineCount, fresh->tables.textLineCount);
    EXPECT_EQ(reused->tables.sylCount, fresh->tables.sylCount);
    for (int i = 0; i < fresh->tables.sylCount; ++i) {
        EXPECT_EQ(reused->tables.syls[i].pos, fresh->tables.syls[i].pos);
        EXPECT_EQ(reused->tables.syls[i].tick, fresh->tables.syls[i].tick);
    }
}

TEST(SysexAnalysis, GsRhythmPartFollowsTheReceiveChannel)
{
    auto run = std::make_unique<SongRun>();
    // Part block 1 as rhythm part with an all-zero map: channel 0 of the port.
    EXPECT_EQ(run->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x00, 0xF7}), 1);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_TRUE(run->settings.layer[0][layer].flags & DBL_DRUM);
    // Block 1 receives on channel 5; on the second port that is part 21.
    run->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x02, 0x05, 0x00, 0xF7});
    EXPECT_EQ(run->ctx._gsRxChannelMap[1], 5);
    run->sysex({0xF0, 0x0A, 0x41, 0x00, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x00, 0xF7}, 0, 1);
    EXPECT_TRUE(run->settings.layer[21][0].flags & DBL_DRUM);
    EXPECT_FALSE(run->settings.layer[5][0].flags & DBL_DRUM);
}

TEST(SysexAnalysis, GsReverbAndChorusGoThroughTheSubstitution)
{
    auto run = std::make_unique<SongRun>();
    // Reverb macro: taken, kept in the sequence, not stored in the SysEx table.
    EXPECT_EQ(run->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x05, 0x00, 0xF7}), 1);
    EXPECT_EQ(run->fileParams.reverbMacro, 5);
    EXPECT_EQ(run->tables.sysexCount, 0);
    // Reverb level 127 as the first one of the song is rewritten to 106 and stored.
    EXPECT_EQ(run->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x7F, 0x00, 0xF7}), 1);
    EXPECT_EQ(run->ctx._eventBuffer[9], 106);
    EXPECT_EQ(run->fileParams.reverbLevel, 127);
    EXPECT_EQ(run->tables.sysexCount, 1);
    // The same parameter numbers in a part block are no reverb settings.
    run->sysex({0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x30, 0x02, 0x00, 0xF7});
    EXPECT_EQ(run->fileParams.reverbMacro, 5);
}

TEST(SysexAnalysis, MakerChordsInFilesAndContainers)
{
    auto smf = std::make_unique<SongRun>();
    EXPECT_EQ(smf->sysex({0xF0, 0x0A, 0x00, 0x20, 0x24, 0x00, 0x01, 'B', 'b', 0x01, '7', 0xF7}), 1);
    ASSERT_EQ(smf->tables.chordCount, 1);
    EXPECT_STREQ(smf->tables.chords[0].name, "Bb7"); // control bytes are left out
    EXPECT_TRUE(smf->ctx._SysExChord);

    auto qk = std::make_unique<SongRun>();
    qk->fileParams.fileType = FILETYPE_QK3;
    qk->sysex({0xF0, 0x0C, 0x00, 0x20, 0x24, 0x00, 0x01, 'x', 'C', '#', 'm', '|', '7', 0xF7});
    ASSERT_EQ(qk->tables.chordCount, 1);
    EXPECT_STREQ(qk->tables.chords[0].name, "C#m");

    // XG-style chord message; ignored once a maker chord was seen.
    auto xg = std::make_unique<SongRun>();
    xg->sysex({0xF0, 0x08, 0x43, 0x7E, 0x02, 0x35, 0x08, 0x33, 0x00, 0xF7});
    ASSERT_EQ(xg->tables.chordCount, 1);
    EXPECT_STREQ(xg->tables.chords[0].name, "Gmin/E");
    EXPECT_TRUE(xg->ctx._YamahaChord);
    smf->sysex({0xF0, 0x08, 0x43, 0x7E, 0x02, 0x35, 0x08, 0x33, 0x00, 0xF7});
    EXPECT_EQ(smf->tables.chordCount, 1);
}

TEST(SysexAnalysis, TextLinesShowAndSyllables)
{
    auto run = std::make_unique<SongRun>();
    run->sysex({0xF0, 0x0A, 0x00, 0x20, 0x24, 0x00, 0x04, 'O', 'n', 'e', 0xF7});
    run->sysex({0xF0, 0x0C, 0x00, 0x20, 0x24, 0x00, 0x05, 'C', 'H', ' ', '1', '0', 0xF7});
    run->sysex({0xF0, 0x0A, 0x00, 0x20, 0x24, 0x00, 0x06, 'T', 'w', 'o', 0xF7});
    EXPECT_TRUE(run->ctx._isSysExMode);
    EXPECT_EQ(run->ctx._sysTextOffset, 2); // the channel label is not counted
    // The label's slot was marked and then taken by the next line.
    EXPECT_STREQ(run->tables.textLines[1].text, "Two");
    EXPECT_FALSE(run->ctx._sysTextValid[1]);
    run->tables.currentTick = 100;
    run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x08, 0xF7});
    run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x08, 0xF7}); // the label's line: nothing
    EXPECT_EQ(run->tables.textLineCount, 1);
    EXPECT_STREQ(run->tables.textLines[0].text, "One");
    EXPECT_EQ(run->tables.textLines[0].tick, 100);
    EXPECT_EQ(run->ctx._sysPtrCnt, 2);

    // A syllable message after a controller 31 is dropped; unknown commands too.
    run->tables.cc31Seen = 1;
    EXPECT_EQ(run->sysex({0xF0, 0x08, 0x00, 0x20, 0x24, 0x00, 0x17, 0x03, 0xF7}), 0);
    EXPECT_EQ(run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x42, 0xF7}), 0);
    EXPECT_EQ(run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x09, 0xF7}), 1);
}

TEST(SysexAnalysis, ShownLinePastTheRowsTableFailsTheRun)
{
    auto run = std::make_unique<SongRun>();
    run->ctx._decodeEndWork = ST_DECODING;
    run->tables.textLineCount = 499;
    run->sysex({0xF0, 0x0B, 0x00, 0x20, 0x24, 0x00, 0x04, 'L', 'a', 's', 't', 0xF7});
    run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x08, 0xF7});
    EXPECT_EQ(run->tables.textLineCount, 500); // the table may fill completely
    EXPECT_STREQ(run->tables.textLines[499].text, "Last");
    EXPECT_EQ(run->ctx._decodeEndWork, ST_DECODING);
    // The next line has no slot; showing it is a 501st row.
    run->sysex({0xF0, 0x0B, 0x00, 0x20, 0x24, 0x00, 0x04, 'O', 'v', 'e', 'r', 0xF7});
    run->sysex({0xF0, 0x07, 0x00, 0x20, 0x24, 0x00, 0x08, 0xF7});
    EXPECT_EQ(run->ctx._decodeEndWork, ST_TOO_MANY_ROWS);
    EXPECT_EQ(run->tables.textLineCount, 500);
}

TEST(SysexAnalysis, TableKeepsShortMessagesUpTo99)
{
    auto run = std::make_unique<SongRun>();
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(run->sysex({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, i, 1), 1);
    EXPECT_EQ(run->tables.sysexCount, 99);
    int16_t bar = 0, port = 0;
    std::memcpy(&bar, run->tables.sysexTable, 2);
    std::memcpy(&port, run->tables.sysexTable + 2, 2);
    EXPECT_EQ(bar, 0);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(run->tables.sysexTable[4], 0xF0);
    EXPECT_EQ(run->tables.sysexTable[4 + 6], 0xF7);
    // The last entry takes every message after the 99th.
    std::memcpy(&bar, run->tables.sysexTable + 99 * SYSEX_TABLE_ENTRY_BYTES, 2);
    EXPECT_EQ(bar, 119);
}

TEST(SysexAnalysis, TruncatedMessagesAreReadWithinTheirLength)
{
    auto run = std::make_unique<SongRun>();
    // Headers cut short: nothing is read past the message (checked under ASan).
    EXPECT_EQ(run->sysex({0xF0, 0x05, 0x00, 0x20, 0x24, 0x00, 0x17}), 1);
    EXPECT_EQ(run->sysex({0xF0, 0x05, 0x00, 0x20, 0x24, 0x00, 0x01}), 1);
    EXPECT_EQ(run->sysex({0xF0, 0x03, 0x41, 0x10, 0x42}), 1);
    EXPECT_EQ(run->sysex({0xF0, 0x03, 0x43, 0x7E, 0x02}), 1);
    EXPECT_EQ(run->sysex({0xF0}), 1);
    EXPECT_EQ(run->tables.textLineCount, 0);
}

} // namespace
