// Deleting a project with everything that hangs on it.

#include "library_test_support.h"

#include "LibraryFiles.h"
#include "OClickInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Sets up a project to delete next to one that must survive, with both entangled in the same
// playlist and scene, then deletes the first and compares database rows, order numbers and files.
// SetUp gives the doomed project rows in each dependent table as well as a MIDI file and a score
// file, so the tests start from a full record. The first test checks what goes, what stays and how
// the gaps in the order close. The second puts symbolic links where project files are expected and
// checks how far a delete follows them.
class ProjectDelete : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Doomed"));
        keep = newProject(QStringLiteral("Keep"));
        addTrack(project, QStringLiteral("A"));
        addTrack(project, QStringLiteral("B"));
        addTrack(keep, QStringLiteral("K"));

        // The file has to exist before the flag is set, because setHas_midi(true) answers false
        // when there is no file at the MIDI path.
        ASSERT_TRUE(writeBytes(project.getMidiPath(), 10));
        ASSERT_TRUE(project.setHas_midi(true));
        ASSERT_TRUE(project.saveToDB());

        OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
        // Sync rows are keyed by the score, not by the project, so the id is kept here to look
        // them up after the score itself is gone.
        scoreId = score.getId();
        ASSERT_TRUE(score.addSync(1000, 2));
        // addScore refuses a score whose file is not on disk, so the bytes are written before
        // attaching it.
        ASSERT_TRUE(writeBytes(LibraryFiles::scorePath(score.getId()), 10));
        ASSERT_TRUE(project.addScore(score));

        // Two rows of each kind make a delete that stops after the first row show up as a count of
        // 1.
        for (int i = 0; i < 2; ++i) {
            OLyrics lyrics;
            lyrics.setName(QStringLiteral("Lyrics"));
            ASSERT_TRUE(project.addLyrics(lyrics));
            OChords chords;
            ASSERT_TRUE(project.addChords(chords));
            OClickInfo info;
            ASSERT_TRUE(info.addInfo(project.getId()));
        }
        OLyrics kept;
        ASSERT_TRUE(keep.addLyrics(kept));

        // Playlist 1: K, D, K, D, K; scene 1: D, K, D, K.
        const quint32 d = project.getId();
        const quint32 k = keep.getId();
        // The sixth row puts the doomed project in playlist 2 as well. count() does not filter by
        // playlist, so a row left there fails the test too.
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO projects_playlists(id_playlist, id_project, ord) VALUES "
                                        "(1, %2, 1), (1, %1, 2), (1, %2, 3), (1, %1, 4), (1, %2, 5), (2, %1, 1)")
                             .arg(d)
                             .arg(k)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO slots(name, id_scene, ord, id_project) VALUES "
                                        "('s1', 1, 1, %1), ('s2', 1, 2, %2), ('s3', 1, 3, %1), ('s4', 1, 4, %2)")
                             .arg(d)
                             .arg(k)));
    }
    // Counts the rows in a table that still point at the doomed project. It relies on the member
    // keeping its id after the delete, and on the table having an id_project column, which is why
    // projects and pdfsync are queried separately.
    QString count(const QString &table) const
    {
        return value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id_project = %2").arg(table).arg(project.getId()));
    }
    OProject project;
    OProject keep;
    quint32 scoreId = 0; // members are built before SetUp prepares the library
};

TEST_F(ProjectDelete, EverythingThatHangsOnTheProjectGoes)
{
    const QString folder = LibraryFiles::projectDir(project.getId());
    ASSERT_TRUE(QDir(folder).exists());
    // The delete goes through a second record with the same id, so the member project stays as it
    // was and can serve both the checks below and the repeated delete at the end.
    EXPECT_TRUE(OProject(project.getId()).deleteFromDB());

    for (const char *table : {"projects_playlists", "slots", "tracks", "lyrics", "chords", "clickinfo", "scores"})
        EXPECT_EQ(count(QString::fromLatin1(table)), QStringLiteral("0")) << table;
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = %1").arg(project.getId())), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM pdfsync WHERE id_pdf = %1").arg(scoreId)), QStringLiteral("0"));
    // The surviving entries had places 1, 3 and 5; with 2 and 4 gone they must be renumbered 1, 2,
    // 3.
    EXPECT_EQ(column("SELECT ord FROM projects_playlists WHERE id_playlist = 1 ORDER BY ord"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(column("SELECT id_project FROM projects_playlists WHERE id_playlist = 1 ORDER BY ord"),
              QStringList(3, QString::number(keep.getId())));
    // Slots s2 and s4 held places 2 and 4 and must move up to 1 and 2 in the same relative order.
    EXPECT_EQ(column("SELECT name FROM slots WHERE id_scene = 1 ORDER BY ord"), (QStringList{"s2", "s4"}));
    EXPECT_EQ(column("SELECT ord FROM slots WHERE id_scene = 1 ORDER BY ord"), (QStringList{"1", "2"}));
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_FALSE(QFile::exists(project.getMidiPath()));
    EXPECT_FALSE(QFile::exists(LibraryFiles::scorePath(scoreId)));

    // The other project keeps all of its own.
    EXPECT_EQ(trackNames(keep.getId()), QStringLiteral("K"));
    EXPECT_EQ(keep.getLyricsFromDb().size(), 1);
    EXPECT_TRUE(QDir(LibraryFiles::projectDir(keep.getId())).exists());

    // A second delete answers false and touches nothing.
    ASSERT_TRUE(writeBytes(project.getMidiPath(), 10));
    // The member still carries its old id and MIDI flag, but its row is gone. The file just
    // written at the old path must survive, so files may not be removed on the strength of the
    // record in memory.
    EXPECT_FALSE(project.deleteFromDB());
    EXPECT_TRUE(QFile::exists(project.getMidiPath()));
}

TEST_F(ProjectDelete, LinksInTheProjectFolderDoNotReachOutside)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString hostFile = outside.filePath(QStringLiteral("host.wav"));
    ASSERT_TRUE(writeText(hostFile, "host"));
    const QString hostDir = outside.filePath(QStringLiteral("dir"));
    ASSERT_TRUE(writeText(hostDir + QStringLiteral("/inner.txt"), "inner"));
    // This target lies in the library's own rec folder, and unlike the two outside targets it is
    // expected to disappear together with its link.
    const QString recording = data(QStringLiteral("rec/take.wav"));
    ASSERT_TRUE(writeText(recording, "take"));

    const QString folder = LibraryFiles::projectDir(project.getId());
    ASSERT_TRUE(QFile::link(hostFile, folder + QStringLiteral("/90.wav")));
    ASSERT_TRUE(QFile::link(hostDir, folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(recording, folder + QStringLiteral("/91.wav")));
    // The MIDI file, too, may be a link.
    QFile::remove(project.getMidiPath());
    ASSERT_TRUE(QFile::link(hostFile, project.getMidiPath()));

    EXPECT_TRUE(project.deleteFromDB());
    EXPECT_TRUE(QFile::exists(hostFile));
    EXPECT_TRUE(QFile::exists(hostDir + QStringLiteral("/inner.txt")));
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // isSymLink looks at the link itself, whereas an existence check would follow it to the
    // target.
    EXPECT_FALSE(QFileInfo(project.getMidiPath()).isSymLink());

    // A project folder that is itself a link loses only the link.
    const QString keepFolder = LibraryFiles::projectDir(keep.getId());
    // A link cannot be created over an existing path, so the real folder has to be removed first.
    QDir(keepFolder).removeRecursively();
    ASSERT_TRUE(QFile::link(hostDir, keepFolder));
    EXPECT_TRUE(keep.deleteFromDB());
    EXPECT_FALSE(QFileInfo(keepFolder).isSymLink());
    // Had the delete descended through the linked folder, this file would be gone.
    EXPECT_TRUE(QFile::exists(hostDir + QStringLiteral("/inner.txt")));
}

} // namespace
