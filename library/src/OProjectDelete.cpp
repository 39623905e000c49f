// Deleting a project with everything that hangs on it.

#include "OProject.h"

#include "LibraryFiles.h"
#include "OrderedList.h"
#include "SqlUtil.h"

namespace {

// The row ids of one ordered list's entries that name the project.
QList<quint32> entriesOf(OrderedList::List list, quint32 projectId)
{
    QList<quint32> ids;
    QueryWrapper query;
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT id FROM %1 WHERE id_project = :1 ORDER BY ord DESC, id DESC")
                          .arg(OrderedList::table(list)),
                      {projectId}))
        return ids;
    while (query.next())
        ids.append(query.value(0).toUInt());
    return ids;
}

} // namespace

bool OProject::deleteFromDB()
{
    if (!SqlUtil::changesOne(QStringLiteral("DELETE FROM projects WHERE id = :1"), {id}))
        return false;

    // Track rows go at once; their files go with the project folder.
    {
        QueryWrapper query;
        SqlUtil::run(query, QStringLiteral("DELETE FROM tracks WHERE id_project = :1"), {id});
    }
    LibraryFiles::removeProjectDir(id);
    LibraryFiles::removeFile(getMidiPath());

    // Every sheet and every click-information row of the project.
    {
        QueryWrapper query;
        SqlUtil::WriteTransaction txn(query);
        for (const char *table : {"lyrics", "chords", "clickinfo"})
            SqlUtil::run(query, QStringLiteral("DELETE FROM %1 WHERE id_project = :1").arg(QLatin1String(table)),
                         {id});
        txn.commit();
    }

    for (OPdf &score : getScores())
        score.deletePdf();

    // Playlist entries and scene slots go one row at a time by row id, each list closing its gap,
    // so other projects' entries keep their order even in a list whose places were damaged.
    for (const OrderedList::List list : {OrderedList::List::PlaylistEntries, OrderedList::List::SceneSlots})
        for (quint32 rowId : entriesOf(list, id))
            OrderedList::removeRow(list, rowId);
    return true;
}
