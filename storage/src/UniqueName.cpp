/*
 * Makes a name distinct by counting the rows that already hold it, bare or with a one- or
 * two-character suffix in parentheses, and appending that count. make() asks countClashes(), which
 * picks the SQL for the table, escapes the user's text and binds it as three LIKE patterns. Each
 * failure on the way comes back as -1, which make() treats like no clash, returning the name as it
 * came.
 */
#include "UniqueName.h"

#include "QueryWrapper.h"

#include <QVariant>

namespace {

QString clashQuery(UniqueName::Table table)
{
    // The suffix wildcards "(_)" and "(__)" stay live; only the user's part is escaped.
    static const QString where = QStringLiteral(
        "(name LIKE :1 ESCAPE '\\' OR name LIKE :2 ESCAPE '\\' OR name LIKE :3 ESCAPE '\\')");
    switch (table) {
    case UniqueName::Table::Folders:
        return QStringLiteral("SELECT COUNT(*) FROM folders WHERE ") + where;
    case UniqueName::Table::Instruments:
        return QStringLiteral("SELECT COUNT(*) FROM instruments WHERE ") + where;
    case UniqueName::Table::Media:
        return QStringLiteral("SELECT COUNT(*) FROM media WHERE ") + where;
    case UniqueName::Table::Projects:
        // Project names are compared within one folder, so this query has a fourth placeholder;
        // countClashes() binds :4 for this table and no other.
        return QStringLiteral("SELECT COUNT(*) FROM projects WHERE ") + where
            + QStringLiteral(" AND folder_id = :4");
    }
    return {};
}

} // namespace

QString UniqueName::escapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash needs escaping as well, being the ESCAPE character: 50%_a becomes 50\%\_a.
        if (c == u'\\' || c == u'%' || c == u'_')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

int UniqueName::countClashes(Table table, const QString &name, quint32 folderId)
{
    const QString sql = clashQuery(table);
    if (sql.isEmpty())
        return -1;
    const QString pattern = escapeLike(name);
    QueryWrapper query;
    if (!query.prepareCached(sql))
        return -1;
    query.bindValue(QStringLiteral(":1"), pattern);
    query.bindValue(QStringLiteral(":2"), pattern + QStringLiteral(" (_)"));
    query.bindValue(QStringLiteral(":3"), pattern + QStringLiteral(" (__)"));
    if (table == Table::Projects)
        query.bindValue(QStringLiteral(":4"), folderId);
    if (!query.exec() || !query.next())
        return -1;
    bool ok = false;
    const int count = query.value(0).toInt(&ok);
    return ok ? count : -1;
}

QString UniqueName::make(Table table, const QString &name, quint32 folderId)
{
    const int count = countClashes(table, name, folderId);
    // With "Intro" and "Intro (1)" stored the count is 2, giving "Intro (2)".
    if (count <= 0)
        return name;
    // Concatenated, not formatted, so that "%1" inside the name stays text.
    return name + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}
