#pragma once

#include "OMedia.h"
#include "OMetronome.h"
#include "OPlaylist.h"
#include "OProject.h"
#include "OScene.h"
#include "ShowObject.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// One element of a show's flattened play list: what one slot holds.
struct OShowElement
{
    OProject project;
    OMetronome metronome;
    OMedia media;
    QString name;
};

// A named, ordered list of scenes: a row of `shows`, its places in `scenes_shows` (a scene, its
// 1-based place `ord` kept gapless, a link type and a delay) and the API object Show. Each scene
// loaded through the show carries its place's link. The show also flattens its scenes into one
// play list, one element per slot, with played flags and a scene index for a player; these
// are in memory only and built only when the show is loaded or listed (or made from a scene).
class OShow : public graphql::orvex::object::Show
{
public:
    OShow();
    // Loads the row with its scenes and builds the play list; id 0 when there is none.
    explicit OShow(unsigned int id);
    // Copies carry everything but the scene index, which starts again at 0.
    OShow(const OShow &other);
    OShow &operator=(const OShow &other);
    ~OShow() override;

    // Every show with its scenes, their slots and its play list.
    static QList<OShow> getAllShows();
    // The show's scenes by place, each with its place's link; a place whose scene is gone is an
    // empty scene.
    static QList<OScene> getAllScenes(quint32 showId);
    // Inserts a show; an empty name becomes "List <id>". Answers it loaded, or an empty one.
    static OShow addShow(QString name);
    // A show in memory only (id 0) named after the scene and holding it alone.
    static OShow makeShowFromScene(const OScene &scene);

    bool saveToDB();
    // Deletes every place of the show, then its row; true when the row went.
    bool deleteFromDB();
    // A new show "Copy of <name>" with the same scenes, links and delays; an empty show, and
    // nothing created, when this one has no row.
    OShow copy();

    // Appends a place for an existing scene; link types other than 1 and 2 are stored as given
    // and read as STOP. Answers the reloaded scenes.
    QList<OScene> addScene(quint32 sceneId, qint32 linkType, qint32 delay);
    QList<OScene> removeScene(quint32 position);
    QList<OScene> changeOrder(quint32 from, quint32 to);
    QList<OScene> changeLink(quint32 position, qint32 linkType, qint32 delay);

    // Seconds: the sum of the scenes' lengths (link delays not counted).
    qint32 getLength() const;

    void buildPlaylist();
    const QList<OShowElement> &getPlaylist() const { return playlist; }
    OElementState getPlayed(qint32 index) const;
    bool setPlayed(qint32 index, OElementStateValue value);
    // The slot and the scene behind a play-list element, read from the scenes; an empty record
    // and *found false out of range.
    OSlot getSlotAtIndex(qint32 index, bool *found = nullptr) const;
    OScene getSceneAtIndex(qint32 index, bool *found = nullptr) const;
    // The first element after `index` that belongs to another scene; 0 when none.
    qint32 getIndexOfNextScene(qint32 index) const;
    // The first element of the scene that holds `index`.
    qint32 getIndexOfCurrentScene(qint32 index) const;
    qint32 getSceneIndex() const { return sceneIndex; }
    void setSceneIndex(qint32 value) { sceneIndex = value; }
    // Sets the scene index to the last scene (-1 without scenes) and answers false.
    bool increaseSceneIndex();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QList<OScene> getScenes() const { return scenes; }
    void setScenes(const QList<OScene> &value) { scenes = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Scena>>>> getScenes(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getLength(graphql::service::FieldParams &&params) const override;

private:
    // The places of the shows an SQL condition on `ss.id_show` picks (":1" bound to `value` when
    // it is valid), by show id, each show's by place, with their scenes' slots: two statements.
    static QHash<quint32, QList<OScene>> placesOfShows(const QString &showCondition, const QVariant &value = QVariant());

    quint32 id = 0;
    QString name;
    QList<OScene> scenes;
    qint32 sceneIndex = 0;
    QList<OShowElement> playlist;
    QList<OElementState> elementStates;
    QList<QPair<qint32, qint32>> elementPositions;
};

Q_DECLARE_METATYPE(OShow)
