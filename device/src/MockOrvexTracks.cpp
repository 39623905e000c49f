// Track, slot and block-deletion mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "OConfig.h"
#include "OGroup.h"
#include "OProject.h"
#include "Specs.h"

#include <algorithm>
#include <limits>

using DeviceIds::rowId;

namespace {

// The output a routing setting names, as a 0-based index below `outputs`: n - 1 for n >= 2,
// else the first output (a value that is not a 32-bit number counts as 0).
int outputIndex(const QString &setting, int outputs)
{
    bool ok = false;
    const qint64 n = setting.toLongLong(&ok);
    const qint64 value = ok && n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max() ? n : 0;
    const qint64 index = value >= 2 ? value - 1 : 0;
    return int(std::min<qint64>(index, outputs - 1));
}

} // namespace

// The length follows the longest remaining track, whether or not the deletion succeeded.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyRemoveTrack(Params &&, Id &&idArg) const
{
    OTrack track(rowId(idArg));
    OProject project(track.getProjectId());
    const bool deleted = track.deleteFromDB();
    project.updateLength();
    return std::optional<bool>(deleted);
}

// True only when both tracks of the pair were saved apart.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySplitStereoTrack(Params &&, Id &&track_idArg) const
{
    OTrack track(rowId(track_idArg));
    if (track.getId() == 0)
        return std::optional<bool>(false);
    OTrack partner(track.getIdStereo());
    if (partner.getId() == 0)
        return std::optional<bool>(false);
    track.setIdStereo(0);
    track.setStereoPos(QStringLiteral(""));
    partner.setIdStereo(0);
    partner.setStereoPos(QStringLiteral(""));
    const bool trackSaved = track.saveToDB();
    const bool partnerSaved = partner.saveToDB();
    return std::optional<bool>(trackSaved && partnerSaved);
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockProjects(Params &&, IdList &&project_idsArg, std::optional<bool> &&del_mediaArg) const
{
    const bool withMedia = del_mediaArg.value_or(false);
    int deleted = 0;
    for (const auto &entry : project_idsArg) {
        OProject project(rowId(entry));
        OMedia media = project.getMedia();
        if (!project.deleteFromDB())
            continue;
        if (withMedia)
            media.deleteFromDB();
        ++deleted;
    }
    return std::optional<int>(deleted);
}

// Resets every track's mix and routes it by the settings: a click track to "click_out" (joining
// group 1 when that group is the "click" group), a right-hand track to "right_out", any other to
// "left_out". The output list covers the device model's outputs, at least six.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Project>> MockOrvex::applyProjectToDefault(Params &&, Id &&idArg) const
{
    const quint32 id = rowId(idArg);
    OProject project(id);
    std::optional<OGroup> clickGroup;
    for (const OGroup &group : OGroup::getAllGroups())
        if (group.getId() == 1 && group.getName().toLower() == QLatin1String("click"))
            clickGroup = group;
    const int outputs = std::max(6, Specs::instance()->outputsCount());
    for (OTrack &track : project.getTracks()) {
        track.setAux(true);
        track.setVolume(1000);
        track.setMute(false);
        track.setSolo(false);
        QString setting;
        if (track.isClickDetected()) {
            setting = QStringLiteral("click_out");
            if (clickGroup)
                track.setGroup(*clickGroup);
        } else if (track.getStereoPos() == QLatin1String("R")) {
            setting = QStringLiteral("right_out");
        } else {
            setting = QStringLiteral("left_out");
        }
        QList<bool> routing(outputs, false);
        routing[outputIndex(OConfig::getByName(setting).getValue(), outputs)] = true;
        track.setOutput(routing);
        track.saveToDB();
    }
    project.saveToDB();
    return Answers::one(OProject(id));
}
