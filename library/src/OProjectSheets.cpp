// The project's lyrics and chord sheets. Sheets are listed by id, so "the first sheet" is the
// oldest one whatever order the database would otherwise give.

#include "OProject.h"

#include "SqlUtil.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The condition is pasted into the statement and has to refer to its value as :1. Projects without
// sheets get no entry in the result, and a failed query gives an empty one.
template<typename Sheet>
QHash<quint32, QList<Sheet>> sheetsOfProjects(const QString &projectCondition, const QVariant &value)
{
    QHash<quint32, QList<Sheet>> byProject;
    QueryWrapper query;
    if (!SqlUtil::run(query,
                      QStringLiteral("SELECT id_project, id, name, content FROM %1 WHERE %2 ORDER BY id_project, id")
                          .arg(Sheet::table(), projectCondition),
                      {value}))
        return byProject;
    while (query.next()) {
        // The first row of a project creates its list, later rows append to it. The text is only
        // stored here; parsing waits until a document is asked for.
        Sheet &sheet = byProject[query.value(0).toUInt()].emplaceBack();
        sheet.setId(query.value(1).toUInt());
        sheet.setName(query.value(2).toString());
        sheet.setStoredText(query.value(3).toString().toUtf8());
    }
    return byProject;
}

// The lookup by id turns a missing entry into an empty list, so no sheets and a failed query look
// the same to the caller.
template<typename Sheet>
QList<Sheet> sheetsOf(quint32 projectId)
{
    return sheetsOfProjects<Sheet>(QStringLiteral("id_project = :1"), projectId).value(projectId);
}

// Parameter :3 is bound once and serves both the new row and the check on the project. Without
// that project the statement can run and still insert nothing, which is why callers also ask for
// the added row id.
QString insertSheet(const QString &table)
{
    // The row is stored only under an existing project.
    return QStringLiteral("INSERT INTO %1(name, content, id_project) SELECT :1, :2, :3 "
                          "WHERE EXISTS (SELECT 1 FROM projects WHERE id = :3)")
        .arg(table);
}

template<typename Sheet>
bool addSheet(quint32 projectId, const Sheet &sheet)
{
    QueryWrapper query;
    return SqlUtil::run(query, insertSheet(Sheet::table()),
                        {sheet.getName(), QString::fromUtf8(sheet.storedContent()), projectId})
        && SqlUtil::addedRowId(query).has_value();
}

// Deletion and insertion share one write transaction, and a failure in either returns before the
// commit. A missing project also ends here, because the insert then adds no row.
template<typename Sheet>
bool replaceSheets(quint32 projectId, const Sheet &sheet)
{
    QueryWrapper query;
    SqlUtil::WriteTransaction txn(query);
    if (!txn.isOpen()
        || !SqlUtil::run(query, QStringLiteral("DELETE FROM %1 WHERE id_project = :1").arg(Sheet::table()),
                         {projectId})
        || !SqlUtil::run(query, insertSheet(Sheet::table()),
                         {sheet.getName(), QString::fromUtf8(sheet.storedContent()), projectId})
        || !SqlUtil::addedRowId(query).has_value())
        return false;
    return txn.commit();
}

// The position counts from 0 in the caller's cached list, and the row is deleted by the id found
// there. The same entry then leaves the cache, so later positions move down by one: after deleting
// 1, the former 2 is 1.
template<typename Sheet>
void deleteSheetAt(quint32 projectId, QList<Sheet> &loaded, int position)
{
    if (loaded.isEmpty())
        loaded = sheetsOf<Sheet>(projectId);
    if (position < 0 || position >= loaded.size())
        return;
    SqlUtil::changesOne(QStringLiteral("DELETE FROM %1 WHERE id = :1").arg(Sheet::table()),
                        {loaded.at(position).getId()});
    loaded.removeAt(position);
}

} // namespace

QList<OLyrics> OProject::getLyricsFromDb() const
{
    return sheetsOf<OLyrics>(id);
}

QList<OChords> OProject::getChordsFromDb() const
{
    return sheetsOf<OChords>(id);
}

QHash<quint32, QList<OLyrics>> OProject::lyricsOfProjects(const QString &projectCondition, const QVariant &value)
{
    return sheetsOfProjects<OLyrics>(projectCondition, value);
}

QHash<quint32, QList<OChords>> OProject::chordsOfProjects(const QString &projectCondition, const QVariant &value)
{
    return sheetsOfProjects<OChords>(projectCondition, value);
}

// As with the scores, an empty cache is read again even without a reload request.
QList<OLyrics> OProject::getLyrics(bool reload)
{
    if (lyrics.isEmpty() || reload)
        lyrics = getLyricsFromDb();
    return lyrics;
}

QList<OChords> OProject::getChords(bool reload)
{
    if (chords.isEmpty() || reload)
        chords = getChordsFromDb();
    return chords;
}

// Adding or replacing a sheet writes to the table and leaves the cached list alone; a caller that
// already loaded it needs getLyrics(true) to see the change. The chord methods work the same way.
bool OProject::addLyrics(OLyrics sheet)
{
    return addSheet(id, sheet);
}

bool OProject::addChords(OChords sheet)
{
    return addSheet(id, sheet);
}

bool OProject::replaceLyrics(OLyrics sheet)
{
    return replaceSheets(id, sheet);
}

bool OProject::replaceChords(OChords sheet)
{
    return replaceSheets(id, sheet);
}

void OProject::deleteLyrics(int position)
{
    deleteSheetAt(id, lyrics, position);
}

void OProject::deleteChords(int position)
{
    deleteSheetAt(id, chords, position);
}

// Works on the first cached sheet and does not load one, so an empty cache gives 0. The new
// timestamps stay in memory; the result is the number of entries in the sheet's "data" array.
int OProject::replaceLyricsTimestamps(int)
{
    if (lyrics.isEmpty())
        return 0;
    lyrics.first().replaceTimestamps();
    return int(lyrics.first().getContent().object().value(QStringLiteral("data")).toArray().size());
}
