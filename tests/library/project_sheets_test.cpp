// Lyrics and chord sheets, click information and scores of a project.

#include "library_test_support.h"

#include "LibraryFiles.h"
#include "OClickInfo.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Covers what hangs on a project besides its tracks: lyrics and chord sheets, click information
// and scores. Tests add rows through the project or by direct SQL, then compare the stored text,
// the objects read back and the answer of a library query. The project keeps loaded lists of
// sheets and scores, and deletion works by index into them, so a list must be loaded before an
// index means anything. Scores also own a file on disk, which ties attaching and deleting to the
// state of that file.
class ProjectSheets : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = newProject(QStringLiteral("Song"));
    }
    // Builds a sheet in memory and stores nothing. Text that does not parse would give a null
    // document, since fromJson reports no error here.
    static OLyrics lyricsOf(const char *json, const QString &name = QStringLiteral("Lyrics"))
    {
        OLyrics sheet;
        sheet.setName(name);
        sheet.setContent(QJsonDocument::fromJson(json));
        return sheet;
    }
    OProject project;
};

TEST_F(ProjectSheets, SheetsAreStoredIndentedAndServedCompact)
{
    ASSERT_TRUE(project.addLyrics(lyricsOf(R"({"data":[{"text":"a","end_tick":0,"syl":[]}]})")));
    // The keys come out sorted as end_tick, syl, text although the input had text first, because
    // Qt's JSON objects keep their keys in order. The stored form is therefore not the text that
    // was passed in.
    EXPECT_EQ(value("SELECT content FROM lyrics"),
              QStringLiteral("{\n    \"data\": [\n        {\n            \"end_tick\": 0,\n            \"syl\": [\n"
                             "            ],\n            \"text\": \"a\"\n        }\n    ]\n}\n"));
    const QJsonObject result = runLibraryQuery(
        QStringLiteral("{ project(id: \"%1\") { lyrics { name content } chords { name content } } }").arg(wireId(project.getId())));
    // The same document is served without spaces or line breaks, whatever its layout in the
    // database.
    EXPECT_EQ(result["data"]["project"]["lyrics"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Lyrics"}, {"content", R"({"data":[{"end_tick":0,"syl":[],"text":"a"}]})"}}}))
        << pretty(result);
    EXPECT_EQ(result["data"]["project"]["chords"].toArray(), QJsonArray());

    // Sheets written by hand or by older versions: anything reads, non-JSON as empty content.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO chords(id_project, name, content) VALUES(%1, 'c1', '[1,2]'), "
                                    "(%1, NULL, 'not json'), (%1, 'c3', '')").arg(project.getId())));
    // Three rows that addChords would not have written test the reader: an array as root, a NULL
    // name with broken text, and empty text. None may be dropped, so callers must expect null
    // content.
    const QList<OChords> chords = project.getChordsFromDb();
    ASSERT_EQ(chords.size(), 3);
    EXPECT_TRUE(chords[0].getContent().isArray());
    EXPECT_TRUE(chords[1].getContent().isNull());
    EXPECT_TRUE(chords[2].getContent().isNull());
    const QJsonObject served = runLibraryQuery(
        QStringLiteral("{ project(id: \"%1\") { chords { name content } } }").arg(wireId(project.getId())));
    // In the answer, a NULL name and unreadable content both become empty strings rather than
    // null.
    EXPECT_EQ(served["data"]["project"]["chords"].toArray(),
              (QJsonArray{QJsonObject{{"name", "c1"}, {"content", "[1,2]"}}, QJsonObject{{"name", ""}, {"content", ""}},
                          QJsonObject{{"name", "c3"}, {"content", ""}}}));
}

TEST_F(ProjectSheets, TheFirstSheetIsTheOldest)
{
    // Rows stored out of id order on disk still list by id.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO lyrics(id, id_project, name, content) VALUES(9, %1, 'newer', '{}'), "
                                    "(3, %1, 'older', '{}')").arg(project.getId())));
    // The row with id 3 was inserted after the one with id 9 and still comes first, so index 0
    // means the lowest id.
    EXPECT_EQ(project.getLyrics().first().getName(), QStringLiteral("older"));
    // The index refers to the list loaded just above, so this removes 'older'.
    project.deleteLyrics(0);
    EXPECT_EQ(column("SELECT name FROM lyrics"), QStringList{"newer"});
    // One sheet is left, at index 0, so -1 and 1 fall just outside on either side and must do
    // nothing.
    project.deleteLyrics(-1);
    project.deleteLyrics(1);
    EXPECT_EQ(column("SELECT name FROM lyrics"), QStringList{"newer"});

    // The loaded list stays as it was until a reload.
    ASSERT_TRUE(project.addLyrics(lyricsOf("{}", QStringLiteral("third"))));
    // The list still holds just 'newer', while the table already has 'third' as well; passing true
    // reads it again.
    EXPECT_EQ(project.getLyrics().size(), 1);
    EXPECT_EQ(project.getLyrics(true).size(), 2);

    // Replacing drops every sheet of the kind.
    ASSERT_TRUE(project.replaceLyrics(lyricsOf(R"({"data":[]})", QStringLiteral("imported"))));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM lyrics WHERE id_project = %1").arg(project.getId())),
              QStringList{"imported"});
}

TEST_F(ProjectSheets, UntimedRowsGetTimes)
{
    ASSERT_TRUE(project.addLyrics(lyricsOf(R"({"data":[{"end_tick":99999999},{"end_tick":5000},{"end_tick":99999999},"x"]})")));
    // The method works on the loaded list, so it returns 0 although a sheet is stored.
    EXPECT_EQ(project.replaceLyricsTimestamps(), 0); // nothing loaded yet
    project.getLyrics();
    // The result counts the rows of the sheet, not the changed ones: it is 4, although the second
    // row keeps its time and the last is a bare string.
    EXPECT_EQ(project.replaceLyricsTimestamps(), 4);
    const QJsonArray rows = project.getLyrics()[0].getContent()["data"].toArray();
    // The first and third rows held 99999999 and get 200 and 2200, so the new time depends on the
    // row's position. The 5000 between them is left alone.
    EXPECT_EQ(rows[0]["end_tick"].toInt(), 200);
    EXPECT_EQ(rows[1]["end_tick"].toInt(), 5000);
    EXPECT_EQ(rows[2]["end_tick"].toInt(), 2200);
    EXPECT_EQ(rows[3].toObject(), QJsonObject());

    // A root that is an array has no data member, and the call replaces it with an object holding
    // an empty data array.
    OLyrics noData = lyricsOf("[1]");
    noData.replaceTimestamps();
    EXPECT_EQ(noData.getContent().object(), (QJsonObject{{"data", QJsonArray()}}));
}

TEST_F(ProjectSheets, ClickInformationAnswersTheNewestRow)
{
    // Without a row the loaded record answers project id 0, which is how a caller tells that
    // nothing was found.
    EXPECT_EQ(OClickInfo(project.getId()).getProjectId(), 0u);
    for (quint32 bpm : {100u, 128u}) {
        OClickInfo info;
        info.setBpm(bpm);
        info.setSign(QStringLiteral("4/4"));
        info.setPrecount(QStringLiteral("2 Battute"));
        // Making the offset ten times the tempo ties the two fields together: 1280 can only come
        // from the row with 128.
        info.setOffset(bpm * 10);
        ASSERT_TRUE(info.addInfo(project.getId()));
    }
    // Rows pile up, since addInfo does not replace the earlier one; loading by project picks the
    // one added last.
    const OClickInfo current(project.getId());
    EXPECT_EQ(current.getBpm(), 128u);
    EXPECT_EQ(current.getOffset(), 1280u);
    EXPECT_EQ(current.getProjectId(), project.getId());
    EXPECT_EQ(OClickInfo::getAllClickInfos().size(), 2);
    const QJsonObject served = runLibraryQuery(
        QStringLiteral("{ project(id: \"%1\") { click_info { bpm sign precount offset } } }").arg(wireId(project.getId())));
    EXPECT_EQ(served["data"]["project"]["click_info"].toObject(),
              (QJsonObject{{"bpm", 128}, {"sign", "4/4"}, {"precount", "2 Battute"}, {"offset", 1280}}));

    EXPECT_TRUE(OClickInfo::deleteFromDb(project.getId())); // both rows went
    // The answer tells whether rows were removed, so a repeat on an empty table gives false.
    EXPECT_FALSE(OClickInfo::deleteFromDb(project.getId()));
    EXPECT_EQ(value("SELECT COUNT(*) FROM clickinfo"), QStringLiteral("0"));
}

TEST_F(ProjectSheets, NoSheetsForProjectsThatDoNotExist)
{
    OProject none;
    // A record with id 0 and one with id 4242 but no row are both refused, so no sheet is left
    // without a project.
    EXPECT_FALSE(none.addLyrics(lyricsOf("{}")));
    EXPECT_FALSE(none.addChords(OChords()));
    OProject missing;
    missing.setId(4242);
    EXPECT_FALSE(missing.addLyrics(lyricsOf("{}")));
    EXPECT_FALSE(missing.replaceChords(OChords()));
    EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM lyrics) + (SELECT COUNT(*) FROM chords)"), QStringLiteral("0"));
}

TEST_F(ProjectSheets, ScoresAttachOnlyWithTheirFile)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    ASSERT_NE(score.getId(), 0u);
    EXPECT_FALSE(project.addScore(score)); // no file yet
    // A score that is not attached has project id 0, and the refused call must leave it that way.
    EXPECT_EQ(value(QStringLiteral("SELECT id_project FROM scores WHERE id = %1").arg(score.getId())), QStringLiteral("0"));

    const QString file = LibraryFiles::scorePath(score.getId());
    ASSERT_TRUE(writeBytes(file, 100));
    EXPECT_TRUE(project.addScore(score));
    EXPECT_EQ(value(QStringLiteral("SELECT id_project FROM scores WHERE id = %1").arg(score.getId())),
              QString::number(project.getId()));

    // A score id without a row, and a project without a row, attach nothing.
    OPdf ghost;
    // Here the file exists but the row does not, the opposite of the first refusal, so addScore
    // needs both.
    ghost.setId(77);
    ASSERT_TRUE(writeBytes(LibraryFiles::scorePath(77), 1));
    EXPECT_FALSE(project.addScore(ghost));
    OProject missing;
    missing.setId(4242);
    // A refused attach must not take the score from its present owner, which the next check
    // confirms.
    EXPECT_FALSE(missing.addScore(score));
    EXPECT_EQ(value(QStringLiteral("SELECT id_project FROM scores WHERE id = %1").arg(score.getId())),
              QString::number(project.getId()));

    ASSERT_TRUE(score.addSync(500, 2));
    ASSERT_EQ(project.getScores().size(), 1);
    EXPECT_EQ(project.getScores().first().getSync().size(), 2);
    // Deleting by index removes the score's row, its sync rows and its file together.
    project.deleteScore(0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM scores"), QStringLiteral("0"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM pdfsync"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ProjectSheets, AScoreWhoseRowIsGoneKeepsItsFile)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    ASSERT_TRUE(writeBytes(LibraryFiles::scorePath(score.getId()), 100));
    ASSERT_TRUE(project.addScore(score));
    // The list is loaded while the row still exists, so that index 0 points to an entry that goes
    // stale below.
    project.getScores(true);
    // Another client deletes the row; the file is no longer this list's to remove.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM scores WHERE id = %1").arg(score.getId())));
    project.deleteScore(0);
    EXPECT_TRUE(QFile::exists(LibraryFiles::scorePath(score.getId())));
    // The stale entry leaves the loaded list even though its file was kept.
    EXPECT_TRUE(project.getScores(false).isEmpty());
}

} // namespace
