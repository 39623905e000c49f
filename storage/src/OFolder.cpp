/*
 * Maps rows of the folders table to objects that GraphQL reads through the getters. Constructing
 * by id loads a row, and changes stay in memory until saveToDB. A new folder takes two writes: the
 * insert yields the id, the colour is derived from that id, and an update stores it.
 */
#include "OFolder.h"

#include "ApiValues.h"
#include "ColorPalette.h"
#include "SqlUtil.h"
#include "UniqueName.h"

using namespace graphql;

OFolder::OFolder() : palette(ColorPalette::colors()) {}

// id is set only once the row is found, so a missing row leaves the same object as the default
// constructor.
OFolder::OFolder(quint32 rowId) : palette(ColorPalette::colors())
{
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM folders WHERE id = :1"), {rowId}) && query.next()) {
        id = rowId;
        name = SqlUtil::text(query, QStringLiteral("name"));
        color = SqlUtil::text(query, QStringLiteral("color"));
    }
}

OFolder::OFolder(const OFolder &other)
    : Folder(), id(other.id), name(other.name), color(other.color), palette(ColorPalette::colors())
{
}

// palette is not assigned, as each constructor takes it from ColorPalette::colors().
OFolder &OFolder::operator=(const OFolder &other)
{
    id = other.id;
    name = other.name;
    color = other.color;
    return *this;
}

OFolder::~OFolder() = default;

bool OFolder::saveToDB()
{
    // Values are listed by placeholder number, not by place in the statement: id is :2 and color
    // is :3.
    return SqlUtil::changesOne(QStringLiteral("UPDATE folders SET name = :1, color = :3 WHERE id = :2"),
                               {name, id, color});
}

bool OFolder::deleteFromDB()
{
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM folders WHERE id = :1"), {id});
}

OFolder OFolder::addFolder(QString folderName)
{
    const QString unique = UniqueName::make(UniqueName::Table::Folders, folderName);
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, QStringLiteral("INSERT INTO folders(name) VALUES(:1)"), {unique}))
            newId = SqlUtil::insertedId(query);
    }
    if (!newId)
        return OFolder();
    OFolder folder(*newId);
    folder.assignColor();
    folder.saveToDB();
    return folder;
}

// An empty list means either no folders or a failed query. Without ORDER BY the order of the rows
// is not fixed.
QList<OFolder> OFolder::getAllFolders()
{
    QList<OFolder> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM folders ")))
        return list;
    while (query.next()) {
        OFolder folder;
        folder.id = SqlUtil::uint32(query, QStringLiteral("id"));
        folder.name = SqlUtil::text(query, QStringLiteral("name"));
        folder.color = SqlUtil::text(query, QStringLiteral("color"));
        list.append(folder);
    }
    return list;
}

void OFolder::assignColor()
{
    // Ids wrap round the palette, which must not be empty: with 8 colours, id 10 gets index 2.
    color = palette.at(static_cast<qsizetype>(id % static_cast<quint32>(palette.size())));
}

service::FieldResult<response::IdType> OFolder::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<response::StringType>> OFolder::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<response::StringType>> OFolder::getColor(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(color));
}
