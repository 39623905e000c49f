// Slots and scenes: slot types and lengths, slot order, scene length and deletion.

#include "library_test_support.h"

#include "OScene.h"
#include "OShow.h"

namespace {

// Checks slots and scenes by changing them through their methods or straight in SQL, then loading
// them again or reading the tables. What a slot is follows from its project, tempo and media, and
// that choice also decides which length counts. Scene lengths are sums over the slots in their
// order. Slot places count from 1 without gaps, and adding, moving, removing and deleting must
// keep them so, both within a scene and in the shows that hold it.
class SlotsAndScenes : public LibraryTest
{
protected:
    // Reads the table rather than a loaded scene. The id breaks ties, so the order is fixed even
    // when two slots share a place.
    QString slotNames(quint32 sceneId) const
    {
        return column(QStringLiteral("SELECT name FROM slots WHERE id_scene = %1 ORDER BY ord, id").arg(sceneId))
            .join(QLatin1Char(','));
    }
    QString slotPlaces(quint32 sceneId) const
    {
        return column(QStringLiteral("SELECT ord FROM slots WHERE id_scene = %1 ORDER BY ord, id").arg(sceneId))
            .join(QLatin1Char(','));
    }
    static QString names(const QList<OSlot> &list)
    {
        QStringList out;
        for (const OSlot &s : list)
            out.append(s.getName());
        return out.join(QLatin1Char(','));
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed insert is
    // reported with EXPECT and the helper goes on.
    OScene sceneWith(const QString &name, const QStringList &slotNames)
    {
        OScene scene = OScene::addScene(name);
        EXPECT_NE(scene.getId(), 0u);
        for (const QString &slot : slotNames)
            scene.addSlot(slot);
        return scene;
    }
};

TEST_F(SlotsAndScenes, TheTypeFollowsProjectTempoAndMedia)
{
    OProject project = newProject(QStringLiteral("Song"));
    ASSERT_TRUE(exec("INSERT INTO media(name, type, length, extension) VALUES('Intro', 2, 15, 'mp4')"));
    OScene scene = sceneWith(QStringLiteral("S"), {QStringLiteral("s")});
    const quint32 slotId = scene.getSlotList().first().getId();
    EXPECT_EQ(OSlot(slotId).getType(), OSlot::BLANK); // a new slot: 4/4, tempo 0
    EXPECT_EQ(OSlot(slotId).getMetronome().getMetrica(), QStringLiteral("4/4"));

    // A project wins over a tempo, a tempo over media, and a slot with none of them is BLANK. A
    // tempo of -5 counts as no tempo, so the last row falls through to MEDIA.
    const struct
    {
        const char *set;
        qint32 type;
    } cases[] = {
        {"id_project = %1, metronome_bpm = 120, id_media = 1", OSlot::PROJECT},
        {"id_project = 0, metronome_bpm = 120, id_media = 1", OSlot::METRONOME},
        {"id_project = 0, metronome_bpm = 0, id_media = 1", OSlot::MEDIA},
        {"id_project = 0, metronome_bpm = -5, id_media = 0", OSlot::BLANK},
        {"id_project = 0, metronome_bpm = -5, id_media = 1", OSlot::MEDIA},
    };
    for (const auto &c : cases) {
        // The project id is put into the fragment before it goes into the statement. Otherwise the
        // later arg(slotId) would fill the %1 inside the fragment and leave %2 open.
        ASSERT_TRUE(exec(QStringLiteral("UPDATE slots SET %1 WHERE id = %2")
                             .arg(QString::fromLatin1(c.set).replace(QStringLiteral("%1"), QString::number(project.getId())))
                             .arg(slotId)));
        EXPECT_EQ(OSlot(slotId).getType(), c.type) << c.set;
        // Loading one slot and listing the slots of a scene must agree on the type.
        EXPECT_EQ(OSlot::getAllSlots(int(scene.getId())).first().getType(), c.type) << c.set;
    }
    // A project slot still holds its tempo and media item.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE slots SET id_project = %1, metronome_bpm = 120, id_media = 1, length = 9 "
                                    "WHERE id = %2").arg(project.getId()).arg(slotId)));
    const OSlot full(slotId);
    EXPECT_EQ(full.getMetronome().getBpm(), 120.0f);
    EXPECT_EQ(full.getMedia().getName(), QStringLiteral("Intro"));
    EXPECT_EQ(full.getLength(), 0); // the project's length, not the column

    // The project row goes: the slot falls through to its tempo, with the stored length.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM projects WHERE id = %1").arg(project.getId())));
    // The slot's id_project still holds the old id, but with no row behind it the project loads
    // with id 0.
    EXPECT_EQ(OSlot(slotId).getProject().getId(), 0u);
    EXPECT_EQ(OSlot(slotId).getType(), OSlot::METRONOME);
    EXPECT_EQ(OSlot(slotId).getLength(), 9);
}

TEST_F(SlotsAndScenes, SceneLengthCountsTransitionsOfAutoplaySlotsBeforeTheLast)
{
    OProject project = newProject(QStringLiteral("Long"));
    project.setLength(200);
    ASSERT_TRUE(project.saveToDB());
    OScene scene = sceneWith(QStringLiteral("S"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const QList<OSlot> list = scene.getSlotList();
    // The middle slot gets both a length of 25 and a project, to show which of them counts.
    const struct
    {
        qint32 length;
        qint32 transition;
        bool withProject;
    } setup[] = {{10, 3, false}, {25, 5, true}, {30, 7, false}};
    for (int i = 0; i < 3; ++i) {
        // The list is const, so each slot is copied, changed and saved.
        OSlot slot = list[i];
        slot.setLength(setup[i].length);
        slot.setTransition(setup[i].transition);
        slot.setAutoplay(true);
        if (setup[i].withProject)
            slot.setProject(project);
        ASSERT_TRUE(slot.saveToDB());
    }
    // The 25 was not stored: a slot with a project is saved with length 0.
    EXPECT_EQ(value(QStringLiteral("SELECT length FROM slots WHERE id = %1").arg(list[1].getId())), QStringLiteral("0"));
    const OScene loaded(scene.getId());
    // The transition of 7 on the last slot is left out, as no slot follows it.
    EXPECT_EQ(loaded.getLength(), 248); // 10+3 + 200+5 + 30
    EXPECT_TRUE(loaded.isLast(loaded.getSlotList().last()));

    OSlot middle = loaded.getSlotList()[1];
    middle.setAutoplay(false);
    ASSERT_TRUE(middle.saveToDB());
    // Without autoplay the middle slot's transition of 5 drops out: 248 - 5 = 243.
    EXPECT_EQ(OScene(scene.getId()).getLength(), 243);
    EXPECT_EQ(OScene().getLength(), 0);
}

TEST_F(SlotsAndScenes, SlotsMoveAndGoByPlace)
{
    OScene scene = sceneWith(QStringLiteral("S"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(slotPlaces(scene.getId()), QStringLiteral("1,2,3"));
    EXPECT_EQ(names(scene.changeOrder(1, 3)), QStringLiteral("B,C,A"));
    EXPECT_EQ(names(scene.changeOrder(3, 1)), QStringLiteral("A,B,C"));
    // A move, not a swap: C goes to the front and A and B shift back, where a swap would give
    // C,B,A.
    EXPECT_EQ(names(scene.changeOrder(3, 1)), QStringLiteral("C,A,B"));
    // An unchanged place, place 0 and a place past the end are all ignored.
    for (const auto &[from, to] : {std::pair{2u, 2u}, {0u, 1u}, {1u, 4u}})
        EXPECT_EQ(names(scene.changeOrder(from, to)), QStringLiteral("C,A,B"));
    // Place 2 holds A by now. C and B are then renumbered to 1 and 2.
    EXPECT_EQ(names(scene.removeSlot(2)), QStringLiteral("C,B"));
    EXPECT_EQ(slotPlaces(scene.getId()), QStringLiteral("1,2"));
    EXPECT_EQ(names(scene.removeSlot(7)), QStringLiteral("C,B"));
    EXPECT_EQ(names(scene.removeSlot(0)), QStringLiteral("C,B"));

    // Two rows forced onto one place: removing that place removes one of them.
    OScene other = sceneWith(QStringLiteral("T"), {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    // Now y and z both stand at place 2, and y has the lower id.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE slots SET ord = 2 WHERE name = 'z'")));
    other.removeSlot(2);
    // y is gone and z stays. The other scene also has a slot at place 2, which must not be
    // touched.
    EXPECT_EQ(slotNames(other.getId()), QStringLiteral("x,z"));
    EXPECT_EQ(slotNames(scene.getId()), QStringLiteral("C,B"));
}

TEST_F(SlotsAndScenes, AStaleSceneAppendsAfterTheStoredSlots)
{
    const OScene scene = sceneWith(QStringLiteral("S"), {QStringLiteral("A"), QStringLiteral("B")});
    // This value knows the scene's id but has loaded none of its slots.
    OScene stale;
    stale.setId(scene.getId());
    // The new place comes from the stored rows. Taken from the empty list in memory it would be 1,
    // which A already has.
    EXPECT_EQ(names(stale.addSlot(QStringLiteral("C"))), QStringLiteral("A,B,C"));
    EXPECT_EQ(slotPlaces(scene.getId()), QStringLiteral("1,2,3"));

    // No slot goes to a scene that does not exist.
    OScene none;
    // Neither id 0 nor an id without a row may leave a slot behind.
    EXPECT_TRUE(none.addSlot(QStringLiteral("orphan")).isEmpty());
    none.setId(4242);
    EXPECT_TRUE(none.addSlot(QStringLiteral("orphan")).isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM slots WHERE name = 'orphan'"), QStringLiteral("0"));
}

TEST_F(SlotsAndScenes, DeletingASceneClosesEveryShowsGap)
{
    OScene doomed = sceneWith(QStringLiteral("D"), {QStringLiteral("d1"), QStringLiteral("d2")});
    OScene other = sceneWith(QStringLiteral("O"), {QStringLiteral("o1")});
    OShow show = OShow::addShow(QStringLiteral("Tour"));
    OShow second = OShow::addShow(QStringLiteral("Fest"));
    // The doomed scene takes places 2 and 4 of five, so one deletion has to close two gaps in the
    // same show.
    for (const quint32 scene : {other.getId(), doomed.getId(), other.getId(), doomed.getId(), other.getId()})
        show.addScene(scene, 0, 0);
    second.addScene(doomed.getId(), 1, 3);
    second.addScene(other.getId(), 0, 0);
    // A damaged place without a number, in a third show.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO scenes_shows(id_show, id_scene, ord) VALUES(9, %1, NULL)").arg(doomed.getId())));
    // A slot added through another value after this one was loaded.
    OScene(doomed.getId()).addSlot(QStringLiteral("late"));

    EXPECT_TRUE(doomed.deleteFromDB());
    // Places 1, 3 and 5 remain and become 1, 2 and 3: the last one moves down by two, not by one.
    EXPECT_EQ(column(QStringLiteral("SELECT ord FROM scenes_shows WHERE id_show = %1 ORDER BY ord").arg(show.getId())),
              (QStringList{"1", "2", "3"}));
    EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT id_scene FROM scenes_shows WHERE id_show = %1").arg(show.getId())),
              QStringList{QString::number(other.getId())});
    EXPECT_EQ(column(QStringLiteral("SELECT ord FROM scenes_shows WHERE id_show = %1").arg(second.getId())), QStringList{"1"});
    // Counts over all shows, so the place without a number must have gone as well.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM scenes_shows WHERE id_scene = %1").arg(doomed.getId())),
              QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM scene WHERE id = %1").arg(doomed.getId())), QStringLiteral("0"));
    // Empty even though the slot "late" was unknown to the value that was deleted: slots are
    // removed by scene, not from the loaded list.
    EXPECT_EQ(slotNames(doomed.getId()), QString());
    EXPECT_EQ(slotNames(other.getId()), QStringLiteral("o1"));
    // The row is already gone, so a second deletion reports false, as does a scene without an id.
    EXPECT_FALSE(doomed.deleteFromDB());
    EXPECT_FALSE(OScene().deleteFromDB());
}

TEST_F(SlotsAndScenes, ScenesLoadWithTheirMediaAndNoLink)
{
    ASSERT_TRUE(exec("INSERT INTO media(name, type, length, extension) VALUES('Back', 1, 0, 'png')"));
    OScene scene = sceneWith(QStringLiteral("S"), {QStringLiteral("a")});
    scene.setMedia(OMedia(1));
    ASSERT_TRUE(scene.saveToDB());
    const OScene loaded(scene.getId());
    EXPECT_EQ(loaded.getMedia().getName(), QStringLiteral("Back"));
    EXPECT_EQ(loaded.getTransition().delay, 0);
    // The link belongs to a place in a show, so a scene loaded by its own id has neither flag and
    // no delay.
    EXPECT_FALSE(loaded.getTransition().autoplay || loaded.getTransition().loop);
    ASSERT_EQ(OScene::getAllScenes().size(), 1);
    EXPECT_EQ(OScene::getAllScenes().first().getSlotList().size(), 1);
    EXPECT_EQ(OScene(4242).getId(), 0u);
    // Saving something that has no row fails and does not insert it.
    EXPECT_FALSE(OScene(4242).saveToDB());
    EXPECT_FALSE(OSlot(4242).saveToDB());
    EXPECT_FALSE(OSlot(4242).deleteFromDB());
}

} // namespace
