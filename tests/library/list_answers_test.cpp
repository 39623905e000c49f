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
    const QJsonObject listed = runLibraryQuery(QStringLiteral("{ %1 { %2 } }").arg(list, fields));
    ASSERT_FALSE(listed.contains("errors")) << pretty(listed);
    QJsonArray alone;
    for (const QJsonValue &item : listed["data"][list].toArray()) {
        const QJsonObject one = runLibraryQuery(
            QStringLiteral("{ %1(id: \"%2\") { %3 } }").arg(single, item["id"].toString(), fields));
        alone.append(one["data"][single]);
    }
    EXPECT_EQ(listed["data"][list].toArray(), alone) << pretty(listed);
}

TEST_F(ListAnswers, ShowsScenesAndPlaylistsAnswerAsEachAlone)
{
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
    ASSERT_TRUE(exec(QStringLiteral("UPDATE scene SET id_media = 5 WHERE id = %1").arg(other.getId())));
    // Slots with a project, a metronome, a gone project, and two sharing a place (id decides).
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO slots(id, id_scene, ord, name, id_project, autoplay, transition_length, metronome_bpm, "
        "metronome_metr, length) VALUES (40, %1, 3, 'tie b', 0, 0, 0, 0, '4/4', 7), (30, %1, 3, 'tie a', 0, 1, 2, 0, '4/4', 9), "
        "(31, %1, 1, 'song', %2, 1, 4, 0, '4/4', 0), (32, %1, 2, 'click', 0, 0, 0, 120, '6/8', 20), "
        "(33, %3, 1, 'gone', 777, 0, 0, 0, '4/4', 5), (34, %3, 2, 'two', %4, 0, 0, 0, '4/4', 0)")
                         .arg(full.getId()).arg(first.getId()).arg(other.getId()).arg(second.getId())));
    OShow tour = OShow::addShow(QStringLiteral("Tour"));
    tour.addScene(full.getId(), 1, 3);
    tour.addScene(other.getId(), 2, 0);
    tour.addScene(full.getId(), 0, 5);
    tour.addScene(empty.getId(), 1, 1);
    OShow::addShow(QStringLiteral("Nothing"));
    OShow encore = OShow::addShow(QStringLiteral("Encore"));
    encore.addScene(other.getId(), 2, 8);
    // A place whose scene is gone, places and entries of lists that are gone.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO scenes_shows(id_show, id_scene, ord, link_type, delay) "
                                    "VALUES(%1, 999, 9, 1, 2), (888, %2, 1, 1, 1)").arg(encore.getId()).arg(full.getId())));
    OPlaylist set = OPlaylist::addPlaylist(QStringLiteral("Set"));
    set.addProject(first.getId());
    set.addProject(second.getId());
    set.addProject(first.getId());
    OPlaylist::addPlaylist(QStringLiteral("Empty"));
    const OPlaylist lost = OPlaylist::addPlaylist(QStringLiteral("Lost"));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO projects_playlists(id_playlist, id_project, ord) VALUES(%1, 777, 1), "
                                    "(%1, %2, 2), (888, %2, 1)").arg(lost.getId()).arg(second.getId())));

    const QString sceneFields = QStringLiteral("id name length link_type delay media { id name } ") + kSlotFields;
    expectListAsRecords(QStringLiteral("shows"), QStringLiteral("show"),
                        QStringLiteral("id name length scenes { %1 }").arg(sceneFields));
    expectListAsRecords(QStringLiteral("scenes"), QStringLiteral("scena"), sceneFields);
    expectListAsRecords(QStringLiteral("playlists"), QStringLiteral("playlist"),
                        QStringLiteral("id name projects { id name length_sec }"));

    // What the lists answer, where reading in one statement could have gone wrong.
    const QJsonObject result = runLibraryQuery(QStringLiteral(
        "{ shows { name scenes { name delay slots { name } } } playlists { name projects { name } } }"));
    const QJsonArray shows = result["data"]["shows"].toArray();
    ASSERT_EQ(shows.size(), 3) << pretty(result);
    const QJsonArray places = shows[0]["scenes"].toArray();
    ASSERT_EQ(places.size(), 4);
    const QJsonArray fullSlots{QJsonObject{{"name", "song"}}, QJsonObject{{"name", "click"}},
                               QJsonObject{{"name", "tie a"}}, QJsonObject{{"name", "tie b"}}};
    EXPECT_EQ(places[0]["slots"].toArray(), fullSlots);
    EXPECT_EQ(places[2]["slots"].toArray(), fullSlots);
    EXPECT_EQ(places[2]["delay"].toInt(), 5);
    EXPECT_EQ(places[3]["slots"].toArray(), QJsonArray());
    EXPECT_EQ(shows[1]["scenes"].toArray(), QJsonArray());
    EXPECT_EQ(shows[2]["scenes"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Other"}, {"delay", 8},
                                      {"slots", QJsonArray{QJsonObject{{"name", "gone"}}, QJsonObject{{"name", "two"}}}}},
                          QJsonObject{{"name", ""}, {"delay", 2}, {"slots", QJsonArray()}}}));
    EXPECT_EQ(result["data"]["playlists"].toArray(),
              (QJsonArray{QJsonObject{{"name", "Set"}, {"projects", QJsonArray{QJsonObject{{"name", "First"}},
                                                                                QJsonObject{{"name", "Second"}},
                                                                                QJsonObject{{"name", "First"}}}}},
                          QJsonObject{{"name", "Empty"}, {"projects", QJsonArray()}},
                          QJsonObject{{"name", "Lost"}, {"projects", QJsonArray{QJsonObject{{"name", ""}},
                                                                                 QJsonObject{{"name", "Second"}}}}}}));
}

} // namespace
