// The generated click track.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "LibraryFiles.h"

#include <QDir>
#include <QFile>

namespace {

using namespace AudioFixtures;

// Checks how a rendered click file becomes a track of a project. SetUp builds a project with two
// tracks of 200 seconds, with real audio, and a click file of 202 seconds outside the project. The
// tests hand that file to addGeneratedClick with a delay in samples and a sample rate: 96000
// samples at 48000 per second are 2 seconds, which takes 200 to 202. They then look at the rows,
// the audio files and what is left on disk.
class GeneratedClick : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Song"));
        for (const char *name : {"Bass", "Keys"}) {
            OTrack t;
            t.setName(QString::fromLatin1(name));
            t.setLength(200);
            const quint32 id = project.addTrackToProject(t);
            ASSERT_NE(id, 0u);
            // The insert returns the id but `t` does not have it yet, and the audio path on the
            // next lines is built from the track.
            t.setId(id);
            others.append(t);
            // 8-bit audio keeps the fixtures small; the delayed copies are 24-bit.
            ASSERT_TRUE(sine(t.getPathFromProjectId(int(project.getId())), 200, 48000, QStringLiteral("pcm_u8")));
        }
        project.setLength(200);
        ASSERT_TRUE(project.saveToDB());
        click = m_tmp.filePath(QStringLiteral("render/click.wav"));
        ASSERT_TRUE(silence(click, 202, 48000, QStringLiteral("pcm_s24le")));
    }
    QString wav(const OTrack &t) const { return t.getPathFromProjectId(int(project.getId())); }
    OTrack clickTrack() const
    {
        for (const OTrack &t : OTrack::getAllTracks(project.getId()))
            if (t.getName() == QStringLiteral("Click (Auto)"))
                return t;
        // Without a click track the result is a default track, which the delay test recognises by
        // its id of 0.
        return OTrack();
    }

    OProject project;
    QList<OTrack> others;
    QString click;
};

TEST_F(GeneratedClick, ADelayLengthensTheProjectAndEveryOtherTrack)
{
    // Has to exist before the call, or the message would be missed.
    LogCapture log;
    ASSERT_TRUE(project.addGeneratedClick(click, 96000, 48000));
    // The rendered file is used up: after the call it no longer lies in its old place.
    EXPECT_FALSE(QFile::exists(click));
    EXPECT_TRUE(log.contains(QStringLiteral("Extend is: 96000")));

    const OTrack added = clickTrack();
    ASSERT_NE(added.getId(), 0u);
    // By default the click goes to the third of the six outputs.
    EXPECT_EQ(added.getOutput(), (QList<bool>{false, false, true, false, false, false}));
    EXPECT_EQ(added.getGroup().getId(), 1u);
    EXPECT_TRUE(added.getExportable());
    EXPECT_EQ(added.getLength(), 202u);
    EXPECT_TRUE(QFile::exists(added.getJsonPathFromProjectId(int(project.getId()))));
    EXPECT_EQ(OProject(project.getId()).getLength(), 202u);
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("Bass,Keys,Click (Auto)"));

    for (const OTrack &t : others) {
        EXPECT_EQ(OTrack(t.getId()).getLength(), 202u) << t.getName().toStdString();
        EXPECT_NEAR(duration(wav(t)), 202, 0.05);
        // The fixtures were written as pcm_u8, so the new codec shows that the audio was really
        // rewritten.
        EXPECT_EQ(probe(wav(t), QStringLiteral("codec_name")), QStringLiteral("pcm_s24le"));
        EXPECT_EQ(probe(wav(t), QStringLiteral("sample_rate")), QStringLiteral("48000"));
    }
    // No working copies are left in the project folder.
    EXPECT_EQ(QDir(LibraryFiles::projectDir(project.getId())).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(GeneratedClick, WithoutADelayOnlyTheClickIsAdded)
{
    const QByteArray bass = md5(wav(others[0]));
    ASSERT_TRUE(project.addGeneratedClick(click, 0, 48000));
    EXPECT_EQ(clickTrack().getLength(), 202u);
    // Equal checksums prove that the audio was not touched, which the length alone would not.
    EXPECT_EQ(md5(wav(others[0])), bass);
    EXPECT_EQ(OTrack(others[0].getId()).getLength(), 200u);
    // The click is 2 seconds longer than the project, but without a delay the project keeps its
    // 200 seconds.
    EXPECT_EQ(OProject(project.getId()).getLength(), 200u);
}

TEST_F(GeneratedClick, TheClickOutputFollowsTheSettingAndIgnoresOutputsTheModelLacks)
{
    ASSERT_TRUE(exec(QStringLiteral("UPDATE config SET value = '9' WHERE name = 'click_out'")));
    ASSERT_TRUE(project.addGeneratedClick(click, 0, 48000));
    // Output 9 lies beyond the six there are, so the track is added with every output off.
    EXPECT_EQ(clickTrack().getOutput(), QList<bool>(6, false));
}

TEST_F(GeneratedClick, AClickThatCannotBeCopiedAddsNoTrack)
{
    // Something already lies where the new track's audio would go.
    const quint32 next = value(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'tracks'")).toUInt() + 1;
    // A folder with the name of the audio file blocks the copy.
    ASSERT_TRUE(QDir().mkpath(LibraryFiles::projectDir(project.getId()) + QStringLiteral("/%1.wav").arg(next)));
    EXPECT_FALSE(project.addGeneratedClick(click, 96000, 48000));
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("Bass,Keys"));
    EXPECT_EQ(project.getAndLoadTracks().size(), 2);
    EXPECT_FALSE(QFile::exists(click));
    // A delay was asked for too, yet the project is not lengthened when the click cannot be added.
    EXPECT_EQ(OProject(project.getId()).getLength(), 200u);
}

TEST_F(GeneratedClick, ADelayWithoutARateIsRefused)
{
    // Without a rate the 96000 samples cannot be turned into seconds.
    EXPECT_FALSE(project.addGeneratedClick(click, 96000, 0));
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("Bass,Keys"));
}

} // namespace
