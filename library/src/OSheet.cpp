#include "OSheet.h"

#include "ApiValues.h"
#include "OChords.h"
#include "OLyrics.h"
#include "SqlUtil.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace graphql;

OSheet::OSheet() = default;

OSheet::OSheet(const QString &table, quint32 rowId)
{
    // `table` is one of the two sheet tables named by the subclasses, never outside text.
    QueryWrapper query;
    if (SqlUtil::run(query, QStringLiteral("SELECT * FROM %1 WHERE id = :1").arg(table), {rowId}) && query.next()) {
        id = rowId;
        name = SqlUtil::text(query, QStringLiteral("name"));
        content = parseContent(SqlUtil::text(query, QStringLiteral("content")));
    }
}

OSheet::~OSheet() = default;

QByteArray OSheet::storedContent() const
{
    return content.toJson(QJsonDocument::Indented);
}

QJsonDocument OSheet::parseContent(const QString &stored)
{
    return QJsonDocument::fromJson(stored.toUtf8());
}

service::FieldResult<std::optional<std::string>> OSheet::getName(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(name));
}

service::FieldResult<std::optional<std::string>> OSheet::getContent(service::FieldParams &&) const
{
    if (content.isNull())
        return std::make_optional(std::string());
    return std::make_optional(content.toJson(QJsonDocument::Compact).toStdString());
}

OLyrics::OLyrics() = default;

OLyrics::OLyrics(quint32 rowId) : OSheet(table(), rowId) {}

void OLyrics::replaceTimestamps()
{
    QJsonObject object = getContent().object();
    QJsonArray rows = object.value(QStringLiteral("data")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        if (row.value(QStringLiteral("end_tick")).toInteger() == 99999999)
            row.insert(QStringLiteral("end_tick"), qint64(200 + 1000 * i));
        rows.replace(i, row);
    }
    object.insert(QStringLiteral("data"), rows);
    setContent(QJsonDocument(object));
}

OChords::OChords() = default;

OChords::OChords(quint32 rowId) : OSheet(table(), rowId) {}
