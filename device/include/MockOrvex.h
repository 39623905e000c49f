/*
 * Resolves the queries, mutations and player-state subscription of the device API on one object,
 * so that all three share one set of device pointers and flags. The generated base classes hand a
 * field's arguments to an override, which answers with a Result: a get method for a field that
 * reads, an apply method for a mutation. Work that needs the player, the network or the system
 * goes through m_calls, whose lock is separate from the library lock. The owner connects the
 * device objects with the setters and disconnects them with null before destroying them.
 */
#pragma once

#include "DeviceCalls.h"

#include "MutationObject.h"
#include "QueryObject.h"
#include "SubscriptionObject.h"

#include <atomic>

// The generated object types of the API.
namespace gqlobj = graphql::orvex::object;

// The one object behind the three roots of the device API. It answers every query field but
// `you`, the mutations and the subscription field `playerState` on the library records, and
// reaches the device's player, network and system through DeviceCalls. Query fields run together
// (their resolvers share the query root's mutex) under the library lock held shared; one mutation
// at a time runs here, under the library lock held exclusive around its statements only, never
// across a blocking call into the player or the network. Failures leave as plain exceptions
// thrown synchronously (a field error), a statement that failed among them (DatabaseError); a
// text argument above its cap fails before anything is read (Answers.h). Every record answered
// is a new shared copy, and a list answer is always present.
class MockOrvex : public graphql::orvex::object::Query,
                  public graphql::orvex::object::Mutation,
                  public graphql::orvex::object::Subscription
{
public:
    using RestoreCallback = void (*)();
    using Params = graphql::service::FieldParams;
    using Id = graphql::response::IdType;
    using IdList = std::vector<std::optional<Id>>;
    // FieldResult takes either a ready value or a future. As failures are thrown synchronously
    // here, an exception comes out of the override itself and not out of a future read later.
    template<typename T>
    using Result = graphql::service::FieldResult<T>;
    // An empty pointer is how an object field answers null, so no std::optional is needed around
    // it.
    template<typename T>
    using Ptr = std::shared_ptr<T>;
    // Two levels can be empty: the optional (a null list) and each pointer (a null entry). As a
    // list answer is always present, nothing to list means an engaged optional with an empty
    // vector; std::nullopt would reach the client as null instead of [].
    template<typename T>
    using List = std::optional<std::vector<std::shared_ptr<T>>>;

    // The mutex in DeviceCalls and the atomic flag make the object impossible to copy, so the
    // query, mutation and subscription roots have to share one instance.
    MockOrvex();
    ~MockOrvex() override;

    // Null disconnects the player. The setter waits for posts and direct calls in progress, so it
    // must not be called from inside a functor run by DeviceCalls::with, which holds the same
    // lock. Functors already queued are not cancelled: they still run while the player lives and
    // are dropped once it is destroyed.
    void setPlayer(OPlayerInterface *player);
    // No lock is held once the pointer is returned, so nothing keeps the player alive while the
    // caller uses it. Work that can overlap with setPlayer(nullptr) belongs in calls(), which
    // holds the lock or queues to the player's thread.
    OPlayerInterface *getPlayer() const;
    // A blocking call to the network has to come from a thread other than the network's own. On
    // that thread DeviceCalls::ask logs a warning and answers the default, since waiting there
    // would stop the event loop that has to run the functor.
    void setNetwork(ONetworkInterface *network);
    ONetworkInterface *getNetwork() const;
    // Unlike the player and the network, the system is kept as a plain pointer, which does not
    // turn null when the object is destroyed. Null therefore has to be set here before the system
    // is released.
    void setSystem(OSystemInterface *system);
    OSystemInterface *getSystem() const;
    // For C++ callers; the overload that takes Params answers the GraphQL field of the same name.
    // The flag is atomic, so reading it needs no lock, but it can change right after the read.
    bool getTransfer_mode() const;
    // Not const, so the mutation overrides, which are const, cannot call it: the mode is changed
    // by C++ code that holds the object.
    void setTransfer_mode(bool on);
    // The network's restore flag, read directly; false without a network.
    bool isRestoreMode() const;
    // Set once, before the server serves.
    void setRestoreCallback(RestoreCallback callback);
    // The calls into the device objects (tests reach its posted hook here).
    DeviceCalls &calls() { return m_calls; }

    // Queries.
    Result<std::optional<std::string>> getMe(Params &&params) const override;
    // The id is text that DeviceIds::rowId reads as a signed 32-bit number and uses as unsigned:
    // "-1" becomes 4294967295, which names no row, while "2147483648" throws std::out_of_range and
    // "abc" std::invalid_argument, and the field fails.
    Result<Ptr<gqlobj::Project>> getProject(Params &&params, Id &&idArg) const override;
    Result<Ptr<gqlobj::Playlist>> getPlaylist(Params &&params, Id &&idArg) const override;
    Result<List<gqlobj::Project>> getProjects(Params &&params) const override;
    Result<List<gqlobj::Group>> getGroups(Params &&params) const override;
    Result<List<gqlobj::Folder>> getFolders(Params &&params) const override;
    Result<List<gqlobj::Instrument>> getInstruments(Params &&params) const override;
    Result<List<gqlobj::Playlist>> getPlaylists(Params &&params) const override;
    Result<Ptr<gqlobj::Media>> getMedia(Params &&params, Id &&idArg) const override;
    Result<List<gqlobj::Media>> getMediaList(Params &&params) const override;
    Result<List<gqlobj::Project>> getMediaProjects(Params &&params, Id &&id_mediaArg) const override;
    Result<List<gqlobj::Config>> getConfigs(Params &&params) const override;
    Result<List<gqlobj::Net>> getNets(Params &&params) const override;
    Result<Ptr<gqlobj::NetStatus>> getNetStatus(Params &&params) const override;
    // Calls to the system run on the resolver's own thread with the DeviceCalls lock held shared,
    // so a slow system keeps setSystem waiting until it has answered.
    Result<Ptr<gqlobj::SysStatus>> getSysStatus(Params &&params) const override;
    Result<List<gqlobj::Scena>> getScenes(Params &&params) const override;
    Result<Ptr<gqlobj::Scena>> getScena(Params &&params, Id &&idArg) const override;
    Result<List<gqlobj::Show>> getShows(Params &&params) const override;
    Result<Ptr<gqlobj::Show>> getShow(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> getTransfer_mode(Params &&params) const override;
    Result<Ptr<gqlobj::Pdf>> getPdf(Params &&params, Id &&idArg) const override;
    Result<List<gqlobj::Pdf>> getPdfList(Params &&params) const override;

    // Media, settings and network.
    Result<std::optional<bool>> applyUpdateMediaName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    // An entry of the list can itself be null. DeviceIds::rowId throws std::bad_optional_access
    // for such an entry, which fails the whole field.
    Result<std::optional<int>> applyDeleteBlockMedia(Params &&params, IdList &&media_idsArg) const override;
    Result<std::optional<bool>> applyDeleteMedia(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyRemoveMediaFromProject(Params &&params, Id &&project_idArg) const override;
    // loopArg tells three cases apart: absent, false and true. Testing the optional itself asks
    // only whether it is present, so an explicit false would pass as true; the value has to be
    // read with * or value_or. The same holds for sharedArg and del_mediaArg below.
    Result<std::optional<bool>> applyAddMediaToProject(Params &&params, Id &&idArg, Id &&project_idArg, std::optional<bool> &&loopArg) const override;
    Result<std::optional<bool>> applySetConfig(Params &&params, std::string &&nameArg, std::string &&valueArg) const override;
    // A call that waits for the network has to be made outside the library lock. Held exclusive
    // during the wait, the lock would stop the query fields, which need it shared, until the GUI
    // thread had answered.
    Result<std::optional<bool>> applyConnectTo(Params &&params, std::string &&ssidArg) const override;
    Result<std::optional<bool>> applySetPassword(Params &&params, std::string &&ssidArg, std::string &&passwordArg) const override;

    // Projects.
    Result<Ptr<gqlobj::Project>> applyAddProject(Params &&params, std::string &&nameArg, std::optional<Id> &&folder_idArg) const override;
    Result<std::optional<bool>> applyShareProject(Params &&params, Id &&idArg, std::optional<bool> &&sharedArg) const override;
    Result<std::optional<bool>> applyDisableShareProject(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyDeleteProject(Params &&params, Id &&idArg, std::optional<bool> &&del_mediaArg) const override;
    Result<std::optional<bool>> applyUpdateProjectName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<std::optional<bool>> applyDeleteMidi(Params &&params, Id &&idArg) const override;
    // Where folder_idArg may be left out, its absence has to be tested before the id is read: the
    // rowId overload for optionals throws on null.
    Result<Ptr<gqlobj::Project>> applyCopyProject(Params &&params, Id &&idArg, std::optional<Id> &&folder_idArg) const override;
    Result<List<gqlobj::Project>> applyCopyBlockProject(Params &&params, IdList &&idArg, std::optional<Id> &&folder_idArg) const override;
    // Answers tracks, although the id that comes in is a project's.
    Result<List<gqlobj::Track>> applyChangeOrderProject(Params &&params, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const override;

    // Playlists, groups and instruments.
    Result<Ptr<gqlobj::Playlist>> applyCopyPlaylist(Params &&params, Id &&idArg) const override;
    Result<std::optional<int>> applyCopyBlockPlaylist(Params &&params, IdList &&idArg) const override;
    Result<Ptr<gqlobj::Playlist>> applyAddPlaylist(Params &&params, std::string &&nameArg) const override;
    Result<std::optional<bool>> applyDeletePlaylist(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdatePlaylistName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<List<gqlobj::Project>> applyAddToPlaylist(Params &&params, Id &&idArg, Id &&project_idArg) const override;
    Result<List<gqlobj::Project>> applyAddBlockToPlaylist(Params &&params, Id &&idArg, IdList &&project_idsArg) const override;
    // The ids come inside an input object that can be null as a whole. In applyAddBlockToPlaylist
    // the list itself is present and just its entries can be null.
    Result<List<gqlobj::Project>> applyAddArrayToPlaylist(Params &&params, Id &&idArg, std::optional<graphql::orvex::IdArray> &&inputArg) const override;
    // A plain int, unlike the optional fromArg and toArg of the next method: a request without it
    // is refused before the override is called.
    Result<List<gqlobj::Project>> applyRemoveFromPlaylist(Params &&params, Id &&idArg, int &&ordArg) const override;
    Result<List<gqlobj::Project>> applyChangeOrderPlaylist(Params &&params, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const override;
    Result<Ptr<gqlobj::Group>> applyAddGroup(Params &&params, std::string &&nameArg) const override;
    Result<std::optional<bool>> applyDeleteGroup(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateGroupName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<Ptr<gqlobj::Instrument>> applyAddInstrument(Params &&params, std::string &&nameArg) const override;
    Result<std::optional<bool>> applyDeleteInstrument(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateInstrumentName(Params &&params, std::string &&nameArg, Id &&idArg) const override;

    // Tracks, slots and block deletions.
    Result<std::optional<int>> applyDeleteBlockProjects(Params &&params, IdList &&project_idsArg, std::optional<bool> &&del_mediaArg) const override;
    Result<std::optional<int>> applyDeleteBlockPlaylists(Params &&params, IdList &&playlist_idsArg) const override;
    Result<std::optional<int>> applyDeleteBlockProjectsPlaylists(Params &&params, Id &&playlist_idArg, IdList &&projects_idArg) const override;
    Result<Ptr<gqlobj::Project>> applyProjectToDefault(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applySplitStereoTrack(Params &&params, Id &&track_idArg) const override;
    // A null input leaves the optional empty, and reading a field through it would be undefined,
    // so presence has to be tested first. applyUpdateSlot takes its input the same way.
    Result<std::optional<bool>> applyUpdateTrack(Params &&params, Id &&idArg, std::optional<graphql::orvex::TrackData> &&inputArg) const override;
    Result<std::optional<bool>> applyRemoveTrack(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateSlot(Params &&params, Id &&idArg, std::optional<graphql::orvex::SlotData> &&inputArg) const override;

    // Lyrics, chords, scores and offsets.
    Result<std::optional<bool>> applyDeletePdf(Params &&params, Id &&id_pdfArg) const override;
    Result<std::optional<bool>> applyUpdatePdfName(Params &&params, std::string &&nameArg, Id &&id_pdfArg) const override;
    Result<std::optional<bool>> applyUpdatePdfInstrument(Params &&params, Id &&id_instrArg, Id &&id_pdfArg) const override;
    Result<std::optional<bool>> applyAddPdfSync(Params &&params, Id &&id_pdfArg, std::optional<int> &&timeArg, std::optional<int> &&pageArg) const override;
    Result<std::optional<bool>> applyDeletePdfSync(Params &&params, Id &&id_pdf_syncArg) const override;
    Result<std::optional<bool>> applyDeleteAllPdfSync(Params &&params, Id &&id_pdfArg) const override;
    Result<std::optional<bool>> applyModifyPdfSync(Params &&params, Id &&id_pdf_syncArg, std::optional<int> &&timeArg, std::optional<int> &&pageArg) const override;
    Result<std::optional<bool>> applySetLyricsFromMidi(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applySetChordsFromMidi(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applySetLyrics(Params &&params, Id &&idArg, std::string &&lyricsArg) const override;
    Result<std::optional<bool>> applySetChords(Params &&params, Id &&idArg, std::string &&chordsArg) const override;
    Result<std::optional<bool>> applySetLyricsChordsFromMidi(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applySetStartOffset(Params &&params, Id &&project_idArg, std::optional<int> &&millisArg) const override;
    Result<std::optional<bool>> applySetEndOffset(Params &&params, Id &&project_idArg, std::optional<int> &&millisArg) const override;

    // Folders and shows.
    Result<std::optional<int>> applySetProjectFolder(Params &&params, IdList &&project_idsArg, Id &&folder_idArg) const override;
    Result<Ptr<gqlobj::Show>> applyAddShow(Params &&params, std::string &&nameArg) const override;
    Result<std::optional<bool>> applyDeleteShow(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateShowName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<List<gqlobj::Scena>> applyAddToShow(Params &&params, Id &&idArg, Id &&scene_idArg, std::string &&link_typeArg, std::optional<int> &&delayArg) const override;
    Result<List<gqlobj::Scena>> applyAddBlockToShow(Params &&params, Id &&idArg, IdList &&scene_idsArg) const override;
    Result<List<gqlobj::Scena>> applyAddArrayToShow(Params &&params, Id &&idArg, std::optional<graphql::orvex::IdArray> &&inputArg) const override;
    Result<List<gqlobj::Scena>> applyRemoveFromShow(Params &&params, Id &&idArg, int &&ordArg) const override;
    Result<List<gqlobj::Scena>> applyChangeOrderShow(Params &&params, Id &&idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const override;
    Result<List<gqlobj::Scena>> applyChangeLinkShow(Params &&params, Id &&idArg, std::optional<int> &&indexArg, std::string &&link_typeArg, std::optional<int> &&delayArg) const override;
    Result<std::optional<int>> applyCopyBlockShow(Params &&params, IdList &&idArg) const override;
    Result<Ptr<gqlobj::Show>> applyCopyShow(Params &&params, Id &&idArg) const override;
    Result<std::optional<int>> applyDeleteBlockShow(Params &&params, IdList &&show_idsArg) const override;
    Result<Ptr<gqlobj::Folder>> applyAddFolder(Params &&params, std::string &&nameArg) const override;
    Result<std::optional<bool>> applyDeleteFolder(Params &&params, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateFolderName(Params &&params, std::string &&nameArg, Id &&idArg) const override;

    // Playback (MockOrvexPlayback.cpp). A true answer means the call was queued to the player.
    Result<std::optional<bool>> applyPlay(Params &&params, Id &&project_idArg, std::optional<int> &&millisArg) const override;
    // Zero is a value here, not an absence: an optional that holds 0 tests true. With value_or(0)
    // an omitted slot_indexArg could no longer be told from an explicit 0.
    Result<std::optional<bool>> applyPlayScena(Params &&params, Id &&scena_idArg, std::optional<int> &&slot_indexArg, std::optional<int> &&millisArg) const override;
    Result<std::optional<bool>> applyStop(Params &&params) const override;
    Result<std::optional<bool>> applyPause(Params &&params) const override;
    // The arguments are references that end with this call, while a functor queued to the player
    // runs later, so it has to capture their values and not the references.
    Result<std::optional<bool>> applySeek(Params &&params, int &&millisArg, std::optional<int> &&slot_indexArg) const override;

    // Scenes, slots and restore.
    Result<Ptr<gqlobj::Scena>> applyAddScena(Params &&params, std::string &&nameArg) const override;
    Result<List<gqlobj::Slot>> applyAddSlotToScene(Params &&params, std::string &&nameArg, Id &&scene_idArg) const override;
    Result<std::optional<bool>> applySetProjectToSlot(Params &&params, Id &&slot_idArg, Id &&project_idArg) const override;
    Result<std::optional<bool>> applySetMediaToScena(Params &&params, Id &&scena_idArg, Id &&media_idArg) const override;
    Result<std::optional<bool>> applyUnsetMediaToScena(Params &&params, Id &&scena_idArg) const override;
    Result<std::optional<bool>> applyUpdateScenaName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<std::optional<bool>> applyUpdateSlotName(Params &&params, std::string &&nameArg, Id &&idArg) const override;
    Result<List<gqlobj::Slot>> applyChangeOrderScena(Params &&params, Id &&scena_idArg, std::optional<int> &&fromArg, std::optional<int> &&toArg) const override;
    Result<List<gqlobj::Slot>> applyRemoveFromScena(Params &&params, Id &&scena_idArg, int &&ordArg) const override;
    Result<std::optional<bool>> applyDeleteScena(Params &&params, Id &&scena_idArg) const override;
    Result<std::optional<bool>> applyStartRestore(Params &&params) const override;
    Result<std::optional<bool>> applyCloseRestore(Params &&params) const override;
    // The player-state subscription.
    Result<Ptr<gqlobj::PlayerData>> getPlayerState(Params &&params) const override;

private:
    // The free storage in MB the system reports now (0 without a system).
    int storageLeft() const;

    // Its calls are const and its mutex is mutable, so the const overrides can use it. Direct
    // calls hold that mutex shared, so two resolvers can be inside the same device object at once,
    // and the functions called that way have to bear concurrent use.
    DeviceCalls m_calls;
    // Read by the server from several threads.
    std::atomic<bool> m_transferMode{true};
    // A plain function pointer, so a lambda with captures does not convert to it. It is null until
    // it is set and has to be tested before use. It is not atomic, hence the rule that it is set
    // before other threads can read it.
    RestoreCallback m_restoreCallback = nullptr;
};
