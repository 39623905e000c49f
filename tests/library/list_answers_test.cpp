// Lists read with one statement per kind of row (every show's places, every scene's slots, every
// playlist's entries) answer exactly what each record answers when loaded by itself.

#include "library_test_support.h"

#include "OPlaylist.h"
#include "OShow.h"

#include <QJsonArray>

namespace {

using ListAnswers = LibraryTest;

const char kSlotFields[] = "slots { id type name length autoplay transition_len project { id name length_sec } "
                           "media { id } metronome { bpm metrica } }";

// The list field's answer next to the answers of the single-record field, one per listed id.
void expectListAsRecords(const QString &list, const QString &single, const QString &fields)
{
    // The list is read first and its ids drive the single queries, so the expected array is built
    // in the list's own order. An ASSERT here leaves only this helper; the calling test goes on
    // with its next list.
    const QJsonObject listed = runLibraryQuery(QStringLiteral("{ %1 { %2 } }").arg(list, fields));
    ASSERT_FALSE(listed.contains("errors")) << pretty(listed);
    QJsonArray alone;
    for (const QJsonValue &item : listed["data"][list].toArray()) {
        // The listed id is already in its Base64 form and goes back into the query as it is;
        // wireId() would encode it twice.
        const QJsonObject one = runLibraryQuery(
            QStringLiteral("{ %1(id: \"%2\") { %3 } }").arg(single, item["id"].toString(), fields));
        alone.append(one["data"][single]);
    }
    // Comparing whole arrays checks order and count along with the values; the order of keys
    // inside an object does not matter.
    EXPECT_EQ(listed["data"][list].toArray(), alone) << pretty(listed);
}

TEST_F(ListAnswers, ShowsScenesAndPlaylistsAnswerAsEachAlone)
{
    // Written by SQL under a fixed id, so that the scene "Other" can point at it below while
    // "Full" and "Empty" stay without a media item.
    ASSERT_TRUE(exec("INSERT INTO media(id, name, type, length, extension) VALUES(5, 'Back', 1, 0, 'png')"));
    OProject first = newProject(QStringLiteral("First"));
    first.setLength(100);
    ASSERT_TRUE(first.saveToDB());
    OProject second = newProject(QStringLiteral("Second"));
    second.setLength(50);
    ASSERT_TRUE(second.saveToDB());
    const OScene full = OScene::addScene(QStringLiteral("Full"));
    const OScene empty = OScene::addScene(QStringLiteral("Empty"));
    const OScene other = OScene::addScene(QStringLiteral("Other"));
    // Only the row changes. The loaded `other` does not learn of it, and from here on it serves
    // just for its id.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE scene SET id_media = 5 WHERE id = %1").arg(other.getId())));
    // Slots with a project, a metronome, a gone project, and two sharing a place (id decides).
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO slots(id, id_scene, ord, name, id_project, autoplay, transition_length, metronome_bpm, "
        "metronome_metr, length) VALUES (40, %1, 3, 'tie b', 0, 0, 0, 0, '4/4', 7), (30, %1, 3, 'tie a', 0, 1, 2, 0, '4/4', 9), "
        "(31, %1, 1, 'song', %2, 1, 4, 0, '4/4', 0), (32, %1, 2, 'click', 0, 0, 0, 120, '6/8', 20), "
        "(33, %3, 1, 'gone', 777, 0, 0, 0, '4/4', 5), (34, %3, 2, 'two', %4, 0, 0, 0, '4/4', 0)")
                         .arg(full.getId()).arg(first.getId()).arg(other.getId()).arg(second.getId())));
    // "Full" stands in this show twice with different link types and delays. Its slots must be
    // handed to both places, while delay 3 and delay 5 have to stay with their own place.
    OShow tour = OShow::addShow(QStringLiteral("Tour"));
    tour.addScene(full.getId(), 1, 3);
    tour.addScene(other.getId(), 2, 0);
    tour.addScene(full.getId(), 0, 5);
    tour.addScene(empty.getId(), 1, 1);
    // A show without places has no rows to join with; it must still be listed, with an empty list
    // of scenes.
    OShow::addShow(QStringLiteral("Nothing"));
    OShow encore = OShow::addShow(QStringLiteral("Encore"));
    encore.addScene(other.getId(), 2, 8);
    // A place whose scene is gone, places and entries of lists that are gone.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO scenes_shows(id_show, id_scene, ord, link_type, delay) "
                                    "VALUES(%1, 999, 9, 1, 2), (888, %2, 1, 1, 1)").arg(encore.getId()).arg(full.getId())));
    // The first project is entered twice. Each entry counts, so the playlist must answer First,
    // Second, First and not fold the repeated project into one.
    OPlaylist set = OPlaylist::addPlaylist(QStringLiteral("Set"));
    set.addProject(first.getId());
    set.addProject(second.getId());
    set.addProject(first.getId());
    OPlaylist::addPlaylist(QStringLiteral("Empty"));
    const OPlaylist lost = OPlaylist::addPlaylist(QStringLiteral("Lost"));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO projects_playlists(id_playlist, id_project, ord) VALUES(%1, 777, 1), "
                                    "(%1, %2, 2), (888, %2, 1)").arg(lost.getId()).arg(second.getId())));

    // One field list serves scenes inside a show and scenes by themselves, so `link_type` and
    // `delay` are compared outside a show as well.
    const QString sceneFields = QStringLiteral("id name length link_type delay media { id name } ") + kSlotFields;
    expectListAsRecords(QStringLiteral("shows"), QStringLiteral("show"),
                        QStringLiteral("id name length scenes { %1 }").arg(sceneFields));
    expectListAsRecords(QStringLiteral("scenes"), QStringLiteral("scena"), sceneFields);
    expectListAsRecords(QStringLiteral("playlists"), QStringLiteral("playlist"),
                        QStringLiteral("id name projects { id name length_sec }"));

    // What the lists answer, where reading in one statement could have gone wrong.
    const QJsonObject result = runLibraryQuery(QStringLiteral(
        "{ shows { name scenes { name delay slots { name } } } playlists { name projects { name } } }"));
    // The comparisons above would also pass if the list and the single record were wrong in the
    // same way, so the values are spelled out from here on.
    const QJsonArray shows = result["data"]["shows"].toArray();
    ASSERT_EQ(shows.size(), 3) << pretty(result);
    const QJsonArray places = shows[0]["scenes"].toArray();
    ASSERT_EQ(places.size(), 4);
    // Slots go by `ord`, then by id: song at 1, click at 2, then the two at place 3, where id 30
    // ("tie a") comes before id 40 ("tie b") although 40 was inserted first.
    const QJsonArray fullSlots{QJsonObject{{"name", "song"}}, QJsonObject{{"name", "click"}},
                               QJsonObject{{"name", "tie a"}}, QJsonObject{{"name", "tie b"}}};
    EXPECT_EQ(places[0]["slots"].toArray(), fullSlots);
    // The second place of the same scene: reading the slots once for the whole list must not leave
    // them with the first place only.
    EXPECT_EQ(places[2]["slots"].toArray(), fullSlots);
    EXPECT_EQ(places[2]["delay"].toInt(), 5);
    EXPECT_EQ(places[3]["slots"].toArray(), QJsonArray());
    EXPECT_EQ(shows[1]["scenes"].toArray(), QJsonArray());
    // The place pointing at scene 999 is kept, with its own delay 2, an empty name and no slots.
    // Slot "gone" stays too, though its project 777 does not exist. The place of show 888 turns up
    // nowhere.
    EXPECT_EQ(shows[2]["scenes"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Other"}, {"delay", 8},
                                      {"slots", QJsonArray{QJsonObject{{"name", "gone"}}, QJsonObject{{"name", "two"}}}}},
                          QJsonObject{{"name", ""}, {"delay", 2}, {"slots", QJsonArray()}}}));
    // Entry 777 of "Lost" answers as a project with an empty name, keeping its position before
    // "Second". The entry of playlist 888 belongs to no listed playlist and must not slip into
    // another one.
    EXPECT_EQ(result["data"]["playlists"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Set"}, {"projects", QJsonArray{QJsonObject{{"name", "First"}},
                                                                                QJsonObject{{"name", "Second"}},
                                                                                QJsonObject{{"name", "First"}}}}},
                          QJsonObject{{"name", "Empty"}, {"projects", QJsonArray()}},
                          QJsonObject{{"name", "Lost"}, {"projects", QJsonArray{QJsonObject{{"name", ""}},
                                                                                 QJsonObject{{"name", "Second"}}}}}}));
}

TEST_F(ListAnswers, ProjectsAnswerAsEachAlone)
{
    // Two extra outputs, to match the two entries in the `extra_output` of track 42; TearDown()
    // sets the count back to 0.
    setModel(6, 0, 2);
    ASSERT_TRUE(exec("INSERT INTO media(id, name, type, length, extension) VALUES(5, 'Back', 1, 30, 'mp4')"));
    ASSERT_TRUE(exec("INSERT INTO groups(id, name, color) VALUES(7, 'Drums', '#123456')"));
    OProject song = newProject(QStringLiteral("Song"));
    OProject bare = newProject(QStringLiteral("bare"));
    OProject other = newProject(QStringLiteral("Other"));
    // Two of the three projects share the media item, so `mediaProjects` below has more than one
    // answer, and "bare" must stay out of it.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE projects SET id_media = 5 WHERE id IN (%1, %2)").arg(song.getId()).arg(other.getId())));
    // Tracks sharing a place (the id decides), one on an extra output (it goes last), a group.
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO tracks(id, id_project, ord, name, output, extra_output, id_group, volume, output_device) VALUES "
        "(50, %1, 2, 'tie b', '[true]', '[]', 7, 900, 0), (41, %1, 2, 'tie a', '[false,true]', '[]', 0, 2500, 1), "
        "(42, %1, 1, 'extra', '[]', '[false,true]', 0, 100, 0), (43, %1, 3, 'last', 'x', '[]', 7, 0, 0), "
        "(44, %2, 1, 'only', '[true,true]', '[]', 0, 1000, 0)").arg(song.getId()).arg(other.getId())));
    // Sheets listed by id, several click rows (the newest counts), rows of a project that is gone.
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO lyrics(id, id_project, name, content) VALUES (9, %1, 'newer', '{\n    \"a\": 1\n}\n'), "
        "(3, %1, 'older', '{\"b\":2,\"a\":1}'), (4, %2, 'broken', 'not json'), (5, 777, 'lost', '[]')")
                         .arg(song.getId()).arg(other.getId())));
    // Only "Other" has chords, so the remaining projects must answer an empty list; the row of
    // project 777 must reach none of them.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO chords(id_project, name, content) VALUES (%1, 'c', '[1, 2]'), (777, 'x', '[]')")
                         .arg(other.getId())));
    // The highest id counts, not the row written last: for "Song", id 8 stands before id 2 in the
    // statement, and its 120 has to win over 90.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO clickinfo(id, id_project, bpm, sign, precount, offset) VALUES "
                                    "(8, %1, 120, '4/4', '1', 10), (2, %1, 90, '3/4', '2', 20), (3, %2, 60, '6/8', '', 0)")
                         .arg(song.getId()).arg(other.getId())));

    // Takes in columns filled with odd values above, such as the output 'x' and the lyrics 'not
    // json'. No result is spelled out for those two; the list and the single record just have to
    // treat them alike.
    const QString fields = QStringLiteral(
        "id name last_modified length_sec loop_video has_midi shared start_offset_millis end_offset_millis "
        "folder { id name color } media { id name format length_sec } click_info { bpm sign precount offset } "
        "lyrics { name content } chords { name content } tracks { id name length_sec aux output extra_output volume "
        "stereo_track_id stereo_pos mute solo exportable output_device group { id name color } }");
    expectListAsRecords(QStringLiteral("projects"), QStringLiteral("project"), fields);

    // The projects of a media item are a list too; listed without their media item, each
    // answers it as null.
    const QJsonObject ofMedia = runLibraryQuery(QStringLiteral("{ mediaProjects(id_media: \"%1\") { %2 } }").arg(wireId(5), fields));
    QJsonArray alone;
    // Order is part of the check: "Song" comes before "Other" here, the reverse of their order in
    // `projects`.
    for (const OProject &project : {song, other}) {
        const QJsonObject one =
            runLibraryQuery(QStringLiteral("{ project(id: \"%1\") { %2 } }").arg(wireId(project.getId()), fields));
        QJsonObject record = one["data"]["project"].toObject();
        // Asked for alone, the project does answer media item 5. That one field is overwritten
        // before comparing, so the remaining fields must still match exactly.
        record["media"] = QJsonValue::Null;
        alone.append(record);
    }
    EXPECT_EQ(ofMedia["data"]["mediaProjects"].toArray(), alone) << pretty(ofMedia);

    // What the list answers where reading for the whole list could have gone wrong.
    const QJsonObject result = runLibraryQuery(QStringLiteral(
        "{ projects { name click_info { bpm } lyrics { name content } tracks { name } } }"));
    const QJsonArray projects = result["data"]["projects"].toArray();
    ASSERT_EQ(projects.size(), 3) << pretty(result);
    // "bare" comes first though "Song" was created before it: names sort without regard to case,
    // as byte order would put the small "b" last. With no click row, `click_info` is still an
    // object with bpm 0, not null.
    EXPECT_EQ(projects[0].toObject(),
              (QJsonObject{{"name", "bare"}, {"click_info", QJsonObject{{"bpm", 0}}}, {"lyrics", QJsonArray()},
                           {"tracks", QJsonArray()}}));
    EXPECT_EQ(projects[2]["click_info"]["bpm"].toInt(), 120);
    // Id 3 goes before id 9 although it was inserted later. The content comes back as compact JSON
    // with sorted keys, so {"b":2,"a":1} is answered as {"a":1,"b":2}, and the line breaks of the
    // other sheet are gone.
    EXPECT_EQ(projects[2]["lyrics"].toArray(),
              (QJsonArray{QJsonObject{{"name", "older"}, {"content", "{\"a\":1,\"b\":2}"}},
                          QJsonObject{{"name", "newer"}, {"content", "{\"a\":1}"}}}));
    // By place alone "extra" (1) would lead; its extra output sends it behind "last" (3). The two
    // at place 2 go by id, 41 before 50.
    EXPECT_EQ(projects[2]["tracks"].toArray(),
              (QJsonArray{QJsonObject{{"name", "tie a"}}, QJsonObject{{"name", "tie b"}}, QJsonObject{{"name", "last"}},
                          QJsonObject{{"name", "extra"}}}));
}

} // namespace
