// Project playback in real time: the publication timeline, the end of a project whose first
// track is short, and play, seek, pause and resume heard in the output.

#include "PlayerHarness.h"

namespace {

using PlayerTimeline = PlayerTest;

bool isStatus(const Publication &p, Status s)
{
    return p.data.status == s;
}

std::string describe(const QList<Publication> &pubs)
{
    std::string out;
    for (const Publication &p : pubs)
        out += QStringLiteral("%1 ms: status %2 progress %3 duration %4\n")
                   .arg(p.ms)
                   .arg(int(p.data.status))
                   .arg(p.data.progress)
                   .arg(p.data.duration)
                   .toStdString();
    return out;
}

// The index of the first publication from `from` on with that status; -1 when none.
qsizetype firstWith(const QList<Publication> &pubs, Status s, qsizetype from = 0)
{
    for (qsizetype i = from; i < pubs.size(); ++i)
        if (pubs.at(i).data.status == s)
            return i;
    return -1;
}

// Plays a project to its end and checks what is published: the stop, PLAYING from 0 after the
// 200 ms pause, a pass every 500 ms, then EOS at the first pass beyond the length and STOP 200 ms
// after it. Answers the time from PLAYING to EOS.
qint64 checkTimeline(PlayerTest *test, const QList<Publication> &pubs, int lengthMs)
{
    SCOPED_TRACE(describe(pubs));
    const qsizetype playing = firstWith(pubs, Status::PLAYING);
    const qsizetype eos = firstWith(pubs, Status::EOS);
    EXPECT_GE(playing, 1);
    EXPECT_GT(eos, playing);
    if (playing < 1 || eos <= playing)
        return -1;
    EXPECT_EQ(pubs.at(0).data.status, Status::STOP);
    EXPECT_NEAR(double(pubs.at(playing).ms - pubs.at(0).ms), 200, 100);
    EXPECT_EQ(pubs.at(playing).data.progress, 0);
    EXPECT_EQ(pubs.at(playing).data.duration, lengthMs);

    // The loop's passes: its first follows the start at once, then one every 500 ms.
    for (qsizetype i = playing + 2; i < eos; ++i) {
        const Publication &a = pubs.at(i - 1), &b = pubs.at(i);
        EXPECT_EQ(b.data.status, Status::PLAYING);
        EXPECT_NEAR(double(b.ms - a.ms), 500, 100) << "pass " << i;
        EXPECT_NEAR(double(b.data.progress - a.data.progress), 500, 60) << "pass " << i;
        EXPECT_LE(b.data.progress, lengthMs);
    }
    // EOS at the first pass whose position is beyond the length.
    const Publication &last = pubs.at(eos - 1);
    EXPECT_LE(last.data.progress, lengthMs);
    EXPECT_GT(last.data.progress, lengthMs - 600);
    EXPECT_NEAR(double(pubs.at(eos).ms - last.ms), 500, 100);
    EXPECT_EQ(pubs.at(eos).data.progress, 0);
    EXPECT_EQ(pubs.at(eos).data.duration, lengthMs);

    EXPECT_EQ(eos + 2, pubs.size());
    if (eos + 1 < pubs.size()) {
        const Publication &stop = pubs.at(eos + 1);
        EXPECT_EQ(stop.data.status, Status::STOP);
        EXPECT_NEAR(double(stop.ms - pubs.at(eos).ms), 200, 100);
        EXPECT_EQ(stop.data.duration, 0);
        EXPECT_EQ(stop.data.progress, 0);
        EXPECT_EQ(stop.data.current.project_id, 0u);
    }
    Q_UNUSED(test);
    return pubs.at(eos).ms - pubs.at(playing).ms;
}

TEST_F(PlayerTimeline, AProjectPublishesItsStartPassesEndAndStop)
{
    const quint32 project = makeProject("three", 3, {{.expr = toneExpr(440), .seconds = 3}});
    play(project);
    ASSERT_TRUE(waitForPublication(1, [](const Publication &p) { return isStatus(p, Status::STOP); }, 8000));
    pump(300); // nothing more follows
    const qint64 toEnd = checkTimeline(this, publications(), 3000);
    EXPECT_GE(toEnd, 2900);
    EXPECT_LE(toEnd, 3600);
    EXPECT_EQ(publications().at(1).data.current.project_id, project);
    EXPECT_EQ(publications().at(1).data.current.index_slot, -1);
}

// The progress is the mixer's clock, not the first track's position, which stops at its end.
TEST_F(PlayerTimeline, AProjectWhoseFirstTrackIsShortStillEnds)
{
    const quint32 project = makeProject("intro", 4,
                                        {{.expr = toneExpr(300), .seconds = 1, .stereoPos = "L"},
                                         {.expr = toneExpr(600), .seconds = 4, .stereoPos = "R"}});
    play(project);
    ASSERT_TRUE(waitForPublication(1, [](const Publication &p) { return isStatus(p, Status::STOP); }, 9000))
        << describe(publications());
    const qint64 toEnd = checkTimeline(this, publications(), 4000);
    EXPECT_GE(toEnd, 3900);
    EXPECT_LE(toEnd, 4600);
}

// Position-coded: second k of the track is 200 + 100 k Hz.
TEST_F(PlayerTimeline, PlaySeekPauseAndResumeAreHeardWhereTheyArePublished)
{
    const quint32 project = makeProject("coded", 20, {{.expr = positionCodedExpr(), .seconds = 20}});
    const QThread *gui = QThread::currentThread();

    // play at 5 s
    const qint64 playFrame = outputFrame();
    play(project, 5000);
    ASSERT_TRUE(waitForPublication(0, [](const Publication &p) { return isStatus(p, Status::PLAYING); }, 3000));
    pump(1000);

    // seek to 12 s: published at once by the player's thread, not at the loop's next pass
    qsizetype from = publicationCount();
    const qint64 seekAt = now();
    seek(12000);
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread == gui; }, 2000));
    const Publication seekPub = publications().at(from);
    EXPECT_NEAR(seekPub.data.progress, 12000, 50);
    EXPECT_LT(seekPub.ms - seekAt, 250);
    pump(1300);

    // pause for 1.5 s
    from = publicationCount();
    pause();
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return isStatus(p, Status::PAUSE); }, 2000));
    pump(1500);
    QList<Publication> pubs = publications();
    const qsizetype pausedAt = firstWith(pubs, Status::PAUSE, from);
    const Publication pausePub = pubs.at(pausedAt);
    int pausePasses = 0;
    for (qsizetype i = pausedAt; i < pubs.size(); ++i) {
        EXPECT_EQ(pubs.at(i).data.status, Status::PAUSE);
        EXPECT_EQ(pubs.at(i).data.progress, pubs.at(pausedAt).data.progress) << "frozen";
        if (i > pausedAt + 1) {
            EXPECT_NEAR(double(pubs.at(i).ms - pubs.at(i - 1).ms), 500, 100);
        }
        ++pausePasses;
    }
    EXPECT_GE(pausePasses, 3);

    // resume
    from = publicationCount();
    resume();
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return isStatus(p, Status::PLAYING); }, 2000));
    const Publication resumePub = publications().at(from);
    pump(1000);

    // the published progress follows the frames the output wrote
    pubs = publications();
    for (const Publication &p : pubs) {
        if (p.data.status != Status::PLAYING || p.ms <= seekPub.ms)
            continue;
        const Publication &base = p.ms < pausePub.ms ? seekPub : resumePub;
        const double written = double(p.frame - base.frame) / 48.0;
        EXPECT_NEAR(double(p.data.progress - base.data.progress), written, 30) << p.ms << " ms";
    }

    // a seek to the length goes on; one millisecond beyond it stops
    from = publicationCount();
    seek(20000);
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread == gui; }, 2000));
    EXPECT_EQ(publications().at(from).data.status, Status::PLAYING);
    EXPECT_EQ(publications().at(from).data.progress, 20000);
    from = publicationCount();
    seek(20001);
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return isStatus(p, Status::STOP); }, 2000));
    const Publication stopPub = publications().at(firstWith(publications(), Status::STOP, from));
    pump(500);

    // a negative seek plays from 0
    from = publicationCount();
    play(project, 3000);
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return isStatus(p, Status::PLAYING); }, 3000));
    pump(300);
    from = publicationCount();
    seek(-700);
    ASSERT_TRUE(waitForPublication(from, [&](const Publication &p) { return p.thread == gui; }, 2000));
    const Publication negativePub = publications().at(from);
    EXPECT_EQ(negativePub.data.progress, 0);
    pump(600);

    finishOutput();
    const qint64 block = 480; // frames of one render block
    // The first sound after play is 700 Hz: the start was positioned before the mixer ran.
    const qint64 first = onset(playFrame);
    ASSERT_GT(first, 0);
    EXPECT_GE(first - playFrame, 150 * 48);
    EXPECT_NEAR(soxStat(first, 4 * block, 0).freq, 700, 60);
    EXPECT_NEAR(soxStat(first + block, 24000, 0).freq, 700, 25);
    // After the seek: 1400 Hz.
    EXPECT_NEAR(soxStat(seekPub.frame + 2 * block, 24000, 0).freq, 1400, 30);
    // Silent while paused.
    EXPECT_LT(toDb(peak(pausePub.frame + 2 * block, resumePub.frame - pausePub.frame - 2 * block)), -90);
    // On again at the frequency it stopped at.
    const double before = soxStat(pausePub.frame - 6 * block, 4 * block, 1).freq;
    const double after = soxStat(resumePub.frame + 2 * block, 4 * block, 1).freq;
    EXPECT_NEAR(after, before, 30);
    EXPECT_NEAR(after, 1500, 60);
    // Silence after the stop, until the next play.
    EXPECT_LT(toDb(peak(stopPub.frame + 2 * block, 400 * 48)), -90);
    // The negative seek: 200 Hz.
    EXPECT_NEAR(soxStat(negativePub.frame + 2 * block, 12000, 1).freq, 200, 15);
}

} // namespace
