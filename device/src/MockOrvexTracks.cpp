// Track, slot and block-deletion mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OConfig.h"
#include "OGroup.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OSlot.h"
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

// A routing list of `channels` entries: the given values fill the front (those past the end are
// ignored), the rest stay false. A null value fails the field before anything is saved.
QList<bool> routing(const std::vector<std::optional<bool>> &given, int channels)
{
    QList<bool> list(std::max(channels, 0), false);
    for (qsizetype k = 0; k < list.size() && k < qsizetype(given.size()); ++k)
        list[k] = given[std::size_t(k)].value();
    return list;
}

} // namespace

// Applies the given fields (an absent input fails the field), saves, and tells the player the
// track's project changed when the save changed the row.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateTrack(Params &&, Id &&idArg, std::optional<graphql::orvex::TrackData> &&inputArg) const
{
    if (inputArg) {
        if (inputArg->name)
            Answers::shortText(*inputArg->name, "input.name");
        if (inputArg->stereo_pos)
            Answers::shortText(*inputArg->stereo_pos, "input.stereo_pos");
    }
    return LibraryLock::writing([&] {
        OTrack track(rowId(idArg));
        const graphql::orvex::TrackData &input = inputArg.value();
        if (input.volume)
            track.setVolume(*input.volume);
        if (input.aux)
            track.setAux(*input.aux);
        if (input.name)
            track.setName(Answers::text(*input.name));
        if (input.length_sec)
            track.setLength(static_cast<quint32>(*input.length_sec));
        if (input.output_device)
            track.setOutput_device(*input.output_device);
        if (input.stereo_pos)
            track.setStereoPos(Answers::text(*input.stereo_pos));
        if (input.mute)
            track.setMute(*input.mute);
        if (input.solo)
            track.setSolo(*input.solo);
        if (input.exportable)
            track.setExportable(*input.exportable);
        if (input.output)
            track.setOutput(routing(*input.output, std::max(8, Specs::instance()->outputsCount())));
        if (input.extra_output)
            track.setExtraOutput(routing(*input.extra_output, Specs::instance()->extrasCount()));
        if (input.stereo_track_id)
            track.setIdStereo(rowId(*input.stereo_track_id));
        if (input.group_id)
            track.setGroup(OGroup(rowId(*input.group_id)));
        const bool saved = track.saveToDB();
        if (saved) {
            const quint32 projectId = track.getProjectId();
            m_calls.post<OPlayerInterface>([projectId](OPlayerInterface *player) { emit player->oprojectChanged(projectId); });
        }
        return std::optional<bool>(saved);
    });
}

// A slot with a project plays the project: its own length, metronome and media are cleared.
// Otherwise the length, metronome (tempo stored as given) and media apply, and it holds no
// project.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateSlot(Params &&, Id &&idArg, std::optional<graphql::orvex::SlotData> &&inputArg) const
{
    if (inputArg) {
        if (inputArg->name)
            Answers::shortText(*inputArg->name, "input.name");
        if (inputArg->metronome_metrica)
            Answers::shortText(*inputArg->metronome_metrica, "input.metronome_metrica");
    }
    return LibraryLock::writing([&] {
        OSlot slot(rowId(idArg));
        const graphql::orvex::SlotData &input = inputArg.value();
        if (input.transition_len)
            slot.setTransition(*input.transition_len);
        if (input.autoplay)
            slot.setAutoplay(*input.autoplay);
        if (input.name)
            slot.setName(Answers::text(*input.name));
        if (input.project_id)
            slot.setProject(OProject(rowId(*input.project_id)));
        if (slot.getProject().getId() != 0) {
            // The default metronome's metric is the empty text, stored as such: the column takes no
            // null, and a null would make every save of a project slot fail.
            OMetronome defaults;
            defaults.setMetrica(QStringLiteral(""));
            slot.setMetronome(defaults);
            slot.setMedia(OMedia());
            slot.setLength(0);
        } else {
            if (input.length)
                slot.setLength(*input.length);
            OMetronome metronome = slot.getMetronome();
            if (input.metronome_bpm)
                metronome.setBpm(static_cast<float>(*input.metronome_bpm), false);
            if (input.metronome_metrica)
                metronome.setMetrica(Answers::text(*input.metronome_metrica));
            slot.setMetronome(metronome);
            if (input.media_id)
                slot.setMedia(OMedia(rowId(*input.media_id)));
            slot.setProject(OProject());
        }
        return std::optional<bool>(slot.saveToDB());
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockPlaylists(Params &&, IdList &&playlist_idsArg) const
{
    return LibraryLock::writing([&] {
        int deleted = 0;
        for (const auto &entry : playlist_idsArg) {
            OPlaylist playlist(rowId(entry));
            if (playlist.deleteFromDB())
                ++deleted;
        }
        return std::optional<int>(deleted);
    });
}

// Removes every entry of each listed project, reading the places afresh after each removal.
MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockProjectsPlaylists(Params &&, Id &&playlist_idArg, IdList &&projects_idArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(playlist_idArg));
        if (playlist.getId() == 0)
            return std::optional<int>(0);
        int removed = 0;
        for (const auto &entry : projects_idArg) {
            const quint32 projectId = rowId(entry);
            for (;;) {
                const QList<OProject> entries = playlist.getProjects();
                const auto found = std::find_if(entries.begin(), entries.end(),
                                                [projectId](const OProject &p) { return p.getId() == projectId; });
                if (found == entries.end())
                    break;
                const auto place = static_cast<quint32>(found - entries.begin()) + 1;
                if (playlist.removeProject(place).size() == entries.size())
                    break;
                ++removed;
            }
        }
        return std::optional<int>(removed);
    });
}

// The length follows the longest remaining track, whether or not the deletion succeeded.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyRemoveTrack(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OTrack track(rowId(idArg));
        OProject project(track.getProjectId());
        const bool deleted = track.deleteFromDB();
        project.updateLength();
        return std::optional<bool>(deleted);
    });
}

// True only when both tracks of the pair were saved apart.
MockOrvex::Result<std::optional<bool>> MockOrvex::applySplitStereoTrack(Params &&, Id &&track_idArg) const
{
    return LibraryLock::writing([&] {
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
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyDeleteBlockProjects(Params &&, IdList &&project_idsArg, std::optional<bool> &&del_mediaArg) const
{
    return LibraryLock::writing([&] {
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
    });
}

// Resets every track's mix and routes it by the settings: a click track to "click_out" (joining
// group 1 when that group is the "click" group), a right-hand track to "right_out", any other to
// "left_out". The output list covers the device model's outputs, at least six.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Project>> MockOrvex::applyProjectToDefault(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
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
    });
}
