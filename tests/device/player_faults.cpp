// The player's sound behaviour where a literal reading would misbehave: levels found by track,
// levels changed while paused, a scene after a project, slot seeks during a project, the
// transition flag after a stop, slot indexes out of range, and pauses that come too late.

#include "PlayerHarness.h"

#include <QMetaObject>

namespace {

using PlayerFaults = PlayerTest;

constexpr qint64 Ms = 48;
constexpr qint64 Block = 10 * Ms;
constexpr double Silent = -90.0;

bool statusIs(const Publication &p, Status s)
{
    return p.data.status == s;
}

qsizetype indexOf(const QList<Publication> &pubs, qsizetype from, const std::function<bool(const Publication &)> &match)
{
    for (qsizetype i = from; i < pubs.size(); ++i)
        if (match(pubs.at(i)))
            return i;
    return -1;
}

// Waits for a publication from `from` on with that status and answers it.
Publication waitStatus(PlayerTest *t, qsizetype from, Status s, int timeoutMs = 3000)
{
    EXPECT_TRUE(t->waitForPublication(from, [s](const Publication &p) { return statusIs(p, s); }, timeoutMs))
        << "status " << int(s);
    const QList<Publication> pubs = t->publications();
    const qsizetype i = indexOf(pubs, from, [s](const Publication &p) { return statusIs(p, s); });
    return i < 0 ? Publication() : pubs.at(i);
}

void raiseProjectChanged(PlayerTest *t, quint32 project)
{
    EXPECT_TRUE(QMetaObject::invokeMethod(t->m_player.get(), "oprojectChanged", Qt::QueuedConnection,
                                          Q_ARG(quint32, project)));
}

double levelDb(const PlayerTest *t, qint64 first, qint64 frames, int channel)
{
    return toDb(t->soxStat(first, frames, channel).rms);
}

// Tracks that failed to load have no source: levels are matched by track id, and a change made
// while paused is in effect from the resume on.
TEST_F(PlayerFaults, LevelsReachTheirOwnTracksPlayingOrPaused)
{
    QList<quint32> ids;
    const quint32 project = makeProject("levels", 8,
                                        {{.expr = QString(), .stereoPos = "L"},
                                         {.expr = toneExpr(600), .stereoPos = "L"},
                                         {.expr = toneExpr(900), .stereoPos = "R"}},
                                        &ids);
    play(project);
    const Publication started = waitStatus(this, 0, Status::PLAYING);
    pump(400);

    // The third track's volume to 0 while playing.
    OTrack third(ids.at(2));
    third.setVolume(0);
    ASSERT_TRUE(third.saveToDB());
    const qint64 changed = outputFrame();
    raiseProjectChanged(this, project);
    pump(400);

    // While paused: the third back to 1000, the second muted.
    qsizetype from = publicationCount();
    pause();
    waitStatus(this, from, Status::PAUSE);
    third.setVolume(1000);
    ASSERT_TRUE(third.saveToDB());
    OTrack second(ids.at(1));
    second.setMute(true);
    ASSERT_TRUE(second.saveToDB());
    raiseProjectChanged(this, project);
    pump(300);
    from = publicationCount();
    resume();
    const Publication resumed = waitStatus(this, from, Status::PLAYING);
    pump(400);
    stop();
    pump(200);

    finishOutput();
    const double full = toDb(0.25 / std::sqrt(2.0));
    EXPECT_NEAR(levelDb(this, started.frame + 100 * Ms, 250 * Ms, 0), full, 0.1);
    EXPECT_NEAR(levelDb(this, started.frame + 100 * Ms, 250 * Ms, 1), full, 0.1);
    EXPECT_NEAR(levelDb(this, changed + 100 * Ms, 250 * Ms, 0), full, 0.1);
    EXPECT_LT(levelDb(this, changed + 100 * Ms, 250 * Ms, 1), Silent);
    EXPECT_LT(levelDb(this, resumed.frame + 2 * Block, 300 * Ms, 0), Silent);
    EXPECT_NEAR(levelDb(this, resumed.frame + 2 * Block, 300 * Ms, 1), full, 0.1);
    EXPECT_NEAR(soxStat(resumed.frame + 2 * Block, 300 * Ms, 1).freq, 900, 20);
}

// A scene has no sound: pausing and resuming it reaches no old project's mix.
TEST_F(PlayerFaults, ASceneAfterAProjectStaysSilentThroughPauseAndResume)
{
    const quint32 project = makeProject("tone", 10, {{.expr = toneExpr(500), .seconds = 10}});
    const quint32 scene = makeScene("quiet", {{.length = 5}});
    play(project);
    waitStatus(this, 0, Status::PLAYING);
    pump(500);
    qsizetype from = publicationCount();
    playScene(scene);
    const Publication sceneStop = waitStatus(this, from, Status::STOP);
    waitStatus(this, from, Status::PLAYING);
    from = publicationCount();
    pause();
    waitStatus(this, from, Status::PAUSE);
    pump(300);
    from = publicationCount();
    resume();
    waitStatus(this, from, Status::PLAYING);
    pump(700);
    stop();
    pump(200);

    EXPECT_TRUE(m_log.matching(QStringLiteral("playback: error")).isEmpty()) << m_log.lines().join('\n').toStdString();
    finishOutput();
    EXPECT_GT(toDb(peak(sceneStop.frame - 300 * Ms, 200 * Ms)), -13);
    EXPECT_LT(toDb(peak(sceneStop.frame + Block, outputFrames() - sceneStop.frame - Block)), Silent);
}

// During a project a slot index is no slot: seek(0, 0) seeks the project to 0.
TEST_F(PlayerFaults, ASlotSeekDuringAProjectSeeksTheProject)
{
    const QThread *gui = QThread::currentThread();
    const quint32 project = makeProject("coded", 20, {{.expr = positionCodedExpr(), .seconds = 20}});
    play(project, 3000);
    waitStatus(this, 0, Status::PLAYING);
    pump(600);
    const qsizetype from = publicationCount();
    seek(0, 0);
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread == gui; }, 2000));
    const Publication sought = publications().at(from);
    EXPECT_EQ(sought.data.status, Status::PLAYING);
    EXPECT_EQ(sought.data.progress, 0);
    EXPECT_EQ(sought.data.current.index_slot, -1);
    pump(700);
    for (const Publication &p : publications().mid(from))
        EXPECT_EQ(p.data.status, Status::PLAYING);
    EXPECT_TRUE(m_player->isPlaying());
    stop();
    pump(200);

    finishOutput();
    EXPECT_NEAR(soxStat(sought.frame + 2 * Block, 400 * Ms, 0).freq, 200, 15);
}

// A stop during a wait clears the transition flag: the next scene waits its first transition.
TEST_F(PlayerFaults, AStopDuringAWaitClearsTheTransition)
{
    const quint32 scene = makeScene("wait", {{.length = 1, .transition = 5}, {.length = 1}});
    playScene(scene);
    waitStatus(this, 0, Status::TRANSITION_WAIT, 4000);
    EXPECT_TRUE(m_player->isInTransition());
    qsizetype from = publicationCount();
    stop();
    waitStatus(this, from, Status::STOP);
    EXPECT_FALSE(m_player->isInTransition());

    from = publicationCount();
    playScene(scene);
    const Publication wait = waitStatus(this, from, Status::TRANSITION_WAIT, 4000);
    EXPECT_EQ(wait.data.current.index_slot, 0);
    EXPECT_EQ(wait.data.duration, 5000);
    for (const Publication &p : publications().mid(from))
        EXPECT_NE(p.data.current.index_slot, 1);
}

// Slot indexes that name no slot are logged and change nothing.
TEST_F(PlayerFaults, SlotIndexesOutOfRangeAreIgnored)
{
    const quint32 project = makeProject("plays", 10, {{.expr = toneExpr(440), .seconds = 10}});
    const quint32 scene = makeScene("two", {{.length = 2}, {.length = 2}});
    const quint32 empty = makeScene("empty", {});
    play(project);
    waitStatus(this, 0, Status::PLAYING);
    const qsizetype from = publicationCount();
    playScene(scene, 99);
    playScene(scene, -1);
    playScene(empty, 0);
    seek(0, -5);
    pump(800);
    EXPECT_EQ(m_log.matching(QStringLiteral("Invalid slot index")).size(), 4) << m_log.lines().join('\n').toStdString();
    for (const Publication &p : publications().mid(from)) {
        EXPECT_EQ(p.data.status, Status::PLAYING);
        EXPECT_EQ(p.data.current.project_id, project);
        EXPECT_EQ(p.data.current.id_scena, 0u);
    }
    EXPECT_GE(publications().last().data.progress, 500);
    EXPECT_EQ(m_player->getCurrentOProject().getId(), project);
}

// A pause acts only while something plays; a resume within a scene's wait goes on waiting.
TEST_F(PlayerFaults, PausesOnlyWhilePlayingAndResumesIntoTheWait)
{
    // Idle.
    pause();
    pump(100);
    EXPECT_EQ(m_player->state(), Status::STOP);
    EXPECT_EQ(publicationCount(), 0);

    // Queued while the end is published.
    const quint32 project = makeProject("short", 1, {{.expr = toneExpr(440), .seconds = 1}});
    play(project);
    qsizetype from = publicationCount();
    waitStatus(this, from, Status::EOS);
    // The stop that follows the end, not one published on the way there.
    from = indexOf(publications(), from, [](const Publication &p) { return statusIs(p, Status::EOS); }) + 1;
    pause();
    waitStatus(this, from, Status::STOP);
    pump(200);
    EXPECT_EQ(m_player->state(), Status::STOP);
    EXPECT_FALSE(m_player->isPaused());
    EXPECT_EQ(publications().last().data.status, Status::STOP);
    from = publicationCount();
    resume();
    pump(600);
    EXPECT_EQ(publicationCount(), from);

    // Paused in a wait, resumed into the wait.
    const quint32 scene = makeScene("wait", {{.length = 1, .transition = 3}, {.length = 1}});
    playScene(scene);
    waitStatus(this, from, Status::TRANSITION_WAIT, 4000);
    from = publicationCount();
    pause();
    waitStatus(this, from, Status::PAUSE);
    from = publicationCount();
    resume();
    const Publication resumed = waitStatus(this, from, Status::TRANSITION_WAIT);
    EXPECT_EQ(resumed.data.current.index_slot, 0);
    EXPECT_TRUE(m_player->isInTransition());
    EXPECT_FALSE(m_player->isPlaying());
    const Publication next = waitStatus(this, from, Status::PLAYING, 5000);
    EXPECT_EQ(next.data.current.index_slot, 1);
}

} // namespace
