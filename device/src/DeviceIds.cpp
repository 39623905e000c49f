/*
 * Turns GraphQL ids into numeric row ids by parsing their characters as decimal text, so "17"
 * becomes 17.
 */
#include "DeviceIds.h"

#include <string>

namespace DeviceIds {

quint32 rowId(const graphql::response::IdType &id)
{
    const std::string text(id.begin(), id.end());
    return static_cast<quint32>(std::stoi(text));
}

quint32 rowId(const std::optional<graphql::response::IdType> &id)
{
    return rowId(id.value());
}

} // namespace DeviceIds
