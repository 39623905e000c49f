// Project copy, merge of tracks and storage size.

#include "library_test_support.h"

#include "LibraryFiles.h"
#include "OFolder.h"

#include <QDir>
#include <QFile>

namespace {

// Covers copying a project, merging one into another and measuring its size on disk. SetUp builds
// a source that has a bit of everything: a stereo pair, a mono track, MIDI, lyrics, chords and a
// score. The copy tests look for new rows and files with links that stay inside the copy, and the
// merge tests for tracks that change project while keeping their ids. File contents are short
// marker texts, so a swapped or missing file shows at once.
class ProjectCopy : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        source = newProject(QStringLiteral("Song"), 1);
        left = addTrack(source, QStringLiteral("Left"), 180);
        right = addTrack(source, QStringLiteral("Right"), 240);
        mono = addTrack(source, QStringLiteral("Mono"), 60);
        pairUp(left, right);

        ASSERT_TRUE(writeText(source.getMidiPath(), "MThd"));
        ASSERT_TRUE(source.setHas_midi(true));
        source.setMidi_name(QStringLiteral("song.mid"));
        source.setShared(true);
        source.setStart_offset_millis(250);
        source.setLength(5); // stale: the copy takes its longest track
        ASSERT_TRUE(source.saveToDB());

        OLyrics lyrics;
        lyrics.setName(QStringLiteral("Lyrics"));
        lyrics.setContent(QJsonDocument::fromJson(R"({"data":[{"text":"la"}]})"));
        ASSERT_TRUE(source.addLyrics(lyrics));
        OChords chords;
        chords.setName(QStringLiteral("Chords"));
        ASSERT_TRUE(source.addChords(chords));

        OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
        scoreId = score.getId();
        ASSERT_TRUE(score.addSync(3000, 2));
        ASSERT_TRUE(writeText(LibraryFiles::scorePath(score.getId()), "%PDF"));
        ASSERT_TRUE(source.addScore(score));
        // Read again, so that `source` reflects the pairing and the other rows written since it
        // was created.
        source = OProject(source.getId());
    }
    // The link is stored on both tracks, each naming the other. It works on freshly loaded tracks,
    // so a project loaded earlier has to be read again afterwards.
    void pairUp(quint32 a, quint32 b)
    {
        OTrack ta(a);
        ta.setIdStereo(b);
        ta.setStereoPos(QStringLiteral("L"));
        ASSERT_TRUE(ta.saveToDB());
        OTrack tb(b);
        tb.setIdStereo(a);
        tb.setStereoPos(QStringLiteral("R"));
        ASSERT_TRUE(tb.saveToDB());
    }
    static QString path(quint32 projectId, quint32 trackId, const char *ext)
    {
        return LibraryFiles::projectDir(projectId) + QStringLiteral("/%1.%2").arg(trackId).arg(QLatin1String(ext));
    }
    // New track id of the copy's track with that name.
    static quint32 idByName(const QList<OTrack> &tracks, const QString &name)
    {
        for (const OTrack &t : tracks)
            if (t.getName() == name)
                return t.getId();
        // Ids of stored tracks are not 0, so this means that no track has the name.
        return 0;
    }
    OProject source;
    quint32 scoreId = 0; // members are built before SetUp prepares the library
    quint32 left = 0;
    quint32 right = 0;
    quint32 mono = 0;
};

TEST_F(ProjectCopy, ACopyHasNewRowsAndFilesForEverything)
{
    const OFolder folder = OFolder::addFolder(QStringLiteral("Elsewhere"));
    OProject copy = source.copy(folder.getId());
    ASSERT_NE(copy.getId(), 0u);
    ASSERT_TRUE(copy.saveToDB());
    // The checks run on a record read back from the library, so they see what was stored and not
    // what copy() kept in memory.
    const OProject stored(copy.getId());
    EXPECT_EQ(stored.getName(), QStringLiteral("Song"));
    EXPECT_EQ(stored.getFolder().getId(), folder.getId());
    // The longest of 180, 240 and 60 seconds, not the 5 that was saved in the source.
    EXPECT_EQ(stored.getLength(), 240u);
    EXPECT_TRUE(stored.getHas_midi() && stored.getShared());
    EXPECT_EQ(stored.getMidi_name(), QStringLiteral("song.mid"));
    EXPECT_EQ(stored.getStart_offset_millis(), 250u);
    EXPECT_EQ(readAll(stored.getMidiPath()), QByteArray("MThd"));

    const QList<OTrack> tracks = stored.getTracks();
    ASSERT_EQ(tracks.size(), 3);
    const quint32 newLeft = idByName(tracks, QStringLiteral("Left"));
    const quint32 newRight = idByName(tracks, QStringLiteral("Right"));
    const quint32 newMono = idByName(tracks, QStringLiteral("Mono"));
    // The link must name the new partner; the source's id here would tie the copy to another
    // project's track.
    EXPECT_EQ(OTrack(newLeft).getIdStereo(), newRight);
    EXPECT_EQ(OTrack(newRight).getIdStereo(), newLeft);
    EXPECT_EQ(OTrack(newMono).getIdStereo(), 0u);
    for (const auto &[from, to] : {std::pair{left, newLeft}, {right, newRight}, {mono, newMono}})
        for (const char *ext : {"wav", "json"}) {
            // Missing files would read as empty and compare equal, so the source's file is first
            // shown to have content.
            EXPECT_FALSE(readAll(path(source.getId(), from, ext)).isEmpty());
            EXPECT_EQ(readAll(path(copy.getId(), to, ext)), readAll(path(source.getId(), from, ext))) << ext;
        }
    EXPECT_EQ(trackPlaces(copy.getId()), QStringLiteral("1,2,3"));

    EXPECT_EQ(stored.getLyricsFromDb().size(), 1);
    EXPECT_EQ(stored.getLyricsFromDb().first().getContent(), source.getLyricsFromDb().first().getContent());
    EXPECT_EQ(stored.getChordsFromDb().size(), 1);
    const QList<OPdf> scores = stored.getScores();
    ASSERT_EQ(scores.size(), 1);
    // The score gets a row of its own and is not shared with the source.
    EXPECT_NE(scores.first().getId(), scoreId);
    EXPECT_EQ(scores.first().getSync().size(), 2);
    EXPECT_EQ(readAll(LibraryFiles::scorePath(scores.first().getId())), QByteArray("%PDF"));

    // Into its own folder the copy takes the next free name.
    EXPECT_EQ(source.copy(1).getName(), QStringLiteral("Song (1)"));
}

TEST_F(ProjectCopy, AFailedTrackInsertShiftsNothingOntoOtherTracks)
{
    // Another pair after the first, and a trigger that refuses one track of the first pair.
    const quint32 l2 = addTrack(source, QStringLiteral("L2"), 30);
    const quint32 r2 = addTrack(source, QStringLiteral("R2"), 30);
    pairUp(l2, r2);
    source = OProject(source.getId());
    // ABORT undoes only the refused insert, so the other tracks can still be added.
    ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.name = 'Right' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    OProject copy = source.copy(2);
    ASSERT_NE(copy.getId(), 0u);
    const QList<OTrack> tracks = copy.getTracks();
    // Five tracks less the refused one.
    ASSERT_EQ(tracks.size(), 4);
    const quint32 newLeft = idByName(tracks, QStringLiteral("Left"));
    const quint32 newL2 = idByName(tracks, QStringLiteral("L2"));
    const quint32 newR2 = idByName(tracks, QStringLiteral("R2"));
    EXPECT_EQ(OTrack(newL2).getIdStereo(), newR2);
    EXPECT_EQ(OTrack(newR2).getIdStereo(), newL2);
    EXPECT_EQ(OTrack(newLeft).getIdStereo(), 0u); // its partner was not copied
    EXPECT_EQ(readAll(path(copy.getId(), newL2, "wav")), QByteArray("RIFF L2"));
    EXPECT_EQ(readAll(path(copy.getId(), newR2, "wav")), QByteArray("RIFF R2"));
    // "Right" stood at place 2, but the copy has no gap there.
    EXPECT_EQ(trackPlaces(copy.getId()), QStringLiteral("1,2,3,4"));
}

TEST_F(ProjectCopy, SizesCountWholeMegabytesPerFile)
{
    OProject project = newProject(QStringLiteral("Big"));
    const QString folder = LibraryFiles::projectDir(project.getId());
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/1.wav"), 1500000));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/.hidden"), 1000000));
    // Files in subfolders are not counted; these nine megabytes would show immediately.
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/sub/ignored.wav"), 9000000));
    ASSERT_TRUE(writeBytes(project.getMidiPath(), 900000));
    ASSERT_TRUE(project.setHas_midi(true));
    for (int i = 0; i < 2; ++i) {
        OPdf pdf = OPdf::createPdf(QStringLiteral("p"));
        ASSERT_TRUE(writeBytes(LibraryFiles::scorePath(pdf.getId()), 1500000));
        ASSERT_TRUE(project.addScore(pdf));
    }
    // The folder gives 2, the MIDI file is below one megabyte and gives 0, and each score gives 1:
    // 2 + 0 + 1 + 1 = 4. Adding up all the bytes first would give 6.
    EXPECT_EQ(project.getSizeMB(false), 4u);
    // Hidden files count: 1500000 and 1000000 bytes make 2 whole megabytes, where the first file
    // alone would make 1.
    EXPECT_EQ(project.getFolderSizeMB(folder), 2u);

    const QString other = data(QStringLiteral("sizes"));
    ASSERT_TRUE(writeBytes(other + QStringLiteral("/a"), 600000));
    ASSERT_TRUE(writeBytes(other + QStringLiteral("/b"), 700000));
    // Within one folder the bytes are added before rounding down. Together the files reach 1300000
    // bytes and give 1, though each alone would give 0.
    EXPECT_EQ(project.getFolderSizeMB(other), 1u);
    EXPECT_EQ(project.getFolderSizeMB(data(QStringLiteral("missing"))), 0u);
}

TEST_F(ProjectCopy, MergeMovesEveryTrackOrNothingIsDeleted)
{
    OProject target = newProject(QStringLiteral("Target"));
    addTrack(target, QStringLiteral("T1"));
    addTrack(target, QStringLiteral("T2"));

    // The second file's place in the target is taken: the merge stops there.
    ASSERT_TRUE(writeText(path(target.getId(), right, "wav"), "in the way"));
    EXPECT_FALSE(target.mergeTracksFrom(source));
    EXPECT_NE(OProject(source.getId()).getId(), 0u);
    EXPECT_EQ(readAll(path(source.getId(), right, "wav")), QByteArray("RIFF Right"));
    EXPECT_EQ(trackNames(source.getId()), QStringLiteral("Right,Mono"));
    // "Left" had already moved and stays moved. The two tracks that remain in the source are
    // numbered again from 1.
    EXPECT_EQ(trackPlaces(source.getId()), QStringLiteral("1,2"));
    EXPECT_EQ(trackNames(target.getId()), QStringLiteral("T1,T2,Left"));

    QFile::remove(path(target.getId(), right, "wav"));
    // Calling it again picks up where it stopped: `source` was loaded before "Left" moved, yet the
    // target ends up with that track once.
    EXPECT_TRUE(target.mergeTracksFrom(source));
    // The source's row and folder go only now, when all its tracks have arrived.
    EXPECT_EQ(OProject(source.getId()).getId(), 0u);
    EXPECT_FALSE(QDir(LibraryFiles::projectDir(source.getId())).exists());
    EXPECT_EQ(trackNames(target.getId()), QStringLiteral("T1,T2,Left,Right,Mono"));
    EXPECT_EQ(trackPlaces(target.getId()), QStringLiteral("1,2,3,4,5"));
    EXPECT_EQ(readAll(path(target.getId(), mono, "wav")), QByteArray("RIFF Mono"));
}

TEST_F(ProjectCopy, MergeRefusesMoreThanSixteenTracks)
{
    OProject big = newProject(QStringLiteral("Big"));
    for (int i = 0; i < 14; ++i)
        addTrack(big, QStringLiteral("t%1").arg(i));
    EXPECT_FALSE(big.mergeTracksFrom(source)); // 14 + 3
    // The limit is checked before anything moves, so the source still has all three tracks.
    EXPECT_EQ(trackNames(source.getId()), QStringLiteral("Left,Right,Mono"));
    // Deleted through a separate object. The next merge then lands exactly on 16, which is still
    // allowed.
    OTrack(big.getTracks().first().getId()).deleteFromDB();
    EXPECT_TRUE(big.mergeTracksFrom(source)); // 13 + 3
    EXPECT_EQ(big.getTracks().size(), 16);
}

} // namespace
