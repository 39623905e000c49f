#pragma once

#include "WavePointObject.h"

#include <QJsonObject>
#include <QMetaType>

// One point of a track's waveform overview and, at once, the API object WavePoint: a time in
// milliseconds from the start of the file and the mean positive and negative parts of the values
// it summarises (the negative part as a magnitude, never below 0).
class OWavePoint : public graphql::orvex::object::WavePoint
{
public:
    OWavePoint();
    OWavePoint(quint32 time, double valPos, double valNeg);
    OWavePoint(const OWavePoint &other) = default;
    OWavePoint &operator=(const OWavePoint &other) = default;
    ~OWavePoint() override;

    quint32 getTime() const { return time; }
    double getValPos() const { return val_pos; }
    double getValNeg() const { return val_neg; }

    // {"t": time, "p": val_pos, "n": val_neg}, the values cut to five decimals.
    QJsonObject toJsonObject() const;

    graphql::service::FieldResult<std::optional<int>> getTime(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<double>> getVal_pos(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<double>> getVal_neg(graphql::service::FieldParams &&params) const override;

private:
    quint32 time = 0;
    double val_pos = 0;
    double val_neg = 0;
};

Q_DECLARE_METATYPE(OWavePoint)
