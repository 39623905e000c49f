// The project's track list: loading, insertion as the last track, reordering and the length.

#include "OProject.h"

#include "OrderedList.h"
#include "SqlUtil.h"

#include <algorithm>

// Hands out the member itself, so changes made through the reference are changes to this project's
// tracks. An empty list is read again on each call.
QList<OTrack> &OProject::getAndLoadTracks()
{
    if (tracks.isEmpty())
        tracks = OTrack::getAllTracks(id);
    return tracks;
}

QList<OTrack> OProject::getTracks() const
{
    return OTrack::getAllTracks(id);
}

bool OProject::hasTrack(quint32 trackId) const
{
    QueryWrapper query;
    return SqlUtil::run(query, QStringLiteral("SELECT * FROM tracks WHERE id = :1 AND id_project = :2"),
                        {trackId, id})
        && query.next();
}

// The project id has to stay tenth among the bound values: :10 supplies the column and the
// existence check, and the place expression is told to use the same number.
quint32 OProject::addTrackToProject(OTrack track)
{
    // One statement: the row is added only under an existing project, and takes the place
    // after the project's last track at once, so no reader sees it without a place.
    const QString sql =
        QStringLiteral("INSERT INTO tracks (name, aux, mute, solo, id_track_stereo, stereo_position, volume, output, "
                       "length, id_project, id_group, exportable, extra_output, output_device, last_modified, ord) "
                       "SELECT :1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, :12, :13, :14, datetime('now'), %1 "
                       "WHERE EXISTS (SELECT 1 FROM projects WHERE id = :10)")
            .arg(OrderedList::nextOrdExpr(OrderedList::List::ProjectTracks, 10));
    std::optional<quint32> newId;
    {
        QueryWrapper query;
        if (SqlUtil::run(query, sql,
                         {track.getName(), int(track.getAux()), int(track.getMute()), int(track.getSolo()),
                          track.getIdStereo(), track.getStereoPos(), track.getVolume(), track.getOutputString(),
                          track.getLength(), id, track.getGroup().getId(), int(track.getExportable()),
                          track.getExtraOutputString(), track.getOutput_device()}))
            newId = SqlUtil::addedRowId(query);
    }
    if (!newId)
        return 0;
    // The passed track gets its new id before it joins the cached list; a failed insert returns 0
    // and leaves that list untouched.
    track.setId(*newId);
    tracks.append(track);
    return *newId;
}

// Places count from 1, so with five tracks 1 to 5 are valid and anything else returns the list
// unchanged. The tracks are loaded first because the check needs their count, and read again
// afterwards to take over the stored order.
QList<OTrack> OProject::changeTracksOrder(quint32 from, quint32 to)
{
    getAndLoadTracks();
    const auto count = quint32(tracks.size());
    if (from == to || from == 0 || to == 0 || from > count || to > count)
        return tracks;
    OrderedList::move(OrderedList::List::ProjectTracks, id, int(from), int(to));
    tracks = OTrack::getAllTracks(id);
    return tracks;
}

// Filters the tracks already in memory by the project's own output device; it does not load them.
QList<OTrack> OProject::getTracksToPlay() const
{
    QList<OTrack> selected;
    for (const OTrack &track : tracks)
        if (track.getOutput_device() == output_device)
            selected.append(track);
    return selected;
}

// The project is as long as its longest track: 180, 240 and 200 give 240, and no tracks give 0.
// The row is written only when the value changes.
void OProject::updateLength()
{
    getAndLoadTracks();
    quint32 longest = 0;
    for (const OTrack &track : std::as_const(tracks))
        longest = std::max(longest, track.getLength());
    if (longest != length) {
        length = longest;
        saveToDB();
    }
}
