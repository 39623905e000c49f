// Shows: names, places with their links, copies, length and the flattened play list.

#include "library_test_support.h"

#include "OShow.h"

namespace {

// Builds shows from small scenes and checks both what the methods return and what the tables hold
// afterwards. Places in a show count from 1, and each one carries its own link type and delay, so
// one scene can stand in a show several times with different links. The slots of the scenes are
// flattened into a play list, whose elements count from 0. Much of the checking turns the scene
// list into one string through names(), so order and links are compared together.
class Shows : public LibraryTest
{
protected:
    OScene scene(const QString &name, const QStringList &slotNames = {})
    {
        OScene s = OScene::addScene(name);
        for (const QString &slot : slotNames)
            s.addSlot(slot);
        return s;
    }
    // Writes each scene as name:link:delay, so link type 1 with delay 5 on X gives "X:1:5". Loop
    // is tested before autoplay, and a scene with neither flag gives 0.
    static QString names(const QList<OScene> &list)
    {
        QStringList out;
        for (const OScene &s : list) {
            const OTransition t = s.getTransition();
            out.append(QStringLiteral("%1:%2:%3").arg(s.getName()).arg(t.loop ? 2 : t.autoplay ? 1 : 0).arg(t.delay));
        }
        return out.join(QLatin1Char(','));
    }
};

TEST_F(Shows, PlacesKeepTheirLinksThroughCopiesAndMoves)
{
    const quint32 x = scene(QStringLiteral("X")).getId();
    const quint32 y = scene(QStringLiteral("Y")).getId();
    const quint32 z = scene(QStringLiteral("Z")).getId();
    OShow tour = OShow::addShow(QStringLiteral("Tour"));
    tour.addScene(x, 1, 5);
    tour.addScene(y, 0, 0);
    EXPECT_EQ(names(tour.addScene(z, 2, 2)), QStringLiteral("X:1:5,Y:0:0,Z:2:2"));

    // The copy is made from a show loaded by id and then loaded again itself, so the links must
    // have gone through the database both times.
    const OShow copy = OShow(tour.getId()).copy();
    EXPECT_EQ(copy.getName(), QStringLiteral("Copy of Tour"));
    EXPECT_EQ(names(OShow(copy.getId()).getScenes()), QStringLiteral("X:1:5,Y:0:0,Z:2:2"));
    EXPECT_EQ(column(QStringLiteral("SELECT ord FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(copy.getId())),
              (QStringList{"1", "2", "3"}));

    // The scene at place 1 moves to place 3 and the others close up. X keeps its link 1:5 on the
    // way.
    EXPECT_EQ(names(tour.changeOrder(1, 3)), QStringLiteral("Y:0:0,Z:2:2,X:1:5"));
    EXPECT_EQ(names(tour.changeOrder(3, 1)), QStringLiteral("X:1:5,Y:0:0,Z:2:2"));
    // The same place twice, place 0 and a place past the last all leave the order alone and still
    // return the list.
    for (const auto &[from, to] : {std::pair{2u, 2u}, {0u, 1u}, {1u, 4u}})
        EXPECT_EQ(names(tour.changeOrder(from, to)), QStringLiteral("X:1:5,Y:0:0,Z:2:2"));

    EXPECT_EQ(names(tour.changeLink(2, 2, 8)), QStringLiteral("X:1:5,Y:2:8,Z:2:2"));
    // Places 0 and 4 lie outside the three scenes, so neither call changes a link.
    EXPECT_EQ(names(tour.changeLink(0, 1, 1)), QStringLiteral("X:1:5,Y:2:8,Z:2:2"));
    EXPECT_EQ(names(tour.changeLink(4, 1, 1)), QStringLiteral("X:1:5,Y:2:8,Z:2:2"));

    // Any link type is stored as given; only 1 and 2 mean something.
    tour.addScene(x, 7, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT link_type FROM scenes_shows WHERE id_show = %1 AND ord = 4").arg(tour.getId())),
              QStringLiteral("7"));
    // Section 3 is the fourth entry. The stored 7 loads as neither loop nor autoplay, while its
    // delay of 1 is kept.
    EXPECT_EQ(names(OShow(tour.getId()).getScenes()).section(QLatin1Char(','), 3), QStringLiteral("X:0:1"));

    EXPECT_EQ(names(tour.removeScene(2)), QStringLiteral("X:1:5,Z:2:2,X:0:1"));
    // Only places 1 to 3 exist after the removal, so 0 and 4 remove nothing.
    EXPECT_EQ(names(tour.removeScene(0)), QStringLiteral("X:1:5,Z:2:2,X:0:1"));
    EXPECT_EQ(names(tour.removeScene(4)), QStringLiteral("X:1:5,Z:2:2,X:0:1"));
}

TEST_F(Shows, NothingIsAddedOrCopiedWithoutItsRows)
{
    const quint32 x = scene(QStringLiteral("X")).getId();
    OShow show = OShow::addShow(QString());
    // A show added without a name is named after its own new id.
    EXPECT_EQ(show.getName(), QStringLiteral("List %1").arg(show.getId()));
    // A missing scene adds no place, and neither does a show that has no id, as the count below
    // confirms.
    EXPECT_TRUE(show.addScene(4242, 1, 1).isEmpty());
    OShow none;
    EXPECT_TRUE(none.addScene(x, 0, 0).isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM scenes_shows"), QStringLiteral("0"));

    // Counted before the failed copies, to show that they leave no new row behind.
    const QString shows = value("SELECT COUNT(*) FROM shows");
    EXPECT_EQ(OShow(4242).copy().getId(), 0u);
    EXPECT_EQ(none.copy().getId(), 0u);
    EXPECT_EQ(value("SELECT COUNT(*) FROM shows"), shows);

    // Deleting a show whose row went meanwhile still clears its places.
    show.addScene(x, 0, 0);
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM shows WHERE id = %1").arg(show.getId())));
    // False because the show's own row was already gone; its place is cleared all the same, and
    // the scene itself stays.
    EXPECT_FALSE(show.deleteFromDB());
    EXPECT_EQ(value("SELECT COUNT(*) FROM scenes_shows"), QStringLiteral("0"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM scene"), QStringLiteral("1"));
}

TEST_F(Shows, LengthAndPlayList)
{
    OProject project = newProject(QStringLiteral("Long"));
    project.setLength(200);
    ASSERT_TRUE(project.saveToDB());
    OScene s1 = scene(QStringLiteral("S1"), {QStringLiteral("a"), QStringLiteral("b")});
    OScene s2 = scene(QStringLiteral("S2"));
    OScene s3 = scene(QStringLiteral("S3"), {QStringLiteral("c")});
    // Slot a lasts 200 through its project plus 18 for its transition, and b lasts 30, which makes
    // S1 248 long.
    QList<OSlot> first = s1.getSlotList();
    first[0].setProject(project);
    first[0].setAutoplay(true);
    first[0].setTransition(18);
    first[1].setLength(30);
    ASSERT_TRUE(first[0].saveToDB() && first[1].saveToDB());
    OSlot c = s3.getSlotList().first();
    c.setLength(30);
    c.setMetronome(OMetronome(QStringLiteral("3/4"), 90));
    ASSERT_TRUE(c.saveToDB());

    OShow show = OShow::addShow(QStringLiteral("Set"));
    show.addScene(s1.getId(), 1, 9);
    show.addScene(s2.getId(), 0, 0);
    show.addScene(s3.getId(), 2, 4);
    const OShow loaded(show.getId());
    EXPECT_EQ(loaded.getLength(), 278); // 248 + 0 + 30; delays do not count

    // The elements are a, b and c. S2 has no slots and so adds none.
    ASSERT_EQ(loaded.getPlaylist().size(), 3);
    EXPECT_EQ(loaded.getPlaylist()[0].project.getId(), project.getId());
    EXPECT_EQ(loaded.getPlaylist()[2].name, QStringLiteral("c"));
    EXPECT_EQ(loaded.getPlaylist()[2].metronome.getMetrica(), QStringLiteral("3/4"));
    // A listed show is as playable as a loaded one.
    const QList<OShow> listed = OShow::getAllShows();
    ASSERT_EQ(listed.size(), 1);
    ASSERT_EQ(listed[0].getPlaylist().size(), 3);
    EXPECT_EQ(listed[0].getPlaylist()[2].name, QStringLiteral("c"));
    // From a or b in S1 the next scene starts at c, index 2, because the empty S2 is passed over.
    // From the last scene, or from -1, the answer is 0.
    EXPECT_EQ(loaded.getIndexOfNextScene(0), 2);
    EXPECT_EQ(loaded.getIndexOfNextScene(1), 2);
    EXPECT_EQ(loaded.getIndexOfNextScene(2), 0);
    EXPECT_EQ(loaded.getIndexOfNextScene(-1), 0);
    // Goes back to the first element of the same scene: b at index 1 belongs to S1, which starts
    // at 0.
    EXPECT_EQ(loaded.getIndexOfCurrentScene(1), 0);
    EXPECT_EQ(loaded.getIndexOfCurrentScene(2), 2);
    bool found = false;
    EXPECT_EQ(loaded.getSceneAtIndex(2, &found).getName(), QStringLiteral("S3"));
    EXPECT_TRUE(found);
    EXPECT_EQ(loaded.getSlotAtIndex(1, &found).getName(), QStringLiteral("b"));
    EXPECT_TRUE(found);
    // A miss returns a value with id 0 and sets the flag to false.
    EXPECT_EQ(loaded.getSlotAtIndex(3, &found).getId(), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(loaded.getSceneAtIndex(-1, &found).getId(), 0u);
    EXPECT_FALSE(found);

    // Flags per element; edits change the scenes, not the play list.
    OShow edited = loaded;
    EXPECT_TRUE(edited.setPlayed(2, PLAYED));
    EXPECT_TRUE(edited.getPlayed(2).played);
    EXPECT_FALSE(edited.setPlayed(3, PLAYED));
    edited.addScene(s3.getId(), 0, 0);
    EXPECT_EQ(edited.getScenes().size(), 4);
    EXPECT_EQ(edited.getPlaylist().size(), 3);

    EXPECT_FALSE(edited.increaseSceneIndex());
    EXPECT_EQ(edited.getSceneIndex(), 3);
    // A copy starts at index 0 again instead of taking over the 3.
    EXPECT_EQ(OShow(edited).getSceneIndex(), 0);
    OShow empty;
    empty.increaseSceneIndex();
    // With nothing to play the index becomes -1.
    EXPECT_EQ(empty.getSceneIndex(), -1);

    // The show made from a scene takes its name and its two slots but has no id, and the list of
    // stored shows does not grow.
    const OShow single = OShow::makeShowFromScene(OScene(s1.getId()));
    EXPECT_EQ(single.getId(), 0u);
    EXPECT_EQ(single.getName(), QStringLiteral("S1"));
    EXPECT_EQ(single.getPlaylist().size(), 2);
    EXPECT_EQ(OShow::getAllShows().size(), 1);
}

} // namespace
