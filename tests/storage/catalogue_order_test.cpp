// The shared order helper on the slots of scenes (and the other lists' names).

#include "OrderedList.h"
#include "QueryWrapper.h"
#include "test_support.h"

#include <QRandomGenerator>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Results are read back with plain SQL and not through OrderedList, so an error in the helper
// can't hide itself.
class OrderedLists : public LibraryFixture
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the insert needs the library it sets up.
        LibraryFixture::SetUp();
        // Scene 1: slots a..d at places 1..4; scene 2 has its own list.
        ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO slots(name, id_scene, ord) VALUES('a', 1, 1), ('b', 1, 2), "
                                      "('c', 1, 3), ('d', 1, 4), ('x', 2, 1), ('y', 2, 2)"));
    }
    // Joins the slot names by place, "abcd" at the start. The inner SELECT does the sorting, since
    // group_concat promises no order of its own.
    QString order(int scene) const
    {
        return sqlColumn(dbPath(), QStringLiteral("SELECT group_concat(name, '') FROM (SELECT name FROM slots "
                                                  "WHERE id_scene = %1 ORDER BY ord)")
                                       .arg(scene))
            .value(0);
    }
    // Shows gaps and duplicates that order() can't: places 1,2,4 and 1,2,3 give the same names in
    // the same order.
    QString places(int scene) const
    {
        return sqlColumn(dbPath(), QStringLiteral("SELECT group_concat(ord, ',') FROM (SELECT ord FROM slots "
                                                  "WHERE id_scene = %1 ORDER BY ord)")
                                       .arg(scene))
            .value(0);
    }
};

// Places count from 1. "order" is the expected list afterwards, also when the move is refused.
struct MoveCase
{
    int from;
    int to;
    bool moved;
    const char *order;
};

class OrderedListMoves : public OrderedLists, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(OrderedListMoves, MovesWithinOneOwner)
{
    const MoveCase c = GetParam();
    EXPECT_EQ(OrderedList::move(OrderedList::List::SceneSlots, 1, c.from, c.to), c.moved);
    EXPECT_EQ(order(1), QString::fromLatin1(c.order));
    // Whatever the result, the places must stay 1 to 4 without gaps, and scene 2 must not notice.
    EXPECT_EQ(places(1), QStringLiteral("1,2,3,4"));
    EXPECT_EQ(order(2), QStringLiteral("xy"));
}

// Moving 1 to 3 takes a out, shifts b and c down to 1 and 2 and puts a on 3: "bcad". Moving 4 to 1
// shifts the others up: "dabc". A move onto the same place, or from or to a place outside 1 to 4,
// returns false and changes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, OrderedListMoves,
                         ::testing::Values(MoveCase{1, 3, true, "bcad"}, MoveCase{4, 1, true, "dabc"},
                                           MoveCase{2, 3, true, "acbd"}, MoveCase{3, 2, true, "acbd"},
                                           MoveCase{1, 4, true, "bcda"}, MoveCase{2, 2, false, "abcd"},
                                           MoveCase{0, 2, false, "abcd"}, MoveCase{2, 0, false, "abcd"},
                                           MoveCase{5, 1, false, "abcd"}, MoveCase{1, 5, false, "abcd"}),
                         [](const ::testing::TestParamInfo<MoveCase> &info) {
                             // The test name comes from the two places alone, so a pair can be
                             // listed only once.
                             return "from" + std::to_string(info.param.from) + "to" + std::to_string(info.param.to);
                         });

TEST_F(OrderedLists, MoveLeavesARowWaitingForItsPlaceAlone)
{
    // A row just inserted at 0 (its place not yet given) is not taken along by a move.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO slots(name, id_scene, ord) VALUES('n', 1, 0)"));
    // Only a and b trade places; n stays on 0 and therefore sorts first.
    EXPECT_TRUE(OrderedList::move(OrderedList::List::SceneSlots, 1, 1, 2));
    EXPECT_EQ(order(1), QStringLiteral("nbacd"));
    EXPECT_EQ(places(1), QStringLiteral("0,1,2,3,4"));
}

TEST_F(OrderedLists, ConcurrentMovesKeepOnePlacePerRow)
{
    // Each move shifts several rows; interleaved shifts would leave duplicate or missing places.
    std::vector<std::thread> threads;
    // Eight threads make 25 attempts each, 200 in all, on the same four rows.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // The seeds differ, so the threads don't all ask for the same moves. bounded()
            // excludes its upper end, giving places 1 to 4. Two equal places are a refused move,
            // which is why the result isn't checked.
            QRandomGenerator random(quint32(t + 1));
            for (int i = 0; i < 25; ++i)
                OrderedList::move(OrderedList::List::SceneSlots, 1, random.bounded(1, 5), random.bounded(1, 5));
        });
    // The joins have to come before the checks, which would otherwise read the list while moves
    // are still running.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(places(1), QStringLiteral("1,2,3,4"));
    // The final order depends on how the threads were scheduled. Sorting the letters checks just
    // that each row is still there once.
    QString names = order(1);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, QStringLiteral("abcd"));
}

TEST_F(OrderedLists, RemoveClosesTheGap)
{
    // b leaves place 2, then c goes from 3 to 2 and d from 4 to 3.
    EXPECT_TRUE(OrderedList::removeAt(OrderedList::List::SceneSlots, 1, 2));
    EXPECT_EQ(order(1), QStringLiteral("acd"));
    EXPECT_EQ(places(1), QStringLiteral("1,2,3"));
    // No row holds place 9, so nothing is removed or renumbered.
    EXPECT_FALSE(OrderedList::removeAt(OrderedList::List::SceneSlots, 1, 9));
    EXPECT_EQ(places(1), QStringLiteral("1,2,3"));
    EXPECT_EQ(order(2), QStringLiteral("xy"));

    // A row deleted by other means: the owner's list closes its gap.
    ASSERT_TRUE(sqlExec(dbPath(), "DELETE FROM slots WHERE name = 'a'"));
    // The last argument is the freed place. After a is gone, c and d stand on 2 and 3 and move
    // down to 1 and 2.
    EXPECT_TRUE(OrderedList::closeGap(OrderedList::List::SceneSlots, 1, 1));
    EXPECT_EQ(places(1), QStringLiteral("1,2"));
}

TEST_F(OrderedLists, DamagedListsLoseOnlyTheRowAskedFor)
{
    // Two rows forced onto place 2: removing place 2 takes one of them and closes no gap,
    // since the place is still held.
    ASSERT_TRUE(sqlExec(dbPath(), "UPDATE slots SET ord = 2 WHERE name = 'c'"));
    EXPECT_TRUE(OrderedList::removeAt(OrderedList::List::SceneSlots, 1, 2));
    EXPECT_EQ(order(1), QStringLiteral("acd"));
    EXPECT_EQ(places(1), QStringLiteral("1,2,4"));

    // A row without a place (NULL or 0) goes by its id and renumbers nothing.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO projects_playlists(id_playlist, id_project, ord) "
                                  "VALUES(3, 1, 1), (3, 2, NULL), (3, 3, 2)"));
    // A row with a NULL place can't be addressed by place, so its id is looked up.
    const QString nullRow = sqlColumn(dbPath(), "SELECT id FROM projects_playlists WHERE ord IS NULL").value(0);
    quint32 owner = 0;
    // The starting values differ from the expected ones, which proves that removeRow writes both.
    // A NULL place is reported as 0.
    int ord = -5;
    EXPECT_TRUE(OrderedList::removeRow(OrderedList::List::PlaylistEntries, nullRow.toUInt(), &owner, &ord));
    EXPECT_EQ(owner, 3u);
    EXPECT_EQ(ord, 0);
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT ord FROM projects_playlists WHERE id_playlist = 3 ORDER BY ord"),
              (QStringList{"1", "2"}));
    // The row is already gone, so the same id now gives false. The two output pointers may be left
    // out.
    EXPECT_FALSE(OrderedList::removeRow(OrderedList::List::PlaylistEntries, nullRow.toUInt()));
    // 0 marks a row still without a place and can't be used to remove one.
    EXPECT_FALSE(OrderedList::removeAt(OrderedList::List::SceneSlots, 1, 0));
}

TEST_F(OrderedLists, ReassignedRowsJoinTheEndOfTheirNewList)
{
    // reassignRow needs the new owner to exist, so the scenes get real rows here; the other tests
    // manage with slots alone.
    ASSERT_TRUE(sqlExec(dbPath(), "INSERT INTO scene(id, name) VALUES(1, 's1'), (2, 's2')"));
    const auto idOf = [this](const char *name) {
        return sqlColumn(dbPath(), QStringLiteral("SELECT id FROM slots WHERE name = '%1'").arg(QLatin1String(name)))
            .value(0)
            .toUInt();
    };
    quint32 seenOwner = 0;
    // b leaves place 2 of scene 1, c and d close up, and b lands on place 3 of scene 2. The
    // callback receives the old owner, and its result decides whether the change is kept.
    EXPECT_TRUE(OrderedList::reassignRow(OrderedList::List::SceneSlots, idOf("b"), 2, [&](quint32 old) {
        seenOwner = old;
        return true;
    }));
    EXPECT_EQ(seenOwner, 1u);
    EXPECT_EQ(order(1), QStringLiteral("acd"));
    EXPECT_EQ(places(1), QStringLiteral("1,2,3"));
    EXPECT_EQ(order(2), QStringLiteral("xyb"));
    EXPECT_EQ(places(2), QStringLiteral("1,2,3"));

    // A refusal from the caller's step rolls everything back; a missing owner changes nothing.
    EXPECT_FALSE(OrderedList::reassignRow(OrderedList::List::SceneSlots, idOf("a"), 2, [](quint32) { return false; }));
    // No callback is given, so the refusal comes from the missing scene 9 alone.
    EXPECT_FALSE(OrderedList::reassignRow(OrderedList::List::SceneSlots, idOf("a"), 9, nullptr));
    EXPECT_EQ(order(1), QStringLiteral("acd"));
    EXPECT_EQ(order(2), QStringLiteral("xyb"));
}

TEST_F(OrderedLists, AppendTakesTheNextPlace)
{
    // Scene 1 is filled up to 4, so the next place is 5; the empty scene 3 starts at 1.
    EXPECT_EQ(OrderedList::nextOrd(OrderedList::List::SceneSlots, 1), 5);
    EXPECT_EQ(OrderedList::nextOrd(OrderedList::List::SceneSlots, 3), 1);
    EXPECT_EQ(OrderedList::count(OrderedList::List::SceneSlots, 2), 2);

    // The expression inside an insert, for an empty and a filled list.
    for (int playlist : {5, 5, 6}) {
        QueryWrapper insert;
        // The second argument of nextOrdExpr is the number of the placeholder that holds the
        // owner, not an owner id. The expression reuses :1, so one bind serves both the column and
        // the look-up.
        ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO projects_playlists(id_playlist, id_project, ord) "
                                                  "VALUES(:1, 1, %1)")
                                       .arg(OrderedList::nextOrdExpr(OrderedList::List::PlaylistEntries, 1))));
        insert.bindValue(QStringLiteral(":1"), playlist);
        ASSERT_TRUE(insert.exec());
    }
    // Playlist 5 was filled twice and counts 1, 2; playlist 6 starts again at 1.
    EXPECT_EQ(sqlColumn(dbPath(), "SELECT id_playlist || ':' || ord FROM projects_playlists ORDER BY id"),
              (QStringList{"5:1", "5:2", "6:1"}));
}

TEST_F(OrderedLists, EveryListNamesItsTableAndOwner)
{
    using L = OrderedList::List;
    const std::pair<L, const char *> lists[] = {{L::PlaylistEntries, "projects_playlists.id_playlist"},
                                                {L::SceneSlots, "slots.id_scene"},
                                                {L::ShowScenes, "scenes_shows.id_show"},
                                                {L::ProjectTracks, "tracks.id_project"}};
    for (const auto &[list, name] : lists) {
        EXPECT_EQ(OrderedList::table(list) + '.' + OrderedList::ownerColumn(list), QString::fromLatin1(name));
        // The fixture fills only slots, so owner 1 has four rows there and none in the other three
        // lists.
        EXPECT_EQ(OrderedList::nextOrd(list, 1), list == L::SceneSlots ? 5 : 1) << name;
    }
}

} // namespace
