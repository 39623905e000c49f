#include "OrderedList.h"

#include "QueryWrapper.h"
#include "SqlUtil.h"

#include <QVariant>

using SqlUtil::run;
using SqlUtil::WriteTransaction;

QString OrderedList::table(List list)
{
    switch (list) {
    case List::PlaylistEntries: return QStringLiteral("projects_playlists");
    case List::SceneSlots: return QStringLiteral("slots");
    case List::ShowScenes: return QStringLiteral("scenes_shows");
    case List::ProjectTracks: return QStringLiteral("tracks");
    }
    return {};
}

QString OrderedList::ownerColumn(List list)
{
    switch (list) {
    case List::PlaylistEntries: return QStringLiteral("id_playlist");
    case List::SceneSlots: return QStringLiteral("id_scene");
    case List::ShowScenes: return QStringLiteral("id_show");
    case List::ProjectTracks: return QStringLiteral("id_project");
    }
    return {};
}

QString OrderedList::nextOrdExpr(List list, int ownerParam)
{
    return QStringLiteral("(SELECT IFNULL(MAX(ord), 0) + 1 FROM %1 WHERE %2 = :%3)")
        .arg(table(list), ownerColumn(list), QString::number(ownerParam));
}

int OrderedList::nextOrd(List list, quint32 owner)
{
    QueryWrapper query;
    if (!run(query, QStringLiteral("SELECT ") + nextOrdExpr(list, 1), {owner}) || !query.next())
        return -1;
    bool ok = false;
    const int next = query.value(0).toInt(&ok);
    return ok ? next : -1;
}

int OrderedList::count(List list, quint32 owner)
{
    QueryWrapper query;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :1")
                            .arg(table(list), ownerColumn(list));
    if (!run(query, sql, {owner}) || !query.next())
        return -1;
    bool ok = false;
    const int n = query.value(0).toInt(&ok);
    return ok ? n : -1;
}

bool OrderedList::closeGap(List list, quint32 owner, int ord)
{
    QueryWrapper query;
    const QString sql = QStringLiteral("UPDATE %1 SET ord = ord - 1 WHERE %2 = :1 AND ord >= :2")
                            .arg(table(list), ownerColumn(list));
    return run(query, sql, {owner, ord});
}

bool OrderedList::removeAt(List list, quint32 owner, int ord)
{
    QueryWrapper query;
    WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    const QString t = table(list);
    const QString o = ownerColumn(list);
    if (!run(query, QStringLiteral("DELETE FROM %1 WHERE %2 = :1 AND ord = :2").arg(t, o), {owner, ord})
        || query.numRowsAffected() != 1)
        return false;
    if (!run(query, QStringLiteral("UPDATE %1 SET ord = ord - 1 WHERE %2 = :1 AND ord >= :2").arg(t, o),
             {owner, ord}))
        return false;
    return txn.commit();
}

bool OrderedList::move(List list, quint32 owner, int from, int to)
{
    if (from == to || from < 1 || to < 1)
        return false;
    QueryWrapper query;
    WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    const QString t = table(list);
    const QString o = ownerColumn(list);
    if (!run(query, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :1").arg(t, o), {owner})
        || !query.next())
        return false;
    const int rows = query.value(0).toInt();
    if (from > rows || to > rows)
        return false;
    // The moving row waits at -1 rather than 0: a row just inserted at 0 and not yet given
    // its place must not be swept along.
    if (!run(query, QStringLiteral("UPDATE %1 SET ord = -1 WHERE %2 = :1 AND ord = :2").arg(t, o),
             {owner, from})
        || query.numRowsAffected() < 1)
        return false;
    bool shifted;
    if (to < from)
        shifted = run(query,
                      QStringLiteral("UPDATE %1 SET ord = ord + 1 WHERE %2 = :1 AND ord >= :2 AND ord < :3")
                          .arg(t, o),
                      {owner, to, from});
    else
        shifted = run(query,
                      QStringLiteral("UPDATE %1 SET ord = ord - 1 WHERE %2 = :1 AND ord > :2 AND ord <= :3")
                          .arg(t, o),
                      {owner, from, to});
    if (!shifted)
        return false;
    if (!run(query, QStringLiteral("UPDATE %1 SET ord = :2 WHERE %2 = :1 AND ord = -1").arg(t, o),
             {owner, to}))
        return false;
    return txn.commit();
}
