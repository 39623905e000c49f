/*
 * Bundles the connection state and the visible networks into one copyable value, so that a single
 * call can bring both to the API. ONetworkInterface::getNetworkStatus returns it by value, and a
 * GraphQL query then reads it through the FieldParams overloads.
 */
#pragma once

#include "NetStatusObject.h"
#include "ONet.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The device's network state, with the networks it lists.
class ONetStatus : public graphql::orvex::object::NetStatus
{
public:
    ONetStatus();
    ONetStatus(const ONetStatus &other);
    ONetStatus &operator=(const ONetStatus &other);
    ~ONetStatus() override;

    QString getSsid_connected() const { return ssid_connected; }
    void setSsid_connected(const QString &value) { ssid_connected = value; }
    QString getIp() const { return ip; }
    void setIp(const QString &value) { ip = value; }
    bool getWireless() const { return wireless; }
    void setWireless(bool value) { wireless = value; }
    bool getHotspot() const { return hotspot; }
    void setHotspot(bool value) { hotspot = value; }
    // Returns a copy of the list, so changing an entry in it leaves this status as it was; pass
    // the changed list to setNetlist to store it.
    QList<ONet> getNetlist() const { return netlist; }
    void setNetlist(const QList<ONet> &value) { netlist = value; }

    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getWireless(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getHotspot(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getSsid_connected(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getIp(graphql::service::FieldParams &&params) const override;
    // The API wants shared pointers to the Net base rather than a QList of values; ONet derives
    // from that base, so its objects can fill the vector.
    graphql::service::FieldResult<std::optional<std::vector<std::shared_ptr<graphql::orvex::object::Net>>>> getWifi_networks(graphql::service::FieldParams &&params) const override;

private:
    QString ssid_connected;
    QString ip;
    bool wireless = false;
    bool hotspot = false;
    QList<ONet> netlist;
};

Q_DECLARE_METATYPE(ONetStatus)
