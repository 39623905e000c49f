#pragma once

// Reading records whose rows come joined into another record's statement.

#include "OMedia.h"
#include "SqliteRows.h"

#include <QString>

namespace JoinedRows {

// The media item's columns where the media table is named `alias` (6 columns).
inline QString mediaColumns(const QString &alias)
{
    return QStringLiteral("%1.id, %1.name, %1.type, %1.length, %1.extension, %1.colorimetry").arg(alias);
}
constexpr int mediaColumnCount = 6;

// Fills an empty media item from the columns starting at `first`; left empty when the join
// found none.
inline void fillMedia(OMedia &media, const SqliteRows &row, int first)
{
    if (row.isNull(first))
        return;
    media.setId(row.toUInt(first));
    media.setName(row.text(first + 1));
    media.setType(row.toUInt(first + 2));
    media.setLength(row.toUInt(first + 3));
    media.setExtension(row.text(first + 4));
    media.setColorimetry(row.text(first + 5));
}

} // namespace JoinedRows
