// The project record: creation with unique names, loading, lists, saving, the MIDI flag, and
// the track list's insertion and order.

#include "library_test_support.h"

#include "LibraryFiles.h"
#include "OFolder.h"

#include <QDir>
#include <QFile>

namespace {

using ProjectRecord = LibraryTest;

// Exercises the project record against a real library: naming on creation, loading and saving, the
// MIDI flag, track order and length. Most tests create a project, change it through its methods,
// then read it back through a new record, a list or a direct query, which separates what is stored
// from what merely sits in memory. Two rules recur: id 0 stands for no project, and an object's
// track list can differ from the stored rows until it is loaded.
TEST_F(ProjectRecord, NamesAreMadeUniqueWithinTheirFolder)
{
    // The stored 'song (1)' differs in case from the candidate 'Song (1)' and still counts as
    // taken, so the new project becomes 'Song (2)'. In folder 6 the name is free and stays plain.
    ASSERT_TRUE(exec("INSERT INTO projects(name, folder_id) VALUES('Song', 5), ('song (1)', 5)"));
    const OProject song = OProject::addProject(QStringLiteral("Song"), 5);
    EXPECT_EQ(song.getName(), QStringLiteral("Song (2)"));
    EXPECT_TRUE(QDir(LibraryFiles::projectDir(song.getId())).exists());
    EXPECT_EQ(OProject::addProject(QStringLiteral("Song"), 6).getName(), QStringLiteral("Song"));

    // Odd names go through whole, with only the count appended when they are taken.
    const QString longName(10000, QLatin1Char('n'));
    // Adding every name twice shows both sides: the first passes unchanged and the second gets '
    // (1)'. Quotes, wildcards, a backslash, a character beyond the basic plane and 10000 letters
    // must neither break the lookup nor be cut.
    for (const QString &name : {QStringLiteral("it's \"quoted\""), QStringLiteral("50%"), QStringLiteral("a_b"),
                                QStringLiteral("back\\slash"), QStringLiteral("🎸 riff"), longName}) {
        EXPECT_EQ(OProject::addProject(name, 7).getName(), name);
        EXPECT_EQ(OProject::addProject(name, 7).getName(), name + QStringLiteral(" (1)"));
    }
    // Wildcards in a name match only themselves.
    ASSERT_TRUE(exec("INSERT INTO projects(name, folder_id) VALUES('50 Ways', 8), ('axb', 8)"));
    // As a LIKE pattern, '50%' would match '50 Ways' and 'a_b' would match 'axb', and either name
    // would wrongly gain a number.
    EXPECT_EQ(OProject::addProject(QStringLiteral("50%"), 8).getName(), QStringLiteral("50%"));
    EXPECT_EQ(OProject::addProject(QStringLiteral("a_b"), 8).getName(), QStringLiteral("a_b"));
}

TEST_F(ProjectRecord, LoadSaveAndLists)
{
    const OFolder folder = OFolder::addFolder(QStringLiteral("Live"));
    // The calls with media id 1 below rely on this row being the first in the table.
    ASSERT_TRUE(exec("INSERT INTO media(name, type, length, extension) VALUES('Intro', 2, 15, 'mp4')"));
    // beta is created before Alpha, so the list order checked later cannot come from the order of
    // insertion.
    OProject beta = newProject(QStringLiteral("beta"), folder.getId());
    newProject(QStringLiteral("Alpha"));
    beta.setLength(200);
    beta.setLoop_video(true);
    beta.setShared(true);
    beta.setStart_offset_millis(1500);
    beta.setEnd_offset_millis(300);
    beta.setMidi_name(QStringLiteral("beta.mid"));
    beta.setMedia(OMedia(1));
    {
        // The inner scope limits the capture to the log lines of this one save.
        LogCapture log;
        ASSERT_TRUE(beta.saveToDB());
        EXPECT_TRUE(log.contains(QStringLiteral("SaveToDB: UPDATE projects SET name = :1")));
    }

    const OProject loaded(beta.getId());
    EXPECT_EQ(loaded.getName(), QStringLiteral("beta"));
    EXPECT_EQ(loaded.getLength(), 200u);
    EXPECT_TRUE(loaded.getLoop_video() && loaded.getShared());
    EXPECT_EQ(loaded.getStart_offset_millis(), 1500u);
    EXPECT_EQ(loaded.getEnd_offset_millis(), 300u);
    EXPECT_EQ(loaded.getMedia().getName(), QStringLiteral("Intro"));
    EXPECT_EQ(loaded.getFolder().getName(), QStringLiteral("Live"));
    EXPECT_FALSE(loaded.getLast_modified().isEmpty());

    QStringList names;
    for (const OProject &p : OProject::getAllProjects())
        names.append(p.getName());
    EXPECT_EQ(names, (QStringList{"Alpha", "beta"}));
    // beta sorts last and is the project that was given the media item. The full list fills it in,
    // while the list by media item leaves it out.
    EXPECT_EQ(OProject::getAllProjects().last().getMedia().getId(), 1u);
    EXPECT_EQ(OProject::getAllSharedProjects().size(), 1);
    const QList<OProject> ofMedia = OProject::getProjectsOfMedia(1);
    ASSERT_EQ(ofMedia.size(), 1);
    EXPECT_EQ(ofMedia[0].getMedia().getId(), 0u); // listed without its media item
    EXPECT_EQ(ofMedia[0].getFolder().getId(), folder.getId());
    // Id 0 means no media item, so asking for it must not return projects that have none, such as
    // Alpha.
    EXPECT_TRUE(OProject::getProjectsOfMedia(0).isEmpty());

    // Loading an id without a row resets the record to id 0 instead of keeping 4242, so callers
    // can test the id to see whether the load worked.
    const OProject missing(4242);
    EXPECT_EQ(missing.getId(), 0u);
    EXPECT_TRUE(missing.getName().isEmpty());
    EXPECT_EQ(missing.getFolder().getId(), 0u);
    LogCapture quiet;
    EXPECT_FALSE(OProject().saveToDB());
    // A record with id 0 is turned away before any statement is logged; an empty capture shows
    // that the save stopped early.
    EXPECT_TRUE(quiet.lines().isEmpty());
}

TEST_F(ProjectRecord, MidiFlagFollowsTheFile)
{
    OProject project = newProject(QStringLiteral("Song"));
    const QString midi = project.getMidiPath();
    // The path is built from the id, so it is known before there is a file; passing true gives the
    // counterpart under expansion.
    EXPECT_EQ(midi, data(QStringLiteral("midi/%1.mid").arg(project.getId())));
    EXPECT_EQ(project.getMidiPath(true), data(QStringLiteral("expansion/midi/%1.mid").arg(project.getId())));

    // Without a file the flag is refused and stays false, so a true flag starts out with a file
    // behind it.
    EXPECT_FALSE(project.setHas_midi(true));
    EXPECT_FALSE(project.getHas_midi());
    ASSERT_TRUE(writeBytes(midi, 10));
    EXPECT_TRUE(project.setHas_midi(true));
    EXPECT_TRUE(project.getHas_midi());
    // The flag must be stored here, because the checks below read it through newly loaded records.
    ASSERT_TRUE(project.saveToDB());

    // Listed with the flag stored and no file: false; by id the stored flag stands.
    QFile::rename(midi, midi + QStringLiteral(".away"));
    EXPECT_FALSE(OProject::getAllProjects().first().getHas_midi());
    EXPECT_TRUE(OProject(project.getId()).getHas_midi());
    QFile::rename(midi + QStringLiteral(".away"), midi);
    EXPECT_TRUE(OProject::getAllProjects().first().getHas_midi());

    // Going from true to false also deletes the file, so callers that want to keep it must move it
    // first.
    EXPECT_TRUE(project.setHas_midi(false));
    EXPECT_FALSE(QFile::exists(midi));
    // Clearing a clear flag leaves a file alone.
    ASSERT_TRUE(writeBytes(midi, 10));
    EXPECT_TRUE(project.setHas_midi(false));
    EXPECT_TRUE(QFile::exists(midi));
}

TEST_F(ProjectRecord, TracksAreAppendedAndReordered)
{
    OProject project = newProject(QStringLiteral("Song"));
    for (const char *name : {"A", "B", "C", "D", "E"})
        addTrack(project, QString::fromLatin1(name));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3,4,5"));
    EXPECT_EQ(project.getAndLoadTracks().size(), 5);

    const auto names = [](const QList<OTrack> &tracks) {
        QStringList out;
        for (const OTrack &t : tracks)
            out.append(t.getName());
        return out.join(QLatin1Char(','));
    };
    // Places count from 1. Moving 4 to 2 takes D out and puts it in second place, which pushes B
    // and C down by one: A,B,C,D,E becomes A,D,B,C,E.
    EXPECT_EQ(names(project.changeTracksOrder(4, 2)), QStringLiteral("A,D,B,C,E"));
    // Three moves that must change nothing: onto the same place, from 0, which lies below the
    // first place, and to 6, past the last of five.
    for (const auto &[from, to] : {std::pair{3u, 3u}, {0u, 2u}, {2u, 6u}})
        EXPECT_EQ(names(project.changeTracksOrder(from, to)), QStringLiteral("A,D,B,C,E")) << from << "->" << to;
    // The reverse move, 2 to 4, brings D back behind C and restores the original order.
    EXPECT_EQ(names(project.changeTracksOrder(2, 4)), QStringLiteral("A,B,C,D,E"));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3,4,5"));

    EXPECT_TRUE(project.hasTrack(project.getTracks().first().getId()));
    OProject other = newProject(QStringLiteral("Other"));
    EXPECT_FALSE(other.hasTrack(project.getTracks().first().getId()));

    // A record that never loaded its list holds only what it added.
    OProject fresh(project.getId());
    addTrack(fresh, QStringLiteral("F"));
    // The list already holds F, so it is not filled from the database. The new track still gets
    // place 6, which therefore comes from the stored rows and not from the length of this list.
    EXPECT_EQ(fresh.getAndLoadTracks().size(), 1);
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3,4,5,6"));
}

TEST_F(ProjectRecord, NothingIsAddedToAProjectThatDoesNotExist)
{
    OTrack track;
    track.setName(QStringLiteral("orphan"));
    OProject none;
    // Id 0 is the failure answer here. Both the blank record and one with an id but no row are
    // refused, so no track is left without a project.
    EXPECT_EQ(none.addTrackToProject(track), 0u);
    OProject missing;
    missing.setId(4242);
    EXPECT_EQ(missing.addTrackToProject(track), 0u);
    EXPECT_TRUE(missing.getAndLoadTracks().isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM tracks"), QStringLiteral("0"));
}

TEST_F(ProjectRecord, LengthFollowsTheLongestTrack)
{
    OProject project = newProject(QStringLiteral("Song"));
    project.updateLength();
    EXPECT_EQ(project.getLength(), 0u);
    addTrack(project, QStringLiteral("A"), 120);
    addTrack(project, QStringLiteral("B"), 300);
    project.updateLength();
    EXPECT_EQ(project.getLength(), 300u);
    // No saveToDB was called, so updateLength itself must write the new length to the row.
    EXPECT_EQ(OProject(project.getId()).getLength(), 300u);

    project.setOutput_device(1);
    OTrack device1;
    device1.setOutput_device(1);
    project.addTrackToProject(device1);
    // Three tracks exist, but the list to play holds just the one whose output device equals the
    // project's.
    ASSERT_EQ(project.getTracksToPlay().size(), 1);
    EXPECT_EQ(project.getTracksToPlay().first().getOutput_device(), 1);
}

} // namespace
