/*
 * Reads and edits scenes, each a named row with a media item and an ordered list of slots, and
 * serves them to the API. Loading goes through one select that fetches the scenes with their media
 * and then the slots of all of them in a second statement. Slot edits go to the table first and
 * then reload the held list, so memory follows the stored order. Places in lists count from 1.
 * Deleting a scene also clears its slots and its places in shows.
 */
#include "OScene.h"

#include "ApiValues.h"
#include "JoinedRows.h"
#include "OrderedList.h"
#include "SqlUtil.h"

using namespace graphql;

OScene::OScene() = default;

// An id without a row leaves the scene as default construction made it.
OScene::OScene(unsigned int rowId)
{
    const QList<OScene> found = select(QStringLiteral("WHERE scene.id = :1"), rowId);
    if (!found.isEmpty())
        *this = found.first();
}

OScene::~OScene() = default;

// The tail is used twice: after the join, and inside a subquery that reads the scene table alone.
// It may therefore name only columns of scene, with :1 as its one value; an empty tail selects all
// scenes.
QList<OScene> OScene::select(const QString &tail, const QVariant &value)
{
    QList<OScene> list;
    {
        SqliteRows rows(QStringLiteral("SELECT scene.id, scene.name, ") + JoinedRows::mediaColumns(QStringLiteral("m"))
                            + QStringLiteral(" FROM scene LEFT JOIN media m ON m.id = scene.id_media ") + tail,
                        value);
        while (rows.next()) {
            OScene &scene = list.emplaceBack();
            scene.id = rows.toUInt(0);
            scene.name = rows.text(1);
            // Id and name take columns 0 and 1, so the media columns start at 2.
            JoinedRows::fillMedia(scene.media, rows, 2);
        }
    }
    if (list.isEmpty())
        return list;
    // The scenes' slots in one more statement.
    const QHash<quint32, QList<OSlot>> slotsOfScenes = OSlot::getSlotsOfScenes(
        QStringLiteral("slots.id_scene IN (SELECT scene.id FROM scene ") + tail + QStringLiteral(")"), value);
    for (OScene &scene : list)
        scene.slotList = slotsOfScenes.value(scene.id);
    return list;
}

void OScene::reloadSlots()
{
    slotList = OSlot::getAllSlots(int(id));
}

QList<OScene> OScene::getAllScenes()
{
    return select(QString(), QVariant());
}

// The scene is loaded back from its new row, so the returned value carries the stored id. A failed
// insert gives a default scene.
OScene OScene::addScene(QString sceneName)
{
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO scene(name) VALUES(:1)"), {sceneName}))
            newId = SqlUtil::addedRowId(query);
    }
    if (!newId)
        return OScene();
    OScene scene(*newId);
    scene.saveToDB();
    return scene;
}

bool OScene::removeSceneFromShow(quint32 showId, quint32 ord)
{
    return OrderedList::removeAt(OrderedList::List::ShowScenes, showId, int(ord));
}

// The values are matched by parameter number, not by their order in the text: name is :1, id :2
// and the media id :3.
bool OScene::saveToDB()
{
    return SqlUtil::changesOne(QStringLiteral("UPDATE scene SET name = :1, id_media = :3 WHERE id = :2"),
                               {name, id, media.getId()});
}

// Slots and show places go before the scene row itself, and the result tells only whether that
// last row was deleted. An id of 0 stands for a scene without a row and stops here.
bool OScene::deleteFromDB()
{
    if (id == 0)
        return false;
    // Every slot of the scene goes, also those added since this value was loaded.
    {
        QueryWrapper query;
        SqlUtil::run(query, QStringLiteral("DELETE FROM slots WHERE id_scene = :1"), {id});
    }
    // Places go one row at a time by id, from the highest place down, each show closing its gap;
    // a place without a usable place number is deleted all the same.
    QList<quint32> places;
    {
        // The ids are collected before anything is removed, because each removal renumbers the
        // table being read.
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("SELECT id FROM scenes_shows WHERE id_scene = :1 ORDER BY ord DESC, id DESC"),
                         {id}))
            while (query.next())
                places.append(query.value(0).toUInt());
    }
    // For a scene at places 2 and 5 of one show, 5 goes first and place 2 keeps its number; the
    // other way round, 5 would already have become 4.
    for (quint32 place : places)
        OrderedList::removeRow(OrderedList::List::ShowScenes, place);
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM scene WHERE id = :1"), {id});
}

// The scene id is :2 in the row, in the existence check and in the expression for the next place.
// When nothing is added, the list held so far is returned.
QList<OSlot> OScene::addSlot(QString slotName)
{
    const QString sql = QStringLiteral("INSERT INTO slots (name, id_scene, ord, last_modified) "
                                       "SELECT :1, :2, %1, datetime('now') WHERE EXISTS (SELECT 1 FROM scene WHERE id = :2)")
                            .arg(OrderedList::nextOrdExpr(OrderedList::List::SceneSlots, 2));
    bool added = false;
    {
        QueryWrapper query;
        added = SqlUtil::run(query, sql, {slotName, id}) && SqlUtil::addedRowId(query).has_value();
    }
    if (added)
        reloadSlots();
    return slotList;
}

QList<OSlot> OScene::removeSlot(quint32 position)
{
    if (OrderedList::removeAt(OrderedList::List::SceneSlots, id, int(position)))
        reloadSlots();
    return slotList;
}

// The range is checked against the slots in memory, with the first at 1: four slots allow 1 to 4.
// Equal places change nothing and skip the database.
QList<OSlot> OScene::changeOrder(quint32 from, quint32 to)
{
    const auto count = quint32(slotList.size());
    if (from == to || from == 0 || to == 0 || from > count || to > count)
        return slotList;
    OrderedList::move(OrderedList::List::SceneSlots, id, int(from), int(to));
    reloadSlots();
    return slotList;
}

// A slot with a project counts the project's length, any other slot its own. A transition is added
// only for an autoplay slot that has a successor: lengths 200 and 180 with a transition of 5 on
// the first give 385, whatever the last slot's transition is.
qint32 OScene::getLength() const
{
    qint32 sum = 0;
    for (qsizetype i = 0; i < slotList.size(); ++i) {
        const OSlot &slot = slotList[i];
        const OProject &project = slot.projectRecord();
        sum += project.getId() != 0 ? qint32(project.getLength()) : slot.getLength();
        if (slot.getAutoplay() && i < slotList.size() - 1)
            sum += slot.getTransition();
    }
    return sum;
}

// Compares row ids rather than positions, so a copy of the last slot also matches; an empty scene
// has no last slot.
bool OScene::isLast(const OSlot &slot) const
{
    return !slotList.isEmpty() && slotList.last().getId() == slot.getId();
}

service::FieldResult<response::IdType> OScene::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<std::string>> OScene::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

// A media id of 0 means the scene has none, and the API then receives a null object.
service::FieldResult<std::shared_ptr<orvex::object::Media>> OScene::getMedia(service::FieldParams &&) const
{
    if (media.getId() == 0)
        return std::shared_ptr<orvex::object::Media>();
    return std::shared_ptr<orvex::object::Media>(std::make_shared<OMedia>(media));
}

// The API objects are copies, so they do not follow later changes to this scene's slots.
service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Slot>>>>
OScene::getSlots(service::FieldParams &&) const
{
    std::vector<std::shared_ptr<orvex::object::Slot>> out;
    out.reserve(size_t(slotList.size()));
    for (const OSlot &slot : slotList)
        out.push_back(std::make_shared<OSlot>(slot));
    return std::make_optional(std::move(out));
}

service::FieldResult<std::optional<int>> OScene::getLength(service::FieldParams &&) const
{
    return std::make_optional(int(getLength()));
}

// Autoplay is tested before loop and would win if both were set; neither set means stop.
service::FieldResult<std::optional<orvex::LinkType>> OScene::getLink_type(service::FieldParams &&) const
{
    if (transition.autoplay)
        return std::make_optional(orvex::LinkType::AUTOPLAY);
    if (transition.loop)
        return std::make_optional(orvex::LinkType::LOOP);
    return std::make_optional(orvex::LinkType::STOP);
}

service::FieldResult<std::optional<int>> OScene::getDelay(service::FieldParams &&) const
{
    return std::make_optional(int(transition.delay));
}
