// The project's PDF scores.

#include "OProject.h"

#include "LibraryFiles.h"
#include "SqlUtil.h"

#include <QFile>

QList<OPdf> OProject::getScores() const
{
    return OPdf::getProjectPdfs(id);
}

// An empty cache counts as not loaded, so a project without scores is queried again on each call.
QList<OPdf> OProject::getScores(bool reload)
{
    if (scores.isEmpty() || reload)
        scores = getScores();
    return scores;
}

// The PDF has to be on disk already; the update then attaches the score's row, and only while the
// project's row exists.
bool OProject::addScore(OPdf score)
{
    if (!QFile::exists(LibraryFiles::scorePath(score.getId())))
        return false;
    return SqlUtil::changesOne(QStringLiteral("UPDATE scores SET id_project = :1 WHERE id = :2 "
                                              "AND EXISTS (SELECT 1 FROM projects WHERE id = :1)"),
                               {id, score.getId()});
}

// The position counts from 0 in the cached list, which is loaded first if empty.
void OProject::deleteScore(int position)
{
    if (scores.isEmpty())
        scores = getScores();
    if (position < 0 || position >= scores.size())
        return;
    // Row first: the file and the sync points go only with the row.
    scores[position].deletePdf();
    scores.removeAt(position);
}
