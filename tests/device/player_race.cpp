// The player's state under concurrent readers: every copy is coherent while the player's thread
// cycles through its commands and the timing threads write. Run under ThreadSanitizer with
// ORVEX_STRESS_SECONDS=20. And deleting a playing player: prompt, with no mixer left behind.

#include "PlayerHarness.h"

#include <QRandomGenerator>

#include <atomic>
#include <thread>

namespace {

using PlayerRace = PlayerTest;

// An unset or non-numeric variable reads as 0, so it gives the default of 4 seconds, as do zero
// and negative values.
int stressSeconds()
{
    const int s = qEnvironmentVariableIntValue("ORVEX_STRESS_SECONDS");
    return s > 0 ? s : 4;
}

TEST_F(PlayerRace, CopiesOfTheStateAreCoherentWhileThePlayerWorks)
{
    const quint32 project = makeProject("two tracks", 3,
                                        {{.stereoPos = "L", .inProcessHz = 440},
                                         {.seconds = 2, .stereoPos = "R", .inProcessHz = 660}});
    const quint32 scene = makeScene("two slots", {{.length = 1, .transition = 1}, {.project = project, .length = 2}});
    const OProject projectRecord(project);
    const OScene sceneRecord(scene);

    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    // The readers only count mismatches; the test's own thread checks the total once they have
    // ended.
    std::atomic<int> incoherent{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const OPlayerInterface::OPlayerData d = m_player->getPlayerData();
                const bool inScene = d.current.id_scena != 0;
                bool ok = d.progress >= 0;
                // All fields come from the one copy, so a half-written state would show as a
                // mismatch. A project playback has no slot, hence -1, and its progress may pass
                // the duration by 600 ms: for this 3 s project 3600 is accepted and 3601 is not.
                if (d.status == Status::PLAYING && !inScene)
                    ok = ok && d.progress <= d.duration + 600 && d.current.index_slot == -1;
                if (!ok)
                    ++incoherent;
                ++copies;
            }
        });
    }

    // The fixed seed repeats the same sequence of values on each run; thread timing and the number
    // of cycles still vary.
    QRandomGenerator random(7);
    QElapsedTimer t;
    t.start();
    int cycles = 0;
    while (t.elapsed() < stressSeconds() * 1000) {
        // The commands run directly on the player's thread, as the queued calls do.
        if (cycles % 2 == 0)
            m_player->play(projectRecord, int(random.bounded(2500)));
        else
            m_player->play(sceneRecord, int(random.bounded(2)), 0);
        pump(int(random.bounded(50, 400)));
        // Positions reach 3199 ms, past the end of the 3 s project. Every third cycle also draws a
        // slot index from -1, 0 and 1; the others pass -1.
        m_player->seek(int(random.bounded(3200)), cycles % 3 == 0 ? int(random.bounded(3)) - 1 : -1);
        pump(int(random.bounded(50, 300)));
        m_player->pause();
        pump(int(random.bounded(0, 200)));
        m_player->notifyOProjectChanged(project);
        m_player->play(qint32(0));
        pump(int(random.bounded(0, 600)));
        // Only every fourth cycle stops, so most new plays arrive on top of a playback that was
        // just resumed.
        if (cycles % 4 == 3)
            m_player->stop();
        ++cycles;
    }
    m_player->stop();
    // The readers still run during the final stop. They use locals of this test by reference and
    // must be joined before it returns.
    done = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_GT(cycles, 3);
    // Guards against an empty pass, where zero mismatches would only mean that hardly anything was
    // read.
    EXPECT_GT(copies.load(), 1000);
    EXPECT_EQ(incoherent.load(), 0);
    EXPECT_EQ(m_engine->mixerCount(), 0);
}

TEST_F(PlayerRace, DeletingAPlayingPlayerIsPromptAndFreesItsMixer)
{
    const quint32 project = makeProject("long", 30, {{.seconds = 30, .inProcessHz = 440}});
    const quint32 scene = makeScene("long", {{.length = 30}});

    play(project);
    ASSERT_TRUE(waitForPublication(0, [](const Publication &p) { return p.data.status == Status::PLAYING; }, 3000));
    pump(700);
    EXPECT_EQ(m_engine->mixerCount(), 1);
    QElapsedTimer t;
    t.start();
    m_player.reset();
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(m_engine->mixerCount(), 0);

    makePlayer();
    const qsizetype from = publicationCount();
    playScene(scene);
    // Progress 1000 is published as a one-second step begins. After 300 ms more, about 700 ms of
    // that step remain, so a deletion that waited for the step to finish would break the 300 ms
    // limit.
    ASSERT_TRUE(waitForPublication(from, [](const Publication &p) { return p.data.progress == 1000; }, 3000));
    pump(300);
    t.restart();
    m_player.reset();
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(m_engine->mixerCount(), 0);
}

} // namespace
