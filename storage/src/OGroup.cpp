/*
 * Maps rows of the groups table to objects for GraphQL; edits stay in memory until saveToDB.
 * Loading by id and listing all rows share readRow, so both fill the same fields. addGroup inserts
 * the name first, because the colour depends on the id that the insert yields, then stores the
 * colour with an update.
 */
#include "OGroup.h"

#include "ApiValues.h"
#include "ColorPalette.h"
#include "SqlUtil.h"

using namespace graphql;

namespace {

// Leaves id to the caller and writes straight into the members passed by reference. The query must
// already stand on a row.
void readRow(const QSqlQuery &query, QString &name, QString &color, bool &def, bool &disable)
{
    name = SqlUtil::text(query, QStringLiteral("name"));
    color = SqlUtil::text(query, QStringLiteral("color"));
    // "default" is a reserved word in SQL; with SELECT * it can be read by name without being
    // quoted in a statement.
    def = SqlUtil::flag(query, QStringLiteral("default"));
    disable = SqlUtil::flag(query, QStringLiteral("disable"));
}

} // namespace

OGroup::OGroup() : palette(ColorPalette::colors()) {}

OGroup::OGroup(quint32 rowId) : palette(ColorPalette::colors())
{
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM groups WHERE id = :1"), {rowId}) && query.next()) {
        id = rowId;
        readRow(query, name, color, def, disable);
    }
}

OGroup::OGroup(const OGroup &other)
    : Group(), id(other.id), name(other.name), vol(other.vol), vol_aux(other.vol_aux), color(other.color),
      def(other.def), disable(other.disable), palette(ColorPalette::colors())
{
}

OGroup &OGroup::operator=(const OGroup &other)
{
    id = other.id;
    name = other.name;
    color = other.color;
    vol = other.vol;
    vol_aux = other.vol_aux;
    disable = other.disable;
    def = other.def;
    return *this;
}

OGroup::~OGroup() = default;

bool OGroup::saveToDB()
{
    // disable goes in as 1 or 0. def is not among the saved columns, so a change to it in memory
    // does not reach the table from here.
    return SqlUtil::changesOne(QStringLiteral("UPDATE groups SET name = :1, color = :3,disable = :4 WHERE id = :2"),
                               {name, id, color, disable ? 1 : 0});
}

bool OGroup::deleteFromDB()
{
    // Built-in groups go like any other; their tracks keep the id.
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM groups WHERE id = :1"), {id});
}

OGroup OGroup::addGroup(QString groupName)
{
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        // The name goes in as given, without the UniqueName step that folders go through.
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO groups(name) VALUES(:1)"), {groupName}))
            newId = SqlUtil::insertedId(query);
    }
    if (!newId)
        return OGroup();
    // Reads the row back, so columns the insert did not name hold what the database gave them.
    OGroup group(*newId);
    group.assignColor();
    group.saveToDB();
    return group;
}

QList<OGroup> OGroup::getAllGroups()
{
    QList<OGroup> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM groups ")))
        return list;
    while (query.next()) {
        OGroup group;
        group.id = SqlUtil::uint32(query, QStringLiteral("id"));
        readRow(query, group.name, group.color, group.def, group.disable);
        list.append(group);
    }
    return list;
}

void OGroup::assignColor()
{
    // The remainder keeps the index inside a palette that is not empty: with 5 colours, ids 5 and
    // 10 both get index 0.
    color = palette.at(static_cast<qsizetype>(id % static_cast<quint32>(palette.size())));
}

service::FieldResult<response::IdType> OGroup::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<response::StringType>> OGroup::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<response::IntType>> OGroup::getVolume(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(vol));
}

service::FieldResult<std::optional<response::IntType>> OGroup::getVolume_aux(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(vol_aux));
}

service::FieldResult<std::optional<response::StringType>> OGroup::getColor(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(color));
}

// The optional always holds a value, so false is sent as false and not as null.
service::FieldResult<std::optional<response::BooleanType>> OGroup::getDefault(service::FieldParams &&) const
{
    return std::make_optional(def);
}
