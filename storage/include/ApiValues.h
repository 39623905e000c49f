#pragma once

#include <graphqlservice/GraphQLResponse.h>

#include <QString>

#include <string>

// How records hand their values to the API.
namespace ApiValues {

// A present text: the UTF-8 form of `text`, ending before its first NUL character.
std::string text(const QString &text);

// An identifier: the ASCII decimal digits of a row id.
graphql::response::IdType id(quint64 rowId);

} // namespace ApiValues
