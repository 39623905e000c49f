#pragma once

#include "InstrumentObject.h"

#include <QList>
#include <QString>
#include <QStringList>

// The instrument a score is for: one row of `instruments` and the API object Instrument.
// Instrument 1 ("Generic") takes the scores of deleted instruments and cannot be deleted.
class OInstrument : public graphql::orvex::object::Instrument
{
public:
    OInstrument();
    explicit OInstrument(quint32 id);
    OInstrument(const OInstrument &other);
    OInstrument &operator=(const OInstrument &other);
    ~OInstrument() override;

    bool saveToDB();
    // Deletes the row and hands its scores to instrument 1; false for instrument 1 itself.
    bool deleteFromDB();

    // Inserts an instrument under a unique form of the name with its palette colour.
    static OInstrument addInstrument(QString name);
    static QList<OInstrument> getAllInstruments();

    void assignColor();

    quint32 getId() const { return id; }
    void setId(quint32 value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getColor() const { return color; }
    void setColor(const QString &value) { color = value; }
    bool getDef() const { return def; }
    void setDef(bool value) { def = value; }

    graphql::service::FieldResult<graphql::response::IdType> getId(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getName(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getColor(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getDefault(graphql::service::FieldParams &&params) const override;

private:
    quint32 id = 0;
    QString name;
    QString color;
    bool def = false;
    QStringList palette;
};
