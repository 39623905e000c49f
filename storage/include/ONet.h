/*
 * Carries one network entry from the networking code to the GraphQL API as a plain value. Qt-typed
 * accessors fill and read it, while the overloads taking FieldParams answer queries, so the
 * argument list alone decides which getter a call reaches.
 */
#pragma once

#include "NetObject.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One wireless network the device sees, as the network interface reports it.
class ONet : public graphql::orvex::object::Net
{
public:
    ONet();
    ONet(const QString &ssid, bool known, qint32 power);
    ONet(const ONet &other);
    ONet &operator=(const ONet &other);
    ~ONet() override;

    QString getSsid() const { return ssid; }
    void setSsid(const QString &value) { ssid = value; }
    bool getKnown() const { return known; }
    void setKnown(bool value) { known = value; }
    qint32 getPower() const { return power; }
    void setPower(qint32 value) { power = value; }

    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getSsid(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getKnown(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getPower(graphql::service::FieldParams &&params) const override;

private:
    QString ssid;
    bool known = false;
    qint32 power = 0;
};

// QMetaType needs the public default constructor, copy constructor and destructor, so keep them
// when changing the class.
Q_DECLARE_METATYPE(ONet)
