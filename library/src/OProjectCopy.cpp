// Whole-project operations: copy, merge of tracks and storage size. They are not transactions:
// rows and files are written step by step and nothing is undone when a later step fails.

#include "OProject.h"

#include "LibraryFiles.h"
#include "LibraryLock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

quint32 megabytes(qint64 bytes)
{
    return quint32(bytes / 1000000);
}

// A project's audio may take long to copy: the library is let go meanwhile, so that reads go on.
bool copyFile(const QString &from, const QString &to)
{
    const LibraryLock::Released released;
    return QFile::copy(from, to);
}

quint32 fileMegabytes(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? megabytes(info.size()) : 0;
}

} // namespace

OProject OProject::copy(quint32 folderId)
{
    if (id == 0)
        return OProject();
    OProject created = addProject(name, folderId);
    if (created.id == 0)
        return created;
    created.media = media;

    getAndLoadTracks();

    if (has_midi) {
        copyFile(getMidiPath(), created.getMidiPath());
        created.setHas_midi(true);
        created.midi_name = midi_name;
    }

    for (const OLyrics &sheet : getLyrics(true))
        created.addLyrics(sheet);
    for (const OChords &sheet : getChords(true))
        created.addChords(sheet);

    for (OPdf &score : getScores(true)) {
        OPdf duplicate = score.copy();
        // A duplicate that cannot be attached (its file did not copy) would be left to no one.
        if (duplicate.getId() != 0 && !created.addScore(duplicate))
            duplicate.deletePdf();
    }

    // Old track id -> new track id. Only tracks whose insert succeeded are in it, and stereo
    // partners are remapped through it, so a failed insert shifts nothing onto another track.
    QHash<quint32, quint32> newIds;
    QSet<quint32> sourceIds;
    for (const OTrack &source : std::as_const(tracks)) {
        sourceIds.insert(source.getId());
        const quint32 newId = created.addTrackToProject(source);
        if (newId == 0)
            continue;
        newIds.insert(source.getId(), newId);
        const OTrack &added = created.tracks.last();
        // The wave-point file is copied as it stands; a missing one is made again from the
        // audio the next time the track's wave points are wanted.
        copyFile(source.getJsonPathFromProjectId(int(id)), added.getJsonPathFromProjectId(int(created.id)));
        copyFile(source.getPathFromProjectId(int(id)), added.getPathFromProjectId(int(created.id)));
        if (created.length == 0 || created.length < added.getLength())
            created.length = added.getLength();
    }

    for (OTrack &track : created.tracks) {
        const quint32 partner = track.getIdStereo();
        if (partner == 0 || !sourceIds.contains(partner))
            continue;
        // A partner whose copy failed leaves the track without one rather than pointing back
        // into the source project.
        track.setIdStereo(newIds.value(partner, 0));
        track.saveToDB();
    }

    created.shared = shared;
    created.start_offset_millis = start_offset_millis;
    created.end_offset_millis = end_offset_millis;
    created.loop_video = loop_video;
    created.output_device = output_device;
    return created;
}

bool OProject::mergeTracksFrom(OProject &other)
{
    const QList<OTrack> incoming = OTrack::getAllTracks(other.id);
    const qsizetype ours = OTrack::getAllTracks(id).size();
    if (incoming.size() + ours > 16)
        return false;
    qDebug() << QStringLiteral("mergeTracks size %1 %2").arg(incoming.size()).arg(ours);
    for (OTrack track : incoming) {
        if (!track.moveTo(id)) {
            qDebug() << QStringLiteral("Could not move track id %1 name %2").arg(track.getId()).arg(track.getName());
            return false;
        }
    }
    other.deleteFromDB();
    return true;
}

quint32 OProject::getSizeMB(bool withMedia)
{
    quint32 size = getFolderSizeMB(LibraryFiles::projectDir(id));
    if (has_midi)
        size += fileMegabytes(getMidiPath());
    for (const OPdf &score : getScores(true))
        size += fileMegabytes(LibraryFiles::scorePath(score.getId()));
    if (withMedia && media.getId() != 0) {
        const QString path = media.getPath();
        if (!path.isEmpty())
            size += fileMegabytes(path);
    }
    return size;
}

quint32 OProject::getFolderSizeMB(const QString &path) const
{
    return megabytes(LibraryFiles::folderBytes(path));
}
