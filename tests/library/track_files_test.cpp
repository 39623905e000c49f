// Track deletion and moves with their files: order gaps, symbolic links, click information.

#include "library_test_support.h"

#include "LibraryFiles.h"
#include "OClickInfo.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class TrackFiles : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Song"));
        for (const char *name : {"A", "B", "C", "D"})
            ids.append(addTrack(project, QString::fromLatin1(name)));
    }
    QString wav(quint32 projectId, quint32 trackId) const
    {
        return LibraryFiles::projectDir(projectId) + QStringLiteral("/%1.wav").arg(trackId);
    }
    QString json(quint32 projectId, quint32 trackId) const
    {
        return LibraryFiles::projectDir(projectId) + QStringLiteral("/%1.json").arg(trackId);
    }
    OProject project;
    QList<quint32> ids;
};

TEST_F(TrackFiles, DeletingATrackClosesTheGapAndRemovesItsFiles)
{
    const quint32 b = ids[1];
    ASSERT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3,4"));
    EXPECT_TRUE(OTrack(b).deleteFromDB());
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("A,C,D"));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3"));
    EXPECT_FALSE(QFile::exists(wav(project.getId(), b)));
    EXPECT_FALSE(QFile::exists(json(project.getId(), b)));

    // A second delete finds no row and touches no file, even one that came back meanwhile.
    OTrack gone;
    gone.setId(b);
    ASSERT_TRUE(writeText(wav(project.getId(), b), "back"));
    EXPECT_FALSE(gone.deleteFromDB());
    EXPECT_TRUE(QFile::exists(wav(project.getId(), b)));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3"));
}

TEST_F(TrackFiles, ATrackWithoutAPlaceLeavesTheOthersAlone)
{
    // A row left at place 0 (an insert that never got its place) must not renumber the project.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tracks(name, id_project, ord) VALUES('Z', %1, 0)").arg(project.getId())));
    const quint32 z = value(QStringLiteral("SELECT id FROM tracks WHERE name = 'Z'")).toUInt();
    EXPECT_TRUE(OTrack(z).deleteFromDB());
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3,4"));

    // Two rows forced onto one place: deleting one keeps the other where it is.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tracks SET ord = 2 WHERE id = %1").arg(ids[2])));
    EXPECT_TRUE(OTrack(ids[1]).deleteFromDB());
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("A,C,D"));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,4"));
}

TEST_F(TrackFiles, SymbolicLinksLoseOnlyWhatLiesInsideTheDataFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString hostFile = outside.filePath(QStringLiteral("precious.wav"));
    ASSERT_TRUE(writeText(hostFile, "host data"));
    const QString recording = data(QStringLiteral("rec/take1.wav"));
    ASSERT_TRUE(writeText(recording, "take"));

    // Track A's audio points outside the data folder, track B's at a recording inside it.
    QFile::remove(wav(project.getId(), ids[0]));
    ASSERT_TRUE(QFile::link(hostFile, wav(project.getId(), ids[0])));
    QFile::remove(wav(project.getId(), ids[1]));
    ASSERT_TRUE(QFile::link(recording, wav(project.getId(), ids[1])));

    EXPECT_TRUE(OTrack(ids[0]).deleteFromDB());
    EXPECT_TRUE(QFile::exists(hostFile));
    EXPECT_FALSE(QFileInfo(wav(project.getId(), ids[0])).isSymLink());

    EXPECT_TRUE(OTrack(ids[1]).deleteFromDB());
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_FALSE(QFileInfo(wav(project.getId(), ids[1])).isSymLink());
}

TEST_F(TrackFiles, DeletingTheExportableTrackDropsTheClickInformation)
{
    OClickInfo info;
    info.setBpm(120);
    ASSERT_TRUE(info.addInfo(project.getId()));
    ASSERT_TRUE(OTrack(ids[0]).deleteFromDB());
    EXPECT_EQ(OClickInfo(project.getId()).getBpm(), 120u);

    OTrack click(ids[1]);
    click.setExportable(true);
    ASSERT_TRUE(click.saveToDB());
    ASSERT_TRUE(OTrack(ids[1]).deleteFromDB());
    EXPECT_EQ(OClickInfo(project.getId()).getId(), 0u);
}

TEST_F(TrackFiles, MovingATrackAppendsItToTheOtherProject)
{
    OProject other = newProject(QStringLiteral("Other"));
    addTrack(other, QStringLiteral("X"));
    const quint32 b = ids[1];

    EXPECT_TRUE(OTrack(b).moveTo(other.getId()));
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("A,C,D"));
    EXPECT_EQ(trackPlaces(project.getId()), QStringLiteral("1,2,3"));
    EXPECT_EQ(trackNames(other.getId()), QStringLiteral("X,B"));
    EXPECT_EQ(trackPlaces(other.getId()), QStringLiteral("1,2"));
    EXPECT_EQ(readAll(wav(other.getId(), b)), QByteArray("RIFF B"));
    EXPECT_FALSE(QFile::exists(wav(project.getId(), b)));
    EXPECT_TRUE(QFile::exists(json(project.getId(), b))); // made again where it is needed

    // A file that cannot be moved (its place is taken) leaves the row where it was.
    const quint32 c = ids[2];
    ASSERT_TRUE(writeText(wav(other.getId(), c), "in the way"));
    EXPECT_FALSE(OTrack(c).moveTo(other.getId()));
    EXPECT_EQ(OTrack(c).getProjectId(), project.getId());
    EXPECT_EQ(trackNames(project.getId()), QStringLiteral("A,C,D"));
    EXPECT_EQ(trackPlaces(other.getId()), QStringLiteral("1,2"));
    EXPECT_EQ(readAll(wav(project.getId(), c)), QByteArray("RIFF C"));

    // A project that does not exist takes nothing.
    EXPECT_FALSE(OTrack(c).moveTo(9999));
    EXPECT_EQ(OTrack(c).getProjectId(), project.getId());
}

} // namespace
