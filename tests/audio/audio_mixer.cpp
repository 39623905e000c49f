// The mixer through the render seam: routing, gains, clocks, ends, seeks, freeing.
#include "audio_fixture.h"

#include <thread>

using namespace audiotest;
using audio::Engine;
using audio::Error;
using audio::Handle;

namespace {

// The tones are made once for the suite, but engine is an ordinary member and gtest builds a new
// fixture for each test, so handles, clocks and mixers do not carry over. At an amplitude of 0.25,
// two tones added together stay within 0.5.
class Mixer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_a440 = ffmpegTone(s_dir->path(), "a440.wav", "0.25*sin(2*PI*440*t)", 3.0);
        s_b1k = ffmpegTone(s_dir->path(), "b1k.wav", "0.25*sin(2*PI*1000*t)", 3.0);
        s_short = ffmpegTone(s_dir->path(), "short.wav", "0.25*sin(2*PI*700*t)", 1.0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Opens a mono file, adds it to the mixer and sets its gains, one for each output channel: {1,
    // 0} is left alone, {1, 1} both sides. It returns a value and so uses EXPECT_; after a failed
    // open it goes on with handle 0.
    Handle source(const QString& path, Handle mixer, QList<float> matrix)
    {
        const Handle h = engine.openFile(path);
        EXPECT_NE(h, 0u);
        EXPECT_TRUE(engine.addSource(mixer, h));
        EXPECT_TRUE(engine.setMatrix(h, matrix));
        return h;
    }

    Engine engine;
    static QTemporaryDir* s_dir;
    static QString s_a440, s_b1k, s_short;
};
QTemporaryDir* Mixer::s_dir = nullptr;
QString Mixer::s_a440, Mixer::s_b1k, Mixer::s_short;

} // namespace

TEST_F(Mixer, MatricesRouteEachSourceToItsSideOnly)
{
    const Handle m = engine.createMixer(48000, 2);
    source(s_a440, m, {1.0f, 0.0f});
    source(s_b1k, m, {0.0f, 1.0f});
    ASSERT_TRUE(engine.play(m));
    const std::vector<float> out = render(engine, 96000);
    const std::vector<float> a = decodeFile(s_a440);
    const std::vector<float> b = decodeFile(s_b1k);
    // Exact equality holds because a gain of 1 leaves the float as it is and the other source adds
    // 0.
    for (qint64 i = 0; i < 96000; ++i) {
        ASSERT_EQ(out[size_t(2 * i)], a[size_t(i)]) << i;
        ASSERT_EQ(out[size_t(2 * i + 1)], b[size_t(i)]) << i;
    }

    // Each source alone: the other channel is below -90 dBFS (here: silent).
    Engine solo;
    const Handle m2 = solo.createMixer(48000, 2);
    const Handle s = solo.openFile(s_a440);
    ASSERT_TRUE(solo.addSource(m2, s) && solo.setMatrix(s, {1.0f, 0.0f}) && solo.play(m2));
    const std::vector<float> left = render(solo, 48000);
    // A sine of amplitude 0.25 has an RMS of 0.177, about -15 dBFS. The silent channel below reads
    // -400, the floor of rmsDb().
    EXPECT_GT(rmsDb(left, 0, 0, 48000), -20.0);
    EXPECT_LT(rmsDb(left, 1, 0, 48000), -90.0);
}

TEST_F(Mixer, VolumesAreLinearGains)
{
    struct Case { float gain; double db; };
    double reference = 0;
    // The gain of 1 has to come first, as its level is the reference for the others. Comparing
    // levels cancels whatever gain the default matrix applies. 20*log10(0.5) is -6.02, and 1.99
    // shows that a volume may exceed 1.
    for (const Case c : {Case{1.0f, 0.0}, Case{0.5f, -6.02}, Case{1.99f, 5.98}}) {
        Engine e;
        const Handle m = e.createMixer(48000, 2);
        const Handle s = e.openFile(s_a440);
        ASSERT_TRUE(e.addSource(m, s) && e.setVolume(s, c.gain) && e.play(m));
        const double level = rmsDb(render(e, 48000), 0, 0, 48000);
        if (c.gain == 1.0f)
            reference = level;
        EXPECT_NEAR(level - reference, c.db, 0.05) << c.gain;
    }
    Engine e;
    const Handle s = e.openFile(s_a440);
    // A negative gain is refused, not taken as a phase inversion.
    EXPECT_FALSE(e.setVolume(s, -1.0f));
    EXPECT_EQ(e.lastError(), Error::Param);
}

TEST_F(Mixer, PositionsAdvanceByRenderedFramesAndFreezeWhilePaused)
{
    const Handle m = engine.createMixer(48000, 2);
    const Handle a = source(s_a440, m, {1.0f, 1.0f});
    const Handle b = source(s_b1k, m, {1.0f, 1.0f});
    // Nothing moves before play.
    render(engine, 4800);
    EXPECT_EQ(engine.mixPosition(m), 0);
    EXPECT_EQ(engine.sourcePosition(a), 0);

    ASSERT_TRUE(engine.play(m));
    // Not a multiple of 480, so the last block is a short one of 345 frames and the clocks must
    // count frames, not blocks.
    render(engine, 12345);
    EXPECT_EQ(engine.mixPosition(m), 12345);
    EXPECT_EQ(engine.sourcePosition(a), 12345);
    EXPECT_EQ(engine.sourcePosition(b), 12345);

    ASSERT_TRUE(engine.pause(m));
    const std::vector<float> paused = render(engine, 9600);
    EXPECT_EQ(engine.mixPosition(m), 12345);
    EXPECT_EQ(engine.sourcePosition(a), 12345);
    EXPECT_EQ(peak(paused, 0, 0, 9600), 0.0);

    // play after stop resumes where the mixer stood.
    ASSERT_TRUE(engine.play(m));
    render(engine, 1000);
    ASSERT_TRUE(engine.stop(m));
    render(engine, 5000);
    // 12345 + 1000; the 5000 frames rendered after stop do not count.
    EXPECT_EQ(engine.mixPosition(m), 13345);
    ASSERT_TRUE(engine.play(m));
    const std::vector<float> resumed = render(engine, 480);
    // 13345 + 480: the source picks up at the frame where it stopped.
    EXPECT_EQ(engine.sourcePosition(a), 13825);
    const std::vector<float> reference = decodeFile(s_a440);
    const std::vector<float> other = decodeFile(s_b1k);
    // Both sources go to both sides, so the first left sample is the sum of their frames at 13345.
    EXPECT_EQ(resumed[0], reference[13345] + other[13345]);

    // The mix clock is the mixer's own: it may be set apart from the sources.
    ASSERT_TRUE(engine.setMixPosition(m, 240000));
    // 240000 lies beyond the 144000 frames of either file. The mix clock goes on from there to
    // 240480, while the source moves from 13825 to 14305.
    render(engine, 480);
    EXPECT_EQ(engine.mixPosition(m), 240480);
    EXPECT_EQ(engine.sourcePosition(a), 14305);
}

TEST_F(Mixer, ASourceEndsWhileTheMixClockGoesOn)
{
    const Handle m = engine.createMixer(48000, 2);
    const Handle s = source(s_short, m, {1.0f, 1.0f});
    ASSERT_TRUE(engine.play(m));
    // Half a second longer than the 48000 frames of the source.
    const std::vector<float> out = render(engine, 72000);
    EXPECT_EQ(engine.sourcePosition(s), 48000);
    EXPECT_EQ(engine.mixPosition(m), 72000);
    // The last 8000 frames before the end still carry the tone, so the source is not cut short.
    EXPECT_GT(peak(out, 0, 40000, 8000), 0.2);
    EXPECT_EQ(peak(out, 0, 48000, 24000), 0.0);
    // A mixer without sources keeps its clock too.
    const Handle empty = engine.createMixer(48000, 2);
    ASSERT_TRUE(engine.play(empty));
    render(engine, 960);
    EXPECT_EQ(engine.mixPosition(empty), 960);
}

TEST_F(Mixer, SeekingPastTheEndSilencesThatSourceOnly)
{
    const Handle m = engine.createMixer(48000, 2);
    const Handle a = source(s_a440, m, {1.0f, 0.0f});
    const Handle b = source(s_b1k, m, {0.0f, 1.0f});
    // One frame past the length is refused with an error, yet it still moves the source to its
    // end, which is why the left side is silent below.
    EXPECT_FALSE(engine.setSourcePosition(a, 144001));
    EXPECT_EQ(engine.lastError(), Error::Position);
    EXPECT_EQ(engine.sourcePosition(a), 144000);
    EXPECT_TRUE(engine.setSourcePosition(b, 48000));
    ASSERT_TRUE(engine.play(m));
    const std::vector<float> out = render(engine, 4800);
    EXPECT_EQ(peak(out, 0, 0, 4800), 0.0);
    // Index 1 is the right sample of the first frame, where b is routed.
    EXPECT_EQ(out[1], decodeFile(s_b1k)[48000]);
    EXPECT_EQ(engine.sourcePosition(b), 52800);
    // Exactly at the end is allowed.
    EXPECT_TRUE(engine.setSourcePosition(b, 144000));
    EXPECT_EQ(engine.lastError(), Error::Ok);
}

TEST_F(Mixer, FreeingAMixerInvalidatesItsSources)
{
    const Handle m = engine.createMixer(48000, 2);
    const Handle a = source(s_a440, m, {1.0f, 0.0f});
    const Handle b = source(s_b1k, m, {0.0f, 1.0f});
    const Handle loose = engine.openFile(s_short);
    // The sources are listed in the order they were added.
    EXPECT_EQ(engine.sources(m), (QList<Handle>{a, b}));
    // A source that is already in a mixer cannot be added again.
    EXPECT_FALSE(engine.addSource(m, a));
    EXPECT_EQ(engine.lastError(), Error::Param);
    ASSERT_TRUE(engine.play(m));
    render(engine, 480);

    // Freeing the mixer frees its sources with it; their handles then answer like unknown ones,
    // with -1 or false and Error::Handle.
    ASSERT_TRUE(engine.free(m));
    EXPECT_EQ(engine.mixerCount(), 0);
    for (Handle h : {a, b}) {
        EXPECT_EQ(engine.sourcePosition(h), -1);
        EXPECT_EQ(engine.lastError(), Error::Handle);
        EXPECT_FALSE(engine.setVolume(h, 1.0f));
    }
    EXPECT_TRUE(engine.sources(m).isEmpty());
    EXPECT_EQ(engine.lastError(), Error::Handle);
    // A second free of the same handle fails and does no harm to the rest of the engine.
    EXPECT_FALSE(engine.free(m));
    // A source in no mixer is untouched, and freed by itself.
    EXPECT_EQ(engine.sourcePosition(loose), 0);
    EXPECT_TRUE(engine.free(loose));
    EXPECT_EQ(engine.sourcePosition(loose), -1);
    const std::vector<float> out = render(engine, 480);
    EXPECT_EQ(peak(out, 0, 0, 480), 0.0);
}

TEST_F(Mixer, ArgumentsAndErrorsPerThread)
{
    // The sample rate is refused here; the same call with 48000 succeeds below.
    EXPECT_EQ(engine.createMixer(44100, 2), 0u);
    EXPECT_EQ(engine.lastError(), Error::Param);
    const Handle m = engine.createMixer(48000, 2);
    const Handle s = engine.openFile(s_a440);
    // The file is mono, and four gains do not fit one input channel into two outputs.
    EXPECT_FALSE(engine.setMatrix(s, {1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(engine.lastError(), Error::Param);
    // The handle is valid but names a source, so the error is Handle and not Param.
    EXPECT_FALSE(engine.play(s));
    EXPECT_EQ(engine.lastError(), Error::Handle);
    // Another thread's calls do not change this thread's error.
    std::thread([&] { EXPECT_TRUE(engine.play(m)); }).join();
    // The play() in the other thread succeeded, so a shared error would now read Ok. The join
    // makes sure that call has finished before the check.
    EXPECT_EQ(engine.lastError(), Error::Handle);
    EXPECT_STREQ(audio::errorText(Error::Position), "position beyond the end");
}
