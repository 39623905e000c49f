/*
 * Holds one point of a waveform overview and gives it out in two forms: compact JSON with the
 * values cut to five decimals, and GraphQL getters with the values uncut.
 */
#include "OWavePoint.h"

#include <cmath>

using namespace graphql;

namespace {

// Cut towards zero to five decimals through a signed 32-bit integer, as the stored files have it.
double fiveDecimals(double value)
{
    // 0.123456 scales to 12345.6, is cut to 12345 and comes out as 0.12345; -0.123456 gives
    // -0.12345.
    const double scaled = std::trunc(value * 100000.0);
    // Negated so that NaN, which fails both comparisons, also gives 0. The test must come before
    // the cast, which is undefined for a double outside the integer's range.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        return 0;
    return double(qint32(scaled)) / 100000.0;
}

} // namespace

OWavePoint::OWavePoint() = default;

OWavePoint::OWavePoint(quint32 t, double valPos, double valNeg) : time(t), val_pos(valPos), val_neg(valNeg) {}

OWavePoint::~OWavePoint() = default;

QJsonObject OWavePoint::toJsonObject() const
{
    return QJsonObject{
        {QStringLiteral("t"), qint64(time)},
        {QStringLiteral("p"), fiveDecimals(val_pos)},
        {QStringLiteral("n"), fiveDecimals(val_neg)},
    };
}

service::FieldResult<std::optional<int>> OWavePoint::getTime(service::FieldParams &&) const
{
    return std::make_optional(int(time));
}

service::FieldResult<std::optional<double>> OWavePoint::getVal_pos(service::FieldParams &&) const
{
    return std::make_optional(val_pos);
}

service::FieldResult<std::optional<double>> OWavePoint::getVal_neg(service::FieldParams &&) const
{
    return std::make_optional(val_neg);
}
