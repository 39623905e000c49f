// Operations on the catalogue records: groups, instruments, folders, media and scores.

#include "DeviceHarness.h"

#include "OInstrument.h"
#include "OMedia.h"
#include "OPdf.h"

#include <QDir>
#include <QFile>

namespace {

using ServiceCatalogue = DeviceTest;

// Makes a one-byte file, with the folders above it, to stand for a stored media file or score. An
// existing file is cut to that byte. A folder that could not be made shows as a failed open, hence
// as false.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

TEST_F(ServiceCatalogue, FreshLibraryLists)
{
    const QJsonObject data = dataOf(run(QStringLiteral("{ pdfList { id } mediaList { id } folders { id } configs { name } }")));
    EXPECT_EQ(compact(data.value("pdfList")), QStringLiteral("[]"));
    EXPECT_EQ(compact(data.value("mediaList")), QStringLiteral("[]"));
    EXPECT_EQ(compact(data.value("folders")), QStringLiteral("[]"));
    // Unlike the other lists, the settings are filled from the start.
    EXPECT_FALSE(data.value("configs").toArray().isEmpty());

    const QJsonObject missing = dataOf(run(QStringLiteral(
        "{ pdf(id:\"OTk5\") { id instrument { id } sync { id } } media(id:\"OTk5\") { id } }")));
    // A score that is not there answers id 0 and no sync entries, yet its instrument is the
    // generic one, id 1 (MQ==).
    EXPECT_EQ(compact(missing.value("pdf")), QStringLiteral("{\"id\":\"MA==\",\"instrument\":{\"id\":\"MQ==\"},\"sync\":[]}"));
    EXPECT_EQ(missing.value("media").toObject().value("id").toString(), QStringLiteral("MA=="));
}

TEST_F(ServiceCatalogue, GroupsAndInstruments)
{
    // Instruments 2..5; instrument 5 holds two scores.
    for (int i = 2; i <= 5; ++i)
        ASSERT_EQ(OInstrument::addInstrument(QStringLiteral("I%1").arg(i)).getId(), quint32(i));
    // The scores give the deletion of instrument 5 something to move.
    for (int i = 0; i < 2; ++i) {
        OPdf score = OPdf::createPdf(QStringLiteral("S%1").arg(i));
        score.setInstrument(OInstrument(5));
        ASSERT_TRUE(score.saveToDB());
    }

    // The generic instrument, id 1, cannot be deleted.
    const QJsonObject answer = dataOf(run(QStringLiteral(
        "mutation { generic: deleteInstrument(id:\"MQ==\") five: deleteInstrument(id:\"NQ==\") }")));
    EXPECT_FALSE(answer.value("generic").toBool());
    EXPECT_TRUE(answer.value("five").toBool());
    // Deleting an instrument keeps its scores: both that held instrument 5 now hold the generic
    // one.
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ pdfList { instrument { id } } }"))).value("pdfList")),
              QStringLiteral("[{\"instrument\":{\"id\":\"MQ==\"}},{\"instrument\":{\"id\":\"MQ==\"}}]"));

    // I2 still exists, so a second instrument of that name gets a number. Group names are not made
    // unique: two groups called Horns differ only by id.
    const QJsonObject added = dataOf(run(QStringLiteral(
        "mutation { a: addInstrument(name:\"I2\") { name } b: addGroup(name:\"Horns\") { id name } "
        "c: addGroup(name:\"Horns\") { id name } }")));
    EXPECT_EQ(added.value("a").toObject().value("name").toString(), QStringLiteral("I2 (1)"));
    EXPECT_EQ(added.value("b").toObject().value("name").toString(), QStringLiteral("Horns"));
    EXPECT_EQ(added.value("c").toObject().value("name").toString(), QStringLiteral("Horns"));
    EXPECT_NE(added.value("b").toObject().value("id"), added.value("c").toObject().value("id"));

    // Renaming id 999 answers false and not an error. Group 1, unlike instrument 1, can be
    // deleted.
    const QJsonObject renames = dataOf(run(QStringLiteral(
        "mutation { g: updateGroupName(id:\"OTk5\", name:\"x\") i: updateInstrumentName(id:\"OTk5\", name:\"x\") "
        "ok: updateGroupName(id:\"Mg==\", name:\"Voice\") d: deleteGroup(id:\"MQ==\") }")));
    EXPECT_FALSE(renames.value("g").toBool());
    EXPECT_FALSE(renames.value("i").toBool());
    EXPECT_TRUE(renames.value("ok").toBool());
    EXPECT_TRUE(renames.value("d").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name FROM groups WHERE id = 2")), QStringList{QStringLiteral("Voice")});
    EXPECT_TRUE(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM groups WHERE id = 1")).isEmpty());
}

TEST_F(ServiceCatalogue, Folders)
{
    // Folder names are made unique in the same way as instrument names.
    const QJsonObject added = dataOf(run(QStringLiteral(
        "mutation { a: addFolder(name:\"F\") { id name } b: addFolder(name:\"F\") { id name } }")));
    EXPECT_EQ(added.value("a").toObject().value("name").toString(), QStringLiteral("F"));
    EXPECT_EQ(added.value("b").toObject().value("name").toString(), QStringLiteral("F (1)"));

    LogCapture logs;
    const QJsonObject renamed = dataOf(run(QStringLiteral(
        "mutation { a: updateFolderName(id:\"OTk5\", name:\"Gone\") b: updateFolderName(id:\"MQ==\", name:\"Live\") }")));
    EXPECT_FALSE(renamed.value("a").toBool());
    EXPECT_TRUE(renamed.value("b").toBool());
    // The log shows id 0 for the unknown folder, since the record that was looked up is empty, and
    // not the 999 that was asked for. The parentheses keep the commas of the list from splitting
    // the macro's arguments.
    EXPECT_EQ(logs.matching(QStringLiteral("Apply update folder name")),
              (QStringList{QStringLiteral("default|debug|Apply update folder name Gone (id 0) false"),
                           QStringLiteral("default|debug|Apply update folder name Live (id 1) true")}));

    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteFolder(id:\"MQ==\") }"))).value("deleteFolder").toBool());
    // The second deletion finds no row and answers false.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { deleteFolder(id:\"MQ==\") }"))).value("deleteFolder").toBool());
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("{ folders { id } }"))).value("folders")), QList<qint64>{2});
}

TEST_F(ServiceCatalogue, MediaDeletions)
{
    QList<quint32> ids;
    for (int i = 0; i < 3; ++i) {
        // The record alone leaves no file to check, so touch puts one at the path it names.
        const OMedia media = OMedia::addMedia(QStringLiteral("clip%1").arg(i), 1, 10, QStringLiteral("mp4"));
        ASSERT_TRUE(touch(media.getPath()));
        ids.append(media.getId());
    }
    // Taken now, because once the row is deleted the id no longer leads to the path.
    const QString first = OMedia(ids[0]).getPath();

    struct Case
    {
        QString list;
        int count; // -1: a field error
    };
    // The cases build on each other and must keep this order. An id given twice counts once,
    // because the row is gone the second time. In the last list ids[1] is deleted before the null
    // fails the field, so the answer gives no count although a row is gone.
    const Case cases[] = {
        {QStringLiteral("[]"), 0},
        {QStringLiteral("[\"%1\", \"%1\"]").arg(wireId(ids[0])), 1},
        {QStringLiteral("[\"%1\", null, \"%2\"]").arg(wireId(ids[1]), wireId(ids[2])), -1},
    };
    for (const Case &c : cases) {
        const QJsonObject answer = run(QStringLiteral("mutation { deleteBlockMedia(media_ids: %1) }").arg(c.list));
        if (c.count < 0) {
            EXPECT_TRUE(dataOf(answer).value("deleteBlockMedia").isNull());
            EXPECT_EQ(errorsOf(answer).size(), 1);
        } else {
            EXPECT_EQ(dataOf(answer).value("deleteBlockMedia").toInt(), c.count) << c.list;
        }
    }
    // The deletion removes the file as well as the row.
    EXPECT_FALSE(QFile::exists(first));
    // The entry before the null one stays deleted; the one after it was never reached.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM media")), QStringList{QString::number(ids[2])});

    // Only ids[2] is left to rename; 999 shows that a missing row answers false for both the
    // rename and the deletion.
    const QJsonObject renamed = dataOf(run(QStringLiteral("mutation { a: updateMediaName(id:\"%1\", name:\"Intro\") b: updateMediaName(id:\"OTk5\", name:\"x\") c: deleteMedia(id:\"OTk5\") }")
                                               .arg(wireId(ids[2]))));
    EXPECT_TRUE(renamed.value("a").toBool());
    EXPECT_FALSE(renamed.value("b").toBool());
    EXPECT_FALSE(renamed.value("c").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name FROM media")), QStringList{QStringLiteral("Intro")});
}

TEST_F(ServiceCatalogue, Scores)
{
    OPdf score = OPdf::createPdf(QStringLiteral("Lead"));
    // Id 0 is that of a record that is not there, so the score must have another before it is
    // used.
    ASSERT_NE(score.getId(), 0u);
    // Four entries, from page 2 at 1000 to page 5 at 4000, none of them equal to the entry
    // expected after the deletion.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(score.addSync(i * 1000, i + 1));
    // The file is named after the score's id; it is made here so that its removal can be seen at
    // the end.
    const QString file = dataDir() + QStringLiteral("/scores/%1.pdf").arg(score.getId());
    ASSERT_TRUE(touch(file));
    const QString id = wireId(score.getId());

    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteAllPdfSync(id_pdf:\"%1\") }").arg(id))).value("deleteAllPdfSync").toBool());
    // An existing score without entries of its own still answers one, page 1 at time 0, where a
    // missing score answers an empty list.
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ pdf(id:\"%1\") { sync { time page } } }").arg(id))).value("pdf")),
              QStringLiteral("{\"sync\":[{\"page\":1,\"time\":0}]}"));

    // The instrument's id is not required to exist: 999 is accepted and the score then holds
    // instrument 0, as the row below shows. An unknown score does answer false.
    const QJsonObject edits = dataOf(run(QStringLiteral(
        "mutation { a: updatePdfName(id_pdf:\"%1\", name:\"Bass\") b: updatePdfInstrument(id_instr:\"OTk5\", id_pdf:\"%1\") "
        "c: updatePdfName(id_pdf:\"OTk5\", name:\"x\") }").arg(id)));
    EXPECT_TRUE(edits.value("a").toBool());
    EXPECT_TRUE(edits.value("b").toBool());
    EXPECT_FALSE(edits.value("c").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name || ',' || id_instr FROM scores")), QStringList{QStringLiteral("Bass,0")});

    // Deleting the score takes its file and its sync rows with it; the count covers the whole
    // table, as this is its only score.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deletePdf(id_pdf:\"%1\") }").arg(id))).value("deletePdf").toBool());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM pdfsync")), QStringList{QStringLiteral("0")});
}

} // namespace
