/*
 * Answers GraphQL requests for a system status object from five plain values that the object
 * itself holds. Each getter returns a filled optional, so a client sees 0 or false for such a
 * value rather than null.
 */
#include "OSysStatus.h"

#include "ApiValues.h"

using namespace graphql;

OSysStatus::OSysStatus() = default;

// The base is default-constructed here and left alone by operator=, so copying carries over just
// these five values. A new field has to be added in both places or copies lose it.
OSysStatus::OSysStatus(const OSysStatus &other)
    : SysStatus(), sw_version(other.sw_version), hostname(other.hostname), storage_left(other.storage_left),
      total_storage(other.total_storage), usb_audio(other.usb_audio)
{
}

OSysStatus &OSysStatus::operator=(const OSysStatus &other)
{
    sw_version = other.sw_version;
    hostname = other.hostname;
    storage_left = other.storage_left;
    total_storage = other.total_storage;
    usb_audio = other.usb_audio;
    return *this;
}

OSysStatus::~OSysStatus() = default;

service::FieldResult<std::optional<response::IntType>> OSysStatus::getSpace_left(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(storage_left));
}

service::FieldResult<std::optional<response::IntType>> OSysStatus::getTotal_space(service::FieldParams &&) const
{
    return std::make_optional(static_cast<response::IntType>(total_storage));
}

service::FieldResult<std::optional<response::StringType>> OSysStatus::getOrvex_sw_version(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(sw_version));
}

service::FieldResult<std::optional<response::StringType>> OSysStatus::getOrvex_code(service::FieldParams &&) const
{
    return std::make_optional(ApiValues::text(hostname));
}

service::FieldResult<std::optional<response::BooleanType>> OSysStatus::getUsb_audio(service::FieldParams &&) const
{
    return std::make_optional(usb_audio);
}
