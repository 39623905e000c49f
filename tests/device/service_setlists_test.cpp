// Playlists, shows, scenes and slots.

#include "DeviceHarness.h"

#include "OMedia.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OScene.h"
#include "OShow.h"
#include "OSlot.h"

namespace {

using ServiceSetlists = DeviceTest;

// Joins the rows into one string, so that a whole ordered list can be compared at once, for
// example "a:1,b:2,c:3". No rows give an empty string.
QString column(const QString &db, const QString &sql)
{
    return sqlColumn(db, sql).join(',');
}

TEST_F(ServiceSetlists, EmptyAndMissing)
{
    // An empty table has to answer an empty list, not null.
    const QJsonObject lists = dataOf(run(QStringLiteral("{ shows { id } scenes { id } playlists { id } }")));
    for (const char *field : {"shows", "scenes", "playlists"})
        EXPECT_EQ(compact(lists.value(QLatin1String(field))), QStringLiteral("[]")) << field;
    // A single object asked for by an id without a row is not null either: it comes back with the
    // id "MA==" and empty child lists.
    const QJsonObject missing = dataOf(run(QStringLiteral(
        "{ playlist(id:\"OTk5\") { id projects { id } } scena(id:\"OTk5\") { id slots { id } } show(id:\"OTk5\") { id scenes { id } } }")));
    EXPECT_EQ(compact(missing), QStringLiteral("{\"playlist\":{\"id\":\"MA==\",\"projects\":[]},\"scena\":{\"id\":\"MA==\",\"slots\":[]},"
                                               "\"show\":{\"id\":\"MA==\",\"scenes\":[]}}"));
}

TEST_F(ServiceSetlists, PlaylistEntries)
{
    QList<quint32> p;
    for (int i = 0; i < 3; ++i)
        p.append(addTestProject(QStringLiteral("P%1").arg(i)));
    // An empty name is replaced by a numbered default, "List 1" for the first playlist.
    const QJsonObject added = dataOf(run(QStringLiteral("mutation { addPlaylist(name:\"\") { id name } }")));
    const QString list = added.value("addPlaylist").toObject().value("id").toString();
    EXPECT_EQ(added.value("addPlaylist").toObject().value("name").toString(), QStringLiteral("List 1"));
    // Reads each entry as project:position. There is no filter on the playlist, because this test
    // fills only one.
    const auto entries = [&] { return column(dbPath(), QStringLiteral("SELECT id_project || ':' || ord FROM projects_playlists ORDER BY ord")); };

    // The answer is the whole list after the change, not just the new entry.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { addToPlaylist(id:\"%1\", project_id:\"%2\") { id } }").arg(list, wireId(p[0])))).value("addToPlaylist")),
              QList<qint64>{p[0]});
    // The same project may stand in a list more than once; the second add takes position 2. The
    // extra parentheses keep the macro from splitting the braces at the comma.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { addToPlaylist(id:\"%1\", project_id:\"%2\") { id } }").arg(list, wireId(p[0])))).value("addToPlaylist")),
              (QList<qint64>{p[0], p[0]}));
    EXPECT_EQ(entries(), QStringLiteral("%1:1,%1:2").arg(p[0]));
    // An unknown project adds nothing, and the answer is the unchanged list without an error.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { addToPlaylist(id:\"%1\", project_id:\"OTk5\") { id } }").arg(list))).value("addToPlaylist")),
              (QList<qint64>{p[0], p[0]}));

    // A playlist that does not exist: [] at once, nothing written, no entry read.
    for (const QString &doc : {QStringLiteral("addToPlaylist(id:\"OTk5\", project_id:\"%1\")"),
                               QStringLiteral("addBlockToPlaylist(id:\"OTk5\", project_ids:[\"%1\", null])"),
                               QStringLiteral("addArrayToPlaylist(id:\"OTk5\", input:{ids:[\"%1\"]})"),
                               QStringLiteral("removeFromPlaylist(id:\"OTk5\", ord: 1)"),
                               QStringLiteral("changeOrderPlaylist(id:\"OTk5\", from: 1, to: 2)")}) {
        // The alias r lets one lookup serve all five mutations. The null in the block add raises
        // no error here, because the missing playlist is noticed before the ids are read.
        const QJsonObject answer = run(QStringLiteral("mutation { r: %1 { id } }").arg(doc.arg(wireId(p[1]))));
        EXPECT_EQ(compact(dataOf(answer).value("r")), QStringLiteral("[]")) << doc;
        EXPECT_TRUE(errorsOf(answer).isEmpty()) << doc;
    }
    // An unknown playlist comes back with the id for 0, so a careless insert would leave its rows
    // under playlist 0.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM projects_playlists WHERE id_playlist = 0")), QStringList{"0"});

    // Ids are added one by one until the null stops the run with an error. What was added before
    // it stays: p[1] is stored at position 3, while p[2] is never reached.
    const QJsonObject stopped = run(QStringLiteral("mutation { addBlockToPlaylist(id:\"%1\", project_ids:[\"%2\", null, \"%3\"]) { id } }")
                                        .arg(list, wireId(p[1]), wireId(p[2])));
    EXPECT_EQ(errorsOf(stopped).size(), 1);
    EXPECT_EQ(entries(), QStringLiteral("%1:1,%1:2,%2:3").arg(p[0]).arg(p[1]));

    // A missing input, an input without ids and null ids are each one error, unlike the empty list
    // below, which is valid and changes nothing.
    for (const QString &input : {QString(), QStringLiteral(", input:{}"), QStringLiteral(", input:{ids: null}")}) {
        const QJsonObject refused = run(QStringLiteral("mutation { addArrayToPlaylist(id:\"%1\"%2) { id } }").arg(list, input));
        EXPECT_EQ(errorsOf(refused).size(), 1) << input;
    }
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { addArrayToPlaylist(id:\"%1\", input:{ids: []}) { id } }").arg(list))).value("addArrayToPlaylist")),
              (QList<qint64>{p[0], p[0], p[1]}));
    EXPECT_EQ(entries(), QStringLiteral("%1:1,%1:2,%2:3").arg(p[0]).arg(p[1]));

    // Positions the list does not have change nothing.
    for (const QString &args : {QStringLiteral("ord: 7"), QStringLiteral("ord: -1"), QStringLiteral("ord: 0")})
        EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { removeFromPlaylist(id:\"%1\", %2) { id } }").arg(list, args))).value("removeFromPlaylist")),
                  (QList<qint64>{p[0], p[0], p[1]}))
            << args;
    // Moving position 3 to 1 pushes the others down by one: p0, p0, p1 becomes p1, p0, p0.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { changeOrderPlaylist(id:\"%1\", from: 3, to: 1) { id } }").arg(list))).value("changeOrderPlaylist")),
              (QList<qint64>{p[1], p[0], p[0]}));
    // Leaving out the target is an error, not a move to some default position.
    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { changeOrderPlaylist(id:\"%1\", from: 3) { id } }").arg(list))).size(), 1);
    // Position 1 now holds p[1] because of the move above. After its removal the entries at 2 and
    // 3 close up to 1 and 2.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { removeFromPlaylist(id:\"%1\", ord: 1) { id } }").arg(list))).value("removeFromPlaylist")),
              (QList<qint64>{p[0], p[0]}));
    EXPECT_EQ(entries(), QStringLiteral("%1:1,%1:2").arg(p[0]));
}

TEST_F(ServiceSetlists, PlaylistCopiesAndDeletions)
{
    QList<quint32> p;
    for (int i = 0; i < 5; ++i)
        p.append(addTestProject(QStringLiteral("P%1").arg(i)));
    OPlaylist a = OPlaylist::addPlaylist(QStringLiteral("A"));
    // p[1] stands in A twice, at positions 2 and 4, so that the deletion below has to take out
    // more than one entry.
    for (const int i : {0, 1, 2, 1, 3})
        a.addProject(p[i]);
    OPlaylist b = OPlaylist::addPlaylist(QStringLiteral("B"));
    b.addProject(p[4]);

    // The answer describes the playlist that was copied, not the new one, which is why the copy is
    // looked up by its name in the table.
    const QJsonObject copied = dataOf(run(QStringLiteral("mutation { copyPlaylist(id:\"%1\") { id name } }").arg(wireId(a.getId()))));
    EXPECT_EQ(copied.value("copyPlaylist").toObject().value("id").toString(), wireId(a.getId()));
    EXPECT_EQ(copied.value("copyPlaylist").toObject().value("name").toString(), QStringLiteral("A"));
    const QString copyId = sqlColumn(dbPath(), QStringLiteral("SELECT id FROM playlists WHERE name = 'Copy of A'")).value(0);
    // Without an id the next query would not be valid SQL, so the test stops here.
    ASSERT_FALSE(copyId.isEmpty());
    // Compares the project ids in list order, so a copy that dropped the repeated p[1] or changed
    // the order would fail.
    EXPECT_EQ(column(dbPath(), QStringLiteral("SELECT id_project FROM projects_playlists WHERE id_playlist = %1 ORDER BY ord").arg(copyId)),
              column(dbPath(), QStringLiteral("SELECT id_project FROM projects_playlists WHERE id_playlist = %1 ORDER BY ord").arg(a.getId())));

    const auto playlists = [&] { return sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM playlists")).value(0).toInt(); };
    const int before = playlists();
    // Copying an unknown playlist answers the empty object and must not create a row.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyPlaylist(id:\"OTk5\") { id } }"))).value("copyPlaylist").toObject().value("id").toString(),
              QStringLiteral("MA=="));
    EXPECT_EQ(playlists(), before);
    struct Case
    {
        QString list;
        int count;
    };
    // The result counts the copies made: nothing for an empty list, two for A and B, and one when
    // the second id is unknown. An unknown id is skipped and does not stop the others.
    for (const Case &c : {Case{QStringLiteral("[]"), 0}, Case{QStringLiteral("[\"%1\", \"%2\"]").arg(wireId(a.getId()), wireId(b.getId())), 2},
                          Case{QStringLiteral("[\"%1\", \"OTk5\"]").arg(wireId(a.getId())), 1}})
        EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyBlockPlaylist(id: %1) }").arg(c.list))).value("copyBlockPlaylist").toInt(), c.count) << c.list;
    // The three cases add 0 + 2 + 1 playlists.
    EXPECT_EQ(playlists(), before + 3);

    // Every entry of each listed project goes; the rest close up.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockProjectsPlaylists(playlist_id:\"%1\", projects_id:[\"%2\", \"%3\"]) }")
                             .arg(wireId(a.getId()), wireId(p[1]), wireId(p[4]))))
                  .value("deleteBlockProjectsPlaylists").toInt(),
              2);
    // A held p0, p1, p2, p1, p3. Without p1 the rest is renumbered from 1 without gaps: p0 at 1,
    // p2 at 2, p3 at 3.
    EXPECT_EQ(column(dbPath(), QStringLiteral("SELECT id_project || ':' || ord FROM projects_playlists WHERE id_playlist = %1 ORDER BY ord").arg(a.getId())),
              QStringLiteral("%1:1,%2:2,%3:3").arg(p[0]).arg(p[2]).arg(p[3]));
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockProjectsPlaylists(playlist_id:\"OTk5\", projects_id:[\"%1\"]) }").arg(wireId(p[0]))))
                  .value("deleteBlockProjectsPlaylists").toInt(),
              0);

    // The unknown id in the middle is not counted and does not keep B, which comes after it, from
    // being deleted.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockPlaylists(playlist_ids:[\"%1\", \"OTk5\", \"%2\"]) }").arg(wireId(a.getId()), wireId(b.getId()))))
                  .value("deleteBlockPlaylists").toInt(),
              2);
    // Deleting a playlist has to take its entries along, or they would stay behind under an id
    // that no longer exists.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM projects_playlists WHERE id_playlist IN (%1, %2)").arg(a.getId()).arg(b.getId())),
              QStringList{"0"});
    // The aliases send both mutations in one request. For an unknown playlist each answers false
    // rather than an error.
    const QJsonObject renamed = dataOf(run(QStringLiteral("mutation { a: updatePlaylistName(id:\"OTk5\", name:\"x\") b: deletePlaylist(id:\"OTk5\") }")));
    EXPECT_FALSE(renamed.value("a").toBool());
    EXPECT_FALSE(renamed.value("b").toBool());
}

TEST_F(ServiceSetlists, ShowLinks)
{
    QList<quint32> scenes;
    for (int i = 0; i < 4; ++i)
        scenes.append(OScene::addScene(QStringLiteral("S%1").arg(i)).getId());
    const quint32 show = OShow::addShow(QStringLiteral("Tour")).getId();
    const QString sid = wireId(show);
    // Reads the stored numbers as position:link type:delay, so the database can be checked apart
    // from the names used in the answers.
    const auto links = [&] {
        return column(dbPath(), QStringLiteral("SELECT ord || ':' || link_type || ':' || delay FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(show));
    };

    struct Case
    {
        QString linkType;
        QString wire;
    };
    // The match is exact and case-sensitive: only AUTOPLAY and LOOP in capitals are kept. Lower
    // case and the empty string fall back to STOP.
    const Case cases[] = {{QStringLiteral("AUTOPLAY"), QStringLiteral("AUTOPLAY")}, {QStringLiteral("LOOP"), QStringLiteral("LOOP")},
                          {QStringLiteral("loop"), QStringLiteral("STOP")},         {QStringLiteral("STOP"), QStringLiteral("STOP")},
                          {QString(), QStringLiteral("STOP")},                      {QStringLiteral("autoplay"), QStringLiteral("STOP")}};
    int ord = 0;
    for (const Case &c : cases) {
        const QJsonArray list = dataOf(run(QStringLiteral("mutation { addToShow(id:\"%1\", scene_id:\"%2\", link_type:\"%3\") { link_type delay } }")
                                               .arg(sid, wireId(scenes[0]), c.linkType)))
                                    .value("addToShow").toArray();
        // Each round adds the same scene once more, so the list grows by one per case. It has to
        // be an ASSERT, as last() below needs a non-empty list.
        ASSERT_EQ(list.size(), ++ord) << c.linkType;
        EXPECT_EQ(list.last().toObject().value("link_type").toString(), c.wire) << c.linkType;
        EXPECT_EQ(list.last().toObject().value("delay").toInt(), 0);
    }
    // Clears the links directly in the table, so that the next adds start again at position 1.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("DELETE FROM scenes_shows")));

    // The block add stores a delay of 9 and the array add below a delay of 0. Both store link type
    // 0, which is answered as STOP.
    run(QStringLiteral("mutation { addBlockToShow(id:\"%1\", scene_ids:[\"%2\", \"%3\"]) { id } }").arg(sid, wireId(scenes[0]), wireId(scenes[1])));
    run(QStringLiteral("mutation { addArrayToShow(id:\"%1\", input:{ids:[\"%2\"]}) { id } }").arg(sid, wireId(scenes[2])));
    EXPECT_EQ(links(), QStringLiteral("1:0:9,2:0:9,3:0:0"));
    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { addArrayToShow(id:\"%1\") { id } }").arg(sid))).size(), 1);
    // As with playlists, the scene before the null is stored, here at position 4, and the null is
    // then reported as an error.
    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { addBlockToShow(id:\"%1\", scene_ids:[\"%2\", null]) { id } }").arg(sid, wireId(scenes[3])))).size(), 1);
    EXPECT_EQ(links(), QStringLiteral("1:0:9,2:0:9,3:0:0,4:0:9"));
    // Takes out the last link, so the remaining positions 1 to 3 have no gap.
    ASSERT_TRUE(sqlExec(dbPath(), QStringLiteral("DELETE FROM scenes_shows WHERE ord = 4")));

    // index counts from 1, so 2 changes the second link only.
    const QJsonArray changed = dataOf(run(QStringLiteral("mutation { changeLinkShow(id:\"%1\", index: 2, link_type:\"LOOP\", delay: 8) { link_type delay } }").arg(sid)))
                                   .value("changeLinkShow").toArray();
    // QJsonObject keeps its keys sorted, so delay comes before link_type although the query asks
    // for them the other way round.
    EXPECT_EQ(compact(changed), QStringLiteral("[{\"delay\":9,\"link_type\":\"STOP\"},{\"delay\":8,\"link_type\":\"LOOP\"},{\"delay\":0,\"link_type\":\"STOP\"}]"));
    // Just outside the range 1 to 3 on both sides, and a negative one: none of them may change a
    // link.
    for (const QString &index : {QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("-1")})
        run(QStringLiteral("mutation { changeLinkShow(id:\"%1\", index: %2, link_type:\"AUTOPLAY\") { id } }").arg(sid, index));
    // The second link is now stored as 2:2:8, so LOOP is kept as 2.
    EXPECT_EQ(links(), QStringLiteral("1:0:9,2:2:8,3:0:0"));
    // Without an index there is no link to choose, which is an error and changes nothing.
    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { changeLinkShow(id:\"%1\", link_type:\"LOOP\") { id } }").arg(sid))).size(), 1);
    EXPECT_EQ(links(), QStringLiteral("1:0:9,2:2:8,3:0:0"));

    // A show that does not exist: [] at once, and no place is held under show 0.
    for (const QString &doc : {QStringLiteral("addToShow(id:\"OTk5\", scene_id:\"%1\", link_type:\"LOOP\")"),
                               QStringLiteral("addBlockToShow(id:\"OTk5\", scene_ids:[\"%1\", null])"),
                               QStringLiteral("addArrayToShow(id:\"OTk5\", input:{ids:[\"%1\"]})"),
                               QStringLiteral("removeFromShow(id:\"OTk5\", ord: 1)"),
                               QStringLiteral("changeOrderShow(id:\"OTk5\", from: 1, to: 2)"),
                               QStringLiteral("changeLinkShow(id:\"OTk5\", index: 1, link_type:\"LOOP\")")}) {
        // Covers every kind of change to a show with the same expectations. The null in the block
        // add is again not reached, so no error is reported.
        const QJsonObject answer = run(QStringLiteral("mutation { r: %1 { id } }").arg(doc.arg(wireId(scenes[0]))));
        EXPECT_EQ(compact(dataOf(answer).value("r")), QStringLiteral("[]")) << doc;
        EXPECT_TRUE(errorsOf(answer).isEmpty()) << doc;
    }
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM scenes_shows WHERE id_show = 0")), QStringList{"0"});
}

TEST_F(ServiceSetlists, ShowListsAndCopies)
{
    QList<quint32> scenes;
    for (int i = 0; i < 3; ++i)
        scenes.append(OScene::addScene(QStringLiteral("S%1").arg(i)).getId());
    OShow show = OShow::addShow(QStringLiteral("Tour"));
    // Each link gets its own pair of numbers, so a copy that lost or mixed them up would not
    // match.
    show.addScene(scenes[0], 1, 3);
    show.addScene(scenes[1], 2, 5);
    show.addScene(scenes[2], 0, 0);
    const QString sid = wireId(show.getId());
    // Takes the show id as a parameter, so the original and its copy can be read with the same
    // query. Position decides the order but is not part of the text.
    const auto order = [&](quint32 id) {
        return column(dbPath(), QStringLiteral("SELECT id_scene || ':' || link_type || ':' || delay FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(id));
    };
    const QString original = order(show.getId());

    const QJsonObject copied = dataOf(run(QStringLiteral("mutation { copyShow(id:\"%1\") { id name } }").arg(sid)));
    // As with playlists, the answer is the show that was copied, under its old name.
    EXPECT_EQ(compact(copied.value("copyShow")), QStringLiteral("{\"id\":\"%1\",\"name\":\"Tour\"}").arg(sid));
    // If no copy was made this becomes 0, and the comparison below then fails on an empty string.
    const quint32 copy = sqlColumn(dbPath(), QStringLiteral("SELECT id FROM shows WHERE name = 'Copy of Tour'")).value(0).toUInt();
    EXPECT_EQ(order(copy), original);
    const auto shows = [&] { return sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM shows")).value(0).toInt(); };
    const int before = shows();
    // An unknown show yields the empty object and no new row.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyShow(id:\"OTk5\") { id } }"))).value("copyShow").toObject().value("id").toString(), QStringLiteral("MA=="));
    EXPECT_EQ(shows(), before);
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyBlockShow(id:[\"%1\", \"%2\"]) }").arg(sid, wireId(copy)))).value("copyBlockShow").toInt(), 2);
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { copyBlockShow(id:[]) }"))).value("copyBlockShow").toInt(), 0);

    // S0, S1, S2 becomes S2, S0, S1. The ids in the answer are those of the scenes, in show order.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { changeOrderShow(id:\"%1\", from: 3, to: 1) { id } }").arg(sid))).value("changeOrderShow")),
              (QList<qint64>{scenes[2], scenes[0], scenes[1]}));
    // A move onto the same position and a target past the end both leave the order alone and
    // answer the current list.
    for (const QString &args : {QStringLiteral("from: 2, to: 2"), QStringLiteral("from: 1, to: 9")})
        EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { changeOrderShow(id:\"%1\", %2) { id } }").arg(sid, args))).value("changeOrderShow")),
                  (QList<qint64>{scenes[2], scenes[0], scenes[1]}));
    // After the move, position 1 holds S2, so S0 and S1 remain and are renumbered to 1 and 2.
    EXPECT_EQ(idsOf(dataOf(run(QStringLiteral("mutation { removeFromShow(id:\"%1\", ord: 1) { id } }").arg(sid))).value("removeFromShow")),
              (QList<qint64>{scenes[0], scenes[1]}));
    EXPECT_EQ(column(dbPath(), QStringLiteral("SELECT ord FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(show.getId())), QStringLiteral("1,2"));

    // Only the show that exists is counted.
    EXPECT_EQ(dataOf(run(QStringLiteral("mutation { deleteBlockShow(show_ids:[\"%1\", \"OTk5\"]) }").arg(sid))).value("deleteBlockShow").toInt(), 1);
    // A show only refers to its scenes: after the deletion all three are still there.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM scene")), QStringList{"3"});
    const QJsonObject names = dataOf(run(QStringLiteral("mutation { a: addShow(name:\"\") { id name } b: updateShowName(id:\"OTk5\", name:\"x\") c: deleteShow(id:\"OTk5\") }")));
    // Only the beginning of the default name is checked, as its number is not the point here.
    EXPECT_TRUE(names.value("a").toObject().value("name").toString().startsWith(QStringLiteral("List ")));
    EXPECT_FALSE(names.value("b").toBool());
    EXPECT_FALSE(names.value("c").toBool());
}

TEST_F(ServiceSetlists, ScenesAndSlots)
{
    const QJsonObject added = dataOf(run(QStringLiteral("mutation { addScena(name:\"Opening\") { id name } }")));
    const QString scene = added.value("addScena").toObject().value("id").toString();
    EXPECT_EQ(added.value("addScena").toObject().value("name").toString(), QStringLiteral("Opening"));
    // Reads the slots as name:position. There is no filter on the scene, because this test makes
    // only one.
    const auto ords = [&] { return column(dbPath(), QStringLiteral("SELECT name || ':' || ord FROM slots ORDER BY ord")); };

    // Like the other adds, this answers the whole slot list of the scene.
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("mutation { addSlotToScene(name:\"a\", scene_id:\"%1\") { name } }").arg(scene))).value("addSlotToScene")),
              QStringLiteral("[{\"name\":\"a\"}]"));
    run(QStringLiteral("mutation { addSlotToScene(name:\"b\", scene_id:\"%1\") { id } }").arg(scene));
    run(QStringLiteral("mutation { addSlotToScene(name:\"c\", scene_id:\"%1\") { id } }").arg(scene));
    EXPECT_EQ(ords(), QStringLiteral("a:1,b:2,c:3"));

    // An unknown scene answers an empty list for the add, the removal and the move, and the count
    // below proves that no slot was stored under scene 0.
    for (const QString &doc : {QStringLiteral("addSlotToScene(name:\"x\", scene_id:\"OTk5\")"), QStringLiteral("removeFromScena(scena_id:\"OTk5\", ord: 1)"),
                               QStringLiteral("changeOrderScena(scena_id:\"OTk5\", from: 1, to: 2)")})
        EXPECT_EQ(compact(dataOf(run(QStringLiteral("mutation { r: %1 { id } }").arg(doc))).value("r")), QStringLiteral("[]")) << doc;
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM slots WHERE id_scene = 0")), QStringList{"0"});

    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { changeOrderScena(scena_id:\"%1\", from: 1) { id } }").arg(scene))).size(), 1);
    // Moving the first slot to position 3 pulls the others up: a, b, c becomes b, c, a.
    run(QStringLiteral("mutation { changeOrderScena(scena_id:\"%1\", from: 1, to: 3) { id } }").arg(scene));
    EXPECT_EQ(ords(), QStringLiteral("b:1,c:2,a:3"));
    // Position 7 does not exist, so the order has to stay as it was.
    run(QStringLiteral("mutation { removeFromScena(scena_id:\"%1\", ord: 7) { id } }").arg(scene));
    EXPECT_EQ(ords(), QStringLiteral("b:1,c:2,a:3"));
    // Removes b, the slot that stands first after the move. c and a then close up to positions 1
    // and 2.
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("mutation { removeFromScena(scena_id:\"%1\", ord: 1) { name } }").arg(scene))).value("removeFromScena")),
              QStringLiteral("[{\"name\":\"c\"},{\"name\":\"a\"}]"));
    EXPECT_EQ(ords(), QStringLiteral("c:1,a:2"));

    const quint32 p = addTestProject(QStringLiteral("P"));
    // The slot id is read from the table by name and turned into the form used in requests.
    const QString slot = wireId(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM slots WHERE name = 'c'")).value(0).toLongLong());
    // Both parts use the same valid project, so the false for b can only come from the unknown
    // slot.
    const QJsonObject set = dataOf(run(QStringLiteral(
        "mutation { a: setProjectToSlot(slot_id:\"%1\", project_id:\"%2\") b: setProjectToSlot(slot_id:\"OTk5\", project_id:\"%2\") }").arg(slot, wireId(p))));
    EXPECT_TRUE(set.value("a").toBool());
    EXPECT_FALSE(set.value("b").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_project FROM slots WHERE name = 'c'")), QStringList{QString::number(p)});
    // An unknown project is not refused: the call answers true and stores 0, which replaces the
    // project set before.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setProjectToSlot(slot_id:\"%1\", project_id:\"OTk5\") }").arg(slot))).value("setProjectToSlot").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_project FROM slots WHERE name = 'c'")), QStringList{"0"});

    const quint32 media = OMedia::addMedia(QStringLiteral("clip"), 1, 10, QStringLiteral("mp4")).getId();
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { setMediaToScena(scena_id:\"%1\", media_id:\"%2\") }").arg(scene, wireId(media)))).value("setMediaToScena").toBool());
    // The test has a single scene, so the column needs no filter.
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_media FROM scene")), QStringList{QString::number(media)});
    // Unsetting stores 0, the same value that marks a slot without a project.
    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { unsetMediaToScena(scena_id:\"%1\") }").arg(scene))).value("unsetMediaToScena").toBool());
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT id_media FROM scene")), QStringList{"0"});

    // A rename answers true only when the row exists; the unknown scene gives false without
    // disturbing the other two in the same request.
    const QJsonObject renamed = dataOf(run(QStringLiteral(
        "mutation { a: updateScenaName(id:\"%1\", name:\"Intro\") b: updateSlotName(id:\"%2\", name:\"Count\") c: updateScenaName(id:\"OTk5\", name:\"x\") }").arg(scene, slot)));
    EXPECT_TRUE(renamed.value("a").toBool());
    EXPECT_TRUE(renamed.value("b").toBool());
    EXPECT_FALSE(renamed.value("c").toBool());
}

// A scene held by two shows leaves both, each closing its gap, and its slots go.
TEST_F(ServiceSetlists, DeleteScena)
{
    QList<quint32> s;
    for (int i = 0; i < 3; ++i)
        s.append(OScene::addScene(QStringLiteral("S%1").arg(i)).getId());
    // Gives the scene to be deleted a slot, so that the count of slots below proves something.
    OScene(s[1]).addSlot(QStringLiteral("x"));
    OShow first = OShow::addShow(QStringLiteral("First"));
    // First holds S0, S1, S2 and Second holds S1, S2, so S1 leaves a gap in the middle of one show
    // and at the start of the other.
    for (const int i : {0, 1, 2})
        first.addScene(s[i], 0, 0);
    OShow second = OShow::addShow(QStringLiteral("Second"));
    for (const int i : {1, 2})
        second.addScene(s[i], 0, 0);

    EXPECT_TRUE(dataOf(run(QStringLiteral("mutation { deleteScena(scena_id:\"%1\") }").arg(wireId(s[1])))).value("deleteScena").toBool());
    // S0 keeps position 1 and S2 moves from 3 to 2.
    EXPECT_EQ(column(dbPath(), QStringLiteral("SELECT id_scene || ':' || ord FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(first.getId())),
              QStringLiteral("%1:1,%2:2").arg(s[0]).arg(s[2]));
    // S2 moves from 2 to 1.
    EXPECT_EQ(column(dbPath(), QStringLiteral("SELECT id_scene || ':' || ord FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(second.getId())),
              QStringLiteral("%1:1").arg(s[2]));
    EXPECT_EQ(sqlColumn(dbPath(), QStringLiteral("SELECT count(*) FROM slots")), QStringList{"0"});
    // The scene is gone by now, so deleting it again answers false.
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { deleteScena(scena_id:\"%1\") }").arg(wireId(s[1])))).value("deleteScena").toBool());
}

TEST_F(ServiceSetlists, UpdateSlot)
{
    const quint32 scene = OScene::addScene(QStringLiteral("S")).getId();
    OScene(scene).addSlot(QStringLiteral("a"));
    const quint32 p = addTestProject(QStringLiteral("P"));
    const QString slot = wireId(sqlColumn(dbPath(), QStringLiteral("SELECT id FROM slots")).value(0).toLongLong());
    // Puts the slot's columns into one string. The cast prints the tempo without decimals. In
    // SQLite a single NULL would make the whole result NULL, so this also requires every column to
    // hold a value.
    const auto stored = [&] {
        return sqlColumn(dbPath(), QStringLiteral("SELECT id_project || ',' || length || ',' || CAST(metronome_bpm AS INTEGER) || ',' || metronome_metr || ',' || id_media FROM slots")).value(0);
    };

    // Without a project the slot keeps its own metronome and length. The values come back exactly
    // as sent, even the metric "abc", so no format is enforced here.
    ASSERT_TRUE(dataOf(run(QStringLiteral("mutation { updateSlot(id:\"%1\", input:{metronome_bpm: 300, metronome_metrica:\"abc\", length: 30}) }").arg(slot)))
                    .value("updateSlot").toBool());
    EXPECT_EQ(compact(dataOf(run(QStringLiteral("{ scena(id:\"%1\") { slots { type length metronome { bpm metrica } } } }").arg(wireId(scene))))
                          .value("scena").toObject().value("slots").toArray().first()),
              QStringLiteral("{\"length\":30,\"metronome\":{\"bpm\":300,\"metrica\":\"abc\"},\"type\":\"METRONOME\"}"));

    const quint32 media = OMedia::addMedia(QStringLiteral("clip"), 1, 10, QStringLiteral("mp4")).getId();
    // With a valid project, the length, tempo and media sent in the same input are not kept, and
    // the 300, "abc" and 30 stored before are reset as well.
    ASSERT_TRUE(dataOf(run(QStringLiteral("mutation { updateSlot(id:\"%1\", input:{project_id:\"%2\", length: 30, metronome_bpm: 120, media_id:\"%3\"}) }")
                               .arg(slot, wireId(p), wireId(media))))
                    .value("updateSlot").toBool());
    // The default metronome: no tempo, the empty metric.
    EXPECT_EQ(stored(), QStringLiteral("%1,0,0,,0").arg(p));
    // The type follows from the content: the same slot was METRONOME before it had a project.
    EXPECT_EQ(dataOf(run(QStringLiteral("{ scena(id:\"%1\") { slots { type } } }").arg(wireId(scene))))
                  .value("scena").toObject().value("slots").toArray().first().toObject().value("type").toString(),
              QStringLiteral("PROJECT"));

    // A project that does not exist counts as none.
    ASSERT_TRUE(dataOf(run(QStringLiteral("mutation { updateSlot(id:\"%1\", input:{project_id:\"OTk5\", metronome_bpm: 90}) }").arg(slot))).value("updateSlot").toBool());
    // Only the project column is checked: it has to be back to 0 after holding p.
    EXPECT_TRUE(stored().startsWith(QStringLiteral("0,"))) << stored();
    // A missing input is an error, while an unknown slot with a valid input, below, just answers
    // false.
    EXPECT_EQ(errorsOf(run(QStringLiteral("mutation { updateSlot(id:\"%1\") }").arg(slot))).size(), 1);
    EXPECT_FALSE(dataOf(run(QStringLiteral("mutation { updateSlot(id:\"OTk5\", input:{name:\"x\"}) }"))).value("updateSlot").toBool());
}

} // namespace
