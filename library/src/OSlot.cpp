/*
 * Reads and saves the slots of scenes and answers the API's queries about them. Reading goes
 * through one joined query in select, which fills each record in place in a list that the caller's
 * callback picks by scene id: the row constructor and getAllSlots supply one list,
 * getSlotsOfScenes one per scene. Columns are read by position, so the query text and the offsets
 * must change together. Saving writes the slot's own columns and the ids of its project and media.
 * The field methods answer from members already loaded, without another query.
 */
#include "OSlot.h"

#include "ApiValues.h"
#include "JoinedRows.h"
#include "SqlUtil.h"
#include "SqliteRows.h"

using namespace graphql;

OSlot::OSlot() = default;

OSlot::OSlot(unsigned int rowId)
{
    // When no row matches, the list stays empty and the object keeps its default members.
    QList<OSlot> found;
    select(QStringLiteral("WHERE slots.id = :1"), rowId, [&found](quint32) -> QList<OSlot> & { return found; });
    if (!found.isEmpty())
        *this = found.first();
}

OSlot::~OSlot() = default;

template<typename ListOf>
void OSlot::select(const QString &tail, const QVariant &value, ListOf listOf)
{
    // The seven slot columns take positions 0 to 6, so the project starts at 7. If the project had
    // 10 columns, the media would start at 17.
    constexpr int projectAt = 7;
    constexpr int mediaAt = projectAt + OProject::joinedColumnCount;
    constexpr int sceneAt = mediaAt + JoinedRows::mediaColumnCount;
    // Built once.
    static const QString columns =
        QStringLiteral("SELECT slots.id, slots.name, slots.metronome_metr, slots.metronome_bpm, slots.length, "
                       "slots.autoplay, slots.transition_length, ")
        + OProject::joinedColumns(QStringLiteral("p")) + QStringLiteral(", ")
        + JoinedRows::mediaColumns(QStringLiteral("sm"))
        + QStringLiteral(", slots.id_scene FROM slots LEFT JOIN projects p ON p.id = slots.id_project")
        + OProject::joinedTables(QStringLiteral("p")) + QStringLiteral(" LEFT JOIN media sm ON sm.id = slots.id_media ");
    SqliteRows rows(columns + tail, value);
    while (rows.next()) {
        // The list is looked up again for every row, because adding a new scene to the hash may
        // move the lists already in it.
        QList<OSlot> &list = listOf(rows.toUInt(sceneAt));
        if (list.isEmpty())
            list.reserve(16); // growing a list copies its records
        OSlot &slot = list.emplaceBack();
        slot.id = rows.toUInt(0);
        slot.name = rows.text(1);
        slot.project.fillFromRow(rows, projectAt, OProject::Load::ById);
        slot.metronome = OMetronome(rows.text(2), rows.toFloat(3));
        slot.length = rows.toInt(4);
        slot.autoplay = rows.toLongLong(5) != 0;
        slot.transition = rows.toInt(6);
        JoinedRows::fillMedia(slot.media, rows, mediaAt);
        // A project slot lasts as long as its project.
        if (slot.project.getId() != 0)
            slot.length = qint32(slot.project.getLength());
    }
}

QList<OSlot> OSlot::getAllSlots(int sceneId)
{
    QList<OSlot> list;
    select(QStringLiteral("WHERE slots.id_scene = :1 ORDER BY slots.ord, slots.id"), sceneId,
           [&list](quint32) -> QList<OSlot> & { return list; });
    return list;
}

// The condition becomes part of the SQL text and takes its value through :1. A scene without slots
// gets no entry in the hash.
QHash<quint32, QList<OSlot>> OSlot::getSlotsOfScenes(const QString &sceneCondition, const QVariant &value)
{
    // Each scene's rows in the order getAllSlots reads them.
    QHash<quint32, QList<OSlot>> byScene;
    select(QStringLiteral("WHERE ") + sceneCondition + QStringLiteral(" ORDER BY slots.id_scene, slots.ord, slots.id"),
           value, [&byScene](quint32 scene) -> QList<OSlot> & { return byScene[scene]; });
    return byScene;
}

bool OSlot::saveToDB()
{
    // Values are listed by placeholder number, not by appearance: id comes second because it is
    // :2, though the WHERE clause stands last. A project slot stores length 0, since select takes
    // its length from the project on every read.
    return SqlUtil::changesOne(
        QStringLiteral("UPDATE slots SET name = :1, id_project = :3, autoplay=:4, metronome_bpm=:5, length=:6, "
                       "metronome_metr=:7, transition_length = :8, id_media = :9, last_modified = datetime('now') "
                       "WHERE id = :2"),
        {name, id, project.getId(), int(autoplay), metronome.getBpm(), project.getId() != 0 ? 0 : length,
         metronome.getMetrica(), transition, media.getId()});
}

bool OSlot::deleteFromDB()
{
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM slots WHERE id = :1"), {id});
}

// The first match wins, so a slot with both a project and a tempo of 120 is a PROJECT.
qint32 OSlot::getType() const
{
    if (project.getId() != 0)
        return PROJECT;
    if (metronome.getBpm() > 0)
        return METRONOME;
    if (media.getId() != 0)
        return MEDIA;
    return BLANK;
}

service::FieldResult<response::IdType> OSlot::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

// The cast carries the number over unchanged, so the constants in the other getType must keep the
// values of the API enum.
service::FieldResult<std::optional<orvex::SlotType>> OSlot::getType(service::FieldParams &&) const
{
    return std::make_optional(orvex::SlotType(getType()));
}

// The pointer is set even for a slot without a project; the object then has id 0.
service::FieldResult<std::shared_ptr<orvex::object::Project>> OSlot::getProject(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Project>(std::make_shared<OProject>(project));
}

service::FieldResult<std::shared_ptr<orvex::object::Media>> OSlot::getMedia(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Media>(std::make_shared<OMedia>(media));
}

service::FieldResult<std::optional<int>> OSlot::getLength(service::FieldParams &&) const
{
    return std::make_optional(int(length));
}

service::FieldResult<std::shared_ptr<orvex::object::Metronome>> OSlot::getMetronome(service::FieldParams &&) const
{
    return std::shared_ptr<orvex::object::Metronome>(std::make_shared<OMetronome>(metronome));
}

service::FieldResult<std::optional<std::string>> OSlot::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<bool>> OSlot::getAutoplay(service::FieldParams &&) const
{
    return std::make_optional(autoplay);
}

service::FieldResult<std::optional<int>> OSlot::getTransition_len(service::FieldParams &&) const
{
    return std::make_optional(int(transition));
}
