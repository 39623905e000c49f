// Playlist, group and instrument mutations.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OGroup.h"
#include "OInstrument.h"
#include "OPlaylist.h"

using DeviceIds::rowId;

// The load, change and save of each mutation run inside one LibraryLock::writing call, so they
// belong to a single hold of the library lock.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Group>> MockOrvex::applyAddGroup(Params &&, std::string &&nameArg) const
{
    // Converted before the lock is taken, so the library is not held while the name is worked on.
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        return Answers::one(OGroup::addGroup(name));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteGroup(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OGroup group(rowId(idArg));
        // The answer is the delete's own result. An id that does not start with a number makes
        // rowId throw one line earlier, before any delete.
        return std::optional<bool>(group.deleteFromDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateGroupName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        // Loaded by id first, so that the new name goes onto the stored record; the save's result
        // is the answer.
        OGroup group(rowId(idArg));
        group.setName(name);
        return std::optional<bool>(group.saveToDB());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Instrument>> MockOrvex::applyAddInstrument(Params &&, std::string &&nameArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        // Answers with the record that addInstrument returns, unlike delete and rename, which
        // answer only whether they succeeded.
        return Answers::one(OInstrument::addInstrument(name));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeleteInstrument(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OInstrument instrument(rowId(idArg));
        return std::optional<bool>(instrument.deleteFromDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdateInstrumentName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OInstrument instrument(rowId(idArg));
        instrument.setName(name);
        return std::optional<bool>(instrument.saveToDB());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Playlist>> MockOrvex::applyAddPlaylist(Params &&, std::string &&nameArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        return Answers::one(OPlaylist::addPlaylist(name));
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyDeletePlaylist(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        return std::optional<bool>(playlist.deleteFromDB());
    });
}

MockOrvex::Result<std::optional<bool>> MockOrvex::applyUpdatePlaylistName(Params &&, std::string &&nameArg, Id &&idArg) const
{
    const QString name = Answers::shortText(nameArg, "name");
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        playlist.setName(name);
        return std::optional<bool>(playlist.saveToDB());
    });
}

// The entry operations answer the empty list for a playlist that does not exist, before reading
// any entry, and touch no row.
MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyAddToPlaylist(Params &&, Id &&idArg, Id &&project_idArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        // Id 0 after loading means that no such playlist was found. The check stands before
        // rowId(project_idArg), so with an unknown playlist the project id is not even parsed.
        if (playlist.getId() == 0)
            return Answers::list<gqlobj::Project>(QList<OProject>());
        playlist.addProject(rowId(project_idArg));
        // Read after the add, so the answer is the resulting list and not the one before it.
        return Answers::list<gqlobj::Project>(playlist.getProjects());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyAddBlockToPlaylist(Params &&, Id &&idArg, IdList &&project_idsArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        if (playlist.getId() == 0)
            return Answers::list<gqlobj::Project>(QList<OProject>());
        // Ids are added in the order given and repeats are not filtered here: 7, 7, 9 makes three
        // addProject calls. An empty list makes none and answers the current projects.
        for (const auto &entry : project_idsArg)
            playlist.addProject(rowId(entry));
        return Answers::list<gqlobj::Project>(playlist.getProjects());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyAddArrayToPlaylist(Params &&, Id &&idArg, std::optional<graphql::orvex::IdArray> &&inputArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        if (playlist.getId() == 0)
            return Answers::list<gqlobj::Project>(QList<OProject>());
        // The input object and its ids must both be given, since value() throws
        // std::bad_optional_access on an absent optional. As this comes after the playlist check,
        // an unknown playlist answers the empty list even without them.
        for (const auto &entry : inputArg.value().ids.value())
            playlist.addProject(rowId(entry));
        return Answers::list<gqlobj::Project>(playlist.getProjects());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyRemoveFromPlaylist(Params &&, Id &&idArg, int &&ordArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        if (playlist.getId() == 0)
            return Answers::list<gqlobj::Project>(QList<OProject>());
        // removeProject returns the list to answer, so nothing is read again. The cast drops the
        // sign: -1 arrives as 4294967295.
        return Answers::list<gqlobj::Project>(playlist.removeProject(static_cast<quint32>(ordArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::applyChangeOrderPlaylist(Params &&, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist playlist(rowId(idArg));
        if (playlist.getId() == 0)
            return Answers::list<gqlobj::Project>(QList<OProject>());
        // Both positions are required, since value() throws on an absent one; this is reached only
        // for a playlist that exists. Negative numbers wrap to large unsigned ones, -1 to
        // 4294967295.
        const auto from = static_cast<quint32>(fromArg.value());
        const auto to = static_cast<quint32>(toArg.value());
        return Answers::list<gqlobj::Project>(playlist.changeOrder(from, to));
    });
}

// Answers the source when the copy was saved; no free-storage check.
MockOrvex::Result<MockOrvex::Ptr<gqlobj::Playlist>> MockOrvex::applyCopyPlaylist(Params &&, Id &&idArg) const
{
    return LibraryLock::writing([&] {
        OPlaylist source(rowId(idArg));
        OPlaylist copy = source.copy();
        // A failed save answers a default-constructed playlist in place of the source.
        return Answers::one(copy.saveToDB() ? source : OPlaylist());
    });
}

MockOrvex::Result<std::optional<int>> MockOrvex::applyCopyBlockPlaylist(Params &&, IdList &&idArg) const
{
    return LibraryLock::writing([&] {
        int copies = 0;
        // Each id is loaded, copied and saved on its own, so a save that returns false does not
        // stop the rest: with three ids and the second one failing, the answer is 2. An id listed
        // twice is copied twice.
        for (const auto &entry : idArg) {
            OPlaylist copy = OPlaylist(rowId(entry)).copy();
            if (copy.saveToDB())
                ++copies;
        }
        return std::optional<int>(copies);
    });
}
