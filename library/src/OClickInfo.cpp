/*
 * Stores the click settings of projects in the clickinfo table and answers API fields from the
 * loaded values. A project may have several rows; loading one project, or a set of projects, takes
 * the row with the highest id, so a new row takes the place of earlier ones without changing them.
 * The loaders run a statement, look up the column positions once and hand them with the current
 * row to fillFromRow. A failed or empty read leaves a record at its defaults or a container empty.
 */
#include "OClickInfo.h"

#include "ApiValues.h"
#include "SqlUtil.h"

using namespace graphql;

// Positions are found by name after the statement has run, once for the whole result, so a loop
// over rows needs no name lookup for each value.
struct OClickInfo::Columns
{
    explicit Columns(const QSqlQuery &query)
        : precount(SqlUtil::position(query, QStringLiteral("precount"))),
          sign(SqlUtil::position(query, QStringLiteral("sign"))),
          offset(SqlUtil::position(query, QStringLiteral("offset"))), bpm(SqlUtil::position(query, QStringLiteral("bpm"))),
          id(SqlUtil::position(query, QStringLiteral("id"))), project(SqlUtil::position(query, QStringLiteral("id_project")))
    {
    }
    int precount, sign, offset, bpm, id, project;
};

OClickInfo::OClickInfo() = default;

// Without a row, or when the statement fails, no field is touched: projectId does not take the
// requested number either.
OClickInfo::OClickInfo(quint32 project)
{
    QueryWrapper query;
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT * FROM clickinfo WHERE id_project = :1 ORDER BY id DESC LIMIT 1"),
                      {project})
        || !query.next())
        return;
    fillFromRow(query, Columns(query));
}

OClickInfo::~OClickInfo() = default;

void OClickInfo::fillFromRow(const QSqlQuery &query, const Columns &c)
{
    precount = SqlUtil::text(query, c.precount);
    sign = SqlUtil::text(query, c.sign);
    offset = SqlUtil::uint32(query, c.offset);
    bpm = SqlUtil::uint32(query, c.bpm);
    id = SqlUtil::uint32(query, c.id);
    projectId = SqlUtil::uint32(query, c.project);
}

// The target comes from the argument, not from projectId. A row is added even if the project has
// one already, and this object's id and projectId stay as they were.
bool OClickInfo::addInfo(quint32 project)
{
    QueryWrapper query;
    return SqlUtil::run(query,
                        QStringLiteral("INSERT INTO clickinfo (id_project, bpm, sign, precount, offset) "
                                       "VALUES (:1, :2, :3, :4, :5)"),
                        {project, bpm, sign, precount, offset})
        && SqlUtil::addedRowId(query).has_value();
}

// Removes older rows of the project too. The result is also false when there was nothing to
// delete.
bool OClickInfo::deleteFromDb(quint32 project)
{
    QueryWrapper query;
    return SqlUtil::run(query, QStringLiteral("DELETE FROM clickinfo WHERE id_project = :1"), {project})
        && query.numRowsAffected() >= 1;
}

// The condition becomes part of the SQL text and has to refer to the bound value by its
// placeholder. Projects without a row are missing from the result.
QHash<quint32, OClickInfo> OClickInfo::newestOfProjects(const QString &projectCondition, const QVariant &value)
{
    QHash<quint32, OClickInfo> byProject;
    QueryWrapper query;
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT * FROM clickinfo WHERE ") + projectCondition
                          + QStringLiteral(" ORDER BY id_project, id DESC"),
                      {value}))
        return byProject;
    const Columns c(query);
    while (query.next()) {
        const quint32 project = SqlUtil::uint32(query, c.project);
        // The descending id puts the newest row of a project first. With rows (project 7, id 12),
        // (7, 9) and (8, 3), project 7 keeps row 12 and row 9 is skipped.
        if (byProject.contains(project))
            continue; // an older row
        byProject[project].fillFromRow(query, c);
    }
    return byProject;
}

// Gives one record per row, so a project with several rows appears several times, unlike in
// newestOfProjects.
QList<OClickInfo> OClickInfo::getAllClickInfos()
{
    QList<OClickInfo> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM clickinfo ORDER BY id_project COLLATE NOCASE ASC")))
        return list;
    const Columns c(query);
    while (query.next())
        list.emplaceBack().fillFromRow(query, c);
    return list;
}

// The optional is filled in every case: a record that was never loaded answers its default, not
// null. The same holds for the three getters below.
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
