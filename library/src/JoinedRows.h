#pragma once

// Reading records whose rows come joined into another record's statement.

#include "OMedia.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace JoinedRows {

// A text column; NULL reads as empty text.
inline QString textAt(const QSqlQuery &query, int column)
{
    const QVariant v = query.value(column);
    return v.isNull() ? QString() : v.toString();
}

// The media item's columns where the media table is named `alias` (6 columns).
inline QString mediaColumns(const QString &alias)
{
    return QStringLiteral("%1.id, %1.name, %1.type, %1.length, %1.extension, %1.colorimetry").arg(alias);
}
constexpr int mediaColumnCount = 6;

// Fills an empty media item from the columns starting at `first`; left empty when the join
// found none.
inline void fillMedia(OMedia &media, const QSqlQuery &query, int first)
{
    if (query.value(first).isNull())
        return;
    media.setId(query.value(first).toUInt());
    media.setName(textAt(query, first + 1));
    media.setType(query.value(first + 2).toUInt());
    media.setLength(query.value(first + 3).toUInt());
    media.setExtension(textAt(query, first + 4));
    media.setColorimetry(textAt(query, first + 5));
}

} // namespace JoinedRows
