#pragma once

#include "OProject.h"
#include "PlaylistObject.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// The played flags of one element of a playlist or of a show's play list.
struct OElementState
{
    bool played = false;
    bool playing = false;
};

// How setPlayed changes the flags: NOT_PLAYING clears `playing`, PLAYED sets `played`, PLAYING
// sets `playing`. Only a reset of the whole list clears `played`.
enum OElementStateValue : qint32 { NOT_PLAYING = 0, PLAYED = 1, PLAYING = 2 };

// The flags of element `index` of a list; both clear out of range.
OElementState elementStateAt(const QList<OElementState> &states, qint32 index);
// Applies a change to element `index`; false, and nothing changed, out of range.
bool setElementState(QList<OElementState> &states, qint32 index, OElementStateValue value);

// A named, ordered list of projects: a row of `playlists`, its entries in `projects_playlists`
// (a project and its 1-based place `ord`, kept gapless here) and the API object Playlist. A
// project may stand in several playlists and several times in one. The played flags and the
// playback index are in memory only, the state of a player stepping through the list.
class OPlaylist : public graphql::orvex::object::Playlist
{
public:
    OPlaylist();
    // Loads the row with its entries; id 0 when there is none.
    explicit OPlaylist(unsigned int id);
    // Copies carry id, name, entries and flags; the playback index starts again at 0.
    OPlaylist(const OPlaylist &other);
    OPlaylist &operator=(const OPlaylist &other);
    ~OPlaylist() override;

    static QList<OPlaylist> getAllPlaylists();
    // The playlist's entries by place; an entry whose project is gone is an empty project.
    static QList<OProject> getAllProjects(quint32 playlistId);
    // Inserts a playlist; an empty name becomes "List <id>". Answers it loaded, or an empty one.
    static OPlaylist addPlaylist(QString name);

    // Writes the name; true when exactly one row changed.
    bool saveToDB();
    // Deletes the row and, when it went, its entries; true when the row went.
    bool deleteFromDB();
    // A new playlist "Copy of <name>" with the same entries; an empty playlist, and nothing
    // created, when this one has no row.
    OPlaylist copy();

    // Appends an entry for an existing project; answers the reloaded entries.
    QList<OProject> addProject(quint32 projectId);
    // Removes the entry at that 1-based place; answers the entries.
    QList<OProject> removeProject(quint32 position);
    // Moves the entry at `from` to `to`; places 0, beyond the list or equal change nothing.
    QList<OProject> changeOrder(quint32 from, quint32 to);

    OElementState getPlayed(qint32 index) const;
    bool setPlayed(qint32 index, OElementStateValue value);
    qint32 getPlaybackIndex() const { return playbackIndex; }
    // Held below the end of the list (-1 for an empty list); a negative index stays as given.
    void setPlaybackIndex(qint32 index);
    // Steps by one, held below the end; false when it had to be held.
    bool increasePlaybackIndex();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QList<OProject> getProjects() const { return projects; }
    // Replaces the entries in memory and resets the flags.
    void setProjects(const QList<OProject> &value);

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Project>>>> getProjects(graphql::service::FieldParams &&params) const override;

private:
    // The entries of the playlists an SQL condition on `pp.id_playlist` picks (":1" bound to
    // `value` when it is valid), in one statement: by playlist id, each playlist's by place.
    static QHash<quint32, QList<OProject>> entriesOfPlaylists(const QString &playlistCondition,
                                                              const QVariant &value = QVariant());

    quint32 id = 0;
    QString name;
    QList<OProject> projects;
    QList<OElementState> elementStates;
    qint32 playbackIndex = 0;
};

Q_DECLARE_METATYPE(OPlaylist)
