#pragma once

#include <graphqlservice/GraphQLResponse.h>

#include <QtGlobal>

#include <optional>

// How the device service reads a client's identifier. The bytes of an ID are the decimal digits
// of a row id; they are read like std::stoi reads text: leading blanks and a sign are taken,
// anything after the digits is ignored ("7abc" is 7), and the int is used as the unsigned row
// id (a negative number names no row). Text without a leading number, or a number outside the
// 32-bit signed range, throws std::invalid_argument or std::out_of_range, which fails the field.
namespace DeviceIds {

quint32 rowId(const graphql::response::IdType &id);

// A nullable identifier the operation needs (a list entry, a required optional argument):
// null throws std::bad_optional_access, then the rule above.
quint32 rowId(const std::optional<graphql::response::IdType> &id);

} // namespace DeviceIds
