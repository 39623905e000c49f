// The media and audio utilities and the tool runs behind them.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "DatamodelUtils.h"
#include "MediaTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using namespace AudioFixtures;

// Builds on the plain test class, not on LibraryTest, as these utilities are given paths and need
// no database. Each test gets its own temporary folder, removed together with the fixture.
class MediaUtils : public ::testing::Test
{
protected:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover working file whose name starts with a dot
        // would be noticed.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    bool picture(const QString &path, int width, int height) const
    {
        return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=red:s=%1x%2,format=rgb24").arg(width).arg(height), QStringLiteral("-frames:v"),
                       QStringLiteral("1"), path});
    }
    QTemporaryDir m_dir;
};

TEST_F(MediaUtils, PicturesAreScaledDownToFitFullHd)
{
    const QString big = file(QStringLiteral("big.png"));
    ASSERT_TRUE(picture(big, 4000, 3000));
    const QString converted = file(QStringLiteral("big-converted.png"));
    EXPECT_TRUE(DatamodelUtils::convertImage(big, converted));
    // The tighter side decides: 1920/4000 is 0.48 and 1080/3000 is 0.36, so both sides shrink by
    // 0.36 and the proportions stay, giving 1440 by 1080.
    EXPECT_EQ(probe(converted, QStringLiteral("width")), QStringLiteral("1440"));
    EXPECT_EQ(probe(converted, QStringLiteral("height")), QStringLiteral("1080"));

    const QString fits = file(QStringLiteral("fits.png"));
    const QString wide = file(QStringLiteral("wide.png"));
    ASSERT_TRUE(picture(fits, 1920, 1080));
    // One pixel too wide at a fitting height: exceeding the limit on one side is enough, while
    // exactly 1920 by 1080 counts as fitting.
    ASSERT_TRUE(picture(wide, 1921, 1080));
    EXPECT_FALSE(DatamodelUtils::resizableImage(fits));
    EXPECT_TRUE(DatamodelUtils::resizableImage(wide));
    EXPECT_TRUE(DatamodelUtils::resizableImage(big));
    EXPECT_FALSE(DatamodelUtils::resizableImage(file(QStringLiteral("missing.png"))));
}

TEST_F(MediaUtils, APictureFfmpegRefusesGivesFalseAndNoFile)
{
    const QString junk = file(QStringLiteral("junk.png"));
    ASSERT_TRUE(writeText(junk, "this is no picture"));
    LogCapture log;
    EXPECT_FALSE(DatamodelUtils::convertImage(junk, file(QStringLiteral("out.png"))));
    EXPECT_FALSE(DatamodelUtils::resizableImage(junk));
    // Looking at the whole folder, not just for out.png, also rules out a partial file under
    // another name.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("junk.png")});
    EXPECT_TRUE(log.contains(QStringLiteral("utils|warning|")));
    EXPECT_TRUE(log.contains(QStringLiteral("Converting image")));
}

TEST_F(MediaUtils, DurationsComeFromFfprobe)
{
    const QString audio = file(QStringLiteral("a.wav"));
    ASSERT_TRUE(sine(audio, 2.5, 8000, QStringLiteral("pcm_u8")));
    EXPECT_NEAR(DatamodelUtils::getFileDuration(audio), 2.5, 0.01);
    const QString text = file(QStringLiteral("notes.json"));
    ASSERT_TRUE(writeText(text, "{\"wavepoints\":[]}\n"));
    EXPECT_EQ(DatamodelUtils::getFileDuration(text), 0.0);
    EXPECT_EQ(DatamodelUtils::getFileDuration(file(QStringLiteral("missing.wav"))), 0.0);
    // The folder also holds notes.json, which has no duration and counts as 0, so the audio file
    // alone sets the result.
    EXPECT_NEAR(DatamodelUtils::getProjectDuration(m_dir.path()), 2.5, 0.01);
    EXPECT_EQ(DatamodelUtils::getProjectDuration(file(QStringLiteral("nowhere"))), 0.0);
}

TEST_F(MediaUtils, SyncFilesLastAsLongAsTheLongestFileOfTheProject)
{
    const QString projects = file(QStringLiteral("projects"));
    // One byte per sample at 8000 Hz keeps three minutes of sound small, at about 1.4 MB for a
    // single channel.
    ASSERT_TRUE(sine(projects + QStringLiteral("/4/1.wav"), 181.2, 8000, QStringLiteral("pcm_u8")));
    ASSERT_TRUE(sine(projects + QStringLiteral("/4/2.wav"), 95, 8000, QStringLiteral("pcm_u8")));
    LogCapture log;
    // The folder is passed with a trailing slash here and without one further down; both forms
    // must lead to the same file.
    ASSERT_TRUE(DatamodelUtils::generateSyncFile(projects + QLatin1Char('/'), 4, 1000, 9));
    const QString sync = projects + QStringLiteral("/4/9.wav");
    EXPECT_EQ(probe(sync, QStringLiteral("sample_rate")), QStringLiteral("48000"));
    EXPECT_EQ(probe(sync, QStringLiteral("codec_name")), QStringLiteral("pcm_s24le"));
    // The longest file sets the length: neither the sum of both, 276.2 s, nor the 95 s of the file
    // made last.
    EXPECT_NEAR(duration(sync), 181.2, 0.01);
    EXPECT_TRUE(log.contains(QStringLiteral("Generating sync file for project: 4 track: 9")));
    EXPECT_TRUE(log.contains(QStringLiteral("Sine wave file created successfully:")));

    // An existing file is not replaced.
    const QByteArray before = md5(sync);
    // A different frequency is asked for, so a rewritten file would have another hash; the false
    // answer alone would not prove that the old content is still there.
    EXPECT_FALSE(DatamodelUtils::generateSyncFile(projects, 4, 2000, 9));
    EXPECT_EQ(md5(sync), before);
}

TEST_F(MediaUtils, ASineWithoutLengthIsRefusedRatherThanEndless)
{
    // ffmpeg's sine source takes 0 s as "for ever"; the empty project folder would fill the volume.
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    // Project 5 has no folder, so its duration comes out as 0, the length that must not reach
    // ffmpeg.
    EXPECT_FALSE(DatamodelUtils::generateSyncFile(file(QStringLiteral("projects")), 5, 1000, 1));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("projects/5/1.wav"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create sine wave file:")));
}

TEST_F(MediaUtils, SineFilesInEveryBitDepth)
{
    // The codec names the sample width that was really written. The rate of 44100 differs from the
    // 48000 of sync files, so it shows that the argument is used.
    for (const auto &[depth, codec] : {std::pair{16, "pcm_s16le"}, std::pair{24, "pcm_s24le"}, std::pair{32, "pcm_s32le"}}) {
        const QString out = file(QStringLiteral("sine%1.wav").arg(depth));
        ASSERT_TRUE(DatamodelUtils::createSineWaveFile(out, 1.5, 1000, 44100, depth)) << depth;
        EXPECT_EQ(probe(out, QStringLiteral("codec_name")), QString::fromLatin1(codec));
        EXPECT_EQ(probe(out, QStringLiteral("sample_rate")), QStringLiteral("44100"));
        EXPECT_NEAR(duration(out), 1.5, 0.01);
    }
}

TEST_F(MediaUtils, ARunPastItsWaitIsKilledAndFails)
{
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const MediaTools::Result run = MediaTools::runProgram(QStringLiteral("/bin/sleep"), {QStringLiteral("20")}, 300);
    EXPECT_FALSE(run.ok);
    // Lies well between the wait of 0.3 s and the 20 s of the sleep: a slow machine still passes,
    // but waiting for the program to end by itself does not.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(log.contains(QStringLiteral("after its wait of 300 ms")));

    // A program that does not start, and one that answers a code other than 0.
    EXPECT_FALSE(MediaTools::runProgram(file(QStringLiteral("no-such-program")), {}).ok);
    EXPECT_FALSE(MediaTools::runProgram(QStringLiteral("/bin/false"), {}).ok);
    EXPECT_TRUE(MediaTools::runProgram(QStringLiteral("/bin/true"), {}).ok);
}

TEST_F(MediaUtils, AToolMissingBesideTheProgramIsAnError)
{
    LogCapture log;
    MediaTools::StagedOutput output(file(QStringLiteral("x.wav")));
    // The tool is given by bare name and looked up beside the program, unlike the full paths
    // runProgram() gets above. The staged path goes in twice, as the tool's argument and within
    // `output`. A missing tool is logged as critical, where a refused picture is only a warning.
    EXPECT_FALSE(MediaTools::runToolInto(QStringLiteral("no-such-tool"), {output.path()}, output));
    EXPECT_TRUE(log.contains(QStringLiteral("utils|critical|Tool not found beside the program:")));
}

} // namespace
