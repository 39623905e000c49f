// Ticks to milliseconds through the tempo map and time signatures, and the log line.
#include "core_fixture.h"

#include "ExtractLog.h"
#include "TimeBase.h"

#include <gtest/gtest.h>

#include <regex>

using namespace core_test;

namespace {

// Checks the conversion of song ticks to milliseconds and the lines the log writes. Each timing
// case is a small song whose tables are copied into a new extraction before a single conversion
// call, so no case sees the tempos or signatures of another. The log tests create a LogCapture
// first, then log, then compare the captured lines in the order of the calls.
struct Song {
    int bars;
    std::vector<TEMPO_EV> tempos;
    std::vector<TICKPERBAR_EV> sigs;
};

int msOf(const Song &song, int tick)
{
    Extraction x;
    x.tables->bars = int16_t(song.bars);
    x.tables->tempoCount = uint16_t(song.tempos.size());
    for (size_t i = 0; i < song.tempos.size(); ++i)
        x.tables->tempo[i] = song.tempos[i];
    x.out.tpqn = 480;
    // The count must agree with the entries copied below. With a count of 0 the cases expect bars
    // of 4 x 480 = 1920 ticks.
    x.ctx._cntSongTickPerBar = int(song.sigs.size());
    for (size_t i = 0; i < song.sigs.size(); ++i)
        x.ctx._SongTickPerBar[i] = song.sigs[i];
    return tempoTrascorsoDaiTick(x.ctx, tick, x.stream);
}

} // namespace

TEST(TimeBase, TicksToMillisecondsFollowTheTempoMapAndSignatures)
{
    // Tempo entries read bar, bpm; signature entries read ticks per beat, bar, beats, so {240, 0,
    // 6} makes bars of 1440 ticks. With the change at bar 1, bar 0 takes 2000 ms at 120 bpm and
    // the remaining 960 ticks take 2000 ms more at 60 bpm. A tick past the end yields the song's
    // whole length.
    struct Case {
        const char *what;
        Song song;
        int tick;
        int ms;
    } cases[] = {
        {"120 bpm, 10 bars", {10, {{0, 120}}, {}}, 960, 1000},
        {"defaults without tables", {10, {}, {}}, 960, 1000},
        {"tempo change at bar 1", {4, {{0, 120}, {1, 60}}, {}}, 2880, 4000},
        {"past the last bar", {2, {{0, 120}}, {}}, 10000, 4000},
        {"tick 0", {2, {{0, 120}}, {}}, 0, 0},
        {"negative tick", {2, {{0, 120}}, {}}, -5, 0},
        {"no bars", {0, {{0, 120}}, {}}, 960, 0},
        {"6/8 bars of 1440 ticks", {4, {{0, 120}}, {{240, 0, 6}}}, 2880, 3000},
        {"tempo entry only from bar 2", {4, {{2, 60}}, {}}, 3840 + 480, 4000 + 1000},
        // Several entries for one bar: the last holds and later entries still apply.
        {"two tempos in bar 2, 140 from bar 4", {10, {{0, 120}, {2, 120}, {2, 90}, {4, 140}}, {}},
         5 * 1920 + 480, 11476}, // 4000 + 2 x 2666.67 + 1714.29 + 428.57
        {"2/4 at bar 2 repeated, 4/4 from bar 3",
         {10, {{0, 120}}, {{480, 0, 4}, {480, 2, 2}, {480, 2, 2}, {480, 3, 4}, {480, 3, 4}}},
         4 * 1920 + 960 + 480, 9500},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msOf(c.song, c.tick), c.ms) << c.what;
}

TEST(TimeBase, PlainConversions)
{
    EXPECT_EQ(convertTicksTimeToMilliSeconds(960, 480, 120), 1000);
    // The sign is kept here, whereas the tempo map answers 0 for a negative tick.
    EXPECT_EQ(convertTicksTimeToMilliSeconds(-960, 480, 120), -1000);
    EXPECT_EQ(convertTicksTimeToMilliSeconds(960, 0, 120), 0); // no division by zero
    EXPECT_EQ(convertMilliSecondsTimeToTicks(1000, 480, 120), 960);
    EXPECT_EQ(TempoTrascorso(960, 480, 120), 1000);
    EXPECT_EQ(TempoTrascorso(960, 0, 120), 0);
}

TEST(ExtractLog, LineFormatAndLevels)
{
    LogCapture log;
    logMsg(3, "some/file.cpp", 4579, "Crypted Sound Bank mode %d", 1);
    logMsg(1, "f", 1, "critical");
    logMsg(2, "f", 2, "warning");
    // Level 4 still arrives, as a debug message; level 5 does not, so five calls leave four lines.
    logMsg(4, "f", 3, "debug");
    logMsg(5, "f", 4, "dropped");
    const auto lines = LogCapture::lines();
    // Stops the test on a wrong count, since the checks below index the lines directly.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].type, QtInfoMsg);
    EXPECT_TRUE(std::regex_match(lines[0].text,
                                 std::regex(R"(\d+\] file\.cpp: \(4579\) : Crypted Sound Bank mode 1)")))
        << lines[0].text;
    EXPECT_EQ(lines[1].type, QtCriticalMsg);
    EXPECT_EQ(lines[2].type, QtWarningMsg);
    EXPECT_EQ(lines[3].type, QtDebugMsg);
    EXPECT_FALSE(log.contains("dropped"));
}

// The folders a library was built in stay out of the log: only the file's base name is written,
// whatever path the caller hands over.
TEST(ExtractLog, SourceFilesByTheirBaseNameOnly)
{
    LogCapture log;
    logMsg(2, "/home/builder/orvex/modules/common-extract/src/MidiText.cpp", 413, "a");
    logMsg(2, "C:\\build\\src\\Mp3Reader.cpp", 7, "b");
    // An empty path and a null one both leave the name blank but keep the line number.
    logMsg(2, "", 1, "c");
    logMsg(2, nullptr, 2, "d");
    EXTRACT_LOG(LOG_WARNING, "e");
    const auto lines = LogCapture::lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(R"(\d+\] MidiText\.cpp: \(413\) : a)"))) << lines[0].text;
    EXPECT_TRUE(std::regex_match(lines[1].text, std::regex(R"(\d+\] Mp3Reader\.cpp: \(7\) : b)"))) << lines[1].text;
    EXPECT_TRUE(std::regex_match(lines[2].text, std::regex(R"(\d+\] : \(1\) : c)"))) << lines[2].text;
    EXPECT_TRUE(std::regex_match(lines[3].text, std::regex(R"(\d+\] : \(2\) : d)"))) << lines[3].text;
    EXPECT_TRUE(std::regex_match(lines[4].text, std::regex(R"(\d+\] core_timebase\.cpp: \(\d+\) : e)"))) << lines[4].text;
}

TEST(ExtractLog, LongMessagesAreNotCut)
{
    LogCapture log;
    const std::string big(3000, 'x');
    // The mark follows the long argument, so finding it shows that the tail survived.
    logMsg(2, "f", 1, "%s!", big.c_str());
    EXPECT_TRUE(log.contains(big + "!"));
}
