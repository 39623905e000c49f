// The operations that run ffmpeg, with a stand-in beside this binary that fails on cue: a failed,
// killed or partial run must never replace audio, leave a partial file or read as success.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "DatamodelUtils.h"
#include "LibraryFiles.h"
#include "MediaTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace AudioFixtures;

class ToolFailure : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        runs = m_tmp.filePath(QStringLiteral("ffmpeg-runs"));
        qputenv("FAKE_FFMPEG_LOG", QFile::encodeName(runs));
        qputenv("FAKE_FFMPEG_REAL", ORVEX_TEST_FFMPEG);
        standIn(0, "fail");
    }
    // The environment outlives a test within the process, so the settings are removed before the
    // next one.
    void TearDown() override
    {
        qunsetenv("FAKE_FFMPEG_LOG");
        qunsetenv("FAKE_FFMPEG_PASS");
        qunsetenv("FAKE_FFMPEG_MODE");
        LibraryTest::TearDown();
    }
    // The first `passing` runs go to the real ffmpeg; the later ones fail or hang.
    static void standIn(int passing, const char *mode)
    {
        qputenv("FAKE_FFMPEG_PASS", QByteArray::number(passing));
        qputenv("FAKE_FFMPEG_MODE", mode);
    }
    // The log holds one line per run, so counting line ends counts the runs.
    qsizetype runCount() const { return readAll(runs).count('\n'); }
    // Hidden entries are listed too, so a leftover temporary file with a leading dot is also
    // found.
    static QStringList hiddenAndAll(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString runs;
};

TEST_F(ToolFailure, AClickWhoseDelayFailsPartWayChangesNoTrack)
{
    OProject project = newProject(QStringLiteral("Song"));
    QStringList paths;
    QList<QByteArray> sums;
    for (const char *name : {"Bass", "Keys", "Gtr"}) {
        OTrack t;
        t.setName(QString::fromLatin1(name));
        t.setLength(20);
        // The id has to be set first, since the track's file path is asked for right after.
        t.setId(project.addTrackToProject(t));
        ASSERT_NE(t.getId(), 0u);
        paths.append(t.getPathFromProjectId(int(project.getId())));
        ASSERT_TRUE(sine(paths.last(), 20, 48000, QStringLiteral("pcm_s24le")));
        // Taken before the click is added, to prove later that each file is still the same byte
        // for byte.
        sums.append(md5(paths.last()));
    }
    project.setLength(20);
    ASSERT_TRUE(project.saveToDB());
    const QString click = m_tmp.filePath(QStringLiteral("render/click.wav"));
    ASSERT_TRUE(silence(click, 22, 48000, QStringLiteral("pcm_s24le")));

    // The first track is delayed, the second run fails as a full volume would.
    standIn(1, "fail");
    EXPECT_FALSE(project.addGeneratedClick(click, 96000, 48000));
    // One run passed and one failed; the third track was not tried after that.
    EXPECT_EQ(runCount(), 2);
    // Bass is unchanged too, although its delay succeeded. A finished result may not replace a
    // track until all the others are ready.
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(md5(paths[i]), sums[i]) << paths[i].toStdString();
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("Bass,Keys,Gtr"));
    EXPECT_EQ(OProject(project.getId()).getLength(), 20u);
    // The click file handed in is removed on failure as well.
    EXPECT_FALSE(QFile::exists(click));
    // Only the tracks' own audio files are left in the folder.
    EXPECT_EQ(hiddenAndAll(LibraryFiles::projectDir(project.getId())).size(), 3);
}

TEST_F(ToolFailure, ARecordingWhoseDelayFailsStaysAsItWas)
{
    setModel(6, 4, 0);
    QList<QByteArray> sums;
    for (int input = 1; input <= 4; ++input) {
        const QString path = data(QStringLiteral("rec/0_take_%1.wav").arg(input));
        ASSERT_TRUE(sine(path, 2, 48000, QStringLiteral("pcm_s24le")));
        sums.append(md5(path));
    }
    // Counted beforehand, so the test does not depend on how many projects the fixture starts
    // with.
    const int projects = column(QStringLiteral("SELECT id FROM projects")).size();

    standIn(1, "fail");
    const RecordingResult result = OProject::makeFromRecording(QStringLiteral("0_take"), QStringLiteral("Gig"), 2, 5, 4800);
    // A project id of 0 is how the result reports failure.
    EXPECT_EQ(result.projectId, 0u);
    for (int input = 1; input <= 4; ++input)
        EXPECT_EQ(md5(data(QStringLiteral("rec/0_take_%1.wav").arg(input))), sums[input - 1]) << input;
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM projects")).size(), projects);
    // The four recordings and nothing else: no temporary output remains, even from the run that
    // passed.
    EXPECT_EQ(hiddenAndAll(data(QStringLiteral("rec"))).size(), 4);
}

TEST_F(ToolFailure, AHangingRunIsKilledAndItsPartialOutputRemoved)
{
    standIn(0, "hang");
    QTemporaryDir out;
    // The tool writes to output.path(), and the result reaches x.wav only through commit().
    MediaTools::StagedOutput output(out.filePath(QStringLiteral("x.wav")));
    QElapsedTimer clock;
    clock.start();
    // The last argument limits the run to 500 ms, after which the hanging process is ended and the
    // call returns false.
    EXPECT_FALSE(MediaTools::runToolInto(QStringLiteral("ffmpeg"), {output.path()}, output, nullptr, 500));
    // A wide bound, so that a slow machine does not fail the test.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_FALSE(QFile::exists(output.path()));
    // Even when told that the run succeeded, commit() refuses because there is no staged file to
    // put in place.
    EXPECT_FALSE(output.commit(true));
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("x.wav"))));
}

TEST_F(ToolFailure, FailedRendersReportFalseAndLeaveNoFile)
{
    QTemporaryDir out;
    LogCapture log;
    EXPECT_FALSE(DatamodelUtils::createSineWaveFile(out.filePath(QStringLiteral("s.wav")), 1.5, 1000, 48000, 24));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create sine wave file:")));
    // The tool's own error text must reach the log, not just the fact that it failed.
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device")));

    const QString picture = out.filePath(QStringLiteral("p.png"));
    // A valid picture, so the conversion below can fail only through the tool. This helper's run
    // is not among those counted at the end.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=32x32"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        picture}));
    EXPECT_FALSE(DatamodelUtils::convertImage(picture, out.filePath(QStringLiteral("q.png"))));

    OProject project = newProject(QStringLiteral("Song"));
    OTrack t;
    t.setId(project.addTrackToProject(t));
    ASSERT_TRUE(sine(t.getPathFromProjectId(int(project.getId())), 1, 48000, QStringLiteral("pcm_s24le")));
    EXPECT_FALSE(t.makeResampledTrack(out.filePath(QStringLiteral("r.wav")), true, 44100, QStringLiteral("pcm_s16le")));

    // The source picture is the only entry, so none of the three failed renders left a whole or
    // partial file.
    EXPECT_EQ(hiddenAndAll(out.path()), QStringList{QStringLiteral("p.png")});
    // One run each for the sine wave, the picture and the resampled track; a failed run is not
    // repeated.
    EXPECT_EQ(runCount(), 3);
}

TEST_F(ToolFailure, AnUnsupportedBitDepthRunsNothing)
{
    LogCapture log;
    EXPECT_FALSE(DatamodelUtils::createSineWaveFile(m_tmp.filePath(QStringLiteral("s.wav")), 1.5, 1000, 48000, 20));
    EXPECT_TRUE(log.contains(QStringLiteral("Unsupported bit depth: 20")));
    // A depth of 20 is turned down before ffmpeg is started, so the log stays empty and the
    // message comes from the check itself.
    EXPECT_EQ(runCount(), 0);
    EXPECT_FALSE(QFile::exists(m_tmp.filePath(QStringLiteral("s.wav"))));
}

} // namespace
