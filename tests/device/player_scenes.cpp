// Scene playback in real time: what the step loop publishes, and when, for the slot kinds,
// transitions and slot seeks.

#include "PlayerHarness.h"

namespace {

using PlayerScenes = PlayerTest;

// One expected publication: its fields, and the time since the one before (-1: not checked).
struct Row
{
    Status status;
    qint32 progress;
    qint32 duration;
    // Index of the slot shown, or -1 in a STOP, when no slot is current.
    qint32 slot;
    int gapMs;
};

std::string describe(const QList<Publication> &pubs)
{
    std::string out;
    // The first line reads +0 ms. An empty list has no first element to take a time from, so it is
    // handled apart.
    qint64 last = pubs.isEmpty() ? 0 : pubs.first().ms;
    for (const Publication &p : pubs) {
        out += QStringLiteral("+%1 ms: status %2 progress %3 duration %4 slot %5 project %6\n")
                   .arg(p.ms - last)
                   .arg(int(p.data.status))
                   .arg(p.data.progress)
                   .arg(p.data.duration)
                   .arg(p.data.current.index_slot)
                   .arg(p.data.current.project_id)
                   .toStdString();
        last = p.ms;
    }
    return out;
}

void expectRows(const QList<Publication> &pubs, const QList<Row> &rows)
{
    // Attaches the full list of publications to any failure below, since a single wrong row says
    // little without its neighbours.
    SCOPED_TRACE(describe(pubs));
    // A failed ASSERT leaves this function only, and the calling test runs on. That is why tests
    // check the size again before they index into the list.
    ASSERT_EQ(pubs.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        const OPlayerInterface::OPlayerData &d = pubs.at(i).data;
        EXPECT_EQ(d.status, r.status) << "row " << i;
        EXPECT_EQ(d.progress, r.progress) << "row " << i;
        EXPECT_EQ(d.duration, r.duration) << "row " << i;
        EXPECT_EQ(d.current.index_slot, r.slot) << "row " << i;
        // The first row has no predecessor, so its gap is never looked at. The tolerance is 120 ms
        // either way: an expected 1000 accepts 880 to 1120.
        if (i > 0 && r.gapMs >= 0) {
            EXPECT_NEAR(double(pubs.at(i).ms - pubs.at(i - 1).ms), r.gapMs, 120) << "row " << i;
        }
    }
}

bool ended(const QList<Publication> &pubs)
{
    // A start publishes a STOP of its own first, so a lone STOP is not yet the end.
    return pubs.size() > 1 && pubs.last().data.status == Status::STOP;
}

// Plays a scene from slot 0 and waits for its final STOP.
QList<Publication> playToEnd(PlayerTest *t, quint32 scene, int timeoutMs)
{
    t->playScene(scene);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a timeout
    // the incomplete list is still returned, and the row comparison shows what is absent.
    EXPECT_TRUE(t->waitFor([t] { return ended(t->publications()); }, timeoutMs));
    // Gives a surplus publication after the final STOP time to arrive, so that the row count
    // catches it.
    t->pump(300);
    return t->publications();
}

constexpr Status PLAY = Status::PLAYING, WAIT = Status::TRANSITION_WAIT, EOS = Status::EOS, STOP = Status::STOP;

TEST_F(PlayerScenes, OneMetronomeSlot)
{
    const quint32 scene = makeScene("metronome", {{.length = 3, .bpm = 132}});
    const QList<Publication> pubs = playToEnd(this, scene, 7000);
    // Progress 0 and 1000 are published together, then one row per second, so progress names the
    // end of the running second. The 3 s slot shows 3000 two seconds after its start and reaches
    // EOS at three; the final STOP follows 200 ms later.
    expectRows(pubs, {{STOP, 0, 0, -1, -1},
                      {PLAY, 0, 3000, 0, 200},
                      {PLAY, 1000, 3000, 0, 0},
                      {PLAY, 2000, 3000, 0, 1000},
                      {PLAY, 3000, 3000, 0, 1000},
                      {EOS, 0, 3000, 0, 1000},
                      {STOP, 0, 0, -1, 200}});
    ASSERT_GE(pubs.size(), 3);
    // A metronome slot has no project and shows id 0; the scene id stays set until the final STOP
    // clears it.
    EXPECT_EQ(pubs.at(1).data.current.project_id, 0u);
    EXPECT_EQ(pubs.at(1).data.current.id_scena, scene);
    EXPECT_EQ(pubs.at(1).data.current.metronome.getBpm(), 132.0f);
    EXPECT_EQ(pubs.last().data.current.id_scena, 0u);
}

TEST_F(PlayerScenes, ATransitionWaitShowsTheSlotThatEnded)
{
    const quint32 project = makeProject("p", 2, {});
    const quint32 scene = makeScene("waits", {{.project = project, .length = 9, .transition = 2}, {.length = 2}});
    const QList<Publication> pubs = playToEnd(this, scene, 12000);
    // The project's 2 s replace the slot's length of 9, hence the duration of 2000. The wait
    // counts like a slot, with 0 and 1000 together. Slot 1 then begins at 1000: only the slot that
    // starts the playback publishes a 0.
    expectRows(pubs, {{STOP, 0, 0, -1, -1},
                      {PLAY, 0, 2000, 0, 200},
                      {PLAY, 1000, 2000, 0, 0},
                      {PLAY, 2000, 2000, 0, 1000},
                      {WAIT, 0, 2000, 0, 1000},
                      {WAIT, 1000, 2000, 0, 0},
                      {WAIT, 2000, 2000, 0, 1000},
                      {PLAY, 1000, 2000, 1, 1000},
                      {PLAY, 2000, 2000, 1, 1000},
                      {EOS, 0, 2000, 1, 1000},
                      {STOP, 0, 0, -1, 200}});
    ASSERT_GE(pubs.size(), 8);
    // A project slot takes the project's length and shows it; the wait still shows it.
    EXPECT_EQ(pubs.at(1).data.current.project_id, project);
    EXPECT_EQ(pubs.at(4).data.current.project_id, project);
    EXPECT_EQ(pubs.at(7).data.current.project_id, 0u);
}

// Slot 1 exists but is never reached: after slot 0 comes EOS, which still carries slot 0 and its
// duration of 1000.
TEST_F(PlayerScenes, TransitionMinusOneEndsTheScene)
{
    const quint32 ends = makeScene("ends", {{.length = 1, .transition = -1}, {.length = 1}});
    expectRows(playToEnd(this, ends, 5000), {{STOP, 0, 0, -1, -1},
                                             {PLAY, 0, 1000, 0, 200},
                                             {PLAY, 1000, 1000, 0, 0},
                                             {EOS, 0, 1000, 0, 1000},
                                             {STOP, 0, 0, -1, 200}});
}

// A transition of 0 is not skipped: it publishes one WAIT with progress and duration 0, still for
// slot 0, and slot 1 follows without a pause.
TEST_F(PlayerScenes, TransitionZeroWaitsOnce)
{
    const quint32 zero = makeScene("zero", {{.length = 1, .transition = 0}, {.length = 1}});
    expectRows(playToEnd(this, zero, 6000), {{STOP, 0, 0, -1, -1},
                                             {PLAY, 0, 1000, 0, 200},
                                             {PLAY, 1000, 1000, 0, 0},
                                             {WAIT, 0, 0, 0, 1000},
                                             {PLAY, 1000, 1000, 1, 0},
                                             {EOS, 0, 1000, 1, 1000},
                                             {STOP, 0, 0, -1, 200}});
}

TEST_F(PlayerScenes, SlotSeeks)
{
    // The test's thread is also the player's thread, so a publication's thread tells a direct
    // answer to a command from a step of the timing thread.
    const QThread *gui = QThread::currentThread();
    const quint32 scene = makeScene("seeks", {{.length = 5, .bpm = 90}, {.length = 5, .bpm = 120}});

    // To the next slot: published at once, by the player's own thread.
    playScene(scene);
    ASSERT_TRUE(waitForPublication(0, [](const Publication &p) { return p.data.progress == 1000; }, 3000));
    // Taken before the seek, so index from is the first publication that follows it.
    qsizetype from = publicationCount();
    const qint64 at = now();
    seek(500, 1);
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread == gui; }, 1000));
    const Publication moved = publications().at(from);
    // Steps are a second apart, so a publication within 250 ms did not wait for the next one.
    EXPECT_LT(moved.ms - at, 250);
    EXPECT_EQ(moved.data.status, PLAY);
    EXPECT_EQ(moved.data.current.index_slot, 1);
    EXPECT_EQ(moved.data.progress, 500);
    EXPECT_EQ(moved.data.current.metronome.getBpm(), 120.0f);
    // The steps count on from the sought position: 500 is followed by 1500 rather than by a whole
    // second.
    ASSERT_TRUE(waitForPublication(from + 1, [](const Publication &p) { return p.data.progress == 1500; }, 2000));

    // To the index after the last slot: the end.
    from = publicationCount();
    // The slots are 0 and 1, so index 2 is one past the last. The EOS still shows slot 1 with its
    // 5000 ms, and the STOP follows after the usual 200 ms.
    seek(0, 2);
    ASSERT_TRUE(waitFor([&] { return ended(publications()); }, 2000));
    pump(1200); // the step loop ends without another publication
    const QList<Publication> pubs = publications().mid(from);
    expectRows(pubs, {{EOS, 0, 5000, 1, -1}, {STOP, 0, 0, -1, 200}});
    EXPECT_FALSE(m_player->isInTransition());
}

} // namespace
