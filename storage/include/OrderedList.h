#pragma once

#include <QString>

#include <functional>

// The 1-based order column `ord` of the library's ordered lists. Appending takes the largest
// place plus one (1 for the first row), removing shifts the later rows down by one, and moving
// takes the row out, shifts the rows between and puts it at its new place.
//
// Table and column names come only from the closed set below; owner ids and places are bound.
// Removing and moving run in one write transaction, so that concurrent changes of the same
// list cannot interleave their shifts. Rows are removed by their row id, one at a time, so a
// list whose places were damaged (two rows at one place, a NULL place) never loses more than
// the row asked for; a place still held by another row is not closed.
class OrderedList
{
public:
    enum class List {
        PlaylistEntries, // projects_playlists, owned by id_playlist
        SceneSlots,      // slots, owned by id_scene
        ShowScenes,      // scenes_shows, owned by id_show
        ProjectTracks,   // tracks, owned by id_project
    };

    // The table and owner column of a list, and the table of its owners.
    static QString table(List list);
    static QString ownerColumn(List list);
    static QString ownerTable(List list);

    // "(SELECT IFNULL(MAX(ord), 0) + 1 FROM <table> WHERE <owner> = :<ownerParam>)": the next place,
    // for use inside an INSERT or UPDATE that binds the owner id as ":<ownerParam>".
    static QString nextOrdExpr(List list, int ownerParam);

    // The next free place of the owner's list now (1 when it is empty), or -1 on failure.
    static int nextOrd(List list, quint32 owner);

    // Number of rows of the owner's list, or -1 on failure.
    static int count(List list, quint32 owner);

    // After a row at place `ord` was deleted: shifts the later rows down by one, unless another
    // row still holds that place. Places below 1 (a row waiting for its place) leave the list alone.
    static bool closeGap(List list, quint32 owner, int ord);

    // Deletes one row at place `ord` (the oldest, when several share it) and closes the gap;
    // true when a row went.
    static bool removeAt(List list, quint32 owner, int ord);

    // Deletes the row with that row id and closes the gap in its owner's list; true when the row
    // went. The owner and place it had are answered through the pointers when given.
    static bool removeRow(List list, quint32 rowId, quint32 *owner = nullptr, int *ord = nullptr);

    // Gives the row with that row id to another owner as its last entry and closes the gap it
    // left; false, with nothing changed, when the row or the new owner's row is missing, and true
    // without a change when the row already belongs to that owner. `along`
    // runs inside the transaction once the rows are changed, with the old owner's id; when it
    // answers false everything is rolled back. A false answer after `along` succeeded means
    // the commit failed: the caller undoes what `along` did.
    static bool reassignRow(List list, quint32 rowId, quint32 newOwner,
                            const std::function<bool(quint32 oldOwner)> &along);

    // Moves the row at place `from` to place `to`. Nothing changes, and the answer is false,
    // when from equals to, or either is below 1 or beyond the last place.
    static bool move(List list, quint32 owner, int from, int to);
};
