/*
 * Plain value object for one network that answers the API's ssid, known and power fields.
 */
#include "ONet.h"

#include "ApiValues.h"

using namespace graphql;

ONet::ONet() = default;

ONet::ONet(const QString &networkSsid, bool isKnown, qint32 signalPower)
    : ssid(networkSsid), known(isKnown), power(signalPower)
{
}

// The API base is built fresh and only the three values are taken over. Assignment likewise leaves
// the base as it was.
ONet::ONet(const ONet &other) : Net(), ssid(other.ssid), known(other.known), power(other.power) {}

ONet &ONet::operator=(const ONet &other)
{
    ssid = other.ssid;
    known = other.known;
    power = other.power;
    return *this;
}

ONet::~ONet() = default;

service::FieldResult<std::optional<response::StringType>> ONet::getSsid(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(ssid));
}

service::FieldResult<std::optional<response::BooleanType>> ONet::getKnown(service::FieldParams &&) const
{
    return std::make_optional(known);
}

service::FieldResult<std::optional<response::IntType>> ONet::getPower(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(power));
}
