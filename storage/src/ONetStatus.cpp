/*
 * Holds a snapshot of the network state, with its connection, address, mode flags and list of
 * networks, and answers the API from it. The fields are copied by value, so a copy does not follow
 * later changes to the object it came from.
 */
#include "ONetStatus.h"

#include "ApiValues.h"

using namespace graphql;

ONetStatus::ONetStatus() = default;

ONetStatus::ONetStatus(const ONetStatus &other)
    : NetStatus(), ssid_connected(other.ssid_connected), ip(other.ip), wireless(other.wireless),
      hotspot(other.hotspot), netlist(other.netlist)
{
}

ONetStatus &ONetStatus::operator=(const ONetStatus &other)
{
    ssid_connected = other.ssid_connected;
    ip = other.ip;
    wireless = other.wireless;
    hotspot = other.hotspot;
    netlist = other.netlist;
    return *this;
}

ONetStatus::~ONetStatus() = default;

service::FieldResult<std::optional<response::BooleanType>> ONetStatus::getWireless(service::FieldParams &&) const
{
    return std::make_optional(wireless);
}

service::FieldResult<std::optional<response::BooleanType>> ONetStatus::getHotspot(service::FieldParams &&) const
{
    return std::make_optional(hotspot);
}

service::FieldResult<std::optional<response::StringType>> ONetStatus::getSsid_connected(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(ssid_connected));
}

service::FieldResult<std::optional<response::StringType>> ONetStatus::getIp(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(ip));
}

service::FieldResult<std::optional<std::vector<std::shared_ptr<orvex::object::Net>>>>
ONetStatus::getWifi_networks(service::FieldParams &&) const
{
    // Each network is copied into an object of its own, because the API wants shared pointers. The
    // result therefore stays valid after this status object is gone.
    std::vector<std::shared_ptr<orvex::object::Net>> nets;
    nets.reserve(static_cast<size_t>(netlist.size()));
    for (const ONet &net : netlist)
        nets.push_back(std::make_shared<ONet>(net));
    return std::make_optional(std::move(nets));
}
