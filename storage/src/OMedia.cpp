/*
 * Keeps the records of the media table together with the files that belong to them. Rows are read
 * through one shared column lookup, whichever query produced them, and a file's path is worked out
 * from the row's id and extension instead of being stored. Projects refer to media by id, so
 * deleting an item also resets the projects that used it. The resolvers at the end convert the
 * fields to API types.
 */
#include "OMedia.h"

#include "ApiValues.h"
#include "DbMngr.h"
#include "SqlUtil.h"
#include "UniqueName.h"

#include <QFile>

using namespace graphql;

namespace {

// The positions of the media columns in a statement's rows, looked up before the first row.
struct Columns
{
    // Looking the columns up by name lets the same reader serve both SELECT * and the join in
    // getMedia, whatever order the columns come in.
    explicit Columns(const QSqlQuery &query)
        : id(SqlUtil::position(query, QStringLiteral("id"))), name(SqlUtil::position(query, QStringLiteral("name"))),
          type(SqlUtil::position(query, QStringLiteral("type"))),
          length(SqlUtil::position(query, QStringLiteral("length"))),
          extension(SqlUtil::position(query, QStringLiteral("extension"))),
          colorimetry(SqlUtil::position(query, QStringLiteral("colorimetry")))
    {
    }
    int id, name, type, length, extension, colorimetry;
};

// Leaves the id to the caller: the constructor already knows it, while the list and the join take
// it from the row.
void readRow(const QSqlQuery &query, const Columns &c, QString &name, quint32 &type, quint32 &length,
             QString &extension, QString &colorimetry)
{
    name = SqlUtil::text(query, c.name);
    type = SqlUtil::uint32(query, c.type);
    length = SqlUtil::uint32(query, c.length);
    extension = SqlUtil::text(query, c.extension);
    colorimetry = SqlUtil::text(query, c.colorimetry);
}

} // namespace

OMedia::OMedia() = default;

// An unknown id or a failed query leaves the object at its initial values.
OMedia::OMedia(quint32 rowId)
{
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM media WHERE id = :1"), {rowId}))
        return;
    const Columns columns(query);
    if (query.next()) {
        id = rowId;
        readRow(query, columns, name, type, length, extension, colorimetry);
    }
}

OMedia::OMedia(const OMedia &other)
    : Media(), id(other.id), name(other.name), type(other.type), length(other.length),
      extension(other.extension), colorimetry(other.colorimetry)
{
}

OMedia &OMedia::operator=(const OMedia &other)
{
    id = other.id;
    name = other.name;
    type = other.type;
    length = other.length;
    extension = other.extension;
    colorimetry = other.colorimetry;
    return *this;
}

OMedia::~OMedia() = default;

OMedia OMedia::addMedia(QString mediaName, quint32 mediaType, quint32 mediaLength, QString mediaExtension)
{
    // The stored name can differ from the one asked for, which is why the new record is read back
    // from the database at the end.
    const QString unique = UniqueName::make(UniqueName::Table::Media, mediaName);
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query,
                         QStringLiteral("INSERT INTO media(name, type, length, extension, colorimetry) "
                                        "VALUES(:1, :2, :3, :4, :5)"),
                         {unique, mediaType, mediaLength, mediaExtension, QString()}))
            newId = SqlUtil::insertedId(query);
    }
    if (!newId)
        return OMedia();
    return OMedia(*newId);
}

QList<OMedia> OMedia::getAllMedia()
{
    QList<OMedia> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM media ")))
        return list;
    const Columns columns(query);
    // Records are built in place: a copy would build its API object anew.
    while (query.next()) {
        // The reference points into the list and is used only within this pass, before the next
        // append could move the elements.
        OMedia &media = list.emplaceBack();
        media.id = SqlUtil::uint32(query, columns.id);
        readRow(query, columns, media.name, media.type, media.length, media.extension, media.colorimetry);
    }
    return list;
}

// The inner join gives no row when the project does not exist or its id_media matches no media, as
// after deleteFromDB has set it to 0. The caller then gets a default object.
OMedia OMedia::getMedia(quint32 projectId)
{
    OMedia media;
    QueryWrapper query;
    if (SqlUtil::run(query,
                     QStringLiteral("SELECT media.id, media.name, media.type, media.length, media.extension, "
                                    "media.colorimetry FROM media INNER JOIN projects ON media.id = "
                                    "projects.id_media WHERE projects.id = :1"),
                     {projectId})) {
        const Columns columns(query);
        if (!query.next())
            return media;
        media.id = SqlUtil::uint32(query, columns.id);
        readRow(query, columns, media.name, media.type, media.length, media.extension, media.colorimetry);
    }
    return media;
}

bool OMedia::saveToDB()
{
    // The numbers follow the value list, where id comes third, so a new column must be added at
    // the same place in both.
    return SqlUtil::changesOne(QStringLiteral("UPDATE media SET name = :1, type = :2 , length = :4, "
                                              "extension = :5, colorimetry = :6 WHERE id = :3"),
                               {name, type, id, length, extension, colorimetry});
}

bool OMedia::deleteFromDB()
{
    QueryWrapper query;
    // A statement that matches nothing still runs without error, so the row count is what shows
    // that the item existed. If it did not, projects and files are left untouched.
    if (!SqlUtil::run(query, QStringLiteral("DELETE FROM media WHERE id = :1"), {id}) || query.numRowsAffected() != 1)
        return false;
    SqlUtil::run(query, QStringLiteral("UPDATE projects SET id_media = 0 WHERE id_media = :1"), {id});
    const QString path = getPath();
    // The path is empty when getPath refuses the extension, and then there is no file to remove.
    if (!path.isEmpty())
        QFile::remove(path);
    return true;
}

QString OMedia::getPath() const
{
    // The extension is stored text: one with a separator or a NUL would name a file
    // outside "media/", so such an item has no file path.
    if (extension.contains(u'/') || extension.contains(u'\\') || extension.contains(QChar(0)))
        return {};
    // Item 7 with extension "mp4" becomes "media/7.mp4" under the data directory. All three parts
    // go into one arg call, which fills the markers in a single pass, so a "%1" inside the
    // extension stays plain text.
    return QStringLiteral("%1%2.%3").arg(dbMngr.sysDataDir() + QStringLiteral("media/"), QString::number(id), extension);
}

service::FieldResult<response::IdType> OMedia::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<response::StringType>> OMedia::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

// The API calls this field format, but the value is the type column.
service::FieldResult<std::optional<response::IntType>> OMedia::getFormat(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(type));
}

service::FieldResult<std::optional<response::IntType>> OMedia::getLength_sec(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(length));
}
