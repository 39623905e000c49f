// Project mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OProject.h"

using DeviceIds::rowId;

namespace {

// A project is copied only when its size without media is below the free storage less 450 MB.
bool fits(OProject &project, int storageLeft)
{
    // The comparison is strict and done in signed 64-bit numbers: with 1000 MB free the limit is
    // 550, so 549 fits and 550 does not. With 400 free the limit is -50, which refuses a project
    // of size 0 as well.
    return qint64(project.getSizeMB(false)) < qint64(storageLeft) - 450;
}

} // namespace

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Project>> MockOrvex::applyAddProject(Params &&, std::string &&nameArg, std::optional<Id> &&folder_idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        // The optional overload of rowId needs a value and throws std::bad_optional_access without
        // one.
        const quint32 folderId = rowId(folder_idArg);
        return Answers::one(OProject::addProject(name, folderId));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyShareProject(Params &&, Id &&idArg, std::optional<bool> &&sharedArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        // An absent flag counts as false. This path deletes no tracks itself;
        // applyDisableShareProject is the one that does.
        project.setShared(sharedArg.value_or(false));
        return std::optional<bool>(project.saveToDB());
    });
}

// Unsharing drops the tracks that came from the other device (output device 1).
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDisableShareProject(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        // A project that is not shared is left unsaved, and none of its tracks is deleted.
        if (!project.getShared())
            return std::optional<bool>(false);
        project.setShared(false);
        bool removed = false;
        // The device test comes first in the condition, so deleteFromDB is called only for tracks
        // on output device 1. The flag turns true only when a delete succeeds.
        for (OTrack &track : project.getTracks())
            if (track.getOutput_device() == 1 && track.deleteFromDB())
                removed = true;
        // Done before the save below, so that the project is saved after its length has been
        // brought up to date.
        if (removed)
            project.updateLength();
        return std::optional<bool>(project.saveToDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteProject(Params &&, Id &&idArg, std::optional<bool> &&del_mediaArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        // Fetched while the project still exists, because the media is needed only after the
        // project has been deleted.
        OMedia media = project.getMedia();
        const bool deleted = project.deleteFromDB();
        if (deleted && del_mediaArg.value_or(false))
            media.deleteFromDB();
        // Tells of the project only: a media delete that fails does not change the answer.
        return std::optional<bool>(deleted);
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateProjectName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        project.setName(name);
        return std::optional<bool>(project.saveToDB());
    });
}

// The project is saved whether or not it had a MIDI file.
MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteMidi(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        // Both results are held in variables because writing the two calls straight into the &&
        // would skip the save whenever setHas_midi gives false.
        const bool cleared = project.setHas_midi(false);
        const bool saved = project.saveToDB();
        return std::optional<bool>(cleared && saved);
    });
}

// Answers the source when the copy was saved.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Project>> MockOrvex::applyCopyProject(Params &&, Id &&idArg, std::optional<Id> &&folder_idArg) const
{
    return LibraryLock::writing([&] {
        OProject source(rowId(idArg));
        const quint32 folderId = rowId(folder_idArg);
        // Tested before any copying; too little space and a failed save both answer a
        // default-constructed project.
        if (!fits(source, storageLeft()))
            return Answers::one(OProject());
        OProject copy = source.copy(folderId);
        if (!copy.saveToDB())
            return Answers::one(OProject());
        return Answers::one(source);
    });
}

// Answers the copies saved, in the order of their sources; the free storage is read afresh for
// every source.
MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyCopyBlockProject(Params &&, IdList &&idArg, std::optional<Id> &&folder_idArg) const
{
    return LibraryLock::writing([&] {
        const quint32 folderId = rowId(folder_idArg);
        QList<OProject> copies;
        for (const auto &entry : idArg) {
            OProject source(rowId(entry));
            // A source that is too big is passed over and the loop goes on: with 1000 MB free
            // throughout, sizes 600 and 200 give one copy, that of the second.
            if (!fits(source, storageLeft()))
                continue;
            OProject copy = source.copy(folderId);
            if (copy.saveToDB())
                copies.append(copy);
        }
        return Answers::list<gqlobj::Project>(copies);
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Track>> MockOrvex::applyChangeOrderProject(Params &&, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const
{
    return LibraryLock::writing([&] {
        OProject project(rowId(idArg));
        // Client positions go to the record as unsigned numbers; its guards decide.
        const auto from = static_cast<quint32>(fromArg.value());
        // value() throws when a position is absent. A client's -1 becomes 4294967295 in the cast.
        const auto to = static_cast<quint32>(toArg.value());
        return Answers::list<gqlobj::Track>(project.changeTracksOrder(from, to));
    });
}
