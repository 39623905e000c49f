// The query fields.
#include "MockOrvex.h"

#include "Answers.h"
#include "DeviceIds.h"
#include "LibraryLock.h"
#include "OConfig.h"
#include "OFolder.h"
#include "OGroup.h"
#include "OInstrument.h"
#include "OMedia.h"
#include "ONet.h"
#include "ONetStatus.h"
#include "OPdf.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OScene.h"
#include "OShow.h"
#include "OSysStatus.h"

#include <algorithm>

using DeviceIds::rowId;

MockOrvex::Result<std::optional<std::string>> MockOrvex::getMe(Params &&) const
{
    // A fixed text that needs neither the library lock nor an interface.
    return std::optional<std::string>("Hi, I'm a Orvex and I talk in GraphQl.");
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Project>> MockOrvex::getProject(Params &&, Id &&idArg) const
{
    // The record is both loaded and turned into its answer inside the lambda, so the library lock
    // is held for the whole read.
    return LibraryLock::reading([&] {
        // rowId throws on an id that does not start with a number, before the record is loaded.
        return Answers::one(OProject(rowId(idArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::getProjects(Params &&) const
{
    return LibraryLock::reading([&] {
        // The project queries here use OProject::apiList, whose result is wrapped in an optional
        // by hand; the queries that use Answers::list need no such step.
        return std::make_optional(OProject::apiList(OProject::getAllProjects()));
    });
}

// Media id 0 lists the projects without background media, in the store's order.
MockOrvex::Result<MockOrvex::List<gqlobj::Project>> MockOrvex::getMediaProjects(Params &&, Id &&id_mediaArg) const
{
    return LibraryLock::reading([&] {
        const quint32 mediaId = rowId(id_mediaArg);
        // Any id but 0 is handed to the store's own lookup; 0 falls through to the scan below.
        if (mediaId != 0)
            return std::make_optional(OProject::apiList(OProject::getProjectsOfMedia(mediaId)));
        QList<OProject> without;
        // This walks every project, so its cost grows with the library and not with the number of
        // matches.
        for (const OProject &project : OProject::getAllProjects())
            if (project.getMedia().getId() == 0)
                without.append(project);
        // Puts the matches in ascending id order whatever order getAllProjects used: 9, 2, 5
        // becomes 2, 5, 9.
        std::stable_sort(without.begin(), without.end(),
                         [](const OProject &a, const OProject &b) { return a.getId() < b.getId(); });
        return std::make_optional(OProject::apiList(without));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Group>> MockOrvex::getGroups(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Group>(OGroup::getAllGroups());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Folder>> MockOrvex::getFolders(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Folder>(OFolder::getAllFolders());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Instrument>> MockOrvex::getInstruments(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Instrument>(OInstrument::getAllInstruments());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Media>> MockOrvex::getMedia(Params &&, Id &&idArg) const
{
    return LibraryLock::reading([&] {
        return Answers::one(OMedia(rowId(idArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Media>> MockOrvex::getMediaList(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Media>(OMedia::getAllMedia());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Config>> MockOrvex::getConfigs(Params &&) const
{
    return LibraryLock::reading([&] {
        // applySetConfig stores settings under the write lock, so this list is read under the same
        // library lock.
        return Answers::list<gqlobj::Config>(OConfig::getAllConfig());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Net>> MockOrvex::getNets(Params &&) const
{
    // No library lock here: the networks come from the network interface, and ask blocks until it
    // answers. Holding the lock meanwhile would keep library writers waiting.
    const auto nets = m_calls.ask<QList<ONet>, ONetworkInterface>(
        "getWifiNetworks", [](ONetworkInterface *network) { return network->getWifiNetworks(); });
    return Answers::list<gqlobj::Net>(nets);
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::NetStatus>> MockOrvex::getNetStatus(Params &&) const
{
    return Answers::one(m_calls.ask<ONetStatus, ONetworkInterface>(
        "getNetworkStatus", [](ONetworkInterface *network) { return network->getNetworkStatus(); }));
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::SysStatus>> MockOrvex::getSysStatus(Params &&) const
{
    // The same status call that storageLeft uses, here answered whole. No library record is read,
    // so the library lock is not taken.
    return Answers::one(
        m_calls.withSystem<OSysStatus>([](OSystemInterface *system) { return system->getSystemStatus(); }));
}

MockOrvex::Result<std::optional<bool>> MockOrvex::getTransfer_mode(Params &&) const
{
    // Picks the overload without parameters, which loads the flag; passing Params here would call
    // this method again.
    return std::optional<bool>(getTransfer_mode());
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Pdf>> MockOrvex::getPdf(Params &&, Id &&idArg) const
{
    return LibraryLock::reading([&] {
        return Answers::one(OPdf(rowId(idArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Pdf>> MockOrvex::getPdfList(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Pdf>(OPdf::getAllPdf());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Playlist>> MockOrvex::getPlaylist(Params &&, Id &&idArg) const
{
    return LibraryLock::reading([&] {
        return Answers::one(OPlaylist(rowId(idArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Playlist>> MockOrvex::getPlaylists(Params &&) const
{
    return LibraryLock::reading([&] {
        return Answers::list<gqlobj::Playlist>(OPlaylist::getAllPlaylists());
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Scena>> MockOrvex::getScenes(Params &&) const
{
    return LibraryLock::reading([&] {
        // OScene is the record that is loaded and gqlobj::Scena the type it is answered as, so
        // both spellings meet here.
        return Answers::list<gqlobj::Scena>(OScene::getAllScenes());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Scena>> MockOrvex::getScena(Params &&, Id &&idArg) const
{
    return LibraryLock::reading([&] {
        // applyPlayScena loads a scene the same way but refuses one with id 0; this query makes no
        // such test and passes on what was loaded.
        return Answers::one(OScene(rowId(idArg)));
    });
}

MockOrvex::Result<MockOrvex::List<gqlobj::Show>> MockOrvex::getShows(Params &&) const
{
    return LibraryLock::reading([&] {
        // This list and the single show below each take the lock anew, so the library may change
        // between the two queries.
        return Answers::list<gqlobj::Show>(OShow::getAllShows());
    });
}

MockOrvex::Result<MockOrvex::Ptr<gqlobj::Show>> MockOrvex::getShow(Params &&, Id &&idArg) const
{
    return LibraryLock::reading([&] {
        return Answers::one(OShow(rowId(idArg)));
    });
}
