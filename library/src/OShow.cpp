/*
 * Loads, edits and copies shows, and flattens their scenes into the playlist that is played by
 * index. A show holds its places as scenes, each carrying the link to what follows, and every
 * scene holds its slots. Edits to places go to the table and then reload the scenes, but they do
 * not rebuild the playlist. The playlist, element states and element positions are parallel lists,
 * so they are cleared and filled together. Scene places count from 1, playlist indexes from 0.
 */
#include "OShow.h"

#include "ApiValues.h"
#include "JoinedRows.h"
#include "OrderedList.h"
#include "SqlUtil.h"

using namespace graphql;

namespace {

bool showExists(quint32 id)
{
    QueryWrapper query;
    return SqlUtil::run(query, QStringLiteral("SELECT 1 FROM shows WHERE id = :1"), {id}) && query.next();
}

// Link type 1 is autoplay, 2 is loop and any other value leaves both off; the two are therefore
// not set together here.
OTransition transitionOf(qint32 linkType, qint32 delay)
{
    OTransition t;
    t.delay = delay;
    t.autoplay = linkType == 1;
    t.loop = linkType == 2;
    return t;
}

// The inverse of transitionOf for the values 0, 1 and 2, which lets copy() carry a link over
// unchanged. Loop wins if both flags are set.
qint32 linkTypeOf(const OTransition &t)
{
    return t.loop ? 2 : (t.autoplay ? 1 : 0);
}

} // namespace

OShow::OShow() = default;

// Without a row the constructor returns early and the show stays empty. Otherwise the scenes have
// to be loaded before the playlist is built from them.
OShow::OShow(unsigned int rowId)
{
    {
        QueryWrapper query;
        if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM shows WHERE id = :1"), {rowId}) || !query.next())
            return;
        id = rowId;
        name = SqlUtil::text(query, QStringLiteral("name"));
    }
    scenes = getAllScenes(id);
    buildPlaylist();
}

// The base part is built fresh rather than copied, and the scene index is not taken over from the
// other show.
OShow::OShow(const OShow &other)
    : Show(), id(other.id), name(other.name), scenes(other.scenes), playlist(other.playlist),
      elementStates(other.elementStates), elementPositions(other.elementPositions)
{
}

// Assignment takes the content and the element states but starts again at the first scene.
OShow &OShow::operator=(const OShow &other)
{
    id = other.id;
    name = other.name;
    scenes = other.scenes;
    sceneIndex = 0;
    playlist = other.playlist;
    elementStates = other.elementStates;
    elementPositions = other.elementPositions;
    return *this;
}

OShow::~OShow() = default;

QList<OShow> OShow::getAllShows()
{
    QList<OShow> list;
    {
        QueryWrapper query;
        if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM shows ")))
            return list;
        // Column positions are looked up once before the loop instead of by name for each row.
        const int idAt = SqlUtil::position(query, QStringLiteral("id"));
        const int nameAt = SqlUtil::position(query, QStringLiteral("name"));
        while (query.next()) {
            OShow &show = list.emplaceBack();
            show.id = SqlUtil::uint32(query, idAt);
            show.name = SqlUtil::text(query, nameAt);
        }
    }
    // Every show's places and their scenes' slots in two statements.
    const QHash<quint32, QList<OScene>> places = placesOfShows(QStringLiteral("ss.id_show IN (SELECT id FROM shows)"));
    for (OShow &show : list) {
        show.scenes = places.value(show.id);
        show.buildPlaylist();
    }
    return list;
}

// A show without places has no entry in the map, so the lookup gives an empty list.
QList<OScene> OShow::getAllScenes(quint32 showId)
{
    return placesOfShows(QStringLiteral("ss.id_show = :1"), showId).value(showId);
}

// The condition is pasted into two statements, and the second knows only scenes_shows under the
// alias ss. It may therefore use only columns of ss, with :1 as its value.
QHash<quint32, QList<OScene>> OShow::placesOfShows(const QString &showCondition, const QVariant &value)
{
    QHash<quint32, QList<OScene>> byShow;
    {
        // Each place with its scene row and media item in one statement, every show's places in
        // the order of its own; the slots follow.
        SqliteRows rows(QStringLiteral("SELECT ss.link_type, ss.delay, sc.id, sc.name, ")
                            + JoinedRows::mediaColumns(QStringLiteral("m"))
                            + QStringLiteral(", ss.id_show FROM scenes_shows ss LEFT JOIN scene sc ON sc.id = ss.id_scene "
                                             "LEFT JOIN media m ON m.id = sc.id_media WHERE ")
                            + showCondition + QStringLiteral(" ORDER BY ss.id_show, ss.ord, ss.id"),
                        value);
        // Columns 0 to 3 are link type, delay, scene id and scene name. The media columns start at
        // 4 and the show id comes right after them, so this position follows the media column
        // count.
        constexpr int showAt = 4 + JoinedRows::mediaColumnCount;
        while (rows.next()) {
            QList<OScene> &list = byShow[rows.toUInt(showAt)];
            if (list.isEmpty())
                list.reserve(16); // growing a list copies its records
            OScene &scene = list.emplaceBack();
            // The scene id is null when a place refers to a scene that no longer exists. The place
            // still gets an empty entry, so list positions keep matching the places in the table.
            if (!rows.isNull(2)) {
                scene.setId(rows.toUInt(2));
                scene.setName(rows.text(3));
                OMedia media;
                JoinedRows::fillMedia(media, rows, 4);
                scene.setMedia(media);
            }
            // The link belongs to the place, not to the scene: one scene used twice in a show can
            // autoplay at one place and stop at the other.
            scene.setTransition(transitionOf(rows.toInt(0), rows.toInt(1)));
        }
    }
    if (byShow.isEmpty())
        return byShow;
    // Slots are fetched per scene rather than per place, so a scene used at several places gets
    // the same slots at each of them from one read.
    const QHash<quint32, QList<OSlot>> slotsOfScenes = OSlot::getSlotsOfScenes(
        QStringLiteral("slots.id_scene IN (SELECT ss.id_scene FROM scenes_shows ss WHERE ") + showCondition
            + QStringLiteral(")"),
        value);
    for (QList<OScene> &list : byShow)
        for (OScene &scene : list)
            if (scene.getId() != 0)
                scene.setSlotList(slotsOfScenes.value(scene.getId()));
    return byShow;
}

// The default name contains the row id, so the row is inserted first and renamed afterwards: an
// unnamed show with id 7 becomes "List 7". The result is read back from the database.
OShow OShow::addShow(QString showName)
{
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO shows(name) VALUES(:1)"), {showName}))
            newId = SqlUtil::addedRowId(query);
    }
    if (!newId)
        return OShow();
    if (showName.isEmpty()) {
        OShow named(*newId);
        named.setName(QStringLiteral("List %1").arg(*newId));
        named.saveToDB();
    }
    return OShow(*newId);
}

// Builds a show in memory around one scene, with no row written for it, so a single scene can be
// played through the same playlist methods.
OShow OShow::makeShowFromScene(const OScene &scene)
{
    OShow show;
    show.name = scene.getName();
    show.scenes = {scene};
    show.buildPlaylist();
    return show;
}

bool OShow::saveToDB()
{
    return SqlUtil::changesOne(QStringLiteral("UPDATE shows SET name = :1 WHERE id = :2"), {name, id});
}

// Removes the places and then the show; the scenes themselves stay, since other shows may use
// them. The result reports only the deletion of the show's row.
bool OShow::deleteFromDB()
{
    {
        QueryWrapper query;
        SqlUtil::run(query, QStringLiteral("DELETE FROM scenes_shows WHERE id_show = :1"), {id});
    }
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM shows WHERE id = :1"), {id});
}

// Checks the table as well as the id, because the show may have been deleted since this value was
// loaded. The places copied are those in memory, added in order so that each lands after the one
// before; the new show refers to the same scenes.
OShow OShow::copy()
{
    if (id == 0 || !showExists(id))
        return OShow();
    OShow created = addShow(QStringLiteral("Copy of %1").arg(name));
    if (created.id == 0)
        return created;
    for (const OScene &scene : std::as_const(scenes))
        created.addScene(scene.getId(), linkTypeOf(scene.getTransition()), scene.getTransition().delay);
    return created;
}

// The show id has to stay the first value, since the place expression refers to it as :1. If the
// show or scene is missing nothing is inserted, and the scenes held so far come back unchanged.
QList<OScene> OShow::addScene(quint32 sceneId, qint32 linkType, qint32 delay)
{
    // Added only to an existing show for an existing scene, after the last place in the table.
    const QString sql = QStringLiteral("INSERT INTO scenes_shows (id_show, id_scene, ord, link_type, delay) "
                                       "SELECT :1, :2, %1, :3, :4 WHERE EXISTS (SELECT 1 FROM shows WHERE id = :1) "
                                       "AND EXISTS (SELECT 1 FROM scene WHERE id = :2)")
                            .arg(OrderedList::nextOrdExpr(OrderedList::List::ShowScenes, 1));
    bool added = false;
    {
        QueryWrapper query;
        added = SqlUtil::run(query, sql, {id, sceneId, linkType, delay}) && SqlUtil::addedRowId(query).has_value();
    }
    if (added)
        scenes = getAllScenes(id);
    return scenes;
}

QList<OScene> OShow::removeScene(quint32 position)
{
    if (OScene::removeSceneFromShow(id, position))
        scenes = getAllScenes(id);
    return scenes;
}

// With three scenes, 1 to 3 are valid places; an invalid or equal pair returns the list without
// touching the database.
QList<OScene> OShow::changeOrder(quint32 from, quint32 to)
{
    const auto count = quint32(scenes.size());
    if (from == to || from == 0 || to == 0 || from > count || to > count)
        return scenes;
    OrderedList::move(OrderedList::List::ShowScenes, id, int(from), int(to));
    scenes = getAllScenes(id);
    return scenes;
}

// The position in the list is used as the stored place number, so this relies on places running
// from 1 without gaps. The bound values put the delay third and the link type fourth, matching :3
// and :4.
QList<OScene> OShow::changeLink(quint32 position, qint32 linkType, qint32 delay)
{
    if (position == 0 || position > quint32(scenes.size()))
        return scenes;
    SqlUtil::changesOne(
        QStringLiteral("UPDATE scenes_shows SET delay = :3, link_type = :4 WHERE id_show = :1 AND ord = :2"),
        {id, position, delay, linkType});
    scenes = getAllScenes(id);
    return scenes;
}

// Adds up the scenes' own lengths; the delays between scenes are not counted.
qint32 OShow::getLength() const
{
    qint32 sum = 0;
    for (const OScene &scene : scenes)
        sum += scene.getLength();
    return sum;
}

// Gives each slot one element, in scene order. Two scenes with 2 and 3 slots make five elements,
// and element 3 has position {1, 1}, the second slot of the second scene. A scene without slots
// adds nothing. Rebuilding resets all element states, so marks set through setPlayed are lost.
void OShow::buildPlaylist()
{
    playlist.clear();
    elementPositions.clear();
    elementStates.clear();
    for (qint32 s = 0; s < scenes.size(); ++s) {
        const QList<OSlot> sceneSlots = scenes[s].getSlotList();
        for (qint32 k = 0; k < sceneSlots.size(); ++k) {
            const OSlot &slot = sceneSlots[k];
            // Filled in place: each copy of a record builds its API object anew.
            OShowElement &element = playlist.emplaceBack();
            element.project = slot.getProject();
            element.metronome = slot.getMetronome();
            element.media = slot.getMedia();
            element.name = slot.getName();
            elementPositions.append({s, k});
            elementStates.append(OElementState());
        }
    }
}

OElementState OShow::getPlayed(qint32 index) const
{
    return elementStateAt(elementStates, index);
}

bool OShow::setPlayed(qint32 index, OElementStateValue value)
{
    return setElementState(elementStates, index, value);
}

// The stored positions date from the last playlist build, while the scenes may have been reloaded
// since with fewer entries. Both the scene and the slot number are therefore checked again. The
// found flag is optional and separates a real slot from the default one returned on failure.
OSlot OShow::getSlotAtIndex(qint32 index, bool *found) const
{
    if (index >= 0 && index < elementPositions.size()) {
        const auto [s, k] = elementPositions[index];
        if (s < scenes.size()) {
            const QList<OSlot> sceneSlots = scenes[s].getSlotList();
            if (k < sceneSlots.size()) {
                if (found)
                    *found = true;
                return sceneSlots[k];
            }
        }
    }
    if (found)
        *found = false;
    return OSlot();
}

// Looks the scene up through the element's stored position and returns a copy, under the same
// check against a shortened scene list.
OScene OShow::getSceneAtIndex(qint32 index, bool *found) const
{
    if (index >= 0 && index < elementPositions.size() && elementPositions[index].first < scenes.size()) {
        if (found)
            *found = true;
        return scenes[elementPositions[index].first];
    }
    if (found)
        *found = false;
    return OScene();
}

// With elements in scenes 0, 0, 1, 1, 1, index 1 gives 2 and index 3 gives 0. The search starts
// after the given index, so 0 is not a possible hit and means there is no later scene or the index
// is out of range.
qint32 OShow::getIndexOfNextScene(qint32 index) const
{
    if (index < 0 || index >= elementPositions.size())
        return 0;
    const qint32 scene = elementPositions[index].first;
    for (qint32 j = index + 1; j < elementPositions.size(); ++j)
        if (elementPositions[j].first != scene)
            return j;
    return 0;
}

// Finds the first element of the scene that index belongs to: with elements in scenes 0, 0, 1, 1,
// 1, index 3 gives 2. Here 0 can be a real answer for the first scene as well as the answer for an
// invalid index.
qint32 OShow::getIndexOfCurrentScene(qint32 index) const
{
    if (index < 0 || index >= elementPositions.size())
        return 0;
    const qint32 scene = elementPositions[index].first;
    for (qint32 j = 0; j < elementPositions.size(); ++j)
        if (elementPositions[j].first == scene)
            return j;
    return 0;
}

bool OShow::increaseSceneIndex()
{
    sceneIndex = qint32(scenes.size()) - 1;
    return false;
}

service::FieldResult<response::IdType> OShow::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<std::string>> OShow::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

// Each scene is copied into its own API object, which brings its slots and link along and is
// unaffected by later edits to the show.
service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Scena>>>>
OShow::getScenes(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::Scena>> out;
    out.reserve(size_t(scenes.size()));
    for (const OScene &scene : scenes)
        out.push_back(std::make_shared<OScene>(scene));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<int>> OShow::getLength(service::FieldParams &&) const
{
    return std::make_optional(int(getLength()));
}
