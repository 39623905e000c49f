// A track's wave-point file and its resampled copy, and the repair of overlong project lengths.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "LibraryFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

namespace {

using namespace AudioFixtures;

// Turns a track's audio into its wave-point file, a resampled copy and a measured length, and
// checks what ends up on disk and in the database. The track helper adds a row to the fixture
// project and can render a sine at the track's own path; the tests then call OTrack and look at
// the files. getWavePointsJson makes the JSON file when it is absent or empty and otherwise reads
// it, while makeWavepoints also stores the measured length in the row. Project lengths are
// computed from saved rows, so a changed track must be saved before its project is loaded.
class TrackWave : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Song"));
    }
    // A track of the project; with `seconds` above 0 its audio is a 48 kHz 24-bit sine.
    OTrack track(const QString &name, double seconds)
    {
        OTrack t;
        t.setName(name);
        const quint32 id = project.addTrackToProject(t);
        EXPECT_NE(id, 0u);
        // The id is known only once the row exists, and the file paths depend on it, so it must be
        // set before wav is called.
        t.setId(id);
        // With 0 seconds the row exists but no audio does, which serves the missing-file cases and
        // tests that put other content at the path.
        if (seconds > 0) {
            EXPECT_TRUE(sine(wav(t), seconds, 48000, QStringLiteral("pcm_s24le")));
        }
        return t;
    }
    QString wav(const OTrack &t) const { return t.getPathFromProjectId(int(project.getId())); }
    QString json(const OTrack &t) const { return t.getJsonPathFromProjectId(int(project.getId())); }

    OProject project;
};

// Inode and modification time: a file written again (always by a rename) changes both.
std::pair<quint64, qint64> identity(const QString &path)
{
    struct stat st = {};
    // A file that cannot be read gives zeros, so two missing files would compare equal. Make sure
    // the file exists before comparing identities.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    // Seconds and nanoseconds are joined into one count, so two writes within the same second
    // still differ.
    return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

TEST_F(TrackWave, TheWavePointFileIsMadeOnceAndEmptyOnesAgain)
{
    const OTrack t = track(QStringLiteral("Gtr"), 10);
    ASSERT_FALSE(QFile::exists(json(t)));

    const QString text = t.getWavePointsJson();
    ASSERT_TRUE(text.endsWith(QStringLiteral("]}\n")));
    // The getter returns the very text of the file, including its final newline.
    EXPECT_EQ(readAll(json(t)), text.toUtf8());
    const auto made = identity(json(t));
    EXPECT_EQ(t.getWavePointsJson(), text);
    // An unchanged identity shows that the second call read the file instead of making the same
    // content again.
    EXPECT_EQ(identity(json(t)), made);

    const QList<OWavePoint> points = t.getWavePoints();
    ASSERT_EQ(points.size(), 2000);
    // 10 s spread over 2000 points puts them 5 ms apart, so the point at index 2 lies at 10 ms.
    EXPECT_EQ(points[2].getTime(), 10u);
    // Half waves of a sine of amplitude 1/8 average 1/(8 pi) = 0.0398.
    double positive = 0;
    for (const OWavePoint &point : points)
        positive += point.getValPos();
    // The mean over all points evens out batches that end in the middle of a wave.
    EXPECT_NEAR(positive / points.size(), 0.0398, 0.0005);

    // An empty file counts as not made yet, so the next call analyses the audio again and gives
    // the same text.
    ASSERT_TRUE(writeText(json(t), QByteArray()));
    EXPECT_EQ(t.getWavePointsJson(), text);
}

TEST_F(TrackWave, AFileThatIsNotWavePointsIsKeptAndGivesNoPoints)
{
    const OTrack t = track(QStringLiteral("Gtr"), 2);
    // Valid JSON without wave points. The file is not empty, so it is not replaced even though
    // usable audio lies next to it.
    ASSERT_TRUE(writeText(json(t), "{\"x\":1}"));
    EXPECT_TRUE(t.getWavePoints().isEmpty());
    EXPECT_EQ(readAll(json(t)), QByteArray("{\"x\":1}"));

    // Elements are read one by one: what is missing or not whole reads 0.
    ASSERT_TRUE(writeText(json(t), R"({"wavepoints":[{"t":100,"p":0.5,"n":0.25},{"p":1},{"t":2.5,"n":"x"},7]})"));
    const QList<OWavePoint> points = t.getWavePoints();
    // The bare 7 is no object but still counts as a point, with its values reading 0. The time 2.5
    // is not whole and "x" is no number, so both read 0 too.
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(points[0].getTime(), 100u);
    EXPECT_EQ(points[0].getValPos(), 0.5);
    EXPECT_EQ(points[0].getValNeg(), 0.25);
    EXPECT_EQ(points[1].getTime(), 0u);
    EXPECT_EQ(points[1].getValPos(), 1.0);
    EXPECT_EQ(points[2].getTime(), 0u);
    EXPECT_EQ(points[2].getValNeg(), 0.0);
    EXPECT_EQ(points[3].getValPos(), 0.0);
}

TEST_F(TrackWave, AMissingAudioFileAnswersAtOnceAndWritesNothing)
{
    const OTrack t = track(QStringLiteral("Gone"), 0);
    // The capture must exist before the calls whose messages are checked.
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(t.getWavePointsJson(), QString());
    EXPECT_TRUE(t.getWavePoints().isEmpty());
    // Two calls in under 5 s show that neither waits for a decoder on a file that is not there.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(QFile::exists(json(t)));
    EXPECT_TRUE(log.contains(QStringLiteral("does not exists!")));

    // The API field answers the same empty list.
    const QJsonObject result = runLibraryQuery(QStringLiteral("{ projects { tracks { wavepoints { time } } } }"));
    EXPECT_EQ(result["data"]["projects"][0]["tracks"][0]["wavepoints"].toArray(), QJsonArray()) << pretty(result);
}

TEST_F(TrackWave, TheApiServesThePointsOfTheFile)
{
    const OTrack t = track(QStringLiteral("Gtr"), 2);
    // These two points cannot come from the 2 s sine, so finding them in the answer shows that the
    // API used the existing file without a new analysis.
    ASSERT_TRUE(writeText(json(t), R"({"wavepoints":[{"t":0,"p":0.5,"n":0.25},{"t":75,"p":0.125,"n":0}]})"));
    const QJsonObject result =
        runLibraryQuery(QStringLiteral("{ projects { tracks { wavepoints { __typename time val_pos val_neg } } } }"));
    // The short keys of the file appear under longer names: t as time, p as val_pos and n as
    // val_neg.
    EXPECT_EQ(result["data"]["projects"][0]["tracks"][0]["wavepoints"].toArray(),
              (QJsonArray{QJsonObject{{"__typename", "WavePoint"}, {"time", 0}, {"val_pos", 0.5}, {"val_neg", 0.25}},
                          QJsonObject{{"__typename", "WavePoint"}, {"time", 75}, {"val_pos", 0.125}, {"val_neg", 0}}}))
        << pretty(result);
}

TEST_F(TrackWave, ConcurrentFirstReadsEachGetAWholeFile)
{
    // The longer audio gives the two threads time to overlap while no file exists yet.
    const OTrack t = track(QStringLiteral("Gtr"), 20);
    QString first;
    QString second;
    std::thread a([&] { first = t.getWavePointsJson(); });
    std::thread b([&] { second = t.getWavePointsJson(); });
    // Both joins must come before the comparison, since the threads write the strings without a
    // lock.
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(QJsonDocument::fromJson(first.toUtf8())["wavepoints"].toArray().size(), 2000);
    // Only the track's own file is left: no temporary names.
    EXPECT_EQ(QDir(LibraryFiles::projectDir(project.getId())).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(TrackWave, MakeWavepointsStoresTheMeasuredLengthAndKeepsTheClickFlag)
{
    OTrack t = track(QStringLiteral("Gtr"), 3);
    // 999 is wrong on purpose: reading 3 afterwards proves that the length was measured. The
    // analysis does not judge a sine a click, so a flag that is still true was kept from the row.
    t.setLength(999);
    t.setClickDetected(true);
    ASSERT_TRUE(t.saveToDB());
    EXPECT_TRUE(t.makeWavepoints());
    EXPECT_EQ(OTrack(t.getId()).getLength(), 3u);
    EXPECT_TRUE(OTrack(t.getId()).isClickDetected());
    EXPECT_EQ(QJsonDocument::fromJson(readAll(json(t)))["wavepoints"].toArray().size(), 2000);

    // Without audio nothing is measured or written.
    OTrack gone = track(QStringLiteral("Gone"), 0);
    EXPECT_FALSE(gone.makeWavepoints());
    EXPECT_FALSE(QFile::exists(json(gone)));
}

TEST_F(TrackWave, TheResampledCopyMergesTheStereoPartner)
{
    OTrack left = track(QStringLiteral("L"), 3);
    const OTrack right = track(QStringLiteral("R"), 3);
    // The link to the partner is what turns the merged copy into two channels; the audio of the
    // left track alone has one.
    left.setIdStereo(right.getId());
    ASSERT_TRUE(left.saveToDB());

    QTemporaryDir out;
    const QString merged = out.filePath(QStringLiteral("merged.wav"));
    ASSERT_TRUE(left.makeResampledTrack(merged, true, 44100, QStringLiteral("pcm_s16le")));
    EXPECT_EQ(probe(merged, QStringLiteral("channels")), QStringLiteral("2"));
    EXPECT_EQ(probe(merged, QStringLiteral("sample_rate")), QStringLiteral("44100"));
    EXPECT_EQ(probe(merged, QStringLiteral("codec_name")), QStringLiteral("pcm_s16le"));

    const QString single = out.filePath(QStringLiteral("single.wav"));
    // The same track with merging off ignores its partner and gives one channel.
    ASSERT_TRUE(left.makeResampledTrack(single, false, 44100, QStringLiteral("pcm_s16le")));
    EXPECT_EQ(probe(single, QStringLiteral("channels")), QStringLiteral("1"));
    // The listing is sorted by name and includes hidden entries, so a temporary file left behind
    // by either run would break the comparison.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("merged.wav"), QStringLiteral("single.wav")}));
}

TEST_F(TrackWave, AFailedResampleLeavesNothingAndALinkIsNeverWrittenThrough)
{
    const OTrack broken = track(QStringLiteral("Broken"), 0);
    ASSERT_TRUE(writeText(wav(broken), "not audio at all"));
    QTemporaryDir out;
    EXPECT_FALSE(broken.makeResampledTrack(out.filePath(QStringLiteral("x.wav")), true, 44100,
                                           QStringLiteral("pcm_s16le")));
    // The dot entries are left out because a folder always has them and the list could then not be
    // empty.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A link planted at the output path is replaced, and what it pointed to stays untouched.
    const OTrack good = track(QStringLiteral("Good"), 1);
    const QString victim = out.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(writeText(victim, "precious"));
    const QString output = out.filePath(QStringLiteral("1-2.wav"));
    ASSERT_TRUE(QFile::link(victim, output));
    // Merging is asked for, but this track has no partner, which is no error.
    ASSERT_TRUE(good.makeResampledTrack(output, true, 44100, QStringLiteral("pcm_s16le")));
    EXPECT_EQ(readAll(victim), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(output).isSymLink());
    EXPECT_EQ(probe(output, QStringLiteral("sample_rate")), QStringLiteral("44100"));
}

TEST_F(TrackWave, FixLengthMeasuresOverlongTracksAgain)
{
    // 14912 s, a little over four hours, is still accepted as it stands: fixLength reports no
    // change, even though there is no audio to measure.
    OTrack plausible = track(QStringLiteral("A"), 0);
    plausible.setLength(14912);
    ASSERT_TRUE(plausible.saveToDB());
    {
        OProject loaded(project.getId());
        EXPECT_FALSE(loaded.fixLength());
        EXPECT_EQ(OProject(project.getId()).getLength(), 14912u);
    }

    // A length column that lies: the audio holds 300 s (8-bit, to keep the fixture small).
    OTrack lying = track(QStringLiteral("B"), 0);
    // At one byte a sample, 300 s of mono take 14.4 MB, against 43.2 MB in 24 bits.
    ASSERT_TRUE(sine(wav(lying), 300, 48000, QStringLiteral("pcm_u8")));
    lying.setLength(20000);
    ASSERT_TRUE(lying.saveToDB());
    OTrack unreadable = track(QStringLiteral("C"), 0);
    unreadable.setLength(30000);
    ASSERT_TRUE(unreadable.saveToDB());
    // Lowered from 14912 to 120, or this track would be the longest and hide the 300 s expected
    // for the project at the end.
    plausible.setLength(120);
    ASSERT_TRUE(plausible.saveToDB());

    // Loaded only now, so that it sees the lengths saved above.
    OProject loaded(project.getId());
    EXPECT_TRUE(loaded.fixLength());
    EXPECT_EQ(OTrack(lying.getId()).getLength(), 300u);
    EXPECT_TRUE(QFile::exists(json(lying)));
    // A track without audio keeps its length and does not count.
    EXPECT_EQ(OTrack(unreadable.getId()).getLength(), 30000u);
    // The longest of 120 and 300. The 30000 of the track without audio stays in its row but is
    // left out of the project's length.
    EXPECT_EQ(OProject(project.getId()).getLength(), 300u);
}

} // namespace
