#pragma once

#include <QString>

// The 1-based order column `ord` of the library's ordered lists. Appending takes the largest
// place plus one (1 for the first row), removing shifts the later rows down by one, and moving
// takes the row out, shifts the rows between and puts it at its new place.
//
// Table and column names come only from the closed set below; owner ids and places are bound.
// Removing and moving run in one write transaction, so that concurrent changes of the same
// list cannot interleave their shifts.
class OrderedList
{
public:
    enum class List {
        PlaylistEntries, // projects_playlists, owned by id_playlist
        SceneSlots,      // slots, owned by id_scene
        ShowScenes,      // scenes_shows, owned by id_show
        ProjectTracks,   // tracks, owned by id_project
    };

    // The table and owner column of a list.
    static QString table(List list);
    static QString ownerColumn(List list);

    // "(SELECT IFNULL(MAX(ord), 0) + 1 FROM <table> WHERE <owner> = :<ownerParam>)": the next place,
    // for use inside an INSERT or UPDATE that binds the owner id as ":<ownerParam>".
    static QString nextOrdExpr(List list, int ownerParam);

    // The next free place of the owner's list now (1 when it is empty), or -1 on failure.
    static int nextOrd(List list, quint32 owner);

    // Number of rows of the owner's list, or -1 on failure.
    static int count(List list, quint32 owner);

    // After a row at place `ord` was deleted: shifts the later rows down by one.
    static bool closeGap(List list, quint32 owner, int ord);

    // Deletes the row at place `ord` and closes the gap; true when exactly one row went.
    static bool removeAt(List list, quint32 owner, int ord);

    // Moves the row at place `from` to place `to`. Nothing changes, and the answer is false,
    // when from equals to, or either is below 1 or beyond the last place.
    static bool move(List list, quint32 owner, int from, int to);
};
