// Projects made from a multitrack recording, and projects standing for one audio file.

#include "audio_fixtures.h"
#include "library_test_support.h"

#include "LibraryFiles.h"

#include <QFile>
#include <QFileInfo>

namespace {

using namespace AudioFixtures;

// Turns a set of per-input WAV files in the rec folder into a project and checks which files
// become tracks and which are deleted. The fixture writes one short sine file for each of four
// inputs, and makeFromRecording then gets the recording's name, a project name, a length, a bit
// mask of inputs to keep and a delay in samples. The number before the underscore in the
// recording's name points to the project that was playing, and 0 stands for none. The last test
// covers a different kind of project, one that stands for a single audio file and needs no
// library.
class Recording : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        setModel(6, 4, 0);
    }
    // Inputs count from 1 in the file name, so input 3 of '0_take' is rec/0_take_3.wav.
    QString recording(const QString &name, int input) const
    {
        return data(QStringLiteral("rec/%1_%2.wav").arg(name).arg(input));
    }
    void record(const QString &name, double seconds = 1)
    {
        for (int input = 1; input <= 4; ++input)
            ASSERT_TRUE(sine(recording(name, input), seconds, 48000, QStringLiteral("pcm_s24le")));
    }
};

TEST_F(Recording, KeptInputsBecomeTracksLinkedToTheirRecordings)
{
    record(QStringLiteral("0_take"));
    LogCapture log;
    // The mask 5 is binary 101, with the lowest bit for input 1, so inputs 1 and 3 are kept. The
    // length of 61 is passed on to the tracks as given, although the files last one second.
    const RecordingResult result = OProject::makeFromRecording(QStringLiteral("0_take"), QStringLiteral("Gig"), 61, 5, 0);
    ASSERT_NE(result.projectId, 0u);
    EXPECT_EQ(result.name, QStringLiteral("Gig"));
    EXPECT_EQ(result.sourceProjectId, 0u);
    EXPECT_EQ(result.sourceTrackCount, 0);
    EXPECT_EQ(trackNames(result.projectId), QStringLiteral("In 1,In 3"));

    const QList<OTrack> tracks = OTrack::getAllTracks(result.projectId);
    ASSERT_EQ(tracks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // A kept recording is not copied: the track's file in the project is a link, and the audio
        // stays in rec.
        const QFileInfo audio(tracks[i].getPathFromProjectId(int(result.projectId)));
        EXPECT_TRUE(audio.isSymLink());
        // The second track belongs to input 3, not 2, since 1 + 2 * i gives 1 and 3.
        EXPECT_EQ(audio.symLinkTarget(), recording(QStringLiteral("0_take"), 1 + 2 * i));
        EXPECT_EQ(tracks[i].getLength(), 61u);
        EXPECT_TRUE(tracks[i].getExportable());
        EXPECT_EQ(tracks[i].getOutput(), (QList<bool>{true, true, false, false, false, false}));
    }
    // Inputs outside the mask lose their files, and the log gets one line for each of the two.
    EXPECT_FALSE(QFile::exists(recording(QStringLiteral("0_take"), 2)));
    EXPECT_FALSE(QFile::exists(recording(QStringLiteral("0_take"), 4)));
    EXPECT_EQ(log.matching(QStringLiteral("Removed unused rec track")).size(), 2);
}

TEST_F(Recording, ASourceProjectNamesTheNewOne)
{
    OProject song = newProject(QStringLiteral("Song"));
    for (const char *name : {"A", "B", "C"})
        addTrack(song, QString::fromLatin1(name));
    // The id in front of the underscore is how the recording tells makeFromRecording which project
    // it was made over.
    const QString name = QStringLiteral("%1_take").arg(song.getId());
    record(name);
    const RecordingResult result = OProject::makeFromRecording(name, QStringLiteral("Gig"), 1, 1, 0);
    // The stored name carries the source's name too, so result.name has to be read back rather
    // than assumed equal to the name passed in.
    EXPECT_EQ(result.name, QStringLiteral("Gig - Song"));
    EXPECT_EQ(OProject(result.projectId).getName(), QStringLiteral("Gig - Song"));
    EXPECT_EQ(result.sourceProjectId, song.getId());
    EXPECT_EQ(result.sourceTrackCount, 3);

    // A prefix that names no project still appends the separator.
    record(QStringLiteral("999_x"));
    const RecordingResult orphan = OProject::makeFromRecording(QStringLiteral("999_x"), QStringLiteral("Gig"), 1, 1, 0);
    EXPECT_EQ(orphan.name, QStringLiteral("Gig - "));
    EXPECT_EQ(orphan.sourceProjectId, 0u);
}

TEST_F(Recording, AnEmptyMaskDiscardsTheRecording)
{
    record(QStringLiteral("0_take"));
    // The project count is taken beforehand, because discarding must leave no new row behind.
    const int projects = column(QStringLiteral("SELECT id FROM projects")).size();
    // With mask 0 no input is kept: all four files are deleted and the result has id 0 and an
    // empty name.
    const RecordingResult result = OProject::makeFromRecording(QStringLiteral("0_take"), QStringLiteral("Gig"), 1, 0, 0);
    EXPECT_EQ(result.projectId, 0u);
    EXPECT_TRUE(result.name.isEmpty());
    for (int input = 1; input <= 4; ++input)
        EXPECT_FALSE(QFile::exists(recording(QStringLiteral("0_take"), input)));
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM projects")).size(), projects);
}

TEST_F(Recording, ADelayIsAppliedToTheKeptRecordings)
{
    record(QStringLiteral("0_take"), 2);
    // The files run at 48000 Hz, so a delay of 48000 samples is one second, and 2 s of audio
    // become 3 s.
    const RecordingResult result =
        OProject::makeFromRecording(QStringLiteral("0_take"), QStringLiteral("Gig"), 3, 1, 48000);
    ASSERT_NE(result.projectId, 0u);
    const OTrack track = OTrack::getAllTracks(result.projectId).value(0);
    EXPECT_NEAR(duration(track.getPathFromProjectId(int(result.projectId))), 3.0, 0.01);
    // The track is a link to this recording, so the delay must show in the recording's own file as
    // well.
    EXPECT_NEAR(duration(recording(QStringLiteral("0_take"), 1)), 3.0, 0.01);
}

TEST_F(Recording, ANameThatIsAPathIsRefused)
{
    // Joined to the rec folder, '../conf/x' with input 1 would lead to this file, and mask 0 would
    // delete it. The refusal must therefore come before any file is removed.
    ASSERT_TRUE(writeText(data(QStringLiteral("conf/x_1.wav")), "keep"));
    const RecordingResult result =
        OProject::makeFromRecording(QStringLiteral("../conf/x"), QStringLiteral("Gig"), 1, 0, 0);
    EXPECT_EQ(result.projectId, 0u);
    EXPECT_TRUE(QFile::exists(data(QStringLiteral("conf/x_1.wav"))));
}

TEST(AudioFileProject, StandsForTheFileAndIsNeverALibraryProject)
{
    const OProject take = OProject::fromAudioFile(QStringLiteral("/music/take.wav"));
    EXPECT_EQ(take.getName(), QStringLiteral("take.wav"));
    EXPECT_EQ(take.getAudioFile(), QStringLiteral("/music/take.wav"));
    // This is the largest 32-bit unsigned value, which sets such a project apart from id 0, the
    // blank record.
    EXPECT_EQ(take.getId(), 4294967295u);
    EXPECT_TRUE(take.isAudioFile());
    EXPECT_FALSE(OProject().isAudioFile());
}

} // namespace
