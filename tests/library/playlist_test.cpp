// Playlists: names, entries and their order, copies, played flags and the playback index.

#include "library_test_support.h"

#include "OPlaylist.h"

namespace {

// Checks playlists both through the value a call returns and through the rows it leaves behind.
// SetUp stores three projects and keeps their ids, from which the tests build their lists. Adding,
// moving and removing entries return the resulting projects, which names() turns into text, while
// places() reads the stored order. Entries are addressed by a place counted from 1, but played
// flags and the playback index count from 0.
class Playlists : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        a = newProject(QStringLiteral("A")).getId();
        b = newProject(QStringLiteral("B")).getId();
        c = newProject(QStringLiteral("C")).getId();
    }
    // A project with id 0 shows as "-", so an entry whose project is gone still keeps its position
    // in the text, as in "-,B".
    static QString names(const QList<OProject> &list)
    {
        QStringList out;
        for (const OProject &p : list)
            out.append(p.getId() == 0 ? QStringLiteral("-") : p.getName());
        return out.join(QLatin1Char(','));
    }
    // Sorting by id after ord gives a fixed result even when two entries share a place. Gaps and
    // repeats show directly, since an intact list of three reads "1,2,3".
    QString places(quint32 playlist) const
    {
        return column(QStringLiteral("SELECT ord FROM projects_playlists WHERE id_playlist = %1 ORDER BY ord, id").arg(playlist))
            .join(QLatin1Char(','));
    }
    quint32 a = 0, b = 0, c = 0;
};

TEST_F(Playlists, NamesCopiesAndEntries)
{
    const OPlaylist unnamed = OPlaylist::addPlaylist(QString());
    // An empty name is replaced by one made from the new row's id.
    EXPECT_EQ(unnamed.getName(), QStringLiteral("List %1").arg(unnamed.getId()));
    OPlaylist rock = OPlaylist::addPlaylist(QStringLiteral("Rock"));
    EXPECT_EQ(OPlaylist::addPlaylist(QStringLiteral("Rock")).getName(), QStringLiteral("Rock")); // names repeat
    // The same project may be entered twice, and both entries have to survive the copy.
    for (quint32 p : {a, b, a})
        rock.addProject(p);
    EXPECT_EQ(names(rock.getProjects()), QStringLiteral("A,B,A"));

    const OPlaylist copy = OPlaylist(rock.getId()).copy();
    EXPECT_EQ(copy.getName(), QStringLiteral("Copy of Rock"));
    EXPECT_EQ(names(OPlaylist(copy.getId()).getProjects()), QStringLiteral("A,B,A"));
    EXPECT_EQ(places(copy.getId()), QStringLiteral("1,2,3"));

    // A playlist without a row copies to nothing.
    const QString before = value("SELECT COUNT(*) FROM playlists");
    EXPECT_EQ(OPlaylist(4242).copy().getId(), 0u);
    OPlaylist gone = OPlaylist::addPlaylist(QStringLiteral("Gone"));
    ASSERT_TRUE(OPlaylist(gone.getId()).deleteFromDB());
    // `gone` still carries its old id, because the row was deleted through another object. An id
    // in memory is therefore not enough for a copy; the row has to exist.
    EXPECT_EQ(gone.copy().getId(), 0u);
    EXPECT_EQ(value("SELECT COUNT(*) FROM playlists"), before);

    // The copy of an unnamed playlist keeps "Copy of " as it is.
    OPlaylist blank = OPlaylist::addPlaylist(QStringLiteral("x"));
    blank.setName(QString());
    ASSERT_TRUE(blank.saveToDB());
    EXPECT_EQ(blank.copy().getName(), QStringLiteral("Copy of "));
}

TEST_F(Playlists, EntriesMoveAndGoByPlace)
{
    OPlaylist list = OPlaylist::addPlaylist(QStringLiteral("L"));
    for (quint32 p : {a, b, c})
        list.addProject(p);
    // Moving place 1 to 3 takes A out and lets B and C move up by one; the next call reverses it.
    EXPECT_EQ(names(list.changeOrder(1, 3)), QStringLiteral("B,C,A"));
    EXPECT_EQ(names(list.changeOrder(3, 1)), QStringLiteral("A,B,C"));
    // The same place twice, a place below 1 and a place past the third entry all leave the order
    // alone.
    for (const auto &[from, to] : {std::pair{2u, 2u}, {0u, 1u}, {1u, 4u}, {4u, 1u}})
        EXPECT_EQ(names(list.changeOrder(from, to)), QStringLiteral("A,B,C"));
    EXPECT_EQ(places(list.getId()), QStringLiteral("1,2,3"));

    // There is no project 4242, so no entry is written and no place is used up.
    EXPECT_EQ(names(list.addProject(4242)), QStringLiteral("A,B,C"));
    EXPECT_EQ(places(list.getId()), QStringLiteral("1,2,3"));

    EXPECT_EQ(names(list.removeProject(0)), QStringLiteral("A,B,C"));
    EXPECT_EQ(names(list.removeProject(4)), QStringLiteral("A,B,C"));
    EXPECT_EQ(names(list.removeProject(2)), QStringLiteral("A,C"));
    // Removing the middle entry closes the gap: the places 1 and 3 become 1 and 2.
    EXPECT_EQ(places(list.getId()), QStringLiteral("1,2"));

    // A value loaded before other entries were added appends after them, not at place 1.
    OPlaylist stale;
    stale.setId(list.getId());
    // The new place has to come from the stored rows. They hold places 1 and 2, so B gets 3.
    EXPECT_EQ(names(stale.addProject(b)), QStringLiteral("A,C,B"));
    EXPECT_EQ(places(list.getId()), QStringLiteral("1,2,3"));
    // ...and removing a place removes exactly one entry even when two share it.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE projects_playlists SET ord = 1 WHERE id_playlist = %1 AND id_project = %2")
                         .arg(list.getId())
                         .arg(c)));
    stale.removeProject(1);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM projects_playlists WHERE id_playlist = %1").arg(list.getId())),
              QStringLiteral("2"));

    // No entries under a playlist that does not exist.
    OPlaylist none;
    EXPECT_TRUE(none.addProject(a).isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM projects_playlists WHERE id_playlist = 0"), QStringLiteral("0"));
}

TEST_F(Playlists, DanglingEntriesAndDeletion)
{
    OPlaylist list = OPlaylist::addPlaylist(QStringLiteral("L"));
    list.addProject(a);
    list.addProject(b);
    // Deleted with plain SQL, so the playlist entry stays behind and points at nothing.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM projects WHERE id = %1").arg(a)));
    EXPECT_EQ(names(OPlaylist(list.getId()).getProjects()), QStringLiteral("-,B"));
    EXPECT_EQ(OPlaylist::getAllPlaylists().size(), 1);

    EXPECT_FALSE(OPlaylist(4242).deleteFromDB());
    EXPECT_TRUE(OPlaylist(list.getId()).deleteFromDB());
    EXPECT_EQ(value("SELECT COUNT(*) FROM projects_playlists"), QStringLiteral("0"));
    // Deleting a playlist takes its entries with it but leaves the projects themselves.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM projects WHERE id = %1").arg(b)), QStringLiteral("1"));
}

TEST_F(Playlists, PlayedFlagsAndPlaybackIndex)
{
    OPlaylist list = OPlaylist::addPlaylist(QStringLiteral("L"));
    for (quint32 p : {a, b, c})
        list.addProject(p);
    list = OPlaylist(list.getId());
    list.setPlaybackIndex(10);
    // An index past the end is cut to the last entry, here 2 for three entries, and increasing it
    // from there fails without moving it.
    EXPECT_EQ(list.getPlaybackIndex(), 2);
    EXPECT_FALSE(list.increasePlaybackIndex());
    EXPECT_EQ(list.getPlaybackIndex(), 2);
    list.setPlaybackIndex(0);
    EXPECT_TRUE(list.increasePlaybackIndex());
    EXPECT_EQ(list.getPlaybackIndex(), 1);
    list.setPlaybackIndex(-3);
    // Only the upper end is limited; a negative index is kept as given.
    EXPECT_EQ(list.getPlaybackIndex(), -3);
    const OPlaylist copied = list;
    // A C++ copy of the playlist starts again at 0 and does not take over the -3.
    EXPECT_EQ(copied.getPlaybackIndex(), 0);

    OPlaylist empty;
    EXPECT_FALSE(empty.increasePlaybackIndex());
    // Without entries the index reads -1.
    EXPECT_EQ(empty.getPlaybackIndex(), -1);

    EXPECT_TRUE(list.setPlayed(1, PLAYING));
    EXPECT_TRUE(list.setPlayed(1, PLAYED));
    EXPECT_TRUE(list.setPlayed(1, NOT_PLAYING));
    // Having been played is remembered: NOT_PLAYING clears only the playing flag.
    EXPECT_TRUE(list.getPlayed(1).played);
    EXPECT_FALSE(list.getPlayed(1).playing);
    EXPECT_FALSE(list.setPlayed(3, PLAYED));
    EXPECT_FALSE(list.setPlayed(-1, PLAYED));
    EXPECT_FALSE(list.getPlayed(-1).played || list.getPlayed(-1).playing);
    list.setProjects(list.getProjects());
    // Setting the projects again clears the flags, even when the list is the same one.
    EXPECT_FALSE(list.getPlayed(1).played);
}

} // namespace
