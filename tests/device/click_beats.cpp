// The beats table: count-in, offset, numbering, sign and tempo, accents.
#include "click_fixture.h"

#include <QTemporaryDir>

using namespace clicktest;

namespace {

// One row of the table: the document and count-in settings, then the expected result. precount is
// in bars and pulses in single clicks; clicks lists times in the finished file, count-in included,
// and offset is in samples at 48 kHz.
struct Case
{
    const char* name;
    QByteArray doc;
    int precount;
    int pulses;
    std::vector<double> clicks; // seconds
    qint64 offset;
    QString sign;
    quint32 bpm;
};

std::vector<double> steps(double first, double step, int count)
{
    // Each time is computed from first rather than by repeated adding, so rounding errors do not
    // build up.
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i * step);
    return v;
}

std::vector<double> join(std::vector<double> a, const std::vector<double>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ClickBeats, CountInOffsetSignAndTempo)
{
    // The offset is the part of the count-in that does not fit before the first beat. One bar of
    // four at 0.5 s takes 2 s: with the first beat at 0 that is 96000 samples, at 0.5 s only 1.5 s
    // or 72000 are missing, and at 3 s it fits, so the offset is 0 and the clicks start at 1 s. In
    // 6/8 at 0.4 s, six clicks take 2.4 s, or 115200.
    const std::vector<Case> cases = {
        {"bar count-in, first beat at 0", beats(0.0, 0.5, 8, 4), 1, 0,
         steps(0.0, 0.5, 12), 96000, "4/4", 120},
        {"first beat at 0.5", beats(0.5, 0.5, 8, 4), 1, 0, steps(0.0, 0.5, 12), 72000, "4/4", 120},
        {"lead-in longer than the count-in", beats(3.0, 0.5, 8, 4), 1, 0,
         join(steps(1.0, 0.5, 4), steps(3.0, 0.5, 8)), 0, "4/4", 120},
        {"three pulses", beats(0.0, 0.5, 8, 4), 0, 3, steps(0.0, 0.5, 11), 72000, "4/4", 120},
        {"6/8 from sign, numbered from it", beats(0.0, 0.4, 12, 0, ",\"sign\":\"6/8\""), 1, 0,
         steps(0.0, 0.4, 18), 115200, "6/8", 150},
        {"bare list, given bpm", "[{\"time\":1.0},{\"time\":2.0}]", 0, 0, {1.0, 2.0}, 0, "4/4", 60},
        {"bars of 3 found from beat numbers", beats(0.0, 0.5, 9, 3, ",\"bpm\":119.6"), 2, 0,
         steps(0.0, 0.5, 15), 144000, "3/4", 120},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/click.wav";
        const ClickTrackResult r =
            click::generateClickTrack(json(c.doc), path, "kelvara", c.precount, c.pulses, false);
        ASSERT_TRUE(r.success) << r.message.toStdString();
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.bars, c.precount);
        EXPECT_EQ(r.pulses, c.pulses);
        EXPECT_EQ(r.sign, c.sign);
        EXPECT_EQ(r.bpm, c.bpm);
        EXPECT_TRUE(r.message.isEmpty());

        const Probe probe = ffprobe(path);
        EXPECT_EQ(probe.codec, "pcm_s16le");
        EXPECT_EQ(probe.rate, 48000);
        EXPECT_EQ(probe.channels, 1);

        const std::vector<float> x = samples(path);
        EXPECT_EQ(qint64(x.size()), r.samples);
        // Silent 9.5 ms before each click, loud in the 5 ms from it; no other click.
        std::vector<qint64> expected;
        for (double t : c.clicks) {
            const qint64 s = qint64(std::llround(t * 48000));
            expected.push_back(s);
            // A click at sample 0 has nothing before it to check; for one closer to the start than
            // 456 samples the silent window shrinks to what is there.
            if (s > 0) {
                EXPECT_LT(peakDb(x, std::max<qint64>(0, s - 456), std::min<qint64>(s, 456)), -60.0) << t;
            }
            EXPECT_GT(peakDb(x, s, 240), -20.0) << t;
        }
        const std::vector<qint64> found = onsets(x);
        // Must stop the test on a mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(double(found[i]), double(expected[i]), 3.0) << i;
        // The file runs one period past the last click.
        const double period = c.clicks.size() > 1 ? c.clicks[1] - c.clicks[0] : 0.5;
        EXPECT_EQ(r.samples, expected.back() + std::llround(period * 48000));
    }
}

TEST(ClickBeats, DownbeatsAreAccentedUnlessIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/accents.wav";
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        const ClickTrackResult r =
            click::generateClickTrack(json(beats(0.0, 0.5, 8, 4)), path, "STD", 1, 0, ignore);
        ASSERT_TRUE(r.success);
        const std::vector<float> x = samples(path);
        std::vector<double> down, other;
        // Four count-in clicks and eight beats, one every 24000 samples. Clicks 0, 4 and 8 open
        // bars, so a count-in made of whole bars is expected to have its accent too.
        for (int k = 0; k < 12; ++k)
            (k % 4 == 0 ? down : other).push_back(peakDb(x, k * 24000, 2400));
        for (double d : down) {
            for (double o : other) {
                if (ignore)
                    EXPECT_NEAR(d, o, 0.1);
                else
                    EXPECT_GE(d - o, 3.0);
            }
            EXPECT_LT(d, -1.0); // peak below -1 dBFS
        }
    }
    // Count-in pulses are never accented.
    const ClickTrackResult r =
        click::generateClickTrack(json(beats(0.0, 0.5, 4, 4)), path, "STD", 0, 4, false);
    ASSERT_TRUE(r.success);
    const std::vector<float> x = samples(path);
    EXPECT_NEAR(peakDb(x, 0, 2400), peakDb(x, 24000, 2400), 0.1);
    EXPECT_GE(peakDb(x, 96000, 2400) - peakDb(x, 0, 2400), 3.0);
}
