// The live song: the four frames, the readers' defaults and failures, the listeners' calls.
#include "model/event.h"
#include "test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Feeds hand-built frames to a LiveSong and checks what it stores and whom it notifies. The
// builders nest from syllable to row to text to play-song frame, and playSong ends by passing the
// frame through text and back, so the song receives the shape the link delivers. Each fixture test
// starts with a fresh song on a manual clock and a recorder that logs the notifications. Within a
// test the frames act on that one song in order, so reordering them changes the state and the
// logged calls that later expectations rely on.
QJsonObject frame(const char *command, const QJsonValue &data)
{
    return QJsonObject{{QStringLiteral("command"), QLatin1String(command)}, {QStringLiteral("data"), data}};
}

// The decoded frame as the link hands it over: "data" is JSON text.
QJsonObject wire(const QJsonObject &f)
{
    // The round trip through text also means numbers and nested values reach the reader as parsed
    // JSON, not as the values the test built.
    return QJsonDocument::fromJson(frameText(f).toUtf8()).object();
}

// An undefined outerId leaves "id_device" out of the data altogether, which differs from sending
// it as null.
QJsonObject playSong(const QJsonObject &song, const QJsonValue &outerId = QJsonValue::Undefined)
{
    QJsonObject data{{QStringLiteral("song"), song}};
    if (!outerId.isUndefined())
        data.insert(QStringLiteral("id_device"), outerId);
    return wire(frame("play-song", data));
}

// The "version" entry matters: a "text_json" holding nothing but "rows" is not read, so without
// this second key the rows given here would be ignored.
QJsonObject textJson(const QJsonArray &rows)
{
    return QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("version"), 1}};
}

// An undefined text and an empty syllable list are left out as keys. endTick is a QJsonValue so
// that a test can pass a wrong type, such as a string, to make the row unreadable.
QJsonObject row(const QJsonValue &text, const QJsonValue &endTick, const QJsonArray &syl = {})
{
    QJsonObject r{{QStringLiteral("end_tick"), endTick}};
    if (!text.isUndefined())
        r.insert(QStringLiteral("text"), text);
    if (!syl.isEmpty())
        r.insert(QStringLiteral("syl"), syl);
    return r;
}

// tick is a QJsonValue rather than an int so that fractions such as 1499.5 can be sent to exercise
// the rounding.
QJsonObject syl(int charat, const QJsonValue &tick)
{
    return QJsonObject{{QStringLiteral("charat"), charat}, {QStringLiteral("tick"), tick}};
}

// Logs the values in call order, so a test can tell a repeated or intermediate notification from a
// single one. The listeners capture this, so the recorder must stay at the address where it was
// built while the song can still notify.
struct Recorder
{
    explicit Recorder(LiveSong &song)
    {
        song.statusNotifier.addListener([this](int v) { status << v; });
        song.offsetNotifier.addListener([this](int v) { offsets << v; });
        QObject::connect(&song, &LiveSong::songReplaced, [this] { ++replaced; });
    }
    QList<int> status;
    QList<int> offsets;
    int replaced = 0;
};

// The order of the members matters: rec registers on song in its initializer, so song must be
// declared before it, and clock comes before song so that it outlives the song that reads it. The
// listeners are in place before any test body sends a frame.
class LiveSongTest : public ::testing::Test
{
protected:
    LiveSongTest()
    {
        song.setClock(&clock);
        // Score URLs that arrive without a host are completed from this address, so it has to be
        // set before a frame with sheets is read.
        song.deviceAddress = QStringLiteral("10.0.0.5");
    }
    ManualClock clock;
    LiveSong song;
    Recorder rec{song};
};

TEST_F(LiveSongTest, PlaySongReadsEveryPartAndTiming)
{
    // The first argument is the wall clock, which becomes lastSyncMs. The second is the monotonic
    // clock, from which the position is counted.
    clock.set(1'000'000, 50);
    const QJsonObject s{
        {QStringLiteral("id_device"), QStringLiteral("OXS7")},
        {QStringLiteral("status"), 1},
        {QStringLiteral("offset"), 1200},
        {QStringLiteral("title"), QStringLiteral("Glass Harbour")},
        {QStringLiteral("artist"), QStringLiteral("Nobody Known")},
        {QStringLiteral("text_json"),
         textJson({row(QStringLiteral("Vela moro sin"), 3000, {syl(4, 1000), syl(9, 1499.5), syl(13, -0.5)}),
                   row(QStringLiteral(""), 4000)})},
        {QStringLiteral("chords_json"),
         QJsonObject{{QStringLiteral("chords"), QJsonArray{QJsonObject{{QStringLiteral("tick"), 10}, {QStringLiteral("chord"), QStringLiteral("Am")}}}}}},
        {QStringLiteral("sheets_json"),
         QJsonObject{{QStringLiteral("sheets"),
                      QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral(":18080/scores/a.pdf")},
                                             {QStringLiteral("name"), QStringLiteral("Lead")},
                                             {QStringLiteral("pages"), QJsonArray{QJsonObject{{QStringLiteral("tick"), 0.4}, {QStringLiteral("page"), 2}}}}}}}}},
    };
    ASSERT_TRUE(song.fromWs(playSong(s, QStringLiteral("OUTER"))));
    EXPECT_EQ(song.deviceId, QStringLiteral("OXS7")); // the song's id wins over the outer one
    EXPECT_EQ(song.status(), 1);
    EXPECT_EQ(song.offset, 1200);
    EXPECT_EQ(song.lastSyncMs, 1'000'000);
    EXPECT_EQ(song.title, QStringLiteral("Glass Harbour"));
    ASSERT_EQ(song.songText.rows.size(), 2);
    const TextRow &r0 = song.songText.rows[0];
    ASSERT_EQ(r0.syllables.size(), 3);
    EXPECT_EQ(r0.syllables[1].tick, 1500); // halves away from zero
    EXPECT_EQ(r0.syllables[2].tick, -1);
    // A row with empty text is stored as a line break, so it still counts as a row.
    EXPECT_EQ(song.songText.rows[1].text, QStringLiteral("\n"));
    ASSERT_EQ(song.chords.size(), 1);
    EXPECT_EQ(song.chords[0].chord, QStringLiteral("Am"));
    ASSERT_EQ(song.scores.size(), 1);
    EXPECT_EQ(song.scores[0].url, QStringLiteral("http://10.0.0.5:18080/scores/a.pdf"));
    // The sheet carries no "instrumentId", and -1 is the value for that.
    EXPECT_EQ(song.scores[0].instrumentId, -1);
    EXPECT_EQ(song.scores[0].pages[0].page, 2);
    // Page ticks are rounded like syllable ticks: 0.4 becomes 0.
    EXPECT_EQ(song.scores[0].pages[0].tick, 0);
    EXPECT_EQ(rec.status, QList<int>({1}));

    // The position runs on the monotonic clock: a wall-clock step does not move it.
    clock.advance(250);
    // The frame's offset of 1200 plus the 250 ms that have passed since it was read.
    EXPECT_EQ(song.positionMs(), 1450);
    // Sets the wall clock back one hour and leaves the monotonic clock where it is, so a position
    // derived from wall time would jump by 3,600,000 ms.
    clock.set(clock.nowMs() - 3'600'000, clock.monotonicMs());
    EXPECT_EQ(song.positionMs(), 1450);
}

// A second play while the status is already 1 would be no change of value, so the song passes
// through 0 first and the listeners see a restart. As they have been called, songReplaced is not
// emitted as well.
TEST_F(LiveSongTest, PlayingTwiceRunsListenersWithZeroThenOne)
{
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 1}, {QStringLiteral("title"), QStringLiteral("A")}})));
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 1}, {QStringLiteral("title"), QStringLiteral("B")}})));
    EXPECT_EQ(rec.status, QList<int>({1, 0, 1}));
    EXPECT_EQ(rec.replaced, 0);
}

// When the new song has the status of the old one, the status listeners stay silent and
// songReplaced is the signal that tells views to reload. The first frame does change the status,
// so it is reported through the listener alone.
TEST_F(LiveSongTest, AnotherSongWithTheSameStatusSignalsReplacement)
{
    const auto songWith = [](const char *title) {
        return playSong({{QStringLiteral("status"), 0},
                         {QStringLiteral("title"), QLatin1String(title)},
                         {QStringLiteral("text_json"), textJson({row(QLatin1String(title), 10)})}});
    };
    ASSERT_TRUE(song.fromWs(songWith("First")));
    EXPECT_EQ(rec.status, QList<int>({0}));
    EXPECT_EQ(rec.replaced, 0);
    ASSERT_TRUE(song.fromWs(songWith("Second")));
    EXPECT_EQ(rec.status, QList<int>({0})); // 0 -> 0 notifies nobody
    EXPECT_EQ(rec.replaced, 1);
    EXPECT_EQ(song.title, QStringLiteral("Second"));
    EXPECT_EQ(song.songText.rows[0].text, QStringLiteral("Second"));
}

// The three frames build on each other: the row stored by the first must survive the second and be
// emptied by the third.
TEST_F(LiveSongTest, PartsAbsentOrTooSmallKeepWhatWasThere)
{
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 0},
                                      {QStringLiteral("text_json"),
                                       textJson({row(QStringLiteral("kept"), 5, {syl(1, 1)})})}})));
    ASSERT_EQ(song.songText.rows.size(), 1);
    EXPECT_TRUE(song.songText.rows[0].syllables.isEmpty()); // one syllable is none

    // "text_json" with only "rows": not read.
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 0},
                                      {QStringLiteral("text_json"),
                                       QJsonObject{{QStringLiteral("rows"), QJsonArray{row(QStringLiteral("new"), 1)}}}}})));
    EXPECT_EQ(song.songText.rows[0].text, QStringLiteral("kept"));

    // "rows" that is not a list empties the rows; the rest of the frame is applied.
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 2},
                                      {QStringLiteral("title"), QStringLiteral("T")},
                                      {QStringLiteral("text_json"),
                                       QJsonObject{{QStringLiteral("rows"), QStringLiteral("x")}, {QStringLiteral("v"), 1}}}})));
    // The extra key "v" is enough for "text_json" to be read, unlike in the frame before. The
    // unusable "rows" then leaves an empty list instead of the old rows.
    EXPECT_TRUE(song.songText.rows.isEmpty());
    EXPECT_EQ(song.status(), 2);
    EXPECT_EQ(song.title, QStringLiteral("T"));
}

TEST_F(LiveSongTest, WrongTypesEndTheirPartOrTheFrame)
{
    // A bad row ends the rows there; the chords after it are still read.
    ASSERT_TRUE(song.fromWs(playSong(
        {{QStringLiteral("status"), 0},
         {QStringLiteral("text_json"), textJson({row(QStringLiteral("one"), 1), row(QStringLiteral("two"), QStringLiteral("late")),
                                                 row(QStringLiteral("three"), 3)})},
         {QStringLiteral("chords_json"),
          QJsonObject{{QStringLiteral("chords"), QJsonArray{QJsonObject{{QStringLiteral("chord"), QStringLiteral("G")}}}}}}})));
    // The row "three" is valid but comes after the bad one, so it is not read either.
    ASSERT_EQ(song.songText.rows.size(), 1);
    // This chord has no "tick" and is accepted all the same.
    EXPECT_EQ(song.chords.size(), 1);

    struct Case
    {
        const char *name;
        QJsonObject song;
    };
    // These make the whole frame fail, unlike a bad row. 4294967296 is 2 to the power 32, so it is
    // integral but does not fit an int.
    const Case cases[] = {
        {"status not integral", {{QStringLiteral("status"), 1.5}}},
        {"status beyond 32 bits", {{QStringLiteral("status"), 4294967296.0}}},
        {"title a number", {{QStringLiteral("status"), 1}, {QStringLiteral("title"), 3}}},
        {"text_json a text", {{QStringLiteral("status"), 1}, {QStringLiteral("text_json"), QStringLiteral("{}")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the check below speaks of this frame alone.
        rec.status.clear();
        EXPECT_FALSE(song.fromWs(playSong(c.song)));
        // The last two cases carry a valid status of 1 while the song was loaded with 0, yet no
        // listener runs: a frame that fails on a later key does not announce its status.
        EXPECT_TRUE(rec.status.isEmpty());
    }

    // What was taken before the bad key stays.
    EXPECT_FALSE(song.fromWs(wire(frame("play-song", QJsonObject{{QStringLiteral("id_device"), QStringLiteral("OXS9")},
                                                                 {QStringLiteral("song"), 3}}))));
    // The outer id is read before "song", and a failure does not roll it back.
    EXPECT_EQ(song.deviceId, QStringLiteral("OXS9"));

    // Each of these fails at the envelope: data of the wrong kind, no "song" in it, text that does
    // not parse, or another command's name.
    const QJsonObject bad[] = {
        frame("play-song", QJsonObject{{QStringLiteral("song"), QJsonObject{{QStringLiteral("status"), 1}}}}), // data not text
        wire(frame("play-song", QJsonObject{})),
        wire(frame("play-song", QJsonArray{1})),
        frame("play-song", QStringLiteral("{not json")),
        wire(frame("sync", QJsonObject{{QStringLiteral("status"), 1}})), // wrong command
    };
    for (const QJsonObject &f : bad)
        EXPECT_FALSE(song.fromWs(f));
}

// One song goes through sync, repeated sync, partial sync and stop, so each block starts from the
// values that the one before it left.
TEST_F(LiveSongTest, SyncAndStop)
{
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 0},
                                      {QStringLiteral("title"), QStringLiteral("Kept")},
                                      {QStringLiteral("text_json"), textJson({row(QStringLiteral("r"), 1)})}})));
    // Drops the call made by loading the song, so the log starts with the sync.
    rec.status.clear();
    clock.set(2'000'000, 900);
    ASSERT_TRUE(song.syncFromWs(wire(frame("sync", QJsonObject{{QStringLiteral("status"), 2}, {QStringLiteral("offset"), 7}}))));
    EXPECT_EQ(rec.status, QList<int>({2}));
    EXPECT_EQ(rec.offsets, QList<int>({7}));
    EXPECT_EQ(song.lastSyncMs, 2'000'000);

    // The same sync again calls nobody but moves the time of the sync.
    clock.advance(40);
    ASSERT_TRUE(song.syncFromWs(wire(frame("sync", QJsonObject{{QStringLiteral("status"), 2}, {QStringLiteral("offset"), 7}}))));
    EXPECT_EQ(rec.status, QList<int>({2}));
    EXPECT_EQ(rec.offsets, QList<int>({7}));
    EXPECT_EQ(song.lastSyncMs, 2'000'040);

    // Without "status" it is -1; the song's parts stay.
    ASSERT_TRUE(song.syncFromWs(wire(frame("sync", QJsonObject{{QStringLiteral("offset"), 9}}))));
    EXPECT_EQ(song.status(), -1);
    EXPECT_EQ(song.songText.rows.size(), 1);
    // Empty data is refused, although the offset alone was enough in the frame before.
    EXPECT_FALSE(song.syncFromWs(wire(frame("sync", QJsonObject{}))));

    // Set by hand so that the stop below has an id to keep.
    song.deviceId = QStringLiteral("OX1");
    // The status is -1 already: no status listener runs, so the views hear of the cleared song
    // through songReplaced.
    const int replacedBefore = rec.replaced;
    // The stop frame has no "data" at all, so it is passed as built and not through wire.
    ASSERT_TRUE(song.removeFromWs(QJsonObject{{QStringLiteral("command"), QStringLiteral("stop-song")}}));
    EXPECT_EQ(rec.replaced, replacedBefore + 1);
    EXPECT_TRUE(song.songText.rows.isEmpty());
    EXPECT_TRUE(song.title.isEmpty());
    EXPECT_EQ(song.lastSyncMs, -1);
    EXPECT_EQ(song.offset, -1);
    EXPECT_EQ(song.deviceId, QStringLiteral("OX1"));
    // The stop resets the offset field to -1 but leaves the notifier at 9, the value of the last
    // sync, so the two differ from here on.
    EXPECT_EQ(song.offsetNotifier.value(), 9);
    EXPECT_EQ(song.deviceAddress, QStringLiteral("10.0.0.5"));
}

// An empty "pages" list is accepted while an absent one is not. A score read before the faulty one
// is kept, and the frame still succeeds.
TEST_F(LiveSongTest, ScoreDefaultsAndMissingPages)
{
    ASSERT_TRUE(song.fromWs(playSong(
        {{QStringLiteral("status"), 0},
         {QStringLiteral("sheets_json"),
          QJsonObject{{QStringLiteral("sheets"),
                       QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("/a.pdf")},
                                              {QStringLiteral("instrumentId"), 4},
                                              {QStringLiteral("pages"), QJsonArray{}}},
                                  QJsonObject{{QStringLiteral("url"), QStringLiteral("/b.pdf")}}}}}}})));
    // The second score lacks its required pages: the reading ends before it.
    ASSERT_EQ(song.scores.size(), 1);
    EXPECT_EQ(song.scores[0].instrumentId, 4);
    EXPECT_TRUE(song.scores[0].name.isEmpty());
}

// A status of -1 wipes the old song, and the title sent in the same frame does not survive either,
// while the rows in that frame are stored. The frame is therefore not the same as a stop.
TEST_F(LiveSongTest, StatusMinusOneClearsBeforeReading)
{
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), 1}, {QStringLiteral("title"), QStringLiteral("Old")}})));
    ASSERT_TRUE(song.fromWs(playSong({{QStringLiteral("status"), -1},
                                      {QStringLiteral("title"), QStringLiteral("Gone")},
                                      {QStringLiteral("text_json"), textJson({row(QStringLiteral("after"), 1)})}})));
    EXPECT_EQ(song.status(), -1);
    EXPECT_TRUE(song.title.isEmpty());
    ASSERT_EQ(song.songText.rows.size(), 1);
    EXPECT_EQ(song.songText.rows[0].text, QStringLiteral("after"));
}

TEST(TextRowTest, CloneCopiesTheSyllables)
{
    TextRow r{QStringLiteral("abc"), 5, {{1, 2}, {3, 4}}};
    TextRow c = r.clone();
    // Writing through the clone must not reach the original, whose first tick stays 2.
    c.syllables[0].tick = 99;
    EXPECT_EQ(r.syllables[0].tick, 2);
    EXPECT_EQ(c.text, r.text);
}

} // namespace
