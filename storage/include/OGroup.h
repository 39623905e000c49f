#pragma once

#include "GroupObject.h"

#include <QList>
#include <QString>
#include <QStringList>

// A group of tracks: one row of `groups` and the API object Group. The volumes are not
// stored by this record: loaded and listed groups carry 1 in both until set.
class OGroup : public graphql::orvex::object::Group
{
public:
    OGroup();
    explicit OGroup(quint32 id);
    OGroup(const OGroup &other);
    OGroup &operator=(const OGroup &other);
    ~OGroup() override;

    bool saveToDB();
    bool deleteFromDB();

    // Inserts a group with exactly that name (names may repeat) and its palette colour.
    static OGroup addGroup(QString name);
    static QList<OGroup> getAllGroups();

    void assignColor();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getColor() const { return color; }
    void setColor(const QString &value) { color = value; }
    quint32 getVol() const { return vol; }
    void setVol(quint32 value) { vol = value; }
    quint32 getVol_aux() const { return vol_aux; }
    void setVol_aux(quint32 value) { vol_aux = value; }
    bool getDef() const { return def; }
    void setDef(bool value) { def = value; }
    bool getDisable() const { return disable; }
    void setDisable(const bool &value) { disable = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getVolume(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getVolume_aux(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getColor(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getDefault(graphql::service::FieldParams &&params) const override;

private:
    quint32 id = 0;
    QString name;
    quint32 vol = 1;
    quint32 vol_aux = 1;
    QString color;
    bool def = false;
    bool disable = false;
    QStringList palette;
};
