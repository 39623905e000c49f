/*
 * Pins down how OMetronome reads a metric, derives the final tempo and keeps its values in range,
 * then how its defaults travel through the config table. The first tests need no library, only the
 * setters and getters. The last two use a prepared library, where saveDefault() writes settings
 * that loadDefault() reads back into another metronome.
 */
#include "test_support.h"

#include "OConfig.h"
#include "OConfigDefaultSet.h"
#include "OMetronome.h"
#include "Specs.h"

namespace {

TEST(Metronome, MetricAndTempo)
{
    struct Case
    {
        const char *metric;
        float bpm;
        int beats;
        int bar;
        float finalBpm;
        bool warns;
    };
    // Beats are held to 2..16 and the bar to 2, 4 or 8, and a bar of 8 doubles the tempo: 5/5 at
    // 100 becomes bar 8 and 200. The metric text stays as given even when the numbers change. Only
    // a text without exactly one slash warns; "ab/cd" has one, so it silently ends at the lower
    // limits, 2 and 2.
    const Case cases[] = {
        {"6/8", 90, 6, 8, 180, false},
        {"4/4", 90, 4, 4, 90, false},
        {"3/4", 100, 3, 4, 100, false},
        {"3/3", 100, 3, 2, 100, false},
        {"5/5", 100, 5, 8, 200, false},
        {"4/16", 100, 4, 8, 200, false},
        {"4/1", 100, 4, 2, 100, false},
        {"17/4", 300, 16, 4, 300, false},
        {"0/4", 120, 2, 4, 120, false},
        {"ab/cd", 120, 2, 2, 120, false},
        {"44", 120, 4, 4, 120, true},
        {"4/4/4", 120, 4, 4, 120, true},
        {"", 120, 4, 4, 120, false}, // an empty metric keeps its tempo
    };
    for (const Case &c : cases) {
        LogCapture log;
        const OMetronome m(QString::fromLatin1(c.metric), c.bpm);
        EXPECT_EQ(m.getMetrica(), QString::fromLatin1(c.metric)) << c.metric;
        EXPECT_EQ(m.getBpm(), c.bpm) << c.metric;
        EXPECT_EQ(m.getBeat(), c.beats) << c.metric;
        EXPECT_EQ(m.getBar(), c.bar) << c.metric;
        EXPECT_EQ(m.getFinalBpm(), c.finalBpm) << c.metric;
        const QString warning = QStringLiteral("Invalid metric format %1, setting 4/4 as fallback").arg(c.metric);
        EXPECT_EQ(log.contains(warning), c.warns) << c.metric;
        // Cases without a warning must not log anything at all.
        EXPECT_EQ(log.lines().isEmpty(), !c.warns) << c.metric;
    }

    // Both doublings add up: 90 becomes 180 for the bar of 8 and 360 with the double tempo, while
    // the set tempo stays 90.
    OMetronome doubled("6/8", 90);
    doubled.setDoubleTempo(true);
    EXPECT_EQ(doubled.getFinalBpm(), 360.0f);
    EXPECT_EQ(doubled.getBpm(), 90.0f);
}

TEST(Metronome, BarWalksToAnAllowedValue)
{
    struct Case
    {
        int from, requested, result;
    };
    // The result depends on where the bar stands, because a request moves on in its own direction
    // to the next allowed value. Asking for 3 goes down to 2 from 4 but up to 4 from 2; asking for
    // 5 goes up to 8 from 4 but down to 4 from 8.
    const Case cases[] = {{4, 3, 2}, {2, 3, 4}, {4, 5, 8}, {4, 6, 8}, {4, 7, 8}, {8, 5, 4}, {8, 6, 4},
                          {8, 7, 4}, {4, 1, 2}, {4, 16, 8}, {2, 8, 8}, {8, 2, 2}, {4, 4, 4}};
    for (const Case &c : cases) {
        OMetronome m;
        m.setBar(c.from);
        // The starting bar decides the result, so a wrong start ends the test here.
        ASSERT_EQ(m.getBar(), c.from);
        m.setBar(c.requested);
        EXPECT_EQ(m.getBar(), c.result) << c.from << " -> " << c.requested;
    }
}

TEST(Metronome, BoundsOfTempoBeatsVolumeOutputAndSound)
{
    OMetronome m;
    // With true the tempo is held to 40..240; with false, further down, 300 is kept.
    m.setBpm(300, true);
    EXPECT_EQ(m.getBpm(), 240.0f);
    m.setBpm(10, true);
    EXPECT_EQ(m.getBpm(), 40.0f);
    EXPECT_EQ(m.getFinalBpm(), 40.0f);
    m.setBpm(300, false);
    EXPECT_EQ(m.getBpm(), 300.0f);
    EXPECT_EQ(m.getFinalBpm(), 300.0f);

    m.setBeat(8);
    m.setSecondBeat(5);
    // Fewer beats pull the second beat along: it may be at most one less than the beats, so 5
    // becomes 2 with 3 beats.
    m.setBeat(3);
    EXPECT_EQ(m.getSecondBeat(), 2);
    m.setBeat(4);
    m.setSecondBeat(-1);
    EXPECT_EQ(m.getSecondBeat(), 0);
    m.setSecondBeat(10);
    EXPECT_EQ(m.getSecondBeat(), 3);
    m.setBeat(40);
    EXPECT_EQ(m.getBeat(), 16);
    m.setBeat(1);
    EXPECT_EQ(m.getBeat(), 2);

    m.setVolume(150);
    EXPECT_EQ(m.getVolume(), 100);
    m.setVolume(-5);
    EXPECT_EQ(m.getVolume(), 0);

    // The limit behind the next checks: output 9 is cut to 6.
    ASSERT_EQ(Specs::instance()->outputsCount(), 6);
    EXPECT_EQ(m.getOutputString(), "NO");
    m.setOutput(9);
    EXPECT_EQ(m.getOutput(), 6);
    EXPECT_EQ(m.getOutputString(), "6");

    // The sound is an index into the six names below, so it stays within 0..5.
    m.setSound(9);
    EXPECT_EQ(m.getSound(), 5);
    m.setSound(-2);
    EXPECT_EQ(m.getSound(), 0);
    EXPECT_EQ(OMetronome::soundNames,
              (QStringList{"BRITE", "CLOCK", "COW", "KELVARA", "SINUS", "STD"}));
    EXPECT_EQ(OMetronome().getSound(), 3);

    // The output limit is the model's count when the metronome is made, and copies keep it.
    Specs::instance()->setOutputsCount(16);
    OMetronome stage;
    stage.setOutput(12);
    EXPECT_EQ(stage.getOutput(), 12);
    // Set back before the copy is made: accepting 14 then shows that the limit came from the
    // copied metronome. Specs is shared, so later tests need the 6 as well.
    Specs::instance()->setOutputsCount(6);
    OMetronome copy = stage;
    copy.setOutput(14);
    EXPECT_EQ(copy.getOutput(), 14);
}

using MetronomeSettings = LibraryFixture;

TEST_F(MetronomeSettings, LoadDefaultFromTheDefaultTable)
{
    OConfigDefaultSet();
    OMetronome m;
    m.loadDefault();
    EXPECT_EQ(m.getOutput(), 3);
    EXPECT_EQ(m.getVolume(), 100);
    EXPECT_EQ(m.getSound(), 3); // "standard" is no number
    EXPECT_FALSE(m.getLight()); // no click_light row
    EXPECT_TRUE(m.getStress());
}

TEST_F(MetronomeSettings, SaveDefaultThenLoadDefaultRoundTrips)
{
    OMetronome saved;
    saved.setOutput(2);
    saved.setVolume(55);
    saved.setSound(1);
    saved.setLight(true);
    saved.saveDefault();
    EXPECT_EQ(OConfig("click_light").getValue(), "true");
    EXPECT_EQ(OConfig("click_out").getValue(), "2");

    OMetronome loaded;
    // Cleared first, so that a true after loading can only come from the stored row.
    loaded.setLight(false);
    loaded.loadDefault();
    EXPECT_EQ(loaded.getOutput(), 2);
    EXPECT_EQ(loaded.getVolume(), 55);
    EXPECT_EQ(loaded.getSound(), 1);
    EXPECT_TRUE(loaded.getLight());
    EXPECT_TRUE(loaded.getStress());

    OConfig stress;
    stress.setName("click_stress");
    stress.setValue("false");
    ASSERT_TRUE(stress.setConfig());
    // Loading again into the same metronome replaces what it held, here the stress.
    loaded.loadDefault();
    EXPECT_FALSE(loaded.getStress());
}

} // namespace
