// Lyrics and chords of an uploaded MP3 file, read through the player, stored on the project.

#include "library_test_support.h"

#include "DatamodelUtils.h"
#include "StubPlayer.h"

namespace {

// A player whose extraction answers fixed documents and records what it was asked.
class SongPlayer : public StubPlayer
{
public:
    QJsonDocument extractLyrics(qint32 projectId, QString path, qint64 offset) override
    {
        // Project id, path and offset go into one string, so a test can compare complete calls and
        // their order with a single list.
        asked.append(QStringLiteral("lyrics %1 %2 %3").arg(projectId).arg(path).arg(offset));
        return lyrics;
    }
    QJsonDocument extractChords(qint32 projectId, QString path, qint64 offset) override
    {
        asked.append(QStringLiteral("chords %1 %2 %3").arg(projectId).arg(path).arg(offset));
        return chords;
    }
    // Left unset, these are null documents, which stand for a file that has no text to extract.
    QJsonDocument lyrics;
    QJsonDocument chords;
    QStringList asked;
};

QJsonDocument json(const char *text)
{
    return QJsonDocument::fromJson(text);
}

using Mp3Import = LibraryTest;

TEST_F(Mp3Import, TheFilesSheetsTakeThePlaceOfAnEarlierImport)
{
    OProject project = newProject(QStringLiteral("Song"));
    SongPlayer player;
    player.lyrics = json(R"({"data":[{"text":"La la","end_tick":1250,"syl":[{"charat":2,"tick":1250}]}]})");
    player.chords = json(R"({"data":[{"chord":"Am","tick":1250}]})");
    // Only a path; no file is written there, since the player answers from its fixed documents.
    const QString mp3 = data(QStringLiteral("projects/%1.mp3").arg(project.getId()));

    EXPECT_TRUE(DatamodelUtils::importMetadataFromMp3(project, &player, mp3, 250));
    // Lyrics are asked for before chords, with the offset of 250 passed on unchanged. The project
    // id handed to the player is 0, not the id of the project that receives the sheets.
    EXPECT_EQ(player.asked, (QStringList{QStringLiteral("lyrics 0 %1 250").arg(mp3), QStringLiteral("chords 0 %1 250").arg(mp3)}));
    QList<OLyrics> lyrics = project.getLyricsFromDb();
    QList<OChords> chords = project.getChordsFromDb();
    ASSERT_EQ(lyrics.size(), 1);
    ASSERT_EQ(chords.size(), 1);
    EXPECT_EQ(lyrics[0].getName(), QStringLiteral("Lyrics"));
    EXPECT_EQ(lyrics[0].getContent(), player.lyrics);
    EXPECT_EQ(chords[0].getName(), QStringLiteral("Chords"));
    EXPECT_EQ(chords[0].getContent(), player.chords);

    // Only the chords differ in the second import. One sheet of each kind afterwards shows that
    // the import replaces the earlier rows instead of adding to them.
    player.chords = json(R"({"data":[{"chord":"C","tick":0}]})");
    EXPECT_TRUE(DatamodelUtils::importMetadataFromMp3(project, &player, mp3, 0));
    lyrics = project.getLyricsFromDb();
    chords = project.getChordsFromDb();
    ASSERT_EQ(lyrics.size(), 1);
    ASSERT_EQ(chords.size(), 1);
    EXPECT_EQ(chords[0].getContent(), player.chords);
}

TEST_F(Mp3Import, AFileWithoutTextStillGetsBothSheets)
{
    // A file whose text blocks are missing or broken extracts as nothing.
    OProject project = newProject(QStringLiteral("Song"));
    SongPlayer player;
    EXPECT_TRUE(DatamodelUtils::importMetadataFromMp3(project, &player, data(QStringLiteral("x.mp3")), 0));
    ASSERT_EQ(project.getLyricsFromDb().size(), 1);
    // The sheet's row exists all the same; its null document is stored and read back as null.
    EXPECT_TRUE(project.getLyricsFromDb()[0].getContent().isNull());
    EXPECT_EQ(project.getChordsFromDb().size(), 1);
}

TEST_F(Mp3Import, AProjectThatIsGoneOrNoPlayerStoresNothing)
{
    // An id set by hand, with no row behind it in the database.
    OProject gone;
    gone.setId(999);
    SongPlayer player;
    LogCapture log;
    EXPECT_FALSE(DatamodelUtils::importMetadataFromMp3(gone, &player, data(QStringLiteral("x.mp3")), 0));
    // Both messages are expected: failing to store one sheet does not keep the other from being
    // tried.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to add chords to project id 999")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to add lyrics to project id 999")));
    // value() answers text, so the plus joins the two counts: "0" and "0" give "00", and a row in
    // either table would change it.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM lyrics")) + value(QStringLiteral("SELECT COUNT(*) FROM chords")),
              QStringLiteral("00"));

    OProject project = newProject(QStringLiteral("Song"));
    // This time the project exists and only the player is missing, so the refusal cannot come from
    // the project.
    EXPECT_FALSE(DatamodelUtils::importMetadataFromMp3(project, nullptr, data(QStringLiteral("x.mp3")), 0));
    EXPECT_TRUE(project.getLyricsFromDb().isEmpty());
}

} // namespace
