// The normaliser: statuses, division scaling, beat and bar marks, tempo map,
// precount, counting runs, the event cut and the repaired faults.
#include "core_fixture.h"

#include "MidiReader.h"
#include "TimeBase.h"

#include <gtest/gtest.h>

#include <map>

using namespace core_test;

namespace {

// Takes the length that the run returned and the header length from the context, 22 for a standard
// file and 25 for a container. Each call also checks that the output is well formed.
std::vector<OutEvent> output(Extraction &x, int32_t n)
{
    bool ok = false;
    auto evs = parseOutput(x.outBuf.data(), n, x.ctx._headerLength, ok);
    EXPECT_TRUE(ok);
    return evs;
}

// Turns the marks into a readable string: B for a beat, | for a bar line and h for the half beat
// between. The limit is tested before each mark is added, so the string may end slightly beyond
// max.
std::string marks(const std::vector<OutEvent> &evs, size_t max)
{
    std::string s;
    for (const auto &e : evs) {
        if (e.status < 0xA8 || e.status > 0xAA)
            continue;
        if (s.size() >= max)
            break;
        s += e.status == 0xA8 ? "B" : e.status == 0xA9 ? "|" : "h";
        // The number is split into two 7-bit halves, low one first: 68 07 is 104 + 7 * 128 = 1000.
        s += std::to_string(e.data[0] | (e.data[1] << 7));
        s += ' ';
    }
    return s;
}

} // namespace

// Follows one small song through everything a run produces: output bytes, hook calls, bar tables
// and time conversion. Tests further down reuse this fixture as their reference.
TEST(Normaliser, KaraokeSongHeaderMarksAndTexts)
{
    Extraction x;
    x.recordText();
    const int32_t n = x.run(fixture("k_hello_f0.mid"));
    ASSERT_GT(n, 22);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DONE);
    EXPECT_EQ(getLoadingError(x.ctx), 0);
    EXPECT_EQ(x.out.produced, n);
    EXPECT_EQ(x.tables->bars, 2);
    EXPECT_EQ(x.out.tpqn, 480);
    // Header copied, track length filled in.
    EXPECT_EQ(std::string(x.outBuf.begin(), x.outBuf.begin() + 4), "MThd");
    // Bytes 12 and 13 of the file header hold the division, high byte first.
    EXPECT_EQ(x.outBuf[12] << 8 | x.outBuf[13], 480);
    // The track length sits in bytes 18 to 21 and covers what follows the 22 header bytes, so it
    // can be filled in only when the end is known.
    const uint32_t trackLength = uint32_t(x.outBuf[18]) << 24 | x.outBuf[19] << 16 | x.outBuf[20] << 8 | x.outBuf[21];
    EXPECT_EQ(trackLength, uint32_t(n - 22));

    const auto evs = output(x, n);
    // Each 4/4 bar gives four half beats, three beats and a bar line. Beat numbers restart in each
    // bar, while bar lines count on.
    EXPECT_EQ(marks(evs, 200), "h0 B1 h1 B2 h2 B3 h3 |1 h0 B1 h1 B2 h2 B3 h3 |2 ");
    // Texts are taken out; tempo stays; End of Track last.
    for (const auto &e : evs)
        EXPECT_FALSE(e.status == 0xFF && (e.data[0] == 0x01 || e.data[0] == 0x58));
    EXPECT_EQ(evs.front().status, 0xFF);
    EXPECT_EQ(evs.front().data[0], 0x51);
    EXPECT_EQ(evs.back().data[0], 0x2F);
    // Two bars of four beats at 480 ticks make 3840.
    EXPECT_EQ(evs.back().tick, 3840u);

    std::vector<std::pair<std::string, int32_t>> texts;
    for (const auto &i : x.seen.items)
        texts.push_back({i.text, i.tick});
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, int32_t>>{
                         {"@KMIDI KARAOKE FILE", 0}, {"\\Hel", 1920}, {"lo ", 2400}, {"/world", 2880}}));
    // Bars and beats, time signatures.
    ASSERT_EQ(x.ctx._cntBarPos, 8); // bar 0 beat 0 is not a mark
    // Entries 0 to 2 are beats 1 to 3 of the first bar, so index 3 is the line that opens bar 1.
    EXPECT_EQ(x.ctx._BarPositions[3].bar, 1);
    EXPECT_EQ(x.ctx._BarPositions[3].beat, 0);
    EXPECT_EQ(x.ctx._BarPositions[3].tick, 1920);
    EXPECT_EQ(x.tables->barStartTick[2], 3840);
    ASSERT_EQ(x.ctx._cntSongTickPerBar, 1);
    EXPECT_EQ(x.ctx._SongTickPerBar[0].beatLength, 480);
    EXPECT_EQ(x.ctx._SongTickPerBar[0].numerator, 4);
    // Times are in milliseconds. At 500 ms per beat, 1920 ticks are 4 beats or 2000 ms, and 2400
    // ticks are 5 beats or 2500 ms.
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 1920, x.stream), 2000);
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 2400, x.stream), 2500);
    // The run's buffers are gone, the tables stay.
    EXPECT_FALSE(x.ctx._ConvertOutBuffer);
    // The input pointer is cleared together with the run's buffers, so it cannot be left pointing
    // at released memory.
    EXPECT_EQ(x.tables->input, nullptr);
}

// Format 1 spreads a song over tracks that have to be merged in time order. Texts and ticks must
// equal those of the format 0 file, which serves as the reference.
TEST(Normaliser, FormatOneSongGivesTheSameTimes)
{
    Extraction x0;
    x0.recordText();
    ASSERT_GT(x0.run(fixture("k_hello_f0.mid")), 0);
    Extraction x1;
    x1.recordText();
    ASSERT_GT(x1.run(fixture("k_hello_f1.mid")), 0);
    EXPECT_EQ(x1.ctx._decodeEndWork, ST_DONE);
    ASSERT_EQ(x0.seen.items.size(), x1.seen.items.size());
    for (size_t i = 0; i < x0.seen.items.size(); ++i) {
        EXPECT_EQ(x0.seen.items[i].text, x1.seen.items[i].text);
        EXPECT_EQ(x0.seen.items[i].tick, x1.seen.items[i].tick);
    }
    EXPECT_EQ(x1.tables->bars, 2);
    EXPECT_EQ(EXTRACT_GetNoteNum(x1.ctx, 0), 2);
    EXPECT_EQ(EXTRACT_GetNoteScore(x1.ctx, 0), 200);
}

// 96 goes into 480 five times, so its ticks are multiplied by 5 and the header says 480. Neither
// 500 nor 960 divides 480, so both pass through unchanged.
TEST(Normaliser, DivisionsDividing480AreScaled)
{
    struct Case {
        const char *file;
        int division;
        uint32_t step;
    } cases[] = {{"div96.mid", 480, 480}, {"div500.mid", 500, 500}, {"div960.mid", 960, 960}};
    for (const Case &c : cases) {
        Extraction x;
        const int32_t n = x.run(fixture(c.file));
        ASSERT_GT(n, 0) << c.file;
        EXPECT_EQ(x.outBuf[12] << 8 | x.outBuf[13], c.division) << c.file;
        EXPECT_EQ(x.out.tpqn, c.division);
        std::vector<uint32_t> onTicks;
        for (const auto &e : output(x, n))
            if ((e.status & 0xF0) == 0x90)
                onTicks.push_back(e.tick);
        ASSERT_EQ(onTicks.size(), 8u) << c.file;
        // The fixtures hold one note per beat, so note i starts at i * step; with 480 that is 0,
        // 480, 960 and so on. Eight beats then fill the two bars checked below.
        for (size_t i = 0; i < onTicks.size(); ++i)
            EXPECT_EQ(onTicks[i], i * c.step) << c.file;
        EXPECT_EQ(x.tables->bars, 2) << c.file;
    }
}

TEST(Normaliser, TimeSignaturesShapeTheMarks)
{
    Extraction x24;
    int32_t n = x24.run(fixture("sig24.mid"));
    ASSERT_GT(n, 0);
    // Two beats per bar leave one beat mark before each bar line, and no half beats appear in this
    // output.
    EXPECT_EQ(marks(output(x24, n), 100), "B1 |1 B1 |2 ");

    Extraction x68;
    n = x68.run(fixture("sig68.mid"));
    ASSERT_GT(n, 0);
    EXPECT_EQ(x68.tables->barStartTick[1], 1440);
    EXPECT_EQ(x68.tables->barStartTick[2], 2880);
    // An eighth is half of the 480-tick quarter, so a beat is 240 ticks and a bar of six is 1440.
    EXPECT_EQ(x68.ctx._SongTickPerBar[0].beatLength, 240);
    EXPECT_EQ(x68.out.numerator, 6);
    EXPECT_EQ(x68.out.denominator, 8);
    // 1440 ticks are three quarters of 500 ms each; the conversion goes by quarters, not by the
    // signature's beats.
    EXPECT_EQ(tempoTrascorsoDaiTick(x68.ctx, 1440, x68.stream), 1500);
}

// A failed run returns 0, and the reason is left in _decodeEndWork. The same reason is reported by
// getLoadingError with its sign turned, and the conversion buffer is released on these paths as
// well.
TEST(Normaliser, StatusOfEachFailure)
{
    struct Case {
        const char *file;
        int32_t status;
    } cases[] = {
        {"div0.mid", ST_BAD_TPQN},
        {"sys_F1.mid", ST_BAD_SYSTEM},
        {"bad_data_byte.mid", ST_BAD_DATA_BYTE},
        {"rs_no_status.mid", ST_BAD_DATA_BYTE},
        {"bars1001.mid", ST_TOO_MANY_BARS},
        {"tempo151.mid", ST_TOO_MANY_BARS},
        {"no_eot_mult512.mid", ST_OVERFLOW},
        {"tracks33.mid", ST_DECODER_INIT},
        {"bad_chunk.mid", ST_DECODER_INIT},
        {"rs_no_status_f1.mid", ST_DECODER_INIT},
    };
    for (const Case &c : cases) {
        Extraction x;
        // Declared inside the loop so that each file starts with no captured lines and the old
        // handler returns between cases.
        LogCapture log;
        EXPECT_EQ(x.run(fixture(c.file)), 0) << c.file;
        EXPECT_EQ(x.ctx._decodeEndWork, c.status) << c.file;
        EXPECT_EQ(getLoadingError(x.ctx), -c.status) << c.file;
        EXPECT_FALSE(x.ctx._ConvertOutBuffer) << c.file;
    }
    Extraction empty;
    // Input of length 0 has a status of its own, separate from data that is present but is not
    // MIDI.
    EXPECT_EQ(empty.run({}), 0);
    EXPECT_EQ(empty.ctx._decodeEndWork, ST_EMPTY);

    Extraction notMidi;
    EXPECT_EQ(notMidi.run(std::vector<uint8_t>(600, 'x')), 0);
    EXPECT_EQ(notMidi.ctx._decodeEndWork, ST_DECODER_INIT);

    // Without a container collector a container cannot be read.
    Extraction container;
    // 1200 bytes are more than a whole container header, so the missing prepareStreamQKx hook is
    // what stops this run, not the length.
    std::vector<uint8_t> qk(1200, 0);
    std::memcpy(qk.data(), "_QK3", 4);
    EXPECT_EQ(container.run(qk), 0);
    EXPECT_EQ(container.ctx._decodeEndWork, ST_DECODER_INIT);
}

// Matches parts of the messages only, so wording around them may change. Someone who edits one of
// these messages has to change it here too.
TEST(Normaliser, FailureMessagesAreLogged)
{
    struct Case {
        const char *file;
        const char *message;
    } cases[] = {
        {"div0.mid", "Invalid TPQN"},
        {"sys_F1.mid", ">>>>>>>>>>> Error: in removing "},
        {"bad_data_byte.mid", ">>>>>>>>>>> Error: invalid BYTE"},
        {"bars1001.mid", "Too many bars"},
        {"tempo151.mid", "No memory: tempo structure"},
    };
    for (const Case &c : cases) {
        Extraction x;
        LogCapture log;
        x.run(fixture(c.file));
        EXPECT_TRUE(log.contains(c.message)) << c.file;
    }
}

TEST(Normaliser, TablesFillToTheirCapacity)
{
    Extraction bars;
    EXPECT_GT(bars.run(fixture("bars999.mid")), 0);
    EXPECT_EQ(bars.tables->bars, 999);
    // One position is stored per beat, four to a 4/4 bar, so 999 bars need 3996 entries. The
    // fixture with 1001 bars fails in the status test.
    EXPECT_EQ(bars.ctx._cntBarPos, 999 * 4);

    Extraction tempos;
    EXPECT_GT(tempos.run(fixture("tempo150.mid")), 0);
    EXPECT_EQ(tempos.tables->tempoCount, 150);
    EXPECT_EQ(tempos.tables->tempo[149].bar, 149);
    // Entry i belongs to bar i and has a tempo of 60 + i, so the last of the 150 is 209.
    EXPECT_EQ(tempos.tables->tempo[149].bpm, 60 + 149);

    Extraction full;
    EXPECT_EQ(full.run(fixture("tempo151.mid")), 0);
    // The 151st tempo ends the run with an error. The count stays at 150, and the value 210 lands
    // in the last entry instead of behind the table.
    EXPECT_EQ(full.tables->tempoCount, 150);
    EXPECT_EQ(full.tables->tempo[149].bpm, 60 + 150); // the last entry takes the value
}

TEST(Normaliser, TempoMapIsKeptPerBar)
{
    Extraction x;
    ASSERT_GT(x.run(fixture("tempo_map.mid")), 0);
    ASSERT_EQ(x.tables->tempoCount, 2);
    EXPECT_EQ(x.tables->tempo[0].bar, 0);
    EXPECT_EQ(x.tables->tempo[0].bpm, 120);
    EXPECT_EQ(x.tables->tempo[1].bar, 1);
    EXPECT_EQ(x.tables->tempo[1].bpm, 60);
    // The first bar lasts 2000 ms at tempo 120. The remaining 960 ticks are two beats at tempo 60,
    // another 2000 ms.
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 2880, x.stream), 4000);
    // The context keeps the latest tempo, and the integer division gives 2083.
    EXPECT_EQ(x.ctx._usPerTick, 1000000 / 480);
}

// Compare no_eot_mult512.mid in the status test, which also lacks an End of Track but ends in
// ST_OVERFLOW.
TEST(Normaliser, EndOfTrackSuppliedByTheReaderWhenThereIsRoom)
{
    Extraction x;
    const int32_t n = x.run(fixture("no_eot_short.mid"));
    EXPECT_GT(n, 0);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DONE);
}

TEST(Normaliser, ZeroTempoIsIgnoredAndMicrosecondsPerTickStayPositive)
{
    Extraction zero;
    zero.recordText();
    LogCapture log;
    ASSERT_GT(zero.run(fixture("tempo0.mid")), 0);
    EXPECT_EQ(zero.ctx._decodeEndWork, ST_DONE);
    // Nothing was stored, yet entry 0 reads 120. This default is what the conversion below uses:
    // 960 ticks are two beats, so 1000 ms.
    EXPECT_EQ(zero.tables->tempoCount, 0);
    EXPECT_EQ(zero.tables->tempo[0].bpm, 120);
    EXPECT_TRUE(log.contains("Tempo 0 ignored"));
    EXPECT_EQ(tempoTrascorsoDaiTick(zero.ctx, 960, zero.stream), 1000);

    Extraction fast;
    ASSERT_GT(fast.run(fixture("tempo_256us_with_chorus_markers.mid")), 0);
    // 256 / 480 is 0 in integers, so the value has to be raised to 1 to remain usable.
    EXPECT_EQ(fast.ctx._usPerTick, 1);
    // 60000000 / 256 is 234375, and the 16-bit field keeps its low part, 37767.
    EXPECT_EQ(fast.tables->tempo[0].bpm, uint16_t(60000000u / 256u));
}

// A select with any other number is logged and the current port stays. Channels are numbered
// through both ports, so index 0 is the first channel of port one and index 16 the first of port
// two.
TEST(Normaliser, PortSelectAcceptsOnlyPortsOneAndTwo)
{
    Extraction bad;
    LogCapture log;
    ASSERT_GT(bad.run(fixture("port_F5_00.mid")), 0);
    EXPECT_EQ(bad.ctx._decodeEndWork, ST_DONE);
    EXPECT_EQ(EXTRACT_GetNoteNum(bad.ctx, 0), 1); // port kept at 1
    // The program set in this file is found on the first port, as the note is.
    EXPECT_EQ(bad.settings.layer[0][0].program, 5);
    EXPECT_EQ(bad.fp.portFlags & 1, 0);
    EXPECT_TRUE(log.contains("Port select 0 ignored"));
    EXPECT_TRUE(log.contains("Port select 7 ignored"));

    Extraction second;
    ASSERT_GT(second.run(fixture("port_F5_02.mid")), 0);
    EXPECT_EQ(EXTRACT_GetNoteNum(second.ctx, 16), 1);
    // Bit 0 of the flags is set only when the second port is really used; the ignored selects
    // above leave it clear.
    EXPECT_EQ(second.fp.portFlags & 1, 1);
}

// Ticks need more than 16 bits here, and the bar number and time must follow from the full value.
TEST(Normaliser, LongGapsKeepTheirTime)
{
    Extraction x;
    x.recordText();
    ASSERT_GT(x.run(fixture("huge_delta.mid")), 0);
    ASSERT_EQ(x.seen.items.size(), 2u);
    EXPECT_EQ(x.seen.items[1].text, "\\late");
    EXPECT_EQ(x.seen.items[1].tick, 70000); // not 70000 - 65536
    EXPECT_EQ(x.seen.items[1].bar, 70000 / 1920);
    // 70000 / 480 is 145.83 beats; times 500 ms that is 72916.67, with the fraction dropped.
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 70000, x.stream), 72916);
}

// The bytes inside an F7 event may look like other events. Skipping a wrong number of them would
// lose or invent notes, so the count must come out as 1.
TEST(Normaliser, EscapeEventsAreSkippedByTheirLength)
{
    Extraction x;
    ASSERT_GT(x.run(fixture("f7_escape.mid")), 0);
    EXPECT_EQ(EXTRACT_GetNoteNum(x.ctx, 0), 1);
}

TEST(Normaliser, OutputCapacityEndsTheRun)
{
    Extraction x;
    // Lowers only the stated capacity; the buffer behind it is far larger. Zeros from byte 100 on
    // therefore prove that the run keeps to the number and did not merely hit the end of memory.
    x.out.capacity = 100;
    LogCapture log;
    EXPECT_EQ(x.run(fixture("long_karaoke.mid")), 0);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_OVERFLOW);
    EXPECT_TRUE(log.contains(">>>>>>>>>>> Error: overflow"));
    for (size_t i = 100; i < 2000; ++i)
        ASSERT_EQ(x.outBuf[i], 0);
}

// The buffer is filled with 5A beforehand, so even a written zero would show. The counting run
// must return the same length as the real one and leave equal bar counts, positions and note maps.
TEST(Normaliser, CountingRunStoresNothingButFillsTheTables)
{
    Extraction normal;
    const int32_t n = normal.run(fixture("long_karaoke.mid"));
    ASSERT_GT(n, 0);

    Extraction counting;
    std::fill(counting.outBuf.begin(), counting.outBuf.end(), 0x5A);
    EXPECT_EQ(counting.run(fixture("long_karaoke.mid"), MODE_NORMALISE, true), n);
    EXPECT_EQ(counting.outBuf[0], 0x5A);
    EXPECT_EQ(counting.outBuf[5000], 0x5A);
    EXPECT_EQ(counting.tables->bars, normal.tables->bars);
    EXPECT_EQ(counting.ctx._cntBarPos, normal.ctx._cntBarPos);
    EXPECT_EQ(std::memcmp(counting.tables->noteMap, normal.tables->noteMap, sizeof normal.tables->noteMap), 0);
}

TEST(Normaliser, PrecountInsertsSilenceBeforeTheSecondEventAfterTheSignature)
{
    Extraction plain;
    // With 0 as the fifth argument no bar is added, which gives the bar count to compare with. The
    // temporary vector lives until the assertion is evaluated, so its data pointer stays valid
    // during the call.
    ASSERT_GT(NormalizeMidiSequence(plain.ctx, plain.stream, fixture("precount.mid").data(),
                                    int32_t(fixture("precount.mid").size()), 0, 4), 0);
    EXPECT_EQ(plain.tables->precountBars, 0);

    Extraction x;
    const auto data = fixture("precount.mid");
    const int32_t n = NormalizeMidiSequence(x.ctx, x.stream, data.data(), int32_t(data.size()), 2, 4);
    ASSERT_GT(n, 0);
    EXPECT_EQ(x.tables->precountBars, 1);
    // The inserted silence counts as a bar of the song, so later bar numbers move up by one.
    EXPECT_EQ(x.tables->bars, plain.tables->bars + 1);
    std::map<int, uint32_t> firstOn;
    std::map<int, uint32_t> firstOff;
    for (const auto &e : output(x, n)) {
        // Only the first on and off of each note number are kept; later repeats must not overwrite
        // them.
        if ((e.status & 0xF0) == 0x90 && !firstOn.count(e.data[0]))
            firstOn[e.data[0]] = e.tick;
        if ((e.status & 0xF0) == 0x80 && !firstOff.count(e.data[0]))
            firstOff[e.data[0]] = e.tick;
    }
    EXPECT_EQ(firstOn[36], 0u);           // first event after the signature: in place
    EXPECT_EQ(firstOff[36], 1920u + 240); // the second: one bar later
    // Bar lines are 1920 ticks apart, so this note starts at 3840, behind the inserted bar.
    EXPECT_EQ(firstOn[60], 1920u * 2);

    // Excluding the note's part leaves only the drums: no precount.
    Extraction excluded;
    NormalizeMidiSequence(excluded.ctx, excluded.stream, data.data(), int32_t(data.size()), 2, 0);
    EXPECT_EQ(excluded.tables->precountBars, 0);
}

// Covers both ways of filtering. The plain cut drops the lyrics, keeps the "@K" line and calls no
// text hook; keeping text does the opposite on all three points.
TEST(Normaliser, EventCutFiltersWithoutMarks)
{
    Extraction x;
    x.recordText();
    const auto data = fixture("k_hello_f0.mid");
    const int32_t n = NormalizeSequenceCutEvent(x.ctx, x.stream, data.data(), int32_t(data.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DONE);
    const auto evs = output(x, n);
    EXPECT_EQ(marks(evs, 10), "");
    std::vector<std::string> texts;
    // The first data byte is the meta type, so the text starts one further on.
    for (const auto &e : evs)
        if (e.status == 0xFF && e.data[0] == 0x01)
            texts.emplace_back(e.data.begin() + 1, e.data.end());
    EXPECT_EQ(texts, std::vector<std::string>{"@KMIDI KARAOKE FILE"});
    // The collectors are installed, so an empty list means that the hooks were really not called.
    EXPECT_TRUE(x.seen.items.empty());
    EXPECT_EQ(evs.back().data[0], 0x2F);
    EXPECT_EQ(evs.back().tick, 3840u);

    // Markers are taken out, tempo and notes stay.
    Extraction m;
    const auto mk = fixture("markers.mid");
    const int32_t mn = NormalizeSequenceCutEvent(m.ctx, m.stream, mk.data(), int32_t(mk.size()));
    ASSERT_GT(mn, 0);
    for (const auto &e : output(m, mn))
        EXPECT_FALSE(e.status == 0xFF && e.data[0] == 0x06);

    // Keeping text (mode 1): the header goes, lyrics are collected and kept.
    Extraction keep;
    keep.recordText();
    const int32_t kn = _nomalizeSequence(keep.ctx, keep.stream, data.data(), int32_t(data.size()), MODE_KEEP_TEXT, false);
    ASSERT_GT(kn, 0);
    texts.clear();
    for (const auto &e : output(keep, kn))
        if (e.status == 0xFF && e.data[0] == 0x01)
            texts.emplace_back(e.data.begin() + 1, e.data.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"\\Hel", "lo ", "/world"}));
    EXPECT_EQ(keep.seen.items.size(), 3u);
}

// Runs a song, spoils the state by hand, runs another song and then the first again. The last
// results must equal the first ones, which fails if a run leaves any of these fields uncleared. A
// new field that carries state between events belongs in this list.
TEST(Normaliser, EveryRunStartsFromAFreshState)
{
    Extraction x;
    x.recordText();
    const auto hello = fixture("k_hello_f0.mid");
    ASSERT_GT(x.run(hello), 0);
    const int bars = x.tables->bars;
    const int barPos = x.ctx._cntBarPos;
    const int32_t tick = x.seen.items.back().tick;

    // State a previous song could leave behind.
    x.ctx._isSysExMode = true;
    x.ctx._sysTextOffset = 3;
    x.ctx._sysPtrCnt = 2;
    x.ctx._sysTextValid[1] = true;
    x.ctx._gsRxChannelMap[1] = 5;
    x.ctx._port = 1;
    x.ctx._noteOn[3] = 4;
    x.ctx._atHeaderSeen = true;
    x.tables->textLineCount = 7;
    ASSERT_GT(x.run(fixture("long_karaoke.mid")), 0);
    EXPECT_EQ(x.ctx._sysTextOffset, 0);
    EXPECT_FALSE(x.ctx._isSysExMode);
    EXPECT_EQ(x.ctx._gsRxChannelMap[1], 0);
    EXPECT_EQ(x.tables->textLineCount, 0);

    // The collected items belong to the test object and not to the run, so they are emptied by
    // hand before the repeat.
    x.seen.items.clear();
    x.ctx._gsRxChannelMap[1] = 5;
    ASSERT_GT(x.run(hello), 0);
    EXPECT_EQ(x.tables->bars, bars);
    EXPECT_EQ(x.ctx._cntBarPos, barPos);
    EXPECT_EQ(x.seen.items.back().tick, tick);
    EXPECT_EQ(x.ctx._gsRxChannelMap[1], 0);
    EXPECT_EQ(x.ctx._sysPtrCnt, 0);
    EXPECT_FALSE(x.ctx._sysTextValid[1]);
}

// Filtering and noticing are separate: which messages reach the output depends on the mode, but
// the two seen flags must be set in each mode, even when the event itself is cut.
TEST(Normaliser, EventCutPassesMakerMessagesByCommand)
{
    struct Case {
        int mode;
        std::vector<int> commands; // maker commands left in the output, in order
        bool cc31;
    } cases[] = {
        {0, {}, false},
        {MODE_KEEP_TEXT, {0x04, 0x05, 0x08, 0x17, 0x08, 0x08}, true},
        {MODE_KEEP_TEXT | MODE_CHORDS, {0x04, 0x05, 0x01, 0x08, 0x17, 0x08, 0x08}, true},
    };
    const auto data = fixture("sysex_text.mid");
    for (const Case &c : cases) {
        Extraction x;
        const int32_t n = _nomalizeSequence(x.ctx, x.stream, data.data(), int32_t(data.size()), c.mode, false);
        ASSERT_GT(n, 0) << c.mode;
        std::vector<int> commands;
        bool cc31 = false;
        for (const auto &e : output(x, n)) {
            if (e.status == 0xF0)
                commands.push_back(e.data[4]);
            if (e.status == 0xB0 && e.data[0] == 31)
                cc31 = true;
        }
        EXPECT_EQ(commands, c.commands) << c.mode;
        EXPECT_EQ(cc31, c.cc31) << c.mode;
        EXPECT_EQ(x.tables->privateTextSeen, 1) << c.mode;
        EXPECT_EQ(x.tables->cc31Seen, 1) << c.mode;
    }
    // Settings messages always pass.
    Extraction s;
    // Command 1F passes even in the plain cut, which drops the other maker messages above.
    const auto settings = fixture("settings_1f.mid");
    const int32_t n = NormalizeSequenceCutEvent(s.ctx, s.stream, settings.data(), int32_t(settings.size()));
    ASSERT_GT(n, 0);
    int sysex = 0;
    for (const auto &e : output(s, n))
        sysex += e.status == 0xF0 && e.data[4] == 0x1F;
    EXPECT_EQ(sysex, 1);
}

namespace {

// A decoded container stream: 25-byte header, one-byte note off, pressure with a high data byte.
std::vector<uint8_t> containerStream()
{
    // Three additional bytes stand between the division and "MTrk", which makes the header 14 + 3
    // + 8 = 25 bytes. The track length is left at 0, so the events must be read without relying on
    // it.
    std::vector<uint8_t> s = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 1, 2, 3, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    // In order: a note on, after 96 ticks a note off with just the note number, a pressure event
    // whose first data byte is 90h, and End of Track.
    const std::vector<uint8_t> events = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0xA0, 0x90, 0x10,
                                         0x00, 0xFF, 0x2F, 0x00};
    s.insert(s.end(), events.begin(), events.end());
    return s;
}

// Plays the part of the unpacking hook and keeps to its contract: fill the context's buffer and
// header, point the tables at the result and return 1. The normaliser must have allocated the
// buffer before it calls this.
int fakeContainer(ExtractContext &ctx, s_StreamData &stream)
{
    const auto s = containerStream();
    std::memcpy(ctx._ConvertOutBuffer.get(), s.data(), s.size());
    std::memcpy(ctx._HeaderQKx, "_QK4", 4);
    stream.songTables->input = ctx._ConvertOutBuffer.get();
    stream.songTables->inputLength = int32_t(s.size());
    return 1;
}

} // namespace

TEST(Normaliser, ContainerStreamsHaveTheirOwnEventRules)
{
    Extraction x;
    x.hooks.prepareStreamQKx = fakeContainer;
    // Only the magic matters in this file, because the hook supplies the stream itself.
    std::vector<uint8_t> file(1100, 0);
    std::memcpy(file.data(), "_QK4", 4);
    const int32_t n = x.run(file);
    ASSERT_GT(n, 25);
    EXPECT_EQ(x.ctx._decodeEndWork, ST_DONE);
    EXPECT_EQ(x.fp.fileType, FILETYPE_QK4);
    EXPECT_EQ(x.ctx._headerLength, 25);
    EXPECT_EQ(x.outBuf[12] << 8 | x.outBuf[13], 480); // 96 scaled
    // Three bytes later than in a standard file, because the header is longer by that much.
    const uint32_t trackLength = uint32_t(x.outBuf[21]) << 24 | x.outBuf[22] << 16 | x.outBuf[23] << 8 | x.outBuf[24];
    EXPECT_EQ(trackLength, uint32_t(n - 25));
    std::vector<std::vector<uint8_t>> notes;
    for (const auto &e : output(x, n))
        if ((e.status & 0xE0) == 0x80) {
            // The mask selects note on and note off on all channels. The off comes 96 ticks after
            // the on, and scaled by 5 that is 480.
            std::vector<uint8_t> v{e.status};
            v.insert(v.end(), e.data.begin(), e.data.end());
            notes.push_back(v);
            if (e.status == 0x80)
                EXPECT_EQ(e.tick, 480u);
        }
    // The note off leaves with a release velocity of 40h that the stream did not contain, so the
    // output has the usual two data bytes.
    EXPECT_EQ(notes, (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x40}}));

    // The same pressure byte in a standard file is refused.
    Extraction smf;
    // A well-formed standard file with a track of 12 bytes, so the data byte 90h is the one thing
    // left to refuse.
    const std::vector<uint8_t> s = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                    0x00, 0x90, 0x3C, 0x64, 0x00, 0xA0, 0x90, 0x10, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(smf.run(s), 0);
    EXPECT_EQ(smf.ctx._decodeEndWork, ST_BAD_DATA_BYTE);
}

// 3360 ticks are one bar and three beats. The open bar still counts, so the song has 2 bars
// although the last bar line passed was number 1.
TEST(Normaliser, SongEndingInsideABarCountsThatBar)
{
    Extraction x;
    ASSERT_GT(x.run(fixture("k_hello_mid_bar_eot.mid")), 0); // End of Track at tick 3360
    EXPECT_EQ(x.ctx._bar, 1);
    EXPECT_EQ(x.tables->bars, 2);
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 2880, x.stream), 3000); // not cut back to 2000
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 3360, x.stream), 3500);
    // Times past the end stop at the end of the last counted bar: 2 bars of 2000 ms each.
    EXPECT_EQ(tempoTrascorsoDaiTick(x.ctx, 9999, x.stream), 4000); // past the end: end of the last bar

    Extraction exact;
    // An end exactly on a bar line must not open a third bar.
    ASSERT_GT(exact.run(fixture("k_hello_f0.mid")), 0); // End of Track on a bar line
    EXPECT_EQ(exact.tables->bars, 2);
}
