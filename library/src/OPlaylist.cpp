/*
 * Keeps named, ordered lists of projects in the playlists and projects_playlists tables, together
 * with an in-memory play position and a state per entry. Changes to the entries go to the table at
 * once, after which the list is read back from it, while a changed name is stored only by
 * saveToDB. All loading of entries runs through entriesOfPlaylists, which serves one playlist or
 * many with a single statement. Play position and entry states are not written to the database
 * here.
 */
#include "OPlaylist.h"

#include "ApiValues.h"
#include "OrderedList.h"
#include "SqlUtil.h"
#include "SqliteRows.h"

using namespace graphql;

namespace {

// A failed statement counts as a missing playlist.
bool playlistExists(quint32 id)
{
    QueryWrapper query;
    return SqlUtil::run(query, QStringLiteral("SELECT 1 FROM playlists WHERE id = :1"), {id}) && query.next();
}

} // namespace

OPlaylist::OPlaylist() = default;

OPlaylist::OPlaylist(unsigned int rowId)
{
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM playlists WHERE id = :1"), {rowId}) || !query.next())
        return;
    id = rowId;
    name = SqlUtil::text(query, QStringLiteral("name"));
    // The name has been taken, so the statement is ended before getAllProjects runs one of its
    // own.
    query.finish();
    setProjects(getAllProjects(id));
}

OPlaylist::OPlaylist(const OPlaylist &other)
    : Playlist(), id(other.id), name(other.name), projects(other.projects), elementStates(other.elementStates)
{
}

// Assignment starts playback at the first entry again, whatever position either side had; even
// assigning a playlist to itself does so.
OPlaylist &OPlaylist::operator=(const OPlaylist &other)
{
    id = other.id;
    name = other.name;
    projects = other.projects;
    elementStates = other.elementStates;
    playbackIndex = 0;
    return *this;
}

OPlaylist::~OPlaylist() = default;

QList<OPlaylist> OPlaylist::getAllPlaylists()
{
    QList<OPlaylist> list;
    {
        // The inner block ends this query before the entries are read. A playlist without entries
        // is missing from the hash, and value() then gives it an empty list.
        QueryWrapper query;
        if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM playlists ")))
            return list;
        const int idAt = SqlUtil::position(query, QStringLiteral("id"));
        const int nameAt = SqlUtil::position(query, QStringLiteral("name"));
        while (query.next()) {
            OPlaylist &playlist = list.emplaceBack();
            playlist.id = SqlUtil::uint32(query, idAt);
            playlist.name = SqlUtil::text(query, nameAt);
        }
    }
    // Every playlist's entries in one statement.
    const QHash<quint32, QList<OProject>> entries =
        entriesOfPlaylists(QStringLiteral("pp.id_playlist IN (SELECT id FROM playlists)"));
    for (OPlaylist &playlist : list)
        playlist.setProjects(entries.value(playlist.id));
    return list;
}

QList<OProject> OPlaylist::getAllProjects(quint32 playlistId)
{
    return entriesOfPlaylists(QStringLiteral("pp.id_playlist = :1"), playlistId).value(playlistId);
}

// The left join keeps an entry whose project is gone: it becomes a default record with id 0, so
// that later entries keep their positions. Equal ord values are settled by the entry id. The
// playlist id stands right after the project's columns, which is why it is read at
// joinedColumnCount.
QHash<quint32, QList<OProject>> OPlaylist::entriesOfPlaylists(const QString &playlistCondition, const QVariant &value)
{
    QHash<quint32, QList<OProject>> byPlaylist;
    SqliteRows rows(QStringLiteral("SELECT ") + OProject::joinedColumns(QStringLiteral("p"))
                        + QStringLiteral(", pp.id_playlist FROM projects_playlists pp LEFT JOIN projects p ON p.id = pp.id_project")
                        + OProject::joinedTables(QStringLiteral("p")) + QStringLiteral("WHERE ") + playlistCondition
                        + QStringLiteral(" ORDER BY pp.id_playlist, pp.ord, pp.id"),
                    value);
    // Each playlist's entries in the order of its own; records built in place.
    while (rows.next())
        byPlaylist[rows.toUInt(OProject::joinedColumnCount)].emplaceBack().fillFromRow(rows, 0, OProject::Load::ById);
    return byPlaylist;
}

OPlaylist OPlaylist::addPlaylist(QString playlistName)
{
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO playlists(name) VALUES(:1)"), {playlistName}))
            newId = SqlUtil::addedRowId(query);
    }
    if (!newId)
        return OPlaylist();
    // The fallback name contains the row id, so the row has to be inserted first: an empty name
    // stored as row 12 becomes "List 12".
    if (playlistName.isEmpty()) {
        OPlaylist named(*newId);
        named.setName(QStringLiteral("List %1").arg(*newId));
        named.saveToDB();
    }
    // Read back from the table, so the caller gets the name that was really stored.
    return OPlaylist(*newId);
}

// Writes the name only; entries are stored by addProject, removeProject and changeOrder.
bool OPlaylist::saveToDB()
{
    return SqlUtil::changesOne(QStringLiteral("UPDATE playlists SET name = :1 WHERE id = :2"), {name, id});
}

// If the playlist row is not there, the method leaves before the entries are touched and before
// any commit.
bool OPlaylist::deleteFromDB()
{
    QueryWrapper query;
    SqlUtil::WriteTransaction txn(query);
    if (!SqlUtil::run(query, QStringLiteral("DELETE FROM playlists WHERE id = :1"), {id}) || query.numRowsAffected() != 1)
        return false;
    SqlUtil::run(query, QStringLiteral("DELETE FROM projects_playlists WHERE id_playlist = :1"), {id});
    return !txn.isOpen() || txn.commit();
}

// The playlist must still exist in the table, but its name and entries are taken from memory. Each
// addProject appends, which keeps the order; entries whose project no longer exists are not
// inserted, so the copy can be shorter.
OPlaylist OPlaylist::copy()
{
    if (id == 0 || !playlistExists(id))
        return OPlaylist();
    OPlaylist created = addPlaylist(QStringLiteral("Copy of %1").arg(name));
    if (created.id == 0)
        return created;
    for (const OProject &project : std::as_const(projects))
        created.addProject(project.getId());
    return created;
}

QList<OProject> OPlaylist::addProject(quint32 projectId)
{
    // The entry is added only to an existing playlist for an existing project, at the place after
    // the last entry in the table, in one statement.
    const QString sql = QStringLiteral("INSERT INTO projects_playlists (id_playlist, id_project, ord) "
                                       "SELECT :1, :2, %1 WHERE EXISTS (SELECT 1 FROM playlists WHERE id = :1) "
                                       "AND EXISTS (SELECT 1 FROM projects WHERE id = :2)")
                            .arg(OrderedList::nextOrdExpr(OrderedList::List::PlaylistEntries, 1));
    bool added = false;
    {
        QueryWrapper query;
        // An insert whose SELECT yields no row still runs without error, so success also depends
        // on a new row id. Nothing rejects a project that is already in the list: it gets a second
        // entry.
        added = SqlUtil::run(query, sql, {id, projectId}) && SqlUtil::addedRowId(query).has_value();
    }
    if (added)
        projects = getAllProjects(id);
    return projects;
}

QList<OProject> OPlaylist::removeProject(quint32 position)
{
    if (OrderedList::removeAt(OrderedList::List::PlaylistEntries, id, int(position)))
        projects = getAllProjects(id);
    return projects;
}

// Positions count from 1. With three entries, 1 to 3 is carried out, while 0 to 2 or 4 to 1
// returns the list unchanged.
QList<OProject> OPlaylist::changeOrder(quint32 from, quint32 to)
{
    const auto count = quint32(projects.size());
    if (from == to || from == 0 || to == 0 || from > count || to > count)
        return projects;
    OrderedList::move(OrderedList::List::PlaylistEntries, id, int(from), int(to));
    // Read again whatever the move did, so the list shows what the table holds.
    projects = getAllProjects(id);
    return projects;
}

OElementState OPlaylist::getPlayed(qint32 index) const
{
    return elementStateAt(elementStates, index);
}

bool OPlaylist::setPlayed(qint32 index, OElementStateValue value)
{
    return setElementState(elementStates, index, value);
}

// Counts from 0, unlike changeOrder. An index outside the list gives a default state instead of
// failing.
OElementState elementStateAt(const QList<OElementState> &states, qint32 index)
{
    return index >= 0 && index < states.size() ? states[index] : OElementState();
}

// The two flags are independent, and each value changes just one. PLAYING, then PLAYED, then
// NOT_PLAYING leaves played true and playing false. Other entries are not touched, so starting one
// does not stop another.
bool setElementState(QList<OElementState> &states, qint32 index, OElementStateValue value)
{
    if (index < 0 || index >= states.size())
        return false;
    switch (value) {
    case NOT_PLAYING: states[index].playing = false; break;
    case PLAYED: states[index].played = true; break;
    case PLAYING: states[index].playing = true; break;
    }
    return true;
}

// Only the upper end is limited: with five entries, 9 becomes 4. A negative index is kept, and an
// empty list turns 0 or more into -1.
void OPlaylist::setPlaybackIndex(qint32 index)
{
    const auto n = qint32(projects.size());
    playbackIndex = index >= n ? n - 1 : index;
}

// False means the end was reached and the position stays on the last entry: with five entries, 4
// goes to 5 and back to 4. An empty list ends at -1.
bool OPlaylist::increasePlaybackIndex()
{
    const auto n = qint32(projects.size());
    ++playbackIndex;
    if (playbackIndex >= n) {
        playbackIndex = n - 1;
        return false;
    }
    return true;
}

void OPlaylist::setProjects(const QList<OProject> &value)
{
    projects = value;
    // States belong to entries by index alone, so a new list starts with fresh ones; old states
    // would attach to the wrong entries.
    elementStates = QList<OElementState>(projects.size());
}

service::FieldResult<response::IdType> OPlaylist::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<std::string>> OPlaylist::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Project>>>>
OPlaylist::getProjects(service::FieldParams &&) const
{
    return std::make_optional(OProject::apiList(projects));
}
