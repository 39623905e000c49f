// Playlists, shows, scenes and slots served through the generated API types.

#include "library_test_support.h"

#include "OPlaylist.h"
#include "OShow.h"

#include <QJsonArray>

namespace {

using ShowApi = LibraryTest;

// Stores one show with two scenes, two slots and a playlist through the model classes, then asks
// for all of it in a single query and compares the JSON answer. Rows are saved before the query
// runs, and the ids in the expected objects come from the saved values. Nested arrays are taken
// out of their parent first, so each remaining object is compared whole and a missing, extra or
// changed field fails the test.
TEST_F(ShowApi, ShowsScenesSlotsAndPlaylistsServeEveryField)
{
    ASSERT_TRUE(exec("INSERT INTO media(name, type, length, extension) VALUES('Back', 1, 0, 'png')"));
    OProject project = newProject(QStringLiteral("Song"));
    project.setLength(200);
    ASSERT_TRUE(project.saveToDB());
    OScene scene = OScene::addScene(QStringLiteral("Opening"));
    // OMedia(1) relies on the row inserted above having got id 1.
    scene.setMedia(OMedia(1));
    ASSERT_TRUE(scene.saveToDB());
    scene.addSlot(QStringLiteral("play"));
    scene.addSlot(QStringLiteral("click"));
    // Fetched after both slots were added. The edits below change this list alone until saveToDB()
    // stores each slot.
    QList<OSlot> slotList = scene.getSlotList();
    slotList[0].setProject(project);
    slotList[0].setAutoplay(true);
    slotList[0].setTransition(4);
    slotList[1].setMetronome(OMetronome(QStringLiteral("6/8"), 90));
    slotList[1].setLength(20);
    ASSERT_TRUE(slotList[0].saveToDB() && slotList[1].saveToDB());
    OScene bare = OScene::addScene(QStringLiteral("Bare"));
    OShow show = OShow::addShow(QStringLiteral("Tour"));
    // Link type 2 with delay 8 is served as LOOP, and type 1 on the next scene as AUTOPLAY.
    show.addScene(scene.getId(), 2, 8);
    show.addScene(bare.getId(), 1, 0);
    OPlaylist playlist = OPlaylist::addPlaylist(QStringLiteral("Set"));
    playlist.addProject(project.getId());

    const QJsonObject result = runLibraryQuery(QStringLiteral(
        "{ shows { __typename id name length scenes { __typename id name length link_type delay media { name } "
        "slots { __typename id type name length autoplay transition_len project { id name length_sec } "
        "media { id } metronome { bpm metrica } } } } "
        "playlists { __typename id name projects { __typename id name } } "
        "scena(id: \"%1\") { name link_type delay media { name } } }")
                                                   .arg(wireId(bare.getId())));
    // Stops here with the whole answer printed, since the lookups below would otherwise just give
    // empty values.
    ASSERT_FALSE(result.contains("errors")) << pretty(result);
    const QJsonArray shows = result["data"]["shows"].toArray();
    ASSERT_EQ(shows.size(), 1);
    QJsonObject tour = shows[0].toObject();
    const QJsonArray scenes = tour.take("scenes").toArray();
    // The length is 224 for Opening plus 0 for Bare; the delay of 8 is not counted.
    EXPECT_EQ(tour, (QJsonObject{{"__typename", "Show"}, {"id", wireId(show.getId())}, {"name", "Tour"}, {"length", 224}}));
    ASSERT_EQ(scenes.size(), 2);
    QJsonObject opening = scenes[0].toObject();
    const QJsonArray slotsServed = opening.take("slots").toArray();
    // 200 from the project, 4 for the transition of the autoplay slot and 20 from the last slot
    // make 224.
    EXPECT_EQ(opening, (QJsonObject{{"__typename", "Scena"}, {"id", wireId(scene.getId())}, {"name", "Opening"},
                                    {"length", 224}, {"link_type", "LOOP"}, {"delay", 8},
                                    {"media", QJsonObject{{"name", "Back"}}}}));
    // A scene without media serves null, and one without slots serves an empty array rather than
    // null.
    EXPECT_EQ(scenes[1].toObject(), (QJsonObject{{"__typename", "Scena"}, {"id", wireId(bare.getId())}, {"name", "Bare"},
                                                 {"length", 0}, {"link_type", "AUTOPLAY"}, {"delay", 0},
                                                 {"media", QJsonValue::Null}, {"slots", QJsonArray()}}));
    ASSERT_EQ(slotsServed.size(), 2);
    // The slot's length was never set: 200 comes from its project. Unlike a scene, a slot without
    // media serves an object with id 0, and an unset metronome reads as tempo 0 in 4/4.
    EXPECT_EQ(slotsServed[0].toObject(),
              (QJsonObject{{"__typename", "Slot"}, {"id", wireId(slotList[0].getId())}, {"type", "PROJECT"},
                           {"name", "play"}, {"length", 200}, {"autoplay", true}, {"transition_len", 4},
                           {"project", QJsonObject{{"id", wireId(project.getId())}, {"name", "Song"}, {"length_sec", 200}}},
                           {"media", QJsonObject{{"id", wireId(0)}}},
                           {"metronome", QJsonObject{{"bpm", 0}, {"metrica", "4/4"}}}}));
    // A tempo above 0 and no project make this a METRONOME slot, so its own length of 20 counts.
    // The absent project is still an object, with id 0 and an empty name.
    EXPECT_EQ(slotsServed[1].toObject(),
              (QJsonObject{{"__typename", "Slot"}, {"id", wireId(slotList[1].getId())}, {"type", "METRONOME"},
                           {"name", "click"}, {"length", 20}, {"autoplay", false}, {"transition_len", 0},
                           {"project", QJsonObject{{"id", wireId(0)}, {"name", ""}, {"length_sec", 0}}},
                           {"media", QJsonObject{{"id", wireId(0)}}},
                           {"metronome", QJsonObject{{"bpm", 90}, {"metrica", "6/8"}}}}));

    EXPECT_EQ(result["data"]["playlists"].toArray(),
              (QJsonArray{QJsonObject{{"__typename", "Playlist"}, {"id", wireId(playlist.getId())}, {"name", "Set"},
                                      {"projects", QJsonArray{QJsonObject{{"__typename", "Project"},
                                                                          {"id", wireId(project.getId())},
                                                                          {"name", "Song"}}}}}}));
    // A scene asked for by itself has no link.
    EXPECT_EQ(result["data"]["scena"].toObject(),
              (QJsonObject{{"name", "Bare"}, {"link_type", "STOP"}, {"delay", 0}, {"media", QJsonValue::Null}}));
}

} // namespace
