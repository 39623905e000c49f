// Repair of project lengths that an old fault left absurdly long.

#include "OProject.h"

#include <QDebug>

#include <algorithm>

namespace {
// Lengths above this (4 h 8 min 32 s) are taken as damaged rather than real.
constexpr quint32 longestPlausible = 14912;
} // namespace

bool OProject::fixLength()
{
    updateLength();
    if (length <= longestPlausible)
        return false;
    for (OTrack &track : tracks) {
        if (track.getLength() <= longestPlausible)
            continue;
        bool measured = false;
        const auto result = OTrack::generateWavePoints(track.getPathFromProjectId(int(id)),
                                                       track.getJsonPathFromProjectId(int(id)), &measured);
        // A track whose audio could not be read whole keeps its length: an estimate is no repair.
        if (!measured) {
            qWarning() << "Could not measure track" << track.getId() << "of project" << id;
            continue;
        }
        track.setLength(result.first);
        track.saveToDB();
    }
    quint32 longest = 0;
    for (const OTrack &track : std::as_const(tracks))
        if (track.getLength() <= longestPlausible)
            longest = std::max(longest, track.getLength());
    length = longest;
    saveToDB();
    return true;
}
