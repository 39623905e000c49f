/*
 * Represents one sync point, a time and the page that belongs to it, as a row of the pdfsync
 * table. OPdf loads the points of a score through getPdfSyncFromDb, while single points can be
 * loaded, saved or deleted by their own id. The object does not keep the id of its score.
 */
#include "OPdfSync.h"

#include "ApiValues.h"
#include "SqlUtil.h"

using namespace graphql;

OPdfSync::OPdfSync() = default;

// The fields keep their initial values when the row does not exist.
OPdfSync::OPdfSync(quint32 rowId)
{
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM pdfsync WHERE id = :1"), {rowId}) && query.next()) {
        id = rowId;
        time = SqlUtil::uint32(query, QStringLiteral("time"));
        page = SqlUtil::uint32(query, QStringLiteral("page"));
    }
}

OPdfSync::OPdfSync(const OPdfSync &other) : PdfSync(), id(other.id), time(other.time), page(other.page) {}

OPdfSync &OPdfSync::operator=(const OPdfSync &other)
{
    id = other.id;
    time = other.time;
    page = other.page;
    return *this;
}

OPdfSync::~OPdfSync() = default;

// Sorting by time puts the pages in playing order, whatever order they were added in. A failed
// query and a score without points both give an empty list.
QList<OPdfSync> OPdfSync::getPdfSyncFromDb(int pdfId)
{
    QList<OPdfSync> list;
    QueryWrapper query;
    if (!SqlUtil::run(query, QStringLiteral("SELECT * FROM pdfsync WHERE id_pdf = :1 ORDER BY time ASC"), {pdfId}))
        return list;
    while (query.next()) {
        OPdfSync point;
        point.time = SqlUtil::uint32(query, QStringLiteral("time"));
        point.page = SqlUtil::uint32(query, QStringLiteral("page"));
        point.id = SqlUtil::uint32(query, QStringLiteral("id"));
        list.append(point);
    }
    return list;
}

bool OPdfSync::saveToDb()
{
    // The link to the score, id_pdf, is left unchanged.
    return SqlUtil::changesOne(QStringLiteral("UPDATE pdfsync SET time = :2, page = :3 WHERE id = :1"),
                               {id, time, page});
}

bool OPdfSync::deleteFromDb()
{
    return SqlUtil::changesOne(QStringLiteral("DELETE FROM pdfsync WHERE id = :1"), {id});
}

service::FieldResult<response::IdType> OPdfSync::getId(service::FieldParams &&) const
{
    return ApiValues::id(id);
}

service::FieldResult<std::optional<response::IntType>> OPdfSync::getTime(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(time));
}

service::FieldResult<std::optional<response::IntType>> OPdfSync::getPage(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(page));
}
