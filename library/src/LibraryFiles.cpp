/*
 * Builds the paths of library files under the data folder and deletes such files, links included.
 * The path builders only join text and rely on sysDataDir ending in a slash. Deletion goes through
 * a link to its target only if isInsideDataDir finds that target under the data folder, so content
 * kept elsewhere stays.
 */
#include "LibraryFiles.h"

#include "DbMngr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace LibraryFiles {

namespace {

QString base(bool expansion)
{
    QString dir = dbMngr.sysDataDir();
    if (expansion)
        dir += QStringLiteral("expansion/");
    return dir;
}

} // namespace

QString projectDir(quint32 projectId, bool expansion)
{
    return base(expansion) + QStringLiteral("projects/") + QString::number(projectId);
}

QString midiPath(quint32 projectId, bool expansion)
{
    return base(expansion) + QStringLiteral("midi/") + QString::number(projectId) + QStringLiteral(".mid");
}

QString scorePath(quint32 scoreId)
{
    return dbMngr.sysDataDir() + QStringLiteral("scores/") + QString::number(scoreId) + QStringLiteral(".pdf");
}

// Both paths are resolved through links and ".." first; one that does not exist resolves to
// nothing and gives false. The added slash keeps "/data2/x" from counting as inside "/data", and
// the folder itself is not inside either.
bool isInsideDataDir(const QString &path)
{
    const QString root = QFileInfo(dbMngr.sysDataDir()).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty())
        return false;
    return canonical.startsWith(root + QLatin1Char('/'));
}

// The target goes first, since it cannot be found once the link is gone. True means that nothing
// is left at path, even if nothing was there before.
bool removeFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty() && QFileInfo(target).isFile() && isInsideDataDir(target))
            QFile::remove(target);
    }
    // QFile::remove on a link unlinks the link itself.
    QFile::remove(path);
    // exists follows links and is false for a dangling one, so the link itself is tested
    // separately.
    return !QFileInfo(path).isSymLink() && !QFileInfo::exists(path);
}

void removeProjectDir(quint32 projectId)
{
    const QString dir = projectDir(projectId);
    const QFileInfo info(dir);
    // A project folder that is itself a link is only unlinked; the folder it points to keeps its
    // content.
    if (info.isSymLink()) {
        QFile::remove(dir);
        return;
    }
    if (!info.isDir() || !isInsideDataDir(dir))
        return;
    // System is needed to list links whose target is missing.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (entry.isSymLink())
            removeFile(entry.filePath());
    // Links to folders are unlinked, never followed.
    QDir(dir).removeRecursively();
}

// Counts only files directly in the folder; links are left out, so content stored elsewhere adds
// nothing.
qint64 folderBytes(const QString &dir)
{
    qint64 total = 0;
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        total += file.size();
    return total;
}

} // namespace LibraryFiles
