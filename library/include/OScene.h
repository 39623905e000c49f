#pragma once

#include "OMedia.h"
#include "OSlot.h"
#include "ScenaObject.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The link from a scene to the next scene of a show: its delay and the link type, AUTOPLAY (1)
// or LOOP (2), both flags clear for STOP (0). Only a show sets it, from its place's columns.
struct OTransition
{
    qint32 delay = 0;
    bool autoplay = false;
    bool loop = false;
};

// A named, ordered list of slots with an optional background media item: a row of `scene`, the
// scene's slots by place (`id_scene` and `ord` of `slots`, kept gapless here) and the API object
// Scena. A scene loaded through a show carries that place's link as its transition.
class OScene : public graphql::orvex::object::Scena
{
public:
    OScene();
    // Loads the row with its media item and slots; id 0 when there is none.
    explicit OScene(unsigned int id);
    OScene(const OScene &other) = default;
    OScene &operator=(const OScene &other) = default;
    ~OScene() override;

    // Inserts a scene with exactly that name; answers it loaded, or an empty scene.
    static OScene addScene(QString name);
    static QList<OScene> getAllScenes();
    // Removes the place `ord` of a show and closes the gap; true when a place went.
    static bool removeSceneFromShow(quint32 showId, quint32 ord);

    // Writes name and media id; true when exactly one row changed.
    bool saveToDB();
    // Deletes the scene's slots, its places in every show (each show's gap closed) and its row;
    // true when the scene row went.
    bool deleteFromDB();

    // Appends a blank slot with that name as the last one; answers the reloaded list. Nothing is
    // added to a scene that does not exist.
    QList<OSlot> addSlot(QString name);
    // Removes the slot at that 1-based place; answers the list (reloaded when a slot went).
    QList<OSlot> removeSlot(quint32 position);
    // Moves the slot at `from` to `to`; places 0, beyond the list or equal change nothing.
    QList<OSlot> changeOrder(quint32 from, quint32 to);

    QList<OSlot> getSlotList() const { return slotList; }
    void setSlotList(const QList<OSlot> &value) { slotList = value; }
    // Seconds: every slot's length, plus the transitions of autoplay slots that are not last.
    qint32 getLength() const;
    // Whether `slot` is the last slot of the list (compared by id).
    bool isLast(const OSlot &slot) const;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    OMedia getMedia() const { return media; }
    void setMedia(const OMedia &value) { media = value; }
    OTransition getTransition() const { return transition; }
    void setTransition(const OTransition &value) { transition = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Media>> getMedia(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Slot>>>> getSlots(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getLength(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::orvex::LinkType>> getLink_type(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getDelay(graphql::service::FieldParams &&params) const override;

private:
    // The scene rows of a select with a WHERE tail (":1" bound to `value`), with media and slots.
    static QList<OScene> select(const QString &tail, const QVariant &value);
    void reloadSlots();

    quint32 id = 0;
    QString name;
    QList<OSlot> slotList;
    OMedia media;
    OTransition transition;
};

Q_DECLARE_METATYPE(OScene)
