#pragma once

#include <graphqlservice/GraphQLResponse.h>

#include <QJsonObject>
#include <QJsonValue>

// Request variables arrive as JSON; the GraphQL service takes response values. Both transports
// (and the test command that mirrors them) convert through these two functions.
namespace ApiJson {

// A Map with one member per key, in the object's (sorted) key order.
graphql::response::Value variables(const QJsonObject &object);

// One JSON value. Strings beginning with "output." become enumeration values with every
// "output." removed; whole numbers within 32 bits become Int, other numbers Float.
graphql::response::Value value(const QJsonValue &json);

} // namespace ApiJson
