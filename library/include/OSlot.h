#pragma once

#include "OMedia.h"
#include "OMetronome.h"
#include "OProject.h"
#include "SlotObject.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// One numbered entry of a scene: a project to play, a metronome, a media item to show, or
// nothing (blank), and whether the scene goes on by itself after a transition. A row of `slots`
// and the API object Slot. The slot knows neither its scene nor its place: the scene's
// operations write `id_scene` and `ord`.
//
// The type is derived, never stored: PROJECT when the slot has a project, else METRONOME when
// its tempo is above 0, else MEDIA when it has a media item, else BLANK. A project slot serves
// its project's length and stores length 0.
class OSlot : public graphql::orvex::object::Slot
{
public:
    enum Type : qint32 { PROJECT = 0, METRONOME = 1, MEDIA = 2, BLANK = 3 };

    OSlot();
    explicit OSlot(unsigned int id);
    OSlot(const OSlot &other) = default;
    OSlot &operator=(const OSlot &other) = default;
    ~OSlot() override;

    // The scene's slots by place.
    static QList<OSlot> getAllSlots(int sceneId);
    // The slots of the scenes an SQL condition on `slots.id_scene` picks (":1" bound to `value`
    // when it is valid), in one statement: by scene id, each scene's slots by place.
    static QHash<quint32, QList<OSlot>> getSlotsOfScenes(const QString &sceneCondition,
                                                         const QVariant &value = QVariant());

    // Writes the row by id; true when exactly one row changed.
    bool saveToDB();
    // Deletes the row by id; true when exactly one row went. The scene's places are not closed.
    bool deleteFromDB();

    qint32 getType() const;

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    OProject getProject() const { return project; }
    // The slot's own record, not copied (a copy builds its API object anew).
    const OProject &projectRecord() const { return project; }
    void setProject(const OProject &value) { project = value; }
    OMedia getMedia() const { return media; }
    void setMedia(const OMedia &value) { media = value; }
    OMetronome getMetronome() const { return metronome; }
    void setMetronome(const OMetronome &value) { metronome = value; }
    qint32 getLength() const { return length; }
    void setLength(qint32 value) { length = value; }
    bool getAutoplay() const { return autoplay; }
    void setAutoplay(bool value) { autoplay = value; }
    qint32 getTransition() const { return transition; }
    void setTransition(qint32 value) { transition = value; }
    bool getTransition_skip() const { return transition_skip; }
    void setTransition_skip(bool value) { transition_skip = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::orvex::SlotType>> getType(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Project>> getProject(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Media>> getMedia(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getLength(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::shared_ptr<graphql::orvex::object::Metronome>> getMetronome(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<std::string>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<bool>> getAutoplay(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<int>> getTransition_len(graphql::service::FieldParams &&params) const override;

private:
    // Runs the slot select with a WHERE/ORDER tail (":1" bound to `value` when it is valid), one
    // record per row, built in place in the list `listOf(scene id)` answers; each slot's project
    // and media item come in the same statement.
    template<typename ListOf>
    static void select(const QString &tail, const QVariant &value, ListOf listOf);

    quint32 id = 0;
    QString name;
    OProject project;
    OMedia media;
    qint32 transition = 0;
    // Held in memory only: every load clears it, copies carry it.
    bool transition_skip = false;
    bool autoplay = false;
    OMetronome metronome;
    qint32 length = 0;
};

Q_DECLARE_METATYPE(OSlot)
