// PDF scores with their page-turn points and files.

#include "DbMngr.h"
#include "OPdf.h"
#include "test_support.h"

#include <QFile>
#include <QJsonDocument>

#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<quint32, quint32>>; // (time ms, page)

// Drops the point ids, so lists of different scores can be compared by time and page.
Points points(const QList<OPdfSync> &list)
{
    Points out;
    for (const OPdfSync &p : list)
        out.emplace_back(p.getTime(), p.getPage());
    return out;
}

// Reads the rows afresh, to tell what was stored from what an OPdf object holds in memory.
Points storedPoints(quint32 scoreId)
{
    return points(OPdfSync::getPdfSyncFromDb(int(scoreId)));
}

class PdfScores : public LibraryFixture
{
protected:
    QString scoreFile(quint32 id) const { return dataDir() + QStringLiteral("/scores/%1.pdf").arg(id); }
    void writeFile(const QString &path, const QByteArray &content) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A file that can't be opened reads as empty, so a missing copy fails the content check.
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(PdfScores, NewScoreStartsAtPageOneAndKeepsPointsByTime)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    ASSERT_EQ(score.getId(), 1u);
    EXPECT_EQ(score.getInstrument().getId(), 1u);
    // createPdf adds the first point itself: page 1 at 0 ms.
    EXPECT_EQ(points(score.getSync()), (Points{{0, 1}}));

    EXPECT_TRUE(score.addSync(900, 3));
    // Added after the later point on purpose: the list has to come back sorted by time, not in
    // order of entry.
    EXPECT_TRUE(score.addSync(400, 2));
    const Points expected{{0, 1}, {400, 2}, {900, 3}};
    EXPECT_EQ(points(score.getSync()), expected);
    EXPECT_EQ(points(OPdf(1).getSync()), expected);

    // Names are not made unique.
    EXPECT_EQ(OPdf::createPdf(QStringLiteral("Lead")).getName(), QStringLiteral("Lead"));
}

TEST_F(PdfScores, CopyHasTheSamePointsInstrumentAndFile)
{
    OPdf source = OPdf::createPdf(QStringLiteral("Bass"));
    ASSERT_TRUE(source.addSync(700, 2));
    // createPdf gets only a name, so the test supplies the file for the copy to duplicate.
    writeFile(scoreFile(source.getId()), "%PDF-source");

    OPdf copy = source.copy();
    ASSERT_NE(copy.getId(), 0u);
    ASSERT_NE(copy.getId(), source.getId());
    EXPECT_EQ(copy.getName(), QStringLiteral("Bass"));
    EXPECT_EQ(copy.getInstrument().getId(), source.getInstrument().getId());
    // Both scores begin with {0, 1}. A copy that kept its own starting point and added the
    // source's would hold it twice.
    const Points expected{{0, 1}, {700, 2}};
    EXPECT_EQ(points(copy.getSync()), expected);
    EXPECT_EQ(storedPoints(copy.getId()), expected);
    EXPECT_EQ(readFile(scoreFile(copy.getId())), QByteArray("%PDF-source"));
    // The copy belongs to no project.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_project FROM scores WHERE id = %1").arg(copy.getId())),
              QStringList{"0"});

    // A copy of a copy still has the same points.
    const OPdf second = copy.copy();
    EXPECT_EQ(storedPoints(second.getId()), expected);
    EXPECT_EQ(storedPoints(source.getId()), expected);
}

TEST_F(PdfScores, CopyTakesTheSourceInstrument)
{
    // The library already holds "Generic" as instrument 1, so this row becomes number 2.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO instruments(name) VALUES('Viola')"));
    OPdf source = OPdf::createPdf(QStringLiteral("Part"));
    source.setInstrument(OInstrument(2));
    ASSERT_TRUE(source.saveToDB());
    // Source and copy are both loaded again by id, so the instrument must have gone through the
    // scores rows.
    const OPdf copy = OPdf(source.getId()).copy();
    EXPECT_EQ(OPdf(copy.getId()).getInstrument().getName(), QStringLiteral("Viola"));
}

TEST_F(PdfScores, FailedCreateStopsTheCopy)
{
    OPdf source = OPdf::createPdf(QStringLiteral("Keys"));
    ASSERT_TRUE(source.addSync(300, 2));
    // The trigger blocks new scores but not new points. A copy that went on with id 0 would leave
    // rows in pdfsync, which the last check looks for.
    ASSERT_TRUE(sqlExec(dbPath(), "CREATE TRIGGER no_scores BEFORE INSERT ON scores BEGIN SELECT RAISE(ABORT, 'full'); END"));

    LogCapture log;
    EXPECT_EQ(OPdf::createPdf(QStringLiteral("x")).getId(), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("Create pdf result FAIL, id 0")));
    EXPECT_FALSE(log.contains(QStringLiteral("Expect id")));

    const OPdf copy = source.copy();
    EXPECT_EQ(copy.getId(), 0u);
    EXPECT_FALSE(QFile::exists(scoreFile(0)));
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT COUNT(*) FROM pdfsync WHERE id_pdf = 0"), QStringList{"0"});
}

TEST_F(PdfScores, PointsOnlyForExistingScores)
{
    OPdf missing(42);
    EXPECT_EQ(missing.getId(), 0u);
    // A score that isn't found still carries instrument 1, although its own id is 0.
    EXPECT_EQ(missing.getInstrument().getId(), 1u);
    EXPECT_FALSE(missing.addSync(100, 2));
    // With the id forced to 42 the object looks valid, so addSync has to check for the row itself.
    missing.setId(42);
    EXPECT_FALSE(missing.addSync(100, 2));
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT COUNT(*) FROM pdfsync"), QStringList{"0"});
}

TEST_F(PdfScores, ModifyAndRemoveTouchOnlyThisScoresPoints)
{
    OPdf mine = OPdf::createPdf(QStringLiteral("Mine"));
    OPdf theirs = OPdf::createPdf(QStringLiteral("Theirs"));
    ASSERT_TRUE(theirs.addSync(500, 4));
    // Points sort by time: index 0 is the starting point, and index 1 in the other score is the
    // one at 500 ms.
    const quint32 minePoint = mine.getSync().at(0).getId();
    const quint32 theirPoint = theirs.getSync().at(1).getId();

    EXPECT_TRUE(mine.modSync(minePoint, 10, 2));
    // The starting point can be changed like any other; no new {0, 1} takes its place.
    EXPECT_EQ(points(mine.getSync()), (Points{{10, 2}}));
    // A point id alone isn't enough: the point must belong to the score it is changed through.
    // Another score's point and an unknown id both give false.
    EXPECT_FALSE(mine.modSync(theirPoint, 20, 9));
    EXPECT_FALSE(mine.modSync(9999, 20, 9));
    EXPECT_EQ(storedPoints(theirs.getId()), (Points{{0, 1}, {500, 4}}));

    EXPECT_FALSE(mine.removeSync(theirPoint));
    EXPECT_TRUE(theirs.removeSync(theirPoint));
    EXPECT_EQ(points(theirs.getSync()), (Points{{0, 1}}));

    // OPdfSync works by point id without going through a score. Once the row is deleted, saving
    // returns false and doesn't create it again.
    OPdfSync point(minePoint);
    point.setPage(7);
    EXPECT_TRUE(point.saveToDb());
    EXPECT_EQ(OPdfSync(minePoint).getPage(), 7u);
    EXPECT_TRUE(point.deleteFromDb());
    EXPECT_FALSE(point.deleteFromDb());
    EXPECT_FALSE(point.saveToDb());
}

TEST_F(PdfScores, ClearLeavesOnlyTheStartingPoint)
{
    OPdf score = OPdf::createPdf(QStringLiteral("S"));
    // Adds (1000, 2) up to (4000, 5), so five points are there before the clear.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(score.addSync(i * 1000, i + 1));
    EXPECT_TRUE(score.clearSync());
    EXPECT_EQ(points(score.getSync()), (Points{{0, 1}}));
    EXPECT_EQ(storedPoints(score.getId()), (Points{{0, 1}}));
}

TEST_F(PdfScores, DeleteRemovesRowPointsAndFileOnce)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Gone"));
    OPdf kept = OPdf::createPdf(QStringLiteral("Kept"));
    ASSERT_TRUE(score.addSync(100, 2));
    writeFile(scoreFile(score.getId()), "%PDF");
    writeFile(scoreFile(kept.getId()), "%PDF");

    EXPECT_TRUE(score.deletePdf());
    EXPECT_FALSE(QFile::exists(scoreFile(score.getId())));
    EXPECT_TRUE(storedPoints(score.getId()).empty());
    EXPECT_EQ(OPdf(score.getId()).getId(), 0u);
    // With the row gone, a second delete reports false, and the other score keeps its file and
    // point.
    EXPECT_FALSE(score.deletePdf());
    EXPECT_TRUE(QFile::exists(scoreFile(kept.getId())));
    EXPECT_EQ(storedPoints(kept.getId()), (Points{{0, 1}}));
}

TEST_F(PdfScores, ListAndDescription)
{
    OPdf a = OPdf::createPdf(QStringLiteral("A"));
    OPdf::createPdf(QStringLiteral("B"));
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE scores SET id_instr = 55 WHERE id = 2"));
    const QList<OPdf> all = OPdf::getAllPdf();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].getName(), QStringLiteral("A"));
    // The list leaves out the points, although score A has its starting one; load a score by id to
    // get them.
    EXPECT_TRUE(all[0].getSync().isEmpty());
    EXPECT_EQ(all[0].getInstrument().getName(), QStringLiteral("Generic"));
    // An instrument id without a row gives 0 here and doesn't fall back to "Generic".
    EXPECT_EQ(all[1].getInstrument().getId(), 0u); // names no instrument row

    ASSERT_TRUE(a.addSync(2500, 2));
    // "tick" is the point's time in ms. QJsonObject writes its keys in alphabetical order, so the
    // text can be compared byte for byte.
    EXPECT_EQ(a.getJsonContent().toJson(QJsonDocument::Compact),
              QByteArray(R"({"id":1,"instrument":"Generic","instrumentId":1,"name":"A",)"
                         R"("pages":[{"page":1,"tick":0},{"page":2,"tick":2500}]})"));
}

} // namespace
