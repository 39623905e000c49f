#include "OClickInfo.h"

#include "ApiValues.h"
#include "SqlUtil.h"

using namespace graphql;

namespace {

OClickInfo fromRow(const QSqlQuery &query)
{
    OClickInfo info;
    info.setPrecount(SqlUtil::text(query, QStringLiteral("precount")));
    info.setSign(SqlUtil::text(query, QStringLiteral("sign")));
    info.setOffset(SqlUtil::uint32(query, QStringLiteral("offset")));
    info.setBpm(SqlUtil::uint32(query, QStringLiteral("bpm")));
    return info;
}

} // namespace

OClickInfo::OClickInfo() = default;

OClickInfo::OClickInfo(quint32 project)
{
    QueryWrapper query;
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT * FROM clickinfo WHERE id_project = :1 ORDER BY id DESC LIMIT 1"),
                      {project})
        || !query.next())
        return;
    *this = fromRow(query);
    id = SqlUtil::uint32(query, QStringLiteral("id"));
    projectId = project;
}

OClickInfo::~OClickInfo() = default;

bool OClickInfo::addInfo(quint32 project)
{
    QueryWrapper query;
    return SqlUtil::run(query,
                        QStringLiteral("INSERT INTO clickinfo (id_project, bpm, sign, precount, offset) "
                                       "VALUES (:1, :2, :3, :4, :5)"),
                        {project, bpm, sign, precount, offset})
        && SqlUtil::addedRowId(query).has_value();
}

bool OClickInfo::deleteFromDb(quint32 project)
{
    QueryWrapper query;
    return SqlUtil::run(query, QStringLiteral("DELETE FROM clickinfo WHERE id_project = :1"), {project})
        && query.numRowsAffected() >= 1;
}

QList<OClickInfo> OClickInfo::getAllClickInfos()
{
    QList<OClickInfo> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM clickinfo ORDER BY id_project COLLATE NOCASE ASC")))
        return list;
    while (query.next()) {
        OClickInfo info = fromRow(query);
        info.id = SqlUtil::uint32(query, QStringLiteral("id"));
        info.projectId = SqlUtil::uint32(query, QStringLiteral("id_project"));
        list.append(info);
    }
    return list;
}

service::FieldResult<std::optional<int>> OClickInfo::getBpm(service::FieldParams &&) const
{
    return std::make_optional(int(bpm));
}

service::FieldResult<std::optional<std::string>> OClickInfo::getSign(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(sign));
}

service::FieldResult<std::optional<std::string>> OClickInfo::getPrecount(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(precount));
}

service::FieldResult<std::optional<int>> OClickInfo::getOffset(service::FieldParams &&) const
{
    return std::make_optional(int(offset));
}
