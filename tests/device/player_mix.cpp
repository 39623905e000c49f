// How a project's tracks reach the output: routing by stereo position, levels, mute and solo,
// and the tracks that cannot be played, with their log lines.

#include "PlayerHarness.h"

#include "DbMngr.h"

#include <cmath>

namespace {

using PlayerMix = PlayerTest;

// Frames per millisecond at 48 kHz, so window positions can be written in milliseconds.
constexpr qint64 Ms = 48;
constexpr double Silent = -90.0;

// A stretch of the recorded output, counted in frames. It is noted while the project plays and
// measured only after the output is finished.
struct Window
{
    qint64 first = 0;
    qint64 frames = 0;
};

// Plays a project, waits for it to play and lets it run; the output window to measure: from
// 100 ms after it started, 400 ms long.
Window playFor(PlayerTest *t, quint32 project, qsizetype from)
{
    t->play(project);
    Window w;
    EXPECT_TRUE(t->waitForPublication(
        from, [](const Publication &p) { return p.data.status == Status::PLAYING; }, 3000));
    // The wait only tells that a PLAYING publication came; this search fetches the first one for
    // its frame. If none came, the window stays at frame 0 and the expectation above has already
    // failed.
    for (const Publication &p : t->publications().mid(from))
        if (p.data.status == Status::PLAYING) {
            w.first = p.frame + 100 * Ms;
            break;
        }
    w.frames = 400 * Ms;
    // The window ends 500 ms after the start, so 600 ms of running covers it with 100 ms to spare.
    t->pump(600);
    return w;
}

double rmsDb(const PlayerTest *t, const Window &w, int channel)
{
    const SoxStat s = t->soxStat(w.first, w.frames, channel);
    return toDb(s.rms);
}

TEST_F(PlayerMix, RoutingLevelsMuteAndSolo)
{
    struct Case
    {
        const char *name;
        QList<TrackFixture> tracks;
        double left; // dB against a plain track at volume 1000; NAN: silent
        double right;
    };
    const QString tone = toneExpr(440);
    // Volume is linear against 1000: 500 gives 20·log10(0.5) = -6.02 dB and 1990 gives 5.98 dB.
    // The position letter is case-sensitive, so "l" is heard on neither side. In the last case
    // solo overrides the track's own mute, leaving 0.7 or about -3.1 dB on the left, while the
    // track without solo is silent on the right.
    const QList<Case> cases = {
        {"both", {{.expr = tone}}, 0, 0},
        {"L", {{.expr = tone, .stereoPos = "L"}}, 0, NAN},
        {"R", {{.expr = tone, .stereoPos = "R"}}, NAN, 0},
        {"lower-case l", {{.expr = tone, .stereoPos = "l"}}, NAN, NAN},
        {"stereo file", {{.expr = tone, .channels = 2}}, NAN, NAN},
        {"volume 500", {{.expr = tone, .volume = 500}}, -6.02, -6.02},
        {"volume 1990", {{.expr = tone, .volume = 1990}}, 5.98, 5.98},
        {"mute", {{.expr = tone, .mute = true}}, NAN, NAN},
        {"solo and muted beats plain",
         {{.expr = tone, .stereoPos = "L", .volume = 700, .mute = true, .solo = true},
          {.expr = toneExpr(1000), .stereoPos = "R"}},
         20 * std::log10(0.7), NAN},
    };
    QList<Window> windows;
    QList<QList<quint32>> ids;
    for (const Case &c : cases) {
        QList<quint32> trackIds;
        const quint32 project = makeProject(c.name, 3, c.tracks, &trackIds);
        ids.append(trackIds);
        // The publication count is taken before the project starts, so a PLAYING from the previous
        // case can't be mistaken for this one's.
        windows.append(playFor(this, project, publicationCount()));
    }
    stop();
    pump(300);

    // Index 4 is the "stereo file" case, the only one whose file has two channels. The list
    // comparison below also demands that the message was logged exactly once.
    const QString stereoPath = OTrack(ids.at(4).at(0)).getPath();
    EXPECT_EQ(m_log.matching(QStringLiteral("Invalid number of channels")),
              QStringList{QStringLiteral("default|debug|Invalid number of channels (= 2 ) in file \"%1\"").arg(stereoPath)});

    finishOutput();
    const double reference = rmsDb(this, windows.at(0), 0);
    // The tone peaks at 0.25, and a sine's RMS is its peak over √2, which makes about -15.05 dB.
    // Checking this first keeps a wrong reference from hiding in the relative levels below.
    EXPECT_NEAR(reference, 20 * std::log10(0.25 / std::sqrt(2.0)), 0.1);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const double expected[2] = {c.left, c.right};
        for (int channel = 0; channel < 2; ++channel) {
            const double level = rmsDb(this, windows.at(i), channel);
            // NAN equals nothing, itself included, so silent channels have to be picked out with
            // isnan.
            if (std::isnan(expected[channel])) {
                EXPECT_LT(level, Silent) << c.name << " channel " << channel;
            } else {
                EXPECT_NEAR(level - reference, expected[channel], 0.05) << c.name << " channel " << channel;
            }
        }
    }
}

TEST_F(PlayerMix, TracksThatCannotPlayAreLoggedAndTheOthersAreHeard)
{
    QList<quint32> ids;
    // The first track has the wrong sample rate, the second gets no file, and only the third can
    // play.
    const quint32 project = makeProject("refusals", 3,
                                        {{.expr = toneExpr(300), .rate = 44100},
                                         {.expr = QString()},
                                         {.expr = toneExpr(600)}},
                                        &ids);
    const Window w = playFor(this, project, 0);
    stop();
    pump(300);

    const QString wrongRate = OTrack(ids.at(0)).getPath();
    const QString missing = OTrack(ids.at(1)).getPath();
    EXPECT_TRUE(wrongRate.endsWith(QStringLiteral("/projects/%1/%2.wav").arg(project).arg(ids.at(0))));
    EXPECT_EQ(m_log.matching(QStringLiteral("wrong freq")),
              QStringList{QStringLiteral("default|debug|Unable to load file: wrong freq  \"%1\"").arg(wrongRate)});
    const QStringList streams = m_log.matching(QStringLiteral("Unable to create file stream"));
    ASSERT_EQ(streams.size(), 1);
    EXPECT_TRUE(streams.at(0).startsWith(QStringLiteral("default|debug|Unable to create file stream: error ")));
    // The error code in the middle of the line is left unchecked; only the text before it and the
    // path after it are fixed.
    EXPECT_TRUE(streams.at(0).endsWith(QStringLiteral(" \"%1\"").arg(missing))) << streams.at(0).toStdString();
    EXPECT_EQ(m_log.matching(QStringLiteral("Audio device freq")), QStringList{QStringLiteral("default|debug|Audio device freq 48000")});

    finishOutput();
    for (int channel = 0; channel < 2; ++channel) {
        const SoxStat s = soxStat(w.first, w.frames, channel);
        // The frequency shows which track is heard: the 300 Hz file read at 48 kHz would sound at
        // about 327 Hz, far outside the tolerance.
        EXPECT_NEAR(s.freq, 600, 15) << channel;
        EXPECT_NEAR(toDb(s.rms), 20 * std::log10(0.25 / std::sqrt(2.0)), 0.1) << channel;
    }
}

// Without one loadable track the project still runs on the mixer's clock to its end.
TEST_F(PlayerMix, AProjectWithoutLoadableTracksStillEnds)
{
    // A data folder whose track paths reach 260 characters.
    const QString longDir = m_tmp.path() + QLatin1Char('/') + QString(250 - m_tmp.path().size(), QLatin1Char('d'));
    // The folder path is 251 characters long, and "/projects/<id>/<id>.wav" adds at least 17, so
    // track paths pass 260. The switch must come before makeProject, which then creates its files
    // there.
    DbMngr::initDbMngr(QStringLiteral("4.0.0"), longDir);
    QList<quint32> ids;
    const quint32 project = makeProject("long", 1, {{.expr = toneExpr(440), .seconds = 1}}, &ids);
    const QString path = OTrack(ids.at(0)).getPath();
    ASSERT_GE(path.size(), 260);
    // The file does exist, which leaves the length of its path as the reason for the refusal.
    ASSERT_TRUE(QFile::exists(path));

    const qint64 playFrame = outputFrame();
    play(project);
    ASSERT_TRUE(waitForPublication(1, [](const Publication &p) { return p.data.status == Status::STOP; }, 5000));
    EXPECT_EQ(m_log.matching(QStringLiteral("path too long")),
              QStringList{QStringLiteral("default|debug|Unable to load file: path too long \"%1\"").arg(path)});
    const QList<Publication> pubs = publications();
    // Four entries keep the second-to-last one distinct from index 1, so the time difference below
    // spans two different publications.
    ASSERT_GE(pubs.size(), 4);
    EXPECT_EQ(pubs.at(pubs.size() - 2).data.status, Status::EOS);
    // It ran its second on the clock: the last pass before the end was at or below 1000.
    EXPECT_GE(pubs.at(pubs.size() - 2).ms - pubs.at(1).ms, 900);

    finishOutput();
    // Peak rather than RMS, over all the output since the play call, so that even a brief click
    // would show.
    EXPECT_LT(toDb(peak(playFrame, outputFrames() - playFrame)), Silent);
}

} // namespace
