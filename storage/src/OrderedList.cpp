/*
 * Keeps the rows of four tables in numbered places, counted from 1 for each owner, in the column
 * ord. One set of code serves all four, because the list value selects the table and column names
 * put into the SQL. Removing, reassigning and moving each run on a single query inside a
 * WriteTransaction and reach commit() only after their earlier steps succeeded. Taking a row out
 * lowers the places after it, which keeps a list running from 1 to its row count; move() relies on
 * that when it checks its bounds.
 */
#include "OrderedList.h"

#include "QueryWrapper.h"
#include "SqlUtil.h"

#include <QVariant>

using SqlUtil::run;
using SqlUtil::WriteTransaction;

QString OrderedList::table(List list)
{
    // There is no default case, so a compiler can warn when a new list has no table here.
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

// ownerParam is the number of the bind parameter that holds the owner, not the owner's id. An
// empty list gives 1, since MAX is NULL there; places 1, 2, 3 give 4. The brackets let the
// expression stand as a value inside another statement, so a place is worked out by the statement
// that stores it.
QString OrderedList::nextOrdExpr(List list, int ownerParam)
{
    return QStringLiteral("(SELECT IFNULL(MAX(ord), 0) + 1 FROM %1 WHERE %2 = :%3)")
        .arg(table(list), ownerColumn(list), QString::number(ownerParam));
}

// Reserves nothing: the number is only what was free when the query ran. A failure gives -1.
int OrderedList::nextOrd(List list, quint32 owner)
{
    QueryWrapper query;
    if (!run(query, QStringLiteral("SELECT ") + nextOrdExpr(list, 1), {owner}) || !query.next())
        return -1;
    bool ok = false;
    const int next = query.value(0).toInt(&ok);
    return ok ? next : -1;
}

// Returns -1 on failure, so an empty list (0) can be told from an unanswered query.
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

QString OrderedList::ownerTable(List list)
{
    switch (list) {
    case List::PlaylistEntries: return QStringLiteral("playlists");
    case List::SceneSlots: return QStringLiteral("scene");
    case List::ShowScenes: return QStringLiteral("shows");
    case List::ProjectTracks: return QStringLiteral("projects");
    }
    return {};
}

namespace {

// Shifts the rows after `ord` down by one on the query's connection, unless the place is
// still held (a damaged list with two rows at one place) or is no place at all.
bool shiftAfter(QueryWrapper &query, OrderedList::List list, quint32 owner, int ord)
{
    // Counts as success, so a row whose ord is NULL or 0 can still be deleted or reassigned.
    if (ord < 1)
        return true;
    const QString t = OrderedList::table(list);
    const QString o = OrderedList::ownerColumn(list);
    // Must run after the row has left its place, because a place still held blocks the shift. With
    // 3 gone, places 1, 2, 4, 5 become 1, 2, 3, 4. Moving no rows is also a success.
    return run(query,
               QStringLiteral("UPDATE %1 SET ord = ord - 1 WHERE %2 = :1 AND ord > :2 "
                              "AND NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = :1 AND ord = :2)")
                   .arg(t, o),
               {owner, ord});
}

// Deletes one row by id on the query's connection and closes its gap; the caller holds the
// transaction.
bool deleteRow(QueryWrapper &query, OrderedList::List list, quint32 rowId, quint32 *owner, int *ord)
{
    const QString t = OrderedList::table(list);
    const QString o = OrderedList::ownerColumn(list);
    if (!run(query, QStringLiteral("SELECT %1, ord FROM %2 WHERE id = :1").arg(o, t), {rowId}) || !query.next())
        return false;
    // Owner and place are read first, as they can't be looked up once the row is deleted.
    const quint32 rowOwner = query.value(0).toUInt();
    const QVariant place = query.value(1);
    const int rowOrd = place.isNull() ? 0 : place.toInt();
    query.finish();
    if (!run(query, QStringLiteral("DELETE FROM %1 WHERE id = :1").arg(t), {rowId}) || query.numRowsAffected() != 1)
        return false;
    if (!shiftAfter(query, list, rowOwner, rowOrd))
        return false;
    if (owner)
        *owner = rowOwner;
    if (ord)
        *ord = rowOrd;
    return true;
}

} // namespace

// For a caller that has already taken the row out. It opens no transaction of its own, unlike the
// removal methods.
bool OrderedList::closeGap(List list, quint32 owner, int ord)
{
    QueryWrapper query;
    return shiftAfter(query, list, owner, ord);
}

bool OrderedList::removeAt(List list, quint32 owner, int ord)
{
    if (ord < 1)
        return false;
    QueryWrapper query;
    WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    // If two rows share the place, the one with the lower id goes. The other still holds the
    // place, so the rows after it stay where they are.
    const QString sql = QStringLiteral("SELECT id FROM %1 WHERE %2 = :1 AND ord = :2 ORDER BY id LIMIT 1")
                            .arg(table(list), ownerColumn(list));
    if (!run(query, sql, {owner, ord}) || !query.next())
        return false;
    const quint32 rowId = query.value(0).toUInt();
    query.finish();
    return deleteRow(query, list, rowId, nullptr, nullptr) && txn.commit();
}

bool OrderedList::removeRow(List list, quint32 rowId, quint32 *owner, int *ord)
{
    QueryWrapper query;
    WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    // Results land in locals first, so the caller's variables change only after a successful
    // commit.
    quint32 rowOwner = 0;
    int rowOrd = 0;
    if (!deleteRow(query, list, rowId, &rowOwner, &rowOrd) || !txn.commit())
        return false;
    if (owner)
        *owner = rowOwner;
    if (ord)
        *ord = rowOrd;
    return true;
}

// Puts the row at the end of the new owner's list and closes the gap in the old one. Moving place
// 2 of 3 to an owner with four rows gives it place 5, and the old list's 3 becomes 2.
bool OrderedList::reassignRow(List list, quint32 rowId, quint32 newOwner,
                              const std::function<bool(quint32 oldOwner)> &along)
{
    QueryWrapper query;
    WriteTransaction txn(query);
    if (!txn.isOpen())
        return false;
    const QString t = table(list);
    const QString o = ownerColumn(list);
    if (!run(query, QStringLiteral("SELECT %1, ord FROM %2 WHERE id = :1").arg(o, t), {rowId}) || !query.next())
        return false;
    const quint32 oldOwner = query.value(0).toUInt();
    const QVariant place = query.value(1);
    const int oldOrd = place.isNull() ? 0 : place.toInt();
    query.finish();
    // Nothing changes for the same owner: the row keeps its place and the callback is not called.
    if (oldOwner == newOwner)
        return true;
    // The EXISTS test makes an unknown new owner match no row, which the affected-row check then
    // turns into a failure.
    const QString give = QStringLiteral("UPDATE %1 SET %2 = :1, ord = %3 WHERE id = :2 "
                                        "AND EXISTS (SELECT 1 FROM %4 WHERE id = :1)")
                             .arg(t, o, nextOrdExpr(list, 1), ownerTable(list));
    if (!run(query, give, {newOwner, rowId}) || query.numRowsAffected() != 1)
        return false;
    if (!shiftAfter(query, list, oldOwner, oldOrd))
        return false;
    // Runs before the commit, with the old owner's id, so returning false stops the reassignment
    // from being committed. An empty callback is skipped.
    if (along && !along(oldOwner))
        return false;
    return txn.commit();
}

// Both places count from 1, and moving a row to its own place returns false. From 4 to 2, the row
// waits at -1, places 2 and 3 become 3 and 4, and the row takes 2. From 2 to 4, places 3 and 4
// become 2 and 3 instead.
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
    // The row count serves as the highest place, which holds while the list has no gaps.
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
    // The values follow the placeholder numbers, owner as :1 and to as :2, although :2 comes first
    // in the text.
    if (!run(query, QStringLiteral("UPDATE %1 SET ord = :2 WHERE %2 = :1 AND ord = -1").arg(t, o),
             {owner, to}))
        return false;
    return txn.commit();
}
