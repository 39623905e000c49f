// Project operations: queries, additions, sharing, copies, deletions, track order, MIDI, media
// links, folders and offsets.

#include "DeviceHarness.h"

#include "OFolder.h"
#include "OMedia.h"
#include "OProject.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using ServiceProjects = DeviceTest;

// A project without background media: the record answers no media item.
bool noMedia(const QJsonValue &project)
{
    // The query has to ask for media { id }. If the media field wasn't requested, the value is
    // undefined, not null, and the helper answers false.
    const QJsonValue media = project.toObject().value("media");
    return media.isNull() || media.toObject().value("id").toString() == QStringLiteral("MA==");
}

// Counts rows in the database and not in an API answer, so rows left behind by a failed call are
// found as well.
int projectCount(const QString &db)
{
    return sqlColumn(db, QStringLiteral("SELECT count(*) FROM projects")).value(0).toInt();
}

// Reads the saved order from the ord column. The tests compare it with the order in the API's
// answer, which could be right without having been stored.
QList<qint64> trackOrder(const QString &db, quint32 project)
{
    QList<qint64> ids;
    for (const QString &id : sqlColumn(db, QStringLiteral("SELECT id FROM tracks WHERE id_project = %1 ORDER BY ord").arg(project)))
        ids.append(id.toLongLong());
    return ids;
}

// Checks the order of the project list and the filter by media. The projects get the ids 1, 2 and
// 3 in the order they are added: gamma, alpha, Beta.
TEST_F(ServiceProjects, ListsAndMediaProjects)
{
    for (const char *name : {"gamma", "alpha", "Beta"})
        addTestProject(QString::fromLatin1(name));
    const QJsonArray projects = dataOf(run(QStringLiteral("{ projects { name } }"))).value("projects").toArray();
    QStringList names;
    for (const QJsonValue &p : projects)
        names.append(p.toObject().value("name").toString());
    // The order ignores case. Sorted by character codes, "Beta" would come before "alpha".
    EXPECT_EQ(names, (QStringList{"alpha", "Beta", "gamma"}));

    const OMedia media = OMedia::addMedia(QStringLiteral("clip"), 1, 10, QStringLiteral("mp4"));
    // Project 2 is alpha. It alone gets the clip, which leaves 1 and 3 for the list without media.
    OProject withMedia(2);
    withMedia.setMedia(media);
    ASSERT_TRUE(withMedia.saveToDB());
    const QJsonObject data = dataOf(run(QStringLiteral("{ none: mediaProjects(id_media:\"MA==\") { id media { id } } "
                                                       "clip: mediaProjects(id_media:\"%1\") { id media { id } } }")
                                            .arg(wireId(media.getId()))));
    EXPECT_EQ(idsOf(data.value("none")), (QList<qint64>{1, 3}));
    for (const QJsonValue &p : data.value("none").toArray())
        EXPECT_TRUE(noMedia(p)) << compact(p);
    EXPECT_EQ(idsOf(data.value("clip")), QList<qint64>{2});
    // Listed by media, a project answers no media of its own.
    EXPECT_TRUE(noMedia(data.value("clip").toArray().first()));
}

// Shows that a project without a folder argument is refused before a row is made, and that a
// repeated name in the same folder gets a number.
TEST_F(ServiceProjects, AddProject)
{
    const QJsonObject refused = run(QStringLiteral("mutation { addProject(name:\"Song\") { id } }"));
    EXPECT_TRUE(dataOf(refused).value("addProject").isNull());
    EXPECT_EQ(errorsOf(refused).size(), 1);
    EXPECT_EQ(projectCount(dbPath()), 0);

    // The two additions run in order within one mutation, so b finds "Song" taken and becomes
    // "Song (1)".
    const QJsonObject data = dataOf(run(QStringLiteral(
        "mutation { a: addProject(name:\"Song\", folder_id:\"MQ==\") { id name } b: addProject(name:\"Song\", folder_id:\"MQ==\") { id name } }")));
    EXPECT_EQ(data.value("a").toObject().value("name").toString(), QStringLiteral("Song"));
    EXPECT_EQ(data.value("b").toObject().value("name").toString(), QStringLiteral("Song (1)"));
    // Folders on disk are named by id, so two projects with similar names can't share one.
    for (const qint64 id : {1, 2})
        EXPECT_TRUE(QFileInfo(dataDir() + QStringLiteral("/projects/%1").arg(id)).isDir()) << id;
}

// Ending the sharing of a project deletes its tracks on output device 1. The test has two of them
// around one on device 0, and follows rows, files, length and the shared flag.
TEST_F(ServiceProjects, Sharing)
{
    const quint32 p = addTestProject(QStringLiteral("Shared"));
    addTestTrack(p, {.name = "a", .length = 30, .outputDevice = 1});
    addTestTrack(p, {.name = "b", .length = 40, .outputDevice = 0});
    addTestTrack(p, {.name = "c", .length = 50, .outputDevice = 1});
    // Brings the project's length up to date with the three tracks, so the length checked at the
    // end has to come from a new calculation.
    OProject(p).updateLength();
    // The tracks are read before the deletion because their ids are needed afterwards to look for
    // files whose rows are gone. Index 1 is "b", the one that stays.
    const QList<OTrack> tracks = OProject(p).getTracks();
    ASSERT_EQ(tracks.size(), 3);
    const QString id = wireId(p);

    // Not shared: nothing is deleted.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { disableShareProject(id:\"%1\") }").arg(id))).value("disableShareProject").toBool());
    EXPECT_EQ(trackOrder(dbPath(), p).size(), 3);

    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { shareProject(id:\"%1\", shared: true) }").arg(id))).value("shareProject").toBool());
    EXPECT_TRUE(dataOf(run(QStringLiteral("{ project(id:\"%1\") { shared } }").arg(id))).value("project").toObject().value("shared").toBool());
    // Leaving out the shared argument means false, so this call ends the sharing. The row below
    // then holds 0, and the three tracks are not touched by it.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { shareProject(id:\"%1\") }").arg(id))).value("shareProject").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT shared FROM projects")), QStringList{"0"});
    // Shared again, because disableShareProject answers false for a project that isn't.
    run(QStringLiteral("mutation { shareProject(id:\"%1\", shared: true) }").arg(id));

    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { disableShareProject(id:\"%1\") }").arg(id))).value("disableShareProject").toBool());
    EXPECT_EQ(trackOrder(dbPath(), p), QList<qint64>{tracks[1].getId()});
    // Indexes 0 and 2 are "a" and "c". Their audio and the JSON file beside it must both be gone.
    for (const int gone : {0, 2}) {
        EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/projects/%1/%2.wav").arg(p).arg(tracks[gone].getId())));
        EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("/projects/%1/%2.json").arg(p).arg(tracks[gone].getId())));
    }
    EXPECT_TRUE(QFile::exists(dataDir() + QStringLiteral("/projects/%1/%2.wav").arg(p).arg(tracks[1].getId())));
    const QJsonObject after = dataOf(run(QStringLiteral("{ project(id:\"%1\") { length_sec shared } }").arg(id))).value("project").toObject();
    // The length is now that of "b", 40, the only track left. The tracks of 30 and 50 no longer
    // count.
    EXPECT_EQ(after.value("length_sec").toInt(), 40);
    EXPECT_FALSE(after.value("shared").toBool());
}

// Covers single and block copies, and what remains after each way they can fail. The project count
// runs through the whole test as a check: 2 after the first copy, 3 after the stopped block and 5
// after the full one.
TEST_F(ServiceProjects, Copies)
{
    const quint32 f1 = OFolder::addFolder(QStringLiteral("F1")).getId();
    const quint32 f2 = OFolder::addFolder(QStringLiteral("F2")).getId();
    const quint32 p = addTestProject(QStringLiteral("Song"), f1);
    const quint32 track = addTestTrack(p, {.name = "Drums", .length = 12});
    ASSERT_NE(track, 0u);

    const QJsonObject copied = dataOf(run(QStringLiteral("mutation { copyProject(id:\"%1\", folder_id:\"%2\") { id name } }")
                                              .arg(wireId(p), wireId(f2))));
    // copyProject answers with the source project, not with the new one. The id of the copy is
    // therefore taken from the table further down.
    EXPECT_EQ(copied.value("copyProject").toObject().value("id").toString(), wireId(p));
    EXPECT_EQ(copied.value("copyProject").toObject().value("name").toString(), QStringLiteral("Song"));
    // The name stays "Song" in the copy because that name is still free in the other folder.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name || ',' || folder_id FROM projects ORDER BY id")),
              (QStringList{QStringLiteral("Song,%1").arg(f1), QStringLiteral("Song,%1").arg(f2)}));
    // The copy was added last, so it has the highest id.
    const QString copyId = sqlColumn(dbPath(), QStringLiteral("SELECT max(id) FROM projects")).value(0);
    const QString copyTrack = sqlColumn(dbPath(), QStringLiteral("SELECT id FROM tracks WHERE id_project = %1").arg(copyId)).value(0);
    QFile original(OTrack(track).getPath());
    QFile duplicate(dataDir() + QStringLiteral("/projects/%1/%2.wav").arg(copyId, copyTrack));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(duplicate.open(QIODevice::ReadOnly));
    // Comparing the bytes shows that the audio was copied under the new project and track ids, and
    // not just the rows.
    EXPECT_EQ(original.readAll(), duplicate.readAll());

    // No room (400 MB left): nothing copied. A missing source: nothing made.
    m_system.setMemory(4);
    // This failure isn't a GraphQL error: the answer is a project object with the id "MA==", as it
    // is for an unknown source.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyProject(id:\"%1\", folder_id:\"%2\") { id } }").arg(wireId(p), wireId(f2))))
                  .value("copyProject").toObject().value("id").toString(),
              QStringLiteral("MA=="));
    // Room is restored first, so the next failure can only be due to the unknown source.
    m_system.setMemory(8);
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyProject(id:\"OTk5\", folder_id:\"%1\") { id } }").arg(wireId(f2))))
                  .value("copyProject").toObject().value("id").toString(),
              QStringLiteral("MA=="));
    EXPECT_EQ(projectCount(dbPath()), 2);

    // A null entry stops the block after the copies made before it.
    const QJsonObject stopped = run(QStringLiteral("mutation { copyBlockProject(id:[\"%1\", null, \"%1\"], folder_id:\"%2\") { id } }")
                                        .arg(wireId(p), wireId(f2)));
    EXPECT_TRUE(dataOf(stopped).value("copyBlockProject").isNull());
    EXPECT_EQ(errorsOf(stopped).size(), 1);
    // One more than before: the first entry was copied before the null was reached, and that copy
    // isn't taken back although the answer as a whole is null.
    EXPECT_EQ(projectCount(dbPath()), 3);

    // A missing source is skipped: not made, not listed.
    const QJsonObject block = dataOf(run(QStringLiteral("mutation { copyBlockProject(id:[\"%1\", \"OTk5\", \"%1\"], folder_id:\"%2\") { id name } }")
                                             .arg(wireId(p), wireId(f2))));
    const QJsonArray list = block.value("copyBlockProject").toArray();
    // Three ids were sent and two copies are listed, so a caller can't match the answers to the
    // ids by position.
    ASSERT_EQ(list.size(), 2);
    for (const QJsonValue &item : list) {
        // Only the first four letters are compared, because the folder already holds a "Song" and
        // the further copies may carry a number.
        EXPECT_EQ(item.toObject().value("name").toString().left(4), QStringLiteral("Song"));
        // Unlike copyProject, the block answers with the new projects, so none of the ids is that
        // of the source.
        EXPECT_NE(item.toObject().value("id").toString(), wireId(p));
    }
    EXPECT_EQ(projectCount(dbPath()), 5);
    // Guards against a nameless project being left behind for the unknown source.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM projects WHERE name = '' OR name IS NULL")), QStringList{"0"});

    // Without a folder the copy is refused with null, which differs from the "MA==" project of the
    // failures above.
    const QJsonObject noFolder = run(QStringLiteral("mutation { copyProject(id:\"%1\") { id } }").arg(wireId(p)));
    EXPECT_TRUE(dataOf(noFolder).value("copyProject").isNull());
    EXPECT_EQ(projectCount(dbPath()), 5);
}

// Three projects use the same media item. Deleting them with and without del_media shows when the
// item and its file go, and what happens to a project that still uses it.
TEST_F(ServiceProjects, DeletingWithMedia)
{
    const OMedia media = OMedia::addMedia(QStringLiteral("clip"), 1, 10, QStringLiteral("mp4"));
    // The file is written here so that the checks for its existence have something to find.
    ASSERT_TRUE(writeFile(media.getPath()));
    const quint32 p = addTestProject(QStringLiteral("P"));
    const quint32 q = addTestProject(QStringLiteral("Q"));
    const quint32 r = addTestProject(QStringLiteral("R"));
    for (const quint32 id : {p, q, r}) {
        OProject project(id);
        project.setMedia(media);
        ASSERT_TRUE(project.saveToDB());
    }

    // An unknown project answers false even with del_media, and the item must survive that call.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { deleteProject(id:\"OTk5\", del_media: true) }"))).value("deleteProject").toBool());
    // Without del_media the project goes alone: both the file and the entry in the media list
    // stay.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteProject(id:\"%1\") }").arg(wireId(r)))).value("deleteProject").toBool());
    EXPECT_TRUE(QFile::exists(media.getPath()));
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("{ mediaList { id } }"))).value("mediaList")), QList<qint64>{media.getId()});

    // With del_media the item goes although Q still uses it. Q isn't deleted but loses its link,
    // as the check two lines below shows.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteProject(id:\"%1\", del_media: true) }").arg(wireId(p)))).value("deleteProject").toBool());
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ mediaList { id } }"))).value("mediaList")), QStringLiteral("[]"));
    EXPECT_TRUE(noMedia(dataOf(run(QStringLiteral("{ project(id:\"%1\") { media { id } } }").arg(wireId(q)))).value("project")));
    EXPECT_FALSE(QFile::exists(media.getPath()));
}

// Deletions remove links to files outside the data folder, never the files themselves.
TEST_F(ServiceProjects, LinkedAudioOutsideTheLibrarySurvives)
{
    // The three operations that delete a track's audio. The number of the way is part of the
    // project name and is printed when a check fails.
    enum class Way { DeleteProject, RemoveTrack, DisableShare };
    for (const Way way : {Way::DeleteProject, Way::RemoveTrack, Way::DisableShare}) {
        // Made anew for each way and removed with its contents at the end of the round, so the
        // rounds don't affect one another.
        QTemporaryDir outside;
        ASSERT_TRUE(outside.isValid());
        const QString precious = outside.path() + QStringLiteral("/precious.wav");
        ASSERT_TRUE(writeFile(precious, "RIFF"));
        const quint32 p = addTestProject(QStringLiteral("Linked %1").arg(int(way)));
        // Output device 1 is needed for the DisableShare round, which deletes just the tracks on
        // that device. The other two ways don't depend on it.
        const quint32 t = addTestTrack(p, {.name = "a", .length = 20, .outputDevice = 1});
        const QString wav = OTrack(t).getPath();
        // The track's own file has to go first, because QFile::link doesn't replace an existing
        // file.
        ASSERT_TRUE(QFile::remove(wav));
        ASSERT_TRUE(QFile::link(precious, wav));

        QString document;
        switch (way) {
        case Way::DeleteProject:
            document = QStringLiteral("mutation { r: deleteProject(id:\"%1\") }").arg(wireId(p));
            break;
        case Way::RemoveTrack:
            document = QStringLiteral("mutation { r: removeTrack(id:\"%1\") }").arg(wireId(t));
            break;
        case Way::DisableShare:
            // The flag is set directly in the row, since ending the sharing does nothing for a
            // project that isn't shared.
            ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE projects SET shared = 1 WHERE id = %1").arg(p)));
            document = QStringLiteral("mutation { r: disableShareProject(id:\"%1\") }").arg(wireId(p));
            break;
        }
        EXPECT_TRUE(dataOf(run(document)).value("r").toBool()) << int(way);
        EXPECT_TRUE(QFile::exists(precious)) << int(way);
        // isSymLink asks about the link itself. An exists() check would follow it to the target,
        // and couldn't tell a removed link from a broken one.
        EXPECT_FALSE(QFileInfo(wav).isSymLink()) << int(way);
    }
}

// Moves tracks by position and compares both the answer and the saved order, for moves that change
// nothing, a request without a target, a real move and an unknown project.
TEST_F(ServiceProjects, TrackOrder)
{
    const quint32 p = addTestProject(QStringLiteral("Song"));
    QList<qint64> abc;
    for (const char *name : {"A", "B", "C"})
        abc.append(addTestTrack(p, {.name = QString::fromLatin1(name)}));
    // Takes the arguments as text, so that a case can leave out "to" altogether.
    const auto move = [&](const QString &args) {
        return run(QStringLiteral("mutation { changeOrderProject(id:\"%1\", %2) { id } }").arg(wireId(p), args));
    };

    // Positions count from 1, so with three tracks 0, -1 and 4 are out of range, and 2 to 2 is no
    // move. These are not errors: the answer is the list in its present order.
    for (const QString &args : {QStringLiteral("from: 2, to: 2"), QStringLiteral("from: 0, to: 1"),
                                QStringLiteral("from: -1, to: 2"), QStringLiteral("from: 1, to: 4")}) {
        EXPECT_EQ(idsOf(dataOf(move(args)).value("changeOrderProject")), abc) << args;
        EXPECT_EQ(trackOrder(dbPath(), p), abc) << args;
    }
    // Leaving out "to" is an error with a null answer, unlike a position out of range.
    const QJsonObject missing = move(QStringLiteral("from: 3"));
    EXPECT_TRUE(dataOf(missing).value("changeOrderProject").isNull());
    EXPECT_EQ(errorsOf(missing).size(), 1);
    EXPECT_EQ(trackOrder(dbPath(), p), abc);

    // Moving from 3 to 1 puts C in front, and the others shift back by one without changing
    // places: A, B, C becomes C, A, B.
    const QList<qint64> cab{abc[2], abc[0], abc[1]};
    EXPECT_EQ(idsOf(dataOf(move(QStringLiteral("from: 3, to: 1"))).value("changeOrderProject")), cab);
    EXPECT_EQ(trackOrder(dbPath(), p), cab);

    // An unknown project gives an empty list and not null, so a caller has to tell it from a
    // project without tracks by other means.
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("mutation { changeOrderProject(id:\"OTk5\", from: 1, to: 2) { id } }"))).value("changeOrderProject")),
              QStringLiteral("[]"));
}

// Deletes the MIDI file of a project that has one, of one that has none, and of an unknown one,
// all in a single mutation.
TEST_F(ServiceProjects, DeleteMidi)
{
    const quint32 plain = addTestProject(QStringLiteral("Plain"));
    const quint32 midi = addTestProject(QStringLiteral("Midi"));
    const QString file = dataDir() + QStringLiteral("/midi/%1.mid").arg(midi);
    ASSERT_TRUE(writeFile(file, "MThd"));
    // The file and the flag are set up separately, as a project counts as having MIDI by its row.
    // The end of the test checks that both are cleared.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE projects SET has_midi = 1 WHERE id = %1").arg(midi)));
    // An old stamp on both rows makes it visible which of them were saved.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("UPDATE projects SET last_modified = '2001-01-01 00:00:00'")));

    const QJsonObject data = dataOf(run(QStringLiteral("mutation { a: deleteMidi(id:\"%1\") b: deleteMidi(id:\"%2\") c: deleteMidi(id:\"OTk5\") }")
                                            .arg(wireId(plain), wireId(midi))));
    // Having no MIDI file isn't a failure: the plain project answers true as well. Only the
    // unknown id gives false.
    EXPECT_TRUE(data.value("a").toBool());
    EXPECT_TRUE(data.value("b").toBool());
    EXPECT_FALSE(data.value("c").toBool());
    // No row keeps the old stamp, so the project without MIDI was saved too.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM projects WHERE last_modified = '2001-01-01 00:00:00'")), QStringList{"0"});
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(dataOf(run(QStringLiteral("{ project(id:\"%1\") { has_midi } }").arg(wireId(midi)))).value("project").toObject().value("has_midi").toBool());
}

// Follows the link between project and media together with the loop flag, which is kept or cleared
// depending on whether the item changes. The last part deletes an item that two projects use.
TEST_F(ServiceProjects, MediaLinks)
{
    const OMedia current = OMedia::addMedia(QStringLiteral("cur"), 1, 10, QStringLiteral("mp4"));
    const OMedia other = OMedia::addMedia(QStringLiteral("other"), 1, 10, QStringLiteral("mp4"));
    const quint32 p = addTestProject(QStringLiteral("P"));
    // Puts the project back to the current item with loop on before each case, so the cases don't
    // depend on their order. Loop starts as true because a flag that gets cleared would otherwise
    // not show.
    const auto reset = [&] {
        OProject project(p);
        project.setMedia(current);
        project.setLoop_video(true);
        ASSERT_TRUE(project.saveToDB());
    };
    // Loads the project afresh and gives "media id,loop", so what is compared is what was saved.
    const auto state = [&] {
        const OProject project(p);
        return QStringLiteral("%1,%2").arg(project.getMedia().getId()).arg(project.getLoop_video());
    };
    struct Case
    {
        QString media;
        QString loop;
        QString expected;
    };
    // Linking the same item again keeps loop at 1 unless the call says false. Linking another item
    // without the argument turns loop off. An unknown item still answers true, but it clears both
    // the link and the flag, giving 0,0.
    const Case cases[] = {
        {wireId(current.getId()), QString(), QStringLiteral("%1,1").arg(current.getId())},
        {wireId(current.getId()), QStringLiteral(", loop: false"), QStringLiteral("%1,0").arg(current.getId())},
        {wireId(other.getId()), QString(), QStringLiteral("%1,0").arg(other.getId())},
        {QStringLiteral("OTk5"), QString(), QStringLiteral("0,0")},
    };
    for (const Case &c : cases) {
        reset();
        const QJsonObject answer = dataOf(run(QStringLiteral("mutation { addMediaToProject(id:\"%1\", project_id:\"%2\"%3) }")
                                                  .arg(c.media, wireId(p), c.loop)));
        EXPECT_TRUE(answer.value("addMediaToProject").toBool()) << c.media << c.loop;
        EXPECT_EQ(state(), c.expected) << c.media << c.loop;
    }

    reset();
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { removeMediaFromProject(project_id:\"%1\") }").arg(wireId(p)))).value("removeMediaFromProject").toBool());
    // Removing the link leaves the loop flag as it was, in contrast to linking an unknown item.
    EXPECT_EQ(state(), QStringLiteral("0,1"));
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { removeMediaFromProject(project_id:\"OTk5\") }"))).value("removeMediaFromProject").toBool());

    // Deleting an item used by two projects leaves both without media, and its file goes.
    ASSERT_TRUE(writeFile(current.getPath()));
    const quint32 q = addTestProject(QStringLiteral("Q"));
    // P lost its link above, so both projects are given the item again before it is deleted.
    for (const quint32 id : {p, q}) {
        OProject project(id);
        project.setMedia(current);
        ASSERT_TRUE(project.saveToDB());
    }
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteMedia(id:\"%1\") }").arg(wireId(current.getId())))).value("deleteMedia").toBool());
    // Both projects are read in one query through aliases, after the deletion, to show that
    // neither keeps a link to the item.
    const QJsonObject both = dataOf(run(QStringLiteral("{ p: project(id:\"%1\") { media { id } } q: project(id:\"%2\") { media { id } } }").arg(wireId(p), wireId(q))));
    EXPECT_TRUE(noMedia(both.value("p"))) << compact(both);
    EXPECT_TRUE(noMedia(both.value("q"))) << compact(both);
    EXPECT_FALSE(QFile::exists(current.getPath()));
}

// setProjectFolder answers how many projects it moved. The test also shows what a row and an API
// answer hold once the folder is gone.
TEST_F(ServiceProjects, Folders)
{
    const quint32 f = OFolder::addFolder(QStringLiteral("F")).getId();
    const quint32 p = addTestProject(QStringLiteral("P"));
    const quint32 q = addTestProject(QStringLiteral("Q"));

    struct Case
    {
        QString list;
        QString folder;
        int count;
    };
    // The empty list moves none. The unknown project in the second list is skipped, so two ids
    // count as 1. An unknown folder doesn't stop the third case: Q counts as moved, and its folder
    // is stored as 0.
    const Case cases[] = {
        {QStringLiteral("[]"), wireId(f), 0},
        {QStringLiteral("[\"%1\", \"OTk5\"]").arg(wireId(p)), wireId(f), 1},
        {QStringLiteral("[\"%1\"]").arg(wireId(q)), QStringLiteral("OTk5"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataOf(run(QStringLiteral("mutation { setProjectFolder(project_ids: %1, folder_id:\"%2\") }").arg(c.list, c.folder)))
                      .value("setProjectFolder").toInt(),
                  c.count)
            << c.list;
    // P has the real folder and Q has 0, in the order in which they were added.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT folder_id FROM projects ORDER BY id")), (QStringList{QString::number(f), "0"}));

    // Deleting the folder leaves the id in the row; the project answers no folder.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteFolder(id:\"%1\") }").arg(wireId(f)))).value("deleteFolder").toBool());
    // Code that reads folder_id directly has to expect ids of folders that no longer exist, since
    // the deletion doesn't clear them.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT folder_id FROM projects WHERE id = %1").arg(p)), QStringList{QString::number(f)});
    EXPECT_EQ(dataOf(run(QStringLiteral("{ project(id:\"%1\") { folder { id } } }").arg(wireId(p)))).value("project").toObject().value("folder").toObject().value("id").toString(),
              QStringLiteral("MA=="));
}

// Sets offsets and a name for a known and an unknown project in one mutation. A false answer for
// the unknown id doesn't stop the fields after it.
TEST_F(ServiceProjects, OffsetsAndNames)
{
    const quint32 p = addTestProject(QStringLiteral("P"));
    const QString id = wireId(p);
    const QJsonObject data = dataOf(run(QStringLiteral(
        "mutation { a: setStartOffset(project_id:\"%1\", millis: 2500) b: setEndOffset(project_id:\"%1\", millis: 900) "
        "c: setStartOffset(project_id:\"OTk5\") d: updateProjectName(id:\"%1\", name:\"Renamed\") e: updateProjectName(id:\"OTk5\", name:\"x\") }").arg(id)));
    EXPECT_TRUE(data.value("a").toBool());
    EXPECT_TRUE(data.value("b").toBool());
    EXPECT_FALSE(data.value("c").toBool());
    EXPECT_TRUE(data.value("d").toBool());
    EXPECT_FALSE(data.value("e").toBool());
    // One row holds the three results, which also shows that the start offset and the end offset
    // weren't swapped: 2500 and 900.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT name || ',' || start_offset_millis || ',' || end_offset_millis FROM projects")),
              QStringList{QStringLiteral("Renamed,2500,900")});
    // Leaving out millis resets the offset: the 2500 stored above becomes 0. It isn't an error and
    // doesn't keep the old value.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setStartOffset(project_id:\"%1\") }").arg(id))).value("setStartOffset").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT start_offset_millis FROM projects")), QStringList{"0"});
}

} // namespace
