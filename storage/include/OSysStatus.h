/*
 * Carries a snapshot of the device's state from the code that gathers it to the GraphQL service.
 * The setters fill plain Qt fields, and the overrides taking FieldParams are the service's way in.
 * OSystemInterface::getSystemStatus hands the object over by value, so each caller holds its own
 * copy.
 */
#pragma once

#include "SysStatusObject.h"

#include <QString>

// The device's system state; storage figures are decimal megabytes.
class OSysStatus : public graphql::orvex::object::SysStatus
{
public:
    OSysStatus();
    // Declaring the copy operations suppresses the implicit moves, so returning a named local by
    // value may need this constructor.
    OSysStatus(const OSysStatus &other);
    OSysStatus &operator=(const OSysStatus &other);
    ~OSysStatus() override;

    QString getSw_version() const { return sw_version; }
    void setSw_version(const QString &value) { sw_version = value; }
    QString getHostname() const { return hostname; }
    void setHostname(const QString &value) { hostname = value; }
    qint32 getStorage_left() const { return storage_left; }
    void setStorage_left(qint32 value) { storage_left = value; }
    qint32 getTotal_storage() const { return total_storage; }
    void setTotal_storage(qint32 value) { total_storage = value; }
    bool getUsb_audio() const { return usb_audio; }
    void setUsb_audio(bool value) { usb_audio = value; }

    // The optional result lets a field answer null.
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getSpace_left(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::IntType>> getTotal_space(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getOrvex_sw_version(graphql::service::FieldParams &&params) const override;
    graphql::service::FieldResult<std::optional<graphql::response::StringType>> getOrvex_code(graphql::service::FieldParams &&params) const override;
    // Overloads the plain getter of the same name; the FieldParams argument selects this one.
    graphql::service::FieldResult<std::optional<graphql::response::BooleanType>> getUsb_audio(graphql::service::FieldParams &&params) const override;

private:
    QString sw_version = QStringLiteral("versione");
    QString hostname = QStringLiteral("OXSn234567890");
    // As megabytes, a qint32 reaches about 2,147 TB; bytes would overflow just past 2 GB.
    qint32 storage_left = 0;
    qint32 total_storage = 0;
    bool usb_audio = false;
};
